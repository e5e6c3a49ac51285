#!/usr/bin/env python3
"""vantrel-exports' output forms against other tools on real DLLs:

- --json and --exphash, field by field, against pefile's reading;
- --def against gendef (mingw-w64-tools) on x86-64 DLLs: the same names,
  forwarders and DATA marks, entry by entry, but that every MSVC variable
  and virtual table, as LLVM's demangler reads the names, is DATA (gendef
  knows ??_7 only, and else guesses from the code); and each .def through
  dlltool (x86 and x64), whose import symbols must be exactly its export
  lines;
- --compare on the two builds of each Wine DLL (wine32's i386 and wine64's
  x86-64), its lines and exit code against what pefile's reading gives.

Runs under Debian's python3, which has pefile.
"""
import argparse
import concurrent.futures
import functools
import glob
import json
import os
import re
import subprocess
import sys
import threading

import pefile

# The reference of --compare, shared with the command's own tests, and the
# checks' bookkeeping.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import compare_reference  # noqa: E402
import checks  # noqa: E402
import oracle_cache  # noqa: E402
from check_implib_against_dlltool import read_library  # noqa: E402
from checks import check  # noqa: E402


def unescape(text):
    """A name's bytes from its JSON or row text: \\xNN and \\\\ read back."""
    data = text.encode("utf-8")
    return re.sub(rb"\\(\\|x([0-9A-F]{2}))",
                  lambda m: b"\\" if m.group(1) == b"\\" else bytes([int(m.group(2), 16)]), data)


@functools.lru_cache(maxsize=None)
def pefile_reading(path):
    """What the checks take from pefile's reading of a file, read once: the
    machine, the format, the export directory's fields, its exports as
    (ordinal, address, name, forwarder) and the exphash; no directory, no
    "export" key. Kept for the other builds of the tree, which read the
    same files."""
    return oracle_cache.remembered("pefile-reading", [oracle_cache.file_identity(pefile.__file__), pefile.__version__,
                                                      oracle_cache.file_identity(path)],
                                   lambda: read_with_pefile(path))


def read_with_pefile(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    reading = {"machine": pe.FILE_HEADER.Machine, "format": "PE32+" if pe.OPTIONAL_HEADER.Magic == 0x20B else "PE32"}
    export = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if export is not None:
        s = export.struct
        reading["export"] = {"dll_name": (export.name or b"").decode("latin-1"), "timestamp": s.TimeDateStamp,
                             "ordinal_base": s.Base, "number_of_functions": s.NumberOfFunctions,
                             "number_of_names": s.NumberOfNames}
        reading["symbols"] = [(e.ordinal, e.address, e.name, e.forwarder) for e in export.symbols]
    reading["exphash"] = pe.get_exphash()
    pe.close()
    return reading


def check_json(lister, dlls):
    """Every field of every file's object against pefile; answers how many
    exports were compared."""
    compared = 0
    output = subprocess.run([lister, "--json", *dlls], capture_output=True)
    objects = [json.loads(line) for line in output.stdout.decode("utf-8").splitlines()]
    check("--json: one line per file", len(objects) == len(dlls), len(objects))
    for dll, ours in zip(dlls, objects):
        pe = pefile_reading(dll)
        if "export" not in pe:
            check(f"{dll}: an error where pefile finds no exports", "error" in ours, ours)
            continue
        theirs = {"file": dll, **pe["export"], "machine": pe["machine"], "format": pe["format"],
                  "exphash": pe["exphash"]}
        mine = {key: ours.get(key) for key in theirs}
        mine["dll_name"] = unescape(mine["dll_name"]).decode("latin-1")
        check(f"--json {dll}: directory fields and exphash", mine == theirs, (mine, theirs))
        expected = pe["symbols"]
        got = [(e["ordinal"], e["rva"], None if e["name"] is None else unescape(e["name"]),
                None if e["forwarder"] is None else unescape(e["forwarder"])) for e in ours["exports"]]
        # pefile gives a forwarded export's address as that of its text, as
        # the table holds it.
        check(f"--json {dll}: every export", got == expected,
              [pair for pair in zip(got, expected) if pair[0] != pair[1]][:3] or (len(got), len(expected)))
        kinds = {e["kind"] for e in ours["exports"] if (e["forwarder"] is None) == (e["kind"] != "forwarder")}
        check(f"--json {dll}: forwarder kind exactly where a forwarder is",
              len(kinds) <= 3 and all((e["kind"] == "forwarder") == (e["forwarder"] is not None)
                                      for e in ours["exports"]), ours["exports"][:3])
        compared += len(expected)
    return compared


def check_exphash(lister, dlls):
    output = subprocess.run([lister, "--exphash", *dlls], capture_output=True).stdout.decode()
    expected = "".join(f"{pefile_reading(dll)['exphash']}  {dll}\n" for dll in dlls)
    check("--exphash: pefile's get_exphash() for every file", output == expected,
          [pair for pair in zip(output.splitlines(), expected.splitlines()) if pair[0] != pair[1]][:3])


def unquoted(text):
    return text[1:-1] if text[:1] in "\"'" else text


def import_symbols(definition, arch, work):
    """The import symbols dlltool -k builds from a .def text, without the
    __imp_ prefix, from the library's index; None when dlltool refuses
    it."""
    dlltool = f"{arch}-w64-mingw32-dlltool"
    return oracle_cache.remembered("dlltool-k-symbols", [oracle_cache.tool_identity(dlltool), definition],
                                   lambda: dlltool_import_symbols(dlltool, definition, arch, work))


def dlltool_import_symbols(dlltool, definition, arch, work):
    path = os.path.join(work, f"{arch}-{threading.get_ident()}.def")
    with open(path, "w", encoding="latin-1") as out:
        out.write(definition)
    library = path[:-4] + ".a"
    built = subprocess.run([dlltool, "-k", "-d", path, "-l", library], capture_output=True)
    if built.returncode != 0 or built.stderr:
        return None
    return sorted(symbol[len(b"__imp_"):].decode("latin-1") for symbol, _ in read_library(library)["first"]
                  if symbol.startswith(b"__imp_"))


def expected_symbols(definition, arch):
    """The import symbols a .def's EXPORTS lines name: i386 puts an
    underscore before a name that is not C++'s (?) or fastcall's (@)."""
    lines = definition.splitlines()
    names = [unquoted(re.match(r'"[^"]*"|\'[^\']*\'|\S+', line).group(0))
             for line in lines[lines.index("EXPORTS") + 1:] if line and not line.startswith(";")]
    return sorted(name if arch == "x86_64" or name[:1] in "?@" else "_" + name for name in names)


def export_lines(text):
    lines = text.split(b"\n")
    return sorted(line.strip() for line in lines[lines.index(b"EXPORTS") + 1:] if line and not line.startswith(b";"))


def def_entries(text):
    """{name: (forwarder, DATA)} and {ordinal: DATA} of the ordinal-only
    entries, from a .def file as gendef and vantrel-exports write it."""
    named, unnamed = {}, {}
    lines = text.splitlines()
    for line in lines[lines.index("EXPORTS") + 1:]:
        if not line or line.startswith(";"):
            continue
        match = re.fullmatch(r'("[^"]*"|\'[^\']*\'|\S+)(?: == \S+)?(?: = ("[^"]*"|\'[^\']*\'|\S+))?(?: @(\d+))?'
                             r'( NONAME)?( DATA)?', line)
        assert match, line
        name, forwarder, ordinal, noname, data = match.groups()
        name = unquoted(name)
        forwarder = forwarder and unquoted(forwarder)
        if re.fullmatch(r"ord_\d+(_noname)?", name) and ordinal:
            unnamed[int(ordinal)] = (forwarder, bool(data))
        else:
            named[name] = (forwarder, bool(data))
    return named, unnamed


# llvm-undname's options that leave a variable's name alone, without its
# type, and a function's name with its parameters.
UNDNAME_NAMES_ONLY = ["--no-variable-type", "--no-access-specifier", "--no-calling-convention", "--no-return-type",
                      "--no-member-type"]


def msvc_data_names(undname, names):
    """The MSVC names that llvm-undname reads as a variable or a virtual
    function or base table: no parameters, and no special name but those."""
    names = [name for name in names if name.startswith("?")]
    if not names:
        return set()
    return oracle_cache.remembered("llvm-undname-data", [oracle_cache.tool_identity(undname), *names],
                                   lambda: undname_data_names(undname, names))


def undname_data_names(undname, names):
    out = subprocess.run([undname, *UNDNAME_NAMES_ONLY], input="\n".join(names) + "\n", capture_output=True,
                         encoding="latin-1").stdout.split("\n")
    data, at = set(), 0
    # Each name echoed, then its reading (empty, or an error, when it
    # takes none).
    for name in names:
        while at < len(out) and out[at] != name:
            at += 1
        if at + 1 >= len(out):
            break
        reading = out[at + 1]
        if reading and not reading.startswith("error") and "(" not in reading and \
                ("`" not in reading or "`vftable'" in reading or "`vbtable'" in reading):
            data.add(name)
    return data


def check_def(lister, gendef, undname, dlls, work):
    """Ours against gendef's, entry by entry; and each of ours through
    dlltool, x86 and x64: its import symbols exactly its EXPORTS lines.
    gendef's files that dlltool refuses or misreads are named, not
    failed: there ours differ by their quotes."""
    os.makedirs(work, exist_ok=True)

    def one(dll):
        ours = subprocess.run([lister, "--def", dll], capture_output=True)
        theirs = oracle_cache.remembered("gendef", [oracle_cache.tool_identity(gendef), oracle_cache.file_identity(dll)],
                                         lambda: subprocess.run([gendef, "-", dll], capture_output=True))
        results = []
        if ours.returncode == 0:
            text = ours.stdout.decode("latin-1")
            for arch in ("i686", "x86_64"):
                results.append(("ours", arch, import_symbols(text, arch, work) == expected_symbols(text, arch)))
        # Where the lines differ in their text (quotes), whether dlltool
        # takes gendef's.
        if theirs.returncode == 0 and b"EXPORTS" in theirs.stdout and \
                export_lines(ours.stdout) != export_lines(theirs.stdout):
            text = theirs.stdout.decode("latin-1")
            results.append(("gendef", "x86_64", import_symbols(text, "x86_64", work) ==
                            expected_symbols(text, "x86_64")))
        return dll, ours, theirs, results

    compared = data_by_name = 0
    gendef_misread = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for dll, ours, theirs, results in pool.map(one, dlls):
            check(f"--def {dll}: exit 0", ours.returncode == 0, ours.stderr[:300])
            for who, arch, right in results:
                if who == "ours":
                    check(f"--def {dll}: dlltool ({arch}) imports exactly its lines", right)
                elif not right:
                    gendef_misread.append(os.path.basename(dll))
            if theirs.returncode != 0 or b"EXPORTS" not in theirs.stdout:
                continue
            mine, gendefs = def_entries(ours.stdout.decode("latin-1")), def_entries(theirs.stdout.decode("latin-1"))
            by_name = msvc_data_names(undname, gendefs[0])
            expected = {name: (forwarder, data or name in by_name) for name, (forwarder, data) in gendefs[0].items()}
            check(f"--def {dll}: the same names, forwarders and DATA marks as gendef, MSVC variables DATA",
                  mine[0] == expected, sorted(set(mine[0].items()) ^ set(expected.items()))[:5])
            data_by_name += len(by_name)
            check(f"--def {dll}: the same ordinal-only entries as gendef", mine[1] == gendefs[1],
                  sorted(set(mine[1].items()) ^ set(gendefs[1].items()))[:5])
            compared += len(gendefs[0]) + len(gendefs[1])
    print(f"--def: {data_by_name} MSVC variables and virtual tables, DATA by their names")
    print(f"--def: gendef's file is refused or misread by dlltool for {len(gendef_misread)} DLLs"
          + (f": {', '.join(gendef_misread)}" if gendef_misread else ""))
    return compared


def expected_comparison(old, new):
    """--compare's lines and exit code, from pefile's reading of both."""
    def reading(path):
        named, unnamed, ordinals = {}, [], set()
        for ordinal, _, name, forwarder in pefile_reading(path)["symbols"]:
            ordinals.add(ordinal)
            if name is None:
                unnamed.append(ordinal)
            else:
                named.setdefault(name, (ordinal, forwarder or b""))
        return named, unnamed, ordinals
    return compare_reference.expected_comparison(reading(old), reading(new))


def check_compare(lister, pairs):
    differing = lines_compared = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda pair: subprocess.run([lister, "--compare", *pair], capture_output=True), pairs))
    for (old, new), result in zip(pairs, results):
        lines, code = expected_comparison(old, new)
        got = result.stdout.split(b"\n")[:-1]
        check(f"--compare {old} {new}", got == lines and result.returncode == code,
              (result.returncode, code, sorted(set(got) ^ set(lines))[:4]))
        differing += bool(lines)
        lines_compared += len(lines)
    return differing, lines_compared


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--gendef", required=True)
    parser.add_argument("--undname", required=True)
    parser.add_argument("--built", required=True)
    args = parser.parse_args()
    # Thousands of checks: only the failures are printed.
    checks.show_passes = False

    built = sorted(glob.glob(os.path.join(args.built, "*.dll")))
    runtime = sorted(set(glob.glob("/usr/lib/gcc/*-w64-mingw32/*/*.dll") + glob.glob("/usr/*-w64-mingw32/lib/*.dll")))
    wine64 = sorted(glob.glob("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll"))
    wine32 = "/usr/lib/i386-linux-gnu/wine/i386-windows"
    if not built or not runtime or not wine64:
        sys.exit(f"the corpus is missing: {len(built)} linked DLLs, {len(runtime)} runtime DLLs, "
                 f"{len(wine64)} Wine x86-64 DLLs")
    # Wine's DLLs that pefile finds an export directory in; --json is
    # checked to read the same of each of the corpus.
    with_exports = [dll for dll in wine64 if "export" in pefile_reading(dll)]

    corpus = built + runtime + with_exports
    compared = check_json(args.lister, corpus)
    print(f"--json: {len(corpus)} DLLs, {compared} exports compared with pefile")
    check_exphash(args.lister, corpus)
    print(f"--exphash: {len(corpus)} DLLs compared with pefile")

    x64 = [dll for dll in corpus if pefile_reading(dll)["machine"] == 0x8664]
    compared = check_def(args.lister, args.gendef, args.undname, x64, os.path.join(args.built, "def-round-trip"))
    print(f"--def: {len(x64)} x86-64 DLLs, {compared} entries compared with gendef")

    pairs = [(os.path.join(wine32, os.path.basename(dll)), dll) for dll in with_exports
             if os.path.exists(os.path.join(wine32, os.path.basename(dll)))]
    pairs = [pair for pair in pairs if "export" in pefile_reading(pair[0])]
    differing, lines = check_compare(args.lister, pairs)
    print(f"--compare: {len(pairs)} Wine DLL pairs (i386 vs x86-64), {differing} differ, {lines} lines compared")
    check("--compare: enough Wine pairs, and enough that differ", len(pairs) >= 100 and differing >= 10,
          f"{len(pairs)} pairs, {differing} differ")

    checks.finish()


if __name__ == "__main__":
    main()
