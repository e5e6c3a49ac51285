#!/usr/bin/env python3
"""vantrel-exports --implib against llvm-dlltool on real DLLs, x86 and x64:
the DLLs linked here, MinGW's runtime DLLs and Wine's two builds of its
DLLs. For each, llvm-dlltool builds an import library from our --def and
both archives are read member by member:

- the same members in the same order: the import descriptor, the null
  import descriptor, the null thunk (byte for byte), then one short import
  object per export, with the same symbol, DLL name, code/DATA type, name
  type and, by ordinal, the same ordinal;
- the same symbols in the first linker member, each with its member, as
  llvm-nm --print-armap shows them; the second linker member (which
  llvm-dlltool 14 does not write) holds them sorted with the right members;
- each named import's hint is the name's place in the DLL's name table
  (objdump's order), where llvm-dlltool, given no ordinal, writes 0;
- each import makes the loader ask for the DLL's own name (llvm-readobj's
  name type applied to the symbol).

Where llvm-dlltool 14 is wrong, the difference is counted and printed, not
taken: a .def line "A == B" with two names becomes weak aliases of A to an
import of B that is never written, and with -k a fastcall name (@F@8)
would be imported as F, and so would a stdcall name the .def file
forwards: -k cuts a name at its @. And for a DLL name without a 3-letter
extension (windows.media), the stem in the library's own symbols is the
name up to its last dot, where llvm-dlltool 14 drops the last 4 bytes. Prints the agreement figures.

    check_implib_against_dlltool.py --lister L --dlltool D --nm N --readobj R --objdump O --built DIR --work DIR
"""
import argparse
import collections
import concurrent.futures
import glob
import os
import re
import struct
import subprocess
import sys

from check_against_oracles import objdump_name_order

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
import oracle_cache  # noqa: E402
from checks import check  # noqa: E402

checks.show_passes = False


def members(data):
    """[(header name, body)] of an archive."""
    assert data[:8] == b"!<arch>\n", data[:8]
    found, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        assert header[58:60] == b"`\n", (at, header)
        size = int(header[48:58])
        found.append((header[:16].rstrip(b" "), data[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return found


def read_library(path):
    """The linker members' contents and the other members, each a short
    import (a dict) or a COFF object (bytes)."""
    parts = members(open(path, "rb").read())
    first = parts[0][1]
    count = struct.unpack(">I", first[:4])[0]
    offsets = struct.unpack(f">{count}I", first[4:4 + 4 * count])
    names = first[4 + 4 * count:].split(b"\0")[:count]
    library = {"first": list(zip(names, offsets)), "second": None, "longnames": None, "members": []}
    rest = parts[1:]
    if rest and rest[0][0] == b"/":
        library["second"] = rest[0][1]
        rest = rest[1:]
    if rest and rest[0][0] == b"//":
        library["longnames"] = rest[0][1]
        rest = rest[1:]
    for name, body in rest:
        if body[:4] == b"\0\0\xff\xff":
            _, _, _, machine, _, size, hint, kind = struct.unpack("<HHHHIIHH", body[:20])
            symbol, dll = body[20:20 + size].split(b"\0")[:2]
            library["members"].append({"name": name, "machine": machine, "hint": hint, "type": kind & 3,
                                       "name type": (kind >> 2) & 7, "symbol": symbol, "dll": dll})
        else:
            library["members"].append(body)
    return library


def member_offsets(path):
    """The header offset of each member, linker members included."""
    data, at, offsets = open(path, "rb").read(), 8, []
    while at < len(data):
        offsets.append(at)
        size = int(data[at + 48:at + 58])
        at += 60 + size + (size & 1)
    return offsets


def imported_name(symbol, name_type):
    """The name the loader asks for, from the symbol and its name type."""
    if name_type == 1:
        return symbol
    if name_type == 2:
        return symbol[1:] if symbol[:1] in (b"?", b"@", b"_") else symbol
    if name_type == 3:
        return re.sub(rb"@.*", b"", imported_name(symbol, 2))
    return None


def check_second_member(library, path, what):
    """Our second linker member: every member's offset, and the first
    member's symbols sorted by their bytes, each with its member."""
    second = library["second"]
    check(f"{what}: a second linker member and a long-names member", second is not None and
          library["longnames"] is not None)
    if second is None:
        return
    offsets = member_offsets(path)
    count = struct.unpack("<I", second[:4])[0]
    member_at = list(struct.unpack(f"<{count}I", second[4:4 + 4 * count]))
    at = 4 + 4 * count
    symbols = struct.unpack("<I", second[at:at + 4])[0]
    indices = struct.unpack(f"<{symbols}H", second[at + 4:at + 4 + 2 * symbols])
    names = second[at + 4 + 2 * symbols:].split(b"\0")[:symbols]
    check(f"{what}: the second linker member's offsets are the members'", member_at == offsets[3:],
          (member_at[:4], offsets[3:7]))
    expected = sorted(library["first"])
    got = [(name, member_at[index - 1]) for name, index in zip(names, indices)]
    check(f"{what}: the second linker member holds the first's symbols, sorted", got == expected,
          [pair for pair in zip(got, expected) if pair[0] != pair[1]][:3])


def read_bytes(path):
    with open(path, "rb") as data:
        return data.read()


def tool_readings(command, kind, pairs, read):
    """read(text, paths) over the tool's output for many libraries at once,
    for each (ours, theirs) pair of paths, a run for a group of pairs (its
    start is most of its time); kept by the libraries' bytes."""
    def run(missing):
        groups = [missing[at:at + PAIRS_A_RUN] for at in range(0, len(missing), PAIRS_A_RUN)]

        def one(group):
            paths = [path for index in group for path in pairs[index]]
            text = subprocess.run([*command, *paths], capture_output=True, check=True).stdout
            readings = read(text, paths)
            assert len(readings) == len(paths), (command, len(readings), len(paths))
            return [readings[at:at + 2] for at in range(0, len(readings), 2)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            return [answer for answers in pool.map(one, groups) for answer in answers]
    identity = oracle_cache.tool_identity(command[0])
    return oracle_cache.remembered_each(kind, [[identity, read_bytes(ours), read_bytes(theirs)]
                                               for ours, theirs in pairs], run)


PAIRS_A_RUN = 25


def armaps(nm, pairs):
    """llvm-nm's reading of each library's symbol table: [(symbol, member)]
    a library."""
    def read(text, paths):
        # Each archive's map comes first, before its members' symbols.
        maps = [part.split(b"\n\n")[0].split(b"\n") for part in text.split(b"Archive map\n")[1:]]
        return [sorted(line for line in block if line) for block in maps]
    return tool_readings([nm, "--print-armap"], "llvm-nm-armaps", pairs, read)


def name_types(readobj, pairs):
    """llvm-readobj's name type and symbol of each short import object of
    both libraries. Each begins with the import descriptor, an object,
    which readobj names by its archive."""
    def read(text, paths):
        text = text.decode("latin-1")
        starts = [text.index(f"File: {path}(") for path in paths] + [len(text)]
        return [re.findall(r"Name type: (\w+)\nSymbol: (\S+)", text[start:end])
                for start, end in zip(starts, starts[1:])]
    return tool_readings([readobj], "llvm-readobj-name-types", pairs, read)


def dlltool_library(dlltool, options, def_path, library_path):
    """llvm-dlltool's library of the .def file, written at library_path;
    its bytes do not depend on either path."""
    def build():
        subprocess.run([dlltool, *options, "-d", def_path, "-l", library_path], check=True, capture_output=True)
        return read_bytes(library_path)
    library = oracle_cache.remembered("llvm-dlltool", [oracle_cache.tool_identity(dlltool), *options,
                                                       read_bytes(def_path)], build)
    with open(library_path, "wb") as out:
        out.write(library)


def name_order(objdump, dll):
    return oracle_cache.remembered("objdump-name-order", [oracle_cache.tool_identity(objdump),
                                                          oracle_cache.file_identity(dll)],
                                   lambda: objdump_name_order(objdump, dll))


def compare_library(args, index, dll):
    """Our library of one DLL against llvm-dlltool's; answers the figures
    it adds, its name type cases and, where both libraries were written,
    what check_tool_readings needs of them."""
    figures, name_type_cases = collections.Counter(), collections.Counter()
    definition = subprocess.run([args.lister, "--def", dll], capture_output=True)
    if definition.returncode != 0:
        return figures, name_type_cases  # no exports, or names no .def file can hold
    ours_path = os.path.join(args.work, f"ours{index}.lib")
    theirs_path = os.path.join(args.work, f"theirs{index}.lib")
    def_path = os.path.join(args.work, f"exports{index}.def")
    with open(def_path, "wb") as out:
        out.write(definition.stdout)
    result = subprocess.run([args.lister, "--implib", ours_path, dll], capture_output=True)
    if definition.stdout.rstrip(b"\n").endswith(b"EXPORTS"):
        # A directory with no exports: a .def file of none, no library.
        check(f"{dll}: no exports, no library", result.returncode == 1 and b"exports nothing" in result.stderr
              and not os.path.exists(ours_path), result.stderr)
        figures["without exports"] += 1
        return figures, name_type_cases
    # A DLL whose name does not end in .dll, which MinGW's ld imports
    # nothing from: one line that says so, and the library all the same.
    library = re.match(rb'LIBRARY "([^"]*)"', definition.stdout).group(1)
    dll_suffix = library.lower().endswith(b".dll")
    warned = result.stderr.startswith(b"vantrel-exports: ") and b"warning: the DLL's name " in result.stderr and \
        result.stderr.count(b"\n") == 1
    check(f"{dll}: --implib, and a warning only for a name not ending in .dll",
          result.returncode == 0 and (not result.stderr if dll_suffix else warned), result.stderr)
    figures["DLL names warned of"] += not dll_suffix
    if result.returncode != 0:
        return figures, name_type_cases
    ours = read_library(ours_path)
    machine = ours["members"][3]["machine"]
    x86 = machine == 0x14C
    dlltool_library(args.dlltool, ["-m", "i386" if x86 else "i386:x86-64"], def_path, theirs_path)
    theirs = read_library(theirs_path)
    figures["DLLs"] += 1
    figures["x86 DLLs"] += x86
    what = os.path.basename(os.path.dirname(dll)) + "/" + os.path.basename(dll)

    # The library's symbols take the DLL's name without its extension;
    # llvm-dlltool 14 drops the name's last four bytes, whatever they are
    # (windows.media gives windows.m, where we give windows).
    dll_name = ours["members"][3]["dll"]
    stems = {}
    if not re.search(rb"\.[^.]{3}$", dll_name):
        stems = {b"__IMPORT_DESCRIPTOR_" + dll_name[:-4] + b" ": b"__IMPORT_DESCRIPTOR_" +
                 dll_name.rsplit(b".", 1)[0] + b" ",
                 b"\x7f" + dll_name[:-4] + b"_NULL": b"\x7f" + dll_name.rsplit(b".", 1)[0] + b"_NULL"}
        figures["stems"] += 1
    else:
        check(f"{what}: the descriptor and its terminators, byte for byte", ours["members"][:3] ==
              theirs["members"][:3])
    check_second_member(ours, ours_path, what)
    # llvm-dlltool 14's weak aliases for "A == B": two objects each,
    # and no import of B. Their A is our import's symbol.
    aliased = set()
    theirs_imports = []
    for member in theirs["members"][3:]:
        if isinstance(member, dict):
            theirs_imports.append(member)
        else:
            aliased.update(re.findall(rb"(?<=\0)_(?!_imp_)[^\0]+@\d+(?=\0)", member))
    ours_imports = [member for member in ours["members"][3:] if isinstance(member, dict)]
    check(f"{what}: our members are short imports after the three", len(ours_imports) ==
          len(ours["members"]) - 3)
    names = [name.encode("latin-1") for name in name_order(args.objdump, dll)]
    position = {name: at for at, name in reversed(list(enumerate(names)))}
    exported = set(names)
    theirs_by_symbol = {member["symbol"]: member for member in theirs_imports}
    in_order = [member["symbol"] for member in ours_imports if member["symbol"] in theirs_by_symbol]
    check(f"{what}: the imports in llvm-dlltool's order", in_order == [m["symbol"] for m in theirs_imports],
          (in_order[:3], [m["symbol"] for m in theirs_imports][:3]))
    # Each import's checks, gathered: a check a DLL and a property, which
    # names the imports that fail it (hundreds of thousands of imports in
    # all, whose checks one by one took more time than the comparisons).
    by_ordinal, not_exported, hints, elsewhere, unlike, unaliased = [], [], [], [], [], []
    for member in ours_imports:
        figures["imports"] += 1
        symbol = member["symbol"]
        name = imported_name(symbol, member["name type"])
        if member["name type"] == 0:
            if not symbol.lstrip(b"_").startswith(b"ord_"):
                by_ordinal.append(symbol)
        else:
            if name not in exported:
                not_exported.append((symbol, name))
            place = position.get(name, -1)
            if member["hint"] != (place if place <= 65535 else 0):
                hints.append((symbol, member["hint"], position.get(name)))
            figures["hints"] += 1
        if member["dll"] != ours["members"][3]["dll"] or member["machine"] != machine:
            elsewhere.append((symbol, member["dll"][:80], member["machine"]))
        if symbol in theirs_by_symbol:
            theirs_member = theirs_by_symbol[symbol]
            same = all(member[key] == theirs_member[key] for key in ("symbol", "dll", "type", "name type", "machine"))
            if member["name type"] == 0:
                same = same and member["hint"] == theirs_member["hint"]
            if not same:
                unlike.append((member, theirs_member))
            figures["agree"] += same
            case = ("x86" if x86 else "x64", member["name type"], symbol[:1] if symbol[:1] in b"?@_" else b"")
            name_type_cases[case] += 1
        else:
            if symbol not in aliased:
                unaliased.append(symbol)
            figures["aliases"] += 1
    check(f"{what}: each import by ordinal as the .def file has it (ord_N)", not by_ordinal, by_ordinal[:3])
    check(f"{what}: each import by name imports a name the DLL exports", not not_exported, not_exported[:3])
    check(f"{what}: each named import's hint is its place in the name table", not hints, hints[:3])
    check(f"{what}: each import names the DLL and the machine", not elsewhere, elsewhere[:3])
    check(f"{what}: each import as llvm-dlltool writes it", not unlike, unlike[:2])
    check(f"{what}: each import llvm-dlltool 14 does not write is one it turns into weak aliases", not unaliased,
          unaliased[:3])
    if x86:
        # llvm-dlltool -k: the same but where it would cut a name the
        # DLL exports at its @: fastcall names, stdcall names the .def
        # file forwards (A = B.C, which takes no "== A"), names such as
        # RunDll@ShimW.
        killed_path = os.path.join(args.work, f"killed{index}.lib")
        dlltool_library(args.dlltool, ["-k", "-m", "i386"], def_path, killed_path)
        killed = {m["symbol"]: m["name type"] for m in read_library(killed_path)["members"] if isinstance(m, dict)}
        os.remove(killed_path)
        for member in ours_imports:
            if member["symbol"] in killed and killed[member["symbol"]] != member["name type"]:
                check(f"{what}: llvm-dlltool -k differs only to undecorate a decorated export",
                      killed[member["symbol"]] == 3 and b"@" in member["symbol"][1:], member)
                figures["undecorated by -k"] += 1
    os.remove(def_path)
    # Both libraries as llvm-readobj and llvm-nm read them: after every
    # DLL's, a run of each for many libraries (check_tool_readings).
    return figures, name_type_cases, (what, ours_path, theirs_path, len(ours_imports), stems, aliased)


def check_tool_readings(pending, readobj_reading, nm_reading):
    """Both libraries of a DLL as llvm-readobj and llvm-nm read them;
    answers the archive map symbols compared."""
    what, ours_path, theirs_path, imports, stems, aliased = pending
    # The name types as llvm-readobj prints them.
    readobj_ours, readobj_theirs = (dict((symbol, kind) for kind, symbol in types) for types in readobj_reading)
    check(f"{what}: llvm-readobj reads every import", len(readobj_ours) == imports, (len(readobj_ours), imports))
    check(f"{what}: llvm-readobj's name types", all(readobj_ours.get(symbol) == kind
                                                    for symbol, kind in readobj_theirs.items()),
          [(s, k, readobj_ours.get(s)) for s, k in readobj_theirs.items() if readobj_ours.get(s) != k][:3])
    # The symbol tables as llvm-nm reads them.
    ours_map, theirs_map = nm_reading
    for theirs_stem, our_stem in stems.items():
        theirs_map = sorted(line.replace(theirs_stem, our_stem) for line in theirs_map)
    theirs_map = [line for line in theirs_map if not any(alias in line for alias in aliased)]
    ours_map = [line for line in ours_map if not any(alias in line for alias in aliased)]
    check(f"{what}: the same symbols in the archive map (llvm-nm)", ours_map == theirs_map,
          sorted(set(ours_map) ^ set(theirs_map))[:4])
    for path in (ours_path, theirs_path):
        os.remove(path)
    return len(ours_map)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--lister", "--dlltool", "--nm", "--readobj", "--objdump", "--built", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    built = sorted(glob.glob(os.path.join(args.built, "*.dll")))
    runtime = sorted(set(glob.glob("/usr/lib/gcc/*-w64-mingw32/*/*.dll") + glob.glob("/usr/*-w64-mingw32/lib/*.dll")))
    wine = sorted(glob.glob("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll") +
                  glob.glob("/usr/lib/i386-linux-gnu/wine/i386-windows/*.dll"))
    if not built or not runtime or len(wine) < 200:
        sys.exit(f"the corpus is missing: {len(built)} linked DLLs, {len(runtime)} runtime DLLs, {len(wine)} Wine DLLs")

    figures, name_type_cases, pending = collections.Counter(), collections.Counter(), []
    # The tools' starts are most of the time: a DLL a worker.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for added, cases, *libraries in pool.map(lambda job: compare_library(args, *job),
                                                 enumerate(built + runtime + wine)):
            figures.update(added)
            name_type_cases.update(cases)
            pending += libraries
    pairs = [(ours_path, theirs_path) for _, ours_path, theirs_path, *_ in pending]
    for libraries, readobj_reading, nm_reading in zip(pending, name_types(args.readobj, pairs),
                                                      armaps(args.nm, pairs), strict=True):
        figures["armap symbols"] += check_tool_readings(libraries, readobj_reading, nm_reading)

    print(f"{figures['DLLs']} DLLs ({figures['x86 DLLs']} x86), {figures['imports']} imports: "
          f"{figures['agree']} as llvm-dlltool writes them; {figures['aliases']} that llvm-dlltool 14 writes as weak "
          f"aliases of a missing import; {figures['undecorated by -k']} decorated names (fastcall, forwarded stdcall) llvm-dlltool -k would import undecorated; "
          f"{figures['hints']} hints checked against the name tables; {figures['armap symbols']} archive map "
          f"symbols compared; {figures['without exports']} DLLs without exports refused; {figures['stems']} DLL "
          f"names without a 3-letter extension, whose stem llvm-dlltool 14 cuts 4 bytes short; "
          f"{figures['DLL names warned of']} DLL names not ending in .dll warned of")
    for (arch, kind, first), count in sorted(name_type_cases.items()):
        print(f"  {arch} name type {kind}, symbols starting {first.decode() or 'otherwise'}: {count} agree")
    check("enough DLLs compared (1,000, 400 of them x86)", figures["DLLs"] >= 1000 and figures["x86 DLLs"] >= 400,
          figures)
    checks.finish()


if __name__ == "__main__":
    main()
