#!/usr/bin/env python3
"""vantrel-exports --implib on small DLLs made for it:

- each kind of name, x86 and x64, against a table of what the import object
  must hold (symbol, code or DATA, name type, ordinal) and against
  llvm-dlltool's reading of our .def file, where llvm-dlltool 14 is right;
- ARM64 and an unknown machine; a long DLL name, in the long-names member;
- the errors, a table: each one line on stderr, exit 1 (2 for a usage
  error), no OUT.lib written, an OUT.lib already there left as it was, and
  no temporary file left beside it.

    check_exports_implib.py LISTER MAKE_FIXTURE_DLL MAKE_LARGE_DLL LLVM_DLLTOOL
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "realdlls"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_implib_against_dlltool import read_library  # noqa: E402

import checks  # noqa: E402
from checks import check  # noqa: E402

checks.show_passes = False


def pe_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0]


def set_machine(path, machine):
    data = bytearray(open(path, "rb").read())
    struct.pack_into("<H", data, pe_header(data) + 4, machine)
    open(path, "wb").write(data)


def empty_export_directory(path):
    """Sets the directory's NumberOfFunctions and NumberOfNames to 0."""
    data = bytearray(open(path, "rb").read())
    pe = pe_header(data)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directory_rva = struct.unpack_from("<I", data, optional + (112 if magic == 0x20B else 96))[0]
    sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
    for index in range(struct.unpack_from("<H", data, pe + 6)[0]):
        _, size, rva, _, raw = struct.unpack_from("<8sIIII", data, sections + 40 * index)
        if rva <= directory_rva < rva + size:
            at = directory_rva - rva + raw
            struct.pack_into("<II", data, at + 20, 0, 0)
    open(path, "wb").write(data)


# x86 and x64: each export, and the import object it must give: symbol,
# DATA, name type (0 ordinal, 1 the symbol, 2 the symbol without its first
# byte), ordinal for an import by ordinal.
NAME_TYPES = [
    ("code:Plain", {32: (b"_Plain", 0, 2), 64: (b"Plain", 0, 1)}),
    # stdcall, as MinGW exports it, and as MSVC does
    ("code:Mul@8", {32: (b"_Mul@8", 0, 2), 64: (b"Mul@8", 0, 1)}),
    ("code:_Und@12", {32: (b"_Und@12", 0, 1), 64: (b"_Und@12", 0, 1)}),
    # fastcall, C++, a leading underscore, an @ that decorates nothing
    ("code:@Fast@8", {32: (b"@Fast@8", 0, 1), 64: (b"@Fast@8", 0, 1)}),
    ("code:?Cpp@@YAXXZ", {32: (b"?Cpp@@YAXXZ", 0, 1), 64: (b"?Cpp@@YAXXZ", 0, 1)}),
    ("code:_under", {32: (b"__under", 0, 2), 64: (b"_under", 0, 1)}),
    ("code:@odd", {32: (b"@odd", 0, 1), 64: (b"@odd", 0, 1)}),
    ("data:Counter", {32: (b"_Counter", 1, 2), 64: (b"Counter", 1, 1)}),
    ("data:??_7Vtable@@6B@", {32: (b"??_7Vtable@@6B@", 1, 1), 64: (b"??_7Vtable@@6B@", 1, 1)}),
    # a forwarder is imported by its own name; its decoration stays
    ("forward:Fwd@4=OTHER.Target", {32: (b"_Fwd@4", 0, 2), 64: (b"Fwd@4", 0, 1)}),
    # ord_12 is taken by a name: the ordinal-only export, 12th in the
    # address table, gets _noname
    ("code:ord_12", {32: (b"_ord_12", 0, 2), 64: (b"ord_12", 0, 1)}),
    ("noname:", {32: (b"_ord_12_noname", 0, 0, 12), 64: (b"ord_12_noname", 0, 0, 12)}),
    # stdcall data: its .def line holds DATA and == name both
    ("data:Data@4", {32: (b"_Data@4", 1, 2), 64: (b"Data@4", 1, 1)}),
    ("data:_UData@8", {32: (b"_UData@8", 1, 1), 64: (b"_UData@8", 1, 1)}),
]


def run(lister, make, make_large, dlltool, folder):
    def fixture(name, *entries, pe32plus=True, base=1):
        path = os.path.join(folder, name)
        subprocess.run([make] + (["--pe32plus"] if pe32plus else []) + ["--base", str(base), path] +
                       [entry if isinstance(entry, bytes) else entry.encode() for entry in entries], check=True)
        return path

    def vantrel(*arguments):
        return subprocess.run([lister, *arguments], capture_output=True, cwd=folder)
    vantrel.lister, vantrel.folder = lister, folder

    # The name types, against the table and against llvm-dlltool.
    for bits in (32, 64):
        dll = fixture(f"kinds{bits}.dll", *[entry for entry, _ in NAME_TYPES], pe32plus=bits == 64)
        out = os.path.join(folder, f"kinds{bits}.lib")
        result = vantrel("--implib", out, dll)
        check(f"{bits}-bit: written, nothing said", result.returncode == 0 and not result.stderr, result)
        library = read_library(out)
        imports = {m["symbol"]: m for m in library["members"][3:]}
        for entry, expected in NAME_TYPES:
            symbol, data, name_type, *ordinal = expected[bits]
            got = imports.get(symbol)
            check(f"{bits}-bit {entry}: {expected[bits]}", got and (got["type"], got["name type"]) ==
                  (data, name_type) and (not ordinal or got["hint"] == ordinal[0]), got)
        check(f"{bits}-bit: one import per export, after the descriptor and its terminators",
              len(library["members"]) == 3 + len(NAME_TYPES) and
              all(isinstance(m, dict) for m in library["members"][3:]), len(library["members"]))
        check(f"{bits}-bit: machine", {m["machine"] for m in library["members"][3:]} == {0x14C if bits == 32
                                                                                         else 0x8664})
        # llvm-dlltool from our .def file, but for a stdcall name with its
        # underscore (_Und@12), which its version 14 makes weak aliases of.
        with open(os.path.join(folder, "kinds.def"), "wb") as definition:
            definition.write(vantrel("--def", dll).stdout)
        theirs = os.path.join(folder, f"theirs{bits}.lib")
        subprocess.run([dlltool, "-m", "i386" if bits == 32 else "i386:x86-64", "-d", "kinds.def", "-l", theirs],
                       check=True, cwd=folder)
        theirs_imports = {m["symbol"]: m for m in read_library(theirs)["members"][3:] if isinstance(m, dict)}
        differing = sorted(symbol for symbol, m in imports.items()
                           if {k: m[k] for k in ("type", "name type", "dll")} !=
                           {k: theirs_imports.get(symbol, {}).get(k) for k in ("type", "name type", "dll")})
        check(f"{bits}-bit: as llvm-dlltool writes each", differing == ([b"_UData@8", b"_Und@12"] if bits == 32
                                                                     else []), differing)
        # binutils' dlltool reads every line, == name after DATA too: an
        # import for each symbol, none dropped after a line it misread.
        binutils = shutil.which(("i686" if bits == 32 else "x86_64") + "-w64-mingw32-dlltool")
        made = subprocess.run([binutils or "dlltool", "-k", "-d", "kinds.def", "-l", f"binutils{bits}.a"],
                              capture_output=True, cwd=folder) if binutils else None
        symbols = set(subprocess.run(["llvm-nm", "--format=just-symbols", f"binutils{bits}.a"], capture_output=True,
                                     cwd=folder).stdout.split()) if made and made.returncode == 0 else set()
        missing = sorted(symbol for symbol in imports if b"__imp_" + symbol not in symbols)
        check(f"{bits}-bit: binutils' dlltool takes every line, an import for each",
              made and made.returncode == 0 and not made.stderr and not missing, (made, missing))

    # ARM64, and a DLL name too long for a member header.
    dll = fixture("arm64.dll", "code:Alpha", "data:Beta")
    set_machine(dll, 0xAA64)
    result = vantrel("--implib", "arm64.lib", dll)
    library = read_library(os.path.join(folder, "arm64.lib"))
    check("ARM64: its machine type, names as they are", result.returncode == 0 and
          [(m["symbol"], m["machine"]) for m in library["members"][3:]] == [(b"Alpha", 0xAA64), (b"Beta", 0xAA64)],
          (result, library["members"][3:]))
    with open(os.path.join(folder, "arm64.def"), "wb") as definition:
        definition.write(vantrel("--def", dll).stdout)
    subprocess.run([dlltool, "-m", "arm64", "-d", "arm64.def", "-l", "theirs-arm64.lib"], check=True, cwd=folder)
    theirs = read_library(os.path.join(folder, "theirs-arm64.lib"))
    check("ARM64: as llvm-dlltool writes it, the descriptor and its terminators byte for byte",
          library["members"][:3] == theirs["members"][:3] and
          [{k: m[k] for k in ("symbol", "type", "name type", "machine")} for m in library["members"][3:]] ==
          [{k: m[k] for k in ("symbol", "type", "name type", "machine")} for m in theirs["members"][3:]],
          (library["members"][3:], theirs["members"][3:]))
    # The directory's name emptied: the file's is taken.
    long_name = "a-rather-long-library-name.dll"
    path = fixture(long_name, "code:Alpha")
    data = bytearray(open(path, "rb").read())
    data[data.index(b"test.dll\0")] = 0
    open(path, "wb").write(data)
    result = vantrel("--implib", "long.lib", long_name)
    library = read_library(os.path.join(folder, "long.lib"))
    check("no name in the directory: the file's, in the long-names member", result.returncode == 0 and
          library["longnames"] == long_name.encode() + b"\0" and
          {m["name"] for m in library["members"][3:]} == {b"/0"} and
          {m["dll"] for m in library["members"][3:]} == {long_name.encode()}, (result, library["longnames"]))

    check_dll_names(make, vantrel, folder)
    check_crafted_hashes(make, vantrel, folder)

    # The errors: (what, arguments, exit code, words of the one line).
    # A DLL name of 16 MiB: the archive holds it in every member, ten
    # times here.
    huge_dll_name = os.path.join(folder, "hugename.dll")
    subprocess.run([make, "--pe32plus", "--dll-name-size", str(16 << 20), huge_dll_name, "code:Alpha"], check=True)
    good = fixture("good.dll", "code:Alpha")
    empty = fixture("empty.dll", "code:Alpha")
    empty_export_directory(empty)
    unknown = fixture("ia64.dll", "code:Alpha")
    set_machine(unknown, 0x0200)
    program = os.path.join(folder, "program.exe")
    shutil.copy(good, program)
    data = bytearray(open(program, "rb").read())
    pe = pe_header(data)
    struct.pack_into("<II", data, pe + 24 + 112, 0, 0)  # no export directory
    open(program, "wb").write(data)
    os.mkdir(os.path.join(folder, "a-folder"))
    # A name of no bytes: a name table entry that points at a NUL.
    empty_name = fixture("emptyname.dll", "code:Alpha", "code:EmptyMe")
    data = bytearray(open(empty_name, "rb").read())
    data[data.index(b"EmptyMe\0")] = 0
    open(empty_name, "wb").write(data)
    # More exports than the second linker member's 16-bit member numbers
    # reach; names overlapping in one long name, an archive of gigabytes.
    many = os.path.join(folder, "many.dll")
    subprocess.run([make_large, "--pe32plus", "65300", many], check=True, capture_output=True)
    overlapping = os.path.join(folder, "overlapping.dll")
    subprocess.run([make_large, "--shared-names", "overlapping:1", str(1 << 20), "2000", overlapping], check=True,
                   capture_output=True)
    errors = [
        ("more exports than an archive indexes", ["--implib", "OUT.lib", many], 1, "65,532"),
        ("an archive past its bound", ["--implib", "OUT.lib", overlapping], 1, "128 MiB"),
        ("a DLL name of 16 MiB", ["--implib", "OUT.lib", huge_dll_name], 1,
         "128 MiB: the DLL's name of 16777216 bytes, which it holds 10 times"),
        ("a file that is not there", ["--implib", "OUT.lib", "missing.dll"], 1, "No such file"),
        ("no export directory", ["--implib", "OUT.lib", program], 1, "no export directory"),
        ("an export directory with no exports", ["--implib", "OUT.lib", empty], 1, "exports nothing"),
        ("a machine with no import library format", ["--implib", "OUT.lib", unknown], 1, "machine type 0x0200"),
        ("an empty name", ["--implib", "OUT.lib", empty_name], 1,
         "empty export name"),
        ("a name whose symbols are another's", ["--implib", "OUT.lib",
                                                fixture("clash.dll", "code:Alpha", "code:__imp_Alpha")], 1,
         "__imp_Alpha"),
        ("the library's own symbol", ["--implib", "OUT.lib",
                                      fixture("own.dll", "code:__NULL_IMPORT_DESCRIPTOR")], 1,
         "__NULL_IMPORT_DESCRIPTOR"),
        ("an ordinal past 16 bits, by ordinal", ["--implib", "OUT.lib",
                                                 fixture("big.dll", "code:Alpha", "noname:", base=65535)], 1,
         "ordinal 65536"),
        ("a folder that is not there", ["--implib", "no/such/folder/OUT.lib", good], 1, "cannot write it"),
        ("OUT.lib is a folder", ["--implib", "a-folder", good], 1, "cannot write it"),
        ("no OUT.lib", ["--implib"], 2, "--implib needs an argument"),
        ("two files", ["--implib", "OUT.lib", good, good], 2, "one file"),
        ("-r", ["-r", "--implib", "OUT.lib", folder], 2, "--implib takes files, not folders (-r)"),
        ("-C", ["-C", "--implib", "OUT.lib", good], 2, "-C has no effect with --implib"),
        ("--all", ["--all", "--implib", "OUT.lib", good], 2, "--all has no effect with --implib"),
        ("with --def", ["--def", "--implib", "OUT.lib", good], 2, "exclude one another"),
    ]
    for what, arguments, code, words in errors:
        before = sorted(os.listdir(folder))
        result = vantrel(*arguments)
        lines = result.stderr.decode(errors="replace").splitlines()
        one_line = len(lines) == 1 or (code == 2 and len(lines) == 2 and lines[1].startswith("Try"))
        check(f"error, {what}: exit {code}, one line naming it, nothing written",
              result.returncode == code and one_line and words in lines[0] and sorted(os.listdir(folder)) == before
              and not result.stdout, (result.returncode, lines, set(os.listdir(folder)) ^ set(before)))

    # An OUT.lib already there stays as it was when the new one fails.
    kept = os.path.join(folder, "kept.lib")
    open(kept, "wb").write(b"the old library")
    result = vantrel("--implib", kept, empty)
    check("a failure leaves an OUT.lib already there as it was",
          result.returncode == 1 and open(kept, "rb").read() == b"the old library", result)
    result = vantrel("--implib", kept, good)
    check("a success replaces it", result.returncode == 0 and read_library(kept)["members"][3]["symbol"] == b"Alpha",
          result)
    check("no temporary file is left", not [name for name in os.listdir(folder) if ".lib." in name],
          os.listdir(folder))
    # The same DLL gives the same bytes: no time stamps.
    vantrel("--implib", "again.lib", good)
    check("the same bytes each time", open(kept, "rb").read() == open(os.path.join(folder, "again.lib"), "rb").read())


def library_name(vantrel, *arguments, stdin=None):
    """The LIBRARY name of --def, and the DLL name of each import --implib
    writes (with its standard error)."""
    definition = subprocess.run([vantrel.lister, "--def", *arguments], capture_output=True, stdin=stdin).stdout
    if stdin:
        stdin.seek(0)
    library = os.path.join(vantrel.folder, "names.lib")
    result = subprocess.run([vantrel.lister, "--implib", library, *arguments], capture_output=True, stdin=stdin)
    dlls = {m["dll"] for m in read_library(library)["members"][3:]} if result.returncode == 0 else set()
    return definition.split(b"\n")[0], dlls, result


def check_dll_names(make, vantrel, folder):
    """--implib names the DLL as --def's LIBRARY line does, and warns in
    one line of a name that does not end in .dll."""
    cases = [
        # (what, the directory's Name field, the file's name, the name both give)
        ("a plain name", b"plain.dll", "plain-file.dll", b"plain.dll"),
        ("a tab in it: the file's name", b"t\tab.dll", "tab-file.dll", b"tab-file.dll"),
        ("a double quote in it: the file's name", b'q"uote.dll', "quote-file.dll", b"quote-file.dll"),
        ("none: the file's name", b"", "empty-file.dll", b"empty-file.dll"),
    ]
    for what, name, file, expected in cases:
        path = os.path.join(folder, file)
        subprocess.run([make, "--pe32plus", "--dll-name", name or b"x", path, "code:Alpha"], check=True)
        if not name:
            data = bytearray(open(path, "rb").read())
            data[data.index(b"x\0" + b"Alpha")] = 0
            open(path, "wb").write(data)
        line, dlls, result = library_name(vantrel, path)
        check(f"DLL name, {what}: LIBRARY and the imports say {expected}",
              line == b'LIBRARY "' + expected + b'"' and dlls == {expected} and not result.stderr, (line, dlls, result))
    # Standard input with no name in the directory: unnamed.dll, not "-".
    with open(os.path.join(folder, "empty-file.dll"), "rb") as stdin:
        line, dlls, result = library_name(vantrel, "-", stdin=stdin)
    check("DLL name, standard input without one: unnamed.dll", line == b'LIBRARY "unnamed.dll"' and
          dlls == {b"unnamed.dll"}, (line, dlls, result))
    # Not ending in .dll: the library, and one line of warning.
    path = os.path.join(folder, "appwiz.cpl")
    subprocess.run([make, "--pe32plus", "--dll-name", "appwiz.cpl", path, "code:Alpha"], check=True)
    _, dlls, result = library_name(vantrel, path)
    lines = result.stderr.decode().splitlines()
    check("DLL name not ending in .dll: written, and one line saying what ld makes of it",
          result.returncode == 0 and dlls == {b"appwiz.cpl"} and len(lines) == 1 and "warning" in lines[0] and
          "appwiz.cpl does not end in .dll" in lines[0] and "MinGW's ld" in lines[0], (dlls, result))


def check_crafted_hashes(make, vantrel, folder):
    """Names a file made to share NameHash's hash under its constant (a
    block whose first word is the constant ^ 1 forgets what came before;
    blocks of the constant commute): one import each, and each a line of
    the .def file or said left out."""
    source = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "command",
                               "NameSet.h")).read()
    block = int(re.search(r"kNameHashBlock = 0x([0-9A-Fa-f]+)u", source).group(1), 16)
    word = lambda value: struct.pack("<Q", value)  # noqa: E731
    tail = b"same last 16 by."
    names = [b"name%04dXXXXXXXX" % (9999 - at) + word(block ^ 1) + b"these 8." + tail for at in range(100)]
    names += [word(block) + b"blockXXX" + word(block) + b"blockYYY" + tail,
              word(block) + b"blockYYY" + word(block) + b"blockXXX" + tail, b"Zebra", b"Aardvark"]
    path = os.path.join(folder, "crafted.dll")
    subprocess.run([make, "--pe32plus", "--name-order", "reversed", path] + [b"code:" + name for name in names],
                   check=True)
    library = os.path.join(folder, "crafted.lib")
    result = subprocess.run([vantrel.lister, "--implib", library, path], capture_output=True)
    symbols = [m["symbol"] for m in read_library(library)["members"][3:]] if result.returncode == 0 else []
    check("names made to share a hash: one import each, exit 0",
          result.returncode == 0 and sorted(symbols) == sorted(names), (result, len(symbols)))
    definition = subprocess.run([vantrel.lister, "--def", path], capture_output=True)
    lines = definition.stdout.count(b"\n") - 2
    check("names made to share a hash: each a .def line or said left out",
          lines + definition.stderr.count(b"left out") == len(names), (lines, definition.stderr.count(b"left out")))


def main():
    lister, make, make_large, dlltool = sys.argv[1:5]
    folder = tempfile.mkdtemp(prefix="vantrel-implib-")
    try:
        run(lister, make, make_large, dlltool, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
