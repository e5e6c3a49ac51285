#!/usr/bin/env python3
"""Checks that the Windows programs stand on their own: each imports only
DLLs that every Windows has, none of MinGW's runtime DLLs, and has the
PE format of its architecture (PE32 for 32-bit, PE32+ for 64-bit).

    check_self_contained.py OBJDUMP PE32|PE32+ PROGRAM.exe...
"""
import re
import subprocess
import sys

# bcrypt.dll (CNG, which hashes for --exphash) is in every Windows since Vista.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll",
               "advapi32.dll", "shell32.dll", "ole32.dll", "dbghelp.dll",
               # CNG, the export hash: in every Windows since Vista
               "bcrypt.dll"}


def main():
    objdump, magic, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = 0
    for program in programs:
        text = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", text)}
        found_magic = re.search(r"^Magic\s+\S+\s+\((PE32\+?)\)", text, re.M)
        problems = []
        if not imports:
            problems.append("no imports found: not a Windows program?")
        if imports - SYSTEM_DLLS:
            problems.append(f"imports DLLs that are not the system's: {sorted(imports - SYSTEM_DLLS)}")
        if not found_magic or found_magic.group(1) != magic:
            problems.append(f"format {found_magic.group(1) if found_magic else 'unknown'}, not {magic}")
        print(f"{'ok  ' if not problems else 'FAIL'} {program}: imports {', '.join(sorted(imports))}")
        for problem in problems:
            print(f"     {problem}")
        failed += bool(problems)
    print(f"{len(programs) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
