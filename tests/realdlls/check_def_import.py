#!/usr/bin/env python3
"""The .def file's round trip: forms.c is linked into a DLL with a function,
a stdcall function, a data export and an ordinal-only export; vantrel-exports
--def writes its .def file, dlltool -k builds an import library from it, and
use-forms.c is linked against that. The x86-64 program runs under Wine and
must print what the DLL holds; the i686 one is linked, and must import each
export as the DLL names it (Mul@8 with its decoration, Secret by ordinal).
An i686 DLL of names dlltool -k would cut (cut.c) goes the same way to an
import library, which must import each as the DLL names it.

    check_def_import.py --lister L --source DIR --wine-run W --work DIR
"""
import argparse
import os
import re
import subprocess
import sys

# The checks' bookkeeping, shared by every check script.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
from checks import check  # noqa: E402


def import_names(dump):
    """The names an import library's members import: each .idata$6 section
    of objdump -s, a 2-byte hint and the name up to its NUL."""
    names = []
    for section in dump.split("Contents of section .idata$6:")[1:]:
        # Each line: its offset, up to 16 bytes in hex (35 columns), the text.
        data = bytes.fromhex("".join(line[6:41].replace(" ", "") for line in section.splitlines()
                                     if re.match(r"^ [0-9a-f]{4,} ", line)))
        names.append(data[2:].split(b"\0")[0].decode("latin-1"))
    return names


def main():
    parser = argparse.ArgumentParser()
    for option in ("--lister", "--source", "--wine-run", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    def sh(*command):
        return subprocess.run(command, check=True, capture_output=True, cwd=args.work).stdout.decode()

    for arch in ("x86_64", "i686"):
        dll = f"forms-{arch}.dll"
        sh(f"{arch}-w64-mingw32-gcc", "-shared", "-O1", "-o", dll, os.path.join(args.source, "forms.c"),
           os.path.join(args.source, "forms.def"))
        definition = sh(args.lister, "--def", dll)
        with open(os.path.join(args.work, f"forms-{arch}.def"), "w") as out:
            out.write(definition)
        mul = "Mul@8 == Mul@8" if arch == "i686" else "Mul"
        check(f"{arch}: the .def file", definition.splitlines() ==
              [f'LIBRARY "{dll}"', "EXPORTS", "Add", "Counter DATA", mul, "ord_7 @7 NONAME"], definition)
        sh(f"{arch}-w64-mingw32-dlltool", "-k", "-d", f"forms-{arch}.def", "-l", f"libforms-{arch}.a")
        program = f"use-forms-{arch}.exe"
        sh(f"{arch}-w64-mingw32-gcc", "-O1", "-o", program, os.path.join(args.source, "use-forms.c"),
           "-L.", f"-lforms-{arch}")
        imports = sh("objdump", "-p", program)
        block = imports[imports.index(f"DLL Name: {dll}"):].split("\n\n")[0]
        names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", block, re.M)
        # By ordinal: the top bit of the thunk, ordinal 7, no name.
        by_ordinal = re.search(r"^\s+80*7\s+0*7\s+<none>$", block, re.M)
        check(f"{arch}: the program imports each export as the DLL names it",
              sorted(names) == sorted(["Add", "Counter", mul.split()[0], "<none>"]) and by_ordinal, block)

    # i686: names that dlltool -k would cut, at the last @ before a digit
    # or by a leading @, are given whole as the name imported; the others
    # are not. The import library then imports each as the DLL names it.
    sh("i686-w64-mingw32-gcc", "-shared", "-O1", "-o", "cut.dll", os.path.join(args.source, "cut.c"),
       os.path.join(args.source, "cut.def"))
    definition = sh(args.lister, "--def", "cut.dll")
    with open(os.path.join(args.work, "cut.def"), "w") as out:
        out.write(definition)
    check("i686: the .def file protects exactly the names dlltool -k would cut", definition.splitlines() == [
        'LIBRARY "cut.dll"', "EXPORTS", "?_BADOFF@std@@3_JB DATA == ?_BADOFF@std@@3_JB",
        "?s@C@@2HA DATA == ?s@C@@2HA", "@Fast@8 == @Fast@8", "Mul@8 == Mul@8", "a@1@2 == a@1@2",
        "b@x@1y == b@x@1y", "m@1@x"], definition)
    sh("i686-w64-mingw32-dlltool", "-k", "-d", "cut.def", "-l", "libcut.a")
    exported = re.findall(r"^\t\[\s*\d+\] (\S+)$", sh("objdump", "-p", "cut.dll"), re.M)
    check("i686: the import library imports each name as the DLL exports it",
          sorted(import_names(sh("i686-w64-mingw32-objdump", "-s", "-j", ".idata$6", "libcut.a"))) ==
          sorted(exported) and len(exported) == 7, exported)

    result = subprocess.run([args.wine_run, "--arch=win64", os.path.join(args.work, "use-forms-x86_64.exe")],
                            capture_output=True, cwd=args.work)
    check("x86-64: the program runs under Wine and prints what the DLL holds",
          result.returncode == 0 and result.stdout.decode().replace("\r\n", "\n") ==
          "Add(2, 3) = 5\nMul(4, 5) = 20\nCounter = 42\nord_7() = 7\n", (result.returncode, result.stdout,
                                                                           result.stderr[-300:]))
    checks.finish()


if __name__ == "__main__":
    main()
