#!/usr/bin/env python3
"""vantrel-exports --implib end to end, x86-64 and i686, with both kinds of
linker: forms.c is linked into a DLL (a function, a stdcall function, a
data export, an ordinal-only export); --implib writes its import library,
and that of Wine's kernel32.dll;

- MinGW's gcc links use-forms.c against forms' library;
- clang, for the MSVC target, compiles use-forms-msvc.c and lld-link links
  it, with no C runtime, against both libraries.

Each program must import every export as the DLL names it (Mul@8 with its
decoration on i686, ord_7 by ordinal 7), and runs under Wine where Wine can
run it: the MinGW one prints what the DLL holds, the lld-link one exits with
a bit set for each export that holds what it should (15). Where 32-bit Wine
cannot run here (wine-run's exit 77), the i686 programs are linked and
checked, not run.

    check_implib_link.py --lister L --source DIR --clang C --lld-link L --wine-run W --work DIR
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
from checks import check  # noqa: E402

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    for option in ("--lister", "--source", "--clang", "--lld-link", "--wine-run", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    source = lambda name: os.path.join(args.source, name)  # noqa: E731

    def sh(*command):
        result = subprocess.run(command, capture_output=True, cwd=args.work)
        if result.returncode != 0:
            sys.exit(f"{' '.join(command)}: exit {result.returncode}\n{result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    kernel32 = {"x86_64": "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll",
                "i686": "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll"}
    for arch, wine_arch in (("x86_64", "win64"), ("i686", "win32")):
        dll = f"forms-{arch}.dll"
        sh(f"{arch}-w64-mingw32-gcc", "-shared", "-O1", "-o", dll, source("forms.c"), source("forms.def"))
        sh(args.lister, "--implib", f"forms-{arch}.lib", dll)
        sh(args.lister, "--implib", f"kernel32-{arch}.lib", kernel32[arch])

        programs = {f"mingw-{arch}.exe": None, f"lld-{arch}.exe": None}
        sh(f"{arch}-w64-mingw32-gcc", "-O1", "-o", f"mingw-{arch}.exe", source("use-forms.c"), f"forms-{arch}.lib")
        sh(args.clang, f"--target={arch}-pc-windows-msvc", "-O1", "-c", "-o", f"lld-{arch}.obj",
           source("use-forms-msvc.c"))
        sh(args.lld_link, "/entry:start", "/subsystem:console", "/nodefaultlib", f"/out:lld-{arch}.exe",
           f"lld-{arch}.obj", f"forms-{arch}.lib", f"kernel32-{arch}.lib")

        mul = "Mul@8" if arch == "i686" else "Mul"
        for program in programs:
            imports = sh("objdump", "-p", program)
            block = imports[imports.index(f"DLL Name: {dll}"):].split("\n\n")[0]
            names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", block, re.M)
            # By ordinal: the top bit of the thunk, ordinal 7, no name.
            by_ordinal = re.search(r"^\s+80*7\s+0*7\s+<none>$", block, re.M)
            check(f"{program}: imports each export as the DLL names it",
                  sorted(names) == sorted(["Add", "Counter", mul, "<none>"]) and by_ordinal, block)

        if subprocess.run([args.wine_run, f"--arch={wine_arch}", "--can-run"], capture_output=True).returncode == SKIP:
            print(f"skip {arch}: this machine cannot run {wine_arch} programs under Wine; linked and checked only")
            continue
        result = subprocess.run([args.wine_run, f"--arch={wine_arch}", f"mingw-{arch}.exe"], capture_output=True,
                                cwd=args.work)
        check(f"mingw-{arch}.exe runs under Wine and prints what the DLL holds",
              result.returncode == 0 and result.stdout.decode().replace("\r\n", "\n") ==
              "Add(2, 3) = 5\nMul(4, 5) = 20\nCounter = 42\nord_7() = 7\n",
              (result.returncode, result.stdout, result.stderr[-300:]))
        result = subprocess.run([args.wine_run, f"--arch={wine_arch}", f"lld-{arch}.exe"], capture_output=True,
                                cwd=args.work)
        check(f"lld-{arch}.exe runs under Wine, every export as it should be (exit 15)", result.returncode == 15,
              (result.returncode, result.stderr[-300:]))
    checks.finish()


if __name__ == "__main__":
    main()
