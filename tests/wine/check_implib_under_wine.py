#!/usr/bin/env python3
"""vantrel-exports.exe --implib under Wine writes the same bytes as the
Linux build's vantrel-exports, for DLLs of each machine; it replaces an
OUT.lib already there, and a library it cannot write is one line, exit 1,
with no temporary file left beside it.

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.

    check_implib_under_wine.py --wine-run W --arch A --windows-lister L --linux-lister L --work DIR DLL...
"""
import argparse
import os
import shutil
import subprocess
import sys

from wine_checks import check, finish, windows_path


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--windows-lister", "--linux-lister", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("dlls", nargs="+")
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    for index, dll in enumerate(args.dlls):
        linux_lib = os.path.join(args.work, f"linux{index}.lib")
        windows_lib = os.path.join(args.work, f"windows{index}.lib")
        linux = subprocess.run([args.linux_lister, "--implib", linux_lib, dll], capture_output=True)
        windows = subprocess.run(wine + [args.windows_lister, "--implib", windows_path(windows_lib),
                                         windows_path(dll)], capture_output=True)
        check(f"{dll}: the same bytes from both builds",
              linux.returncode == 0 and windows.returncode == 0 and os.path.exists(windows_lib) and
              open(linux_lib, "rb").read() == open(windows_lib, "rb").read(),
              (linux.returncode, windows.returncode, windows.stderr[-300:]))

    # Written again over the first: replaced, and nothing else left there.
    first = os.path.join(args.work, "windows0.lib")
    open(first, "wb").write(b"an older library")
    result = subprocess.run(wine + [args.windows_lister, "--implib", windows_path(first), windows_path(args.dlls[0])],
                            capture_output=True)
    check("an OUT.lib already there is replaced",
          result.returncode == 0 and open(first, "rb").read() == open(os.path.join(args.work, "linux0.lib"), "rb").read(),
          result)
    check("no temporary file is left", sorted(os.listdir(args.work)) == sorted(
        [f"{side}{index}.lib" for side in ("linux", "windows") for index in range(len(args.dlls))]),
        os.listdir(args.work))
    result = subprocess.run(wine + [args.windows_lister, "--implib", windows_path(os.path.join(args.work, "no", "x.lib")),
                                    windows_path(args.dlls[0])], capture_output=True)
    lines = result.stderr.decode("latin-1").splitlines()
    check("a folder that is not there: exit 1, one line", result.returncode == 1 and len(lines) == 1 and
          "cannot write it" in lines[0], (result.returncode, lines))
    finish()


if __name__ == "__main__":
    main()
