#!/usr/bin/env python3
"""Checks that the Windows programs stand on their own and safely: each
imports only DLLs that Windows always takes from its system folder (its
known DLLs), none of MinGW's
runtime DLLs and none that a DLL beside the program could stand in for;
its manifest asks for the UTF-8 code page; and it has the PE format of its
architecture (PE32 for 32-bit, PE32+ for 64-bit).

    check_self_contained.py OBJDUMP PE32|PE32+ PROGRAM.exe...
"""
import re
import subprocess
import sys

# Windows' known DLLs among those the programs may import: never looked for
# in the program's folder. Not dbghelp.dll nor bcrypt.dll, which the
# programs load from the system folder themselves, nor comctl32.dll, which
# is no known DLL (the window finds its functions on their first call).
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "msvcrt.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll"}
UTF8_CODE_PAGE = re.compile(rb"<activeCodePage[^>]*>UTF-8</activeCodePage>")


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
        with open(program, "rb") as image:
            if not UTF8_CODE_PAGE.search(image.read()):
                problems.append("its manifest does not ask for the UTF-8 code page")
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
