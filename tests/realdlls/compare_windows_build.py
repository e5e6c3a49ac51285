#!/usr/bin/env python3
"""Checks that the Windows build of vantrel-exports, under Wine, prints
exactly the bytes that the Linux build prints, for every DLL of the real-DLL
corpus: the DLLs linked from the .def files and MinGW's own runtime DLLs.

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.
"""
import argparse
import concurrent.futures
import glob
import os
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--windows-lister", "--linux-lister", "--built"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)
    if not os.access(args.linux_lister, os.X_OK):
        sys.exit(f"no Linux build of vantrel-exports at {args.linux_lister}: build it first (./test does)")

    built = sorted(glob.glob(os.path.join(args.built, "*.dll")))
    runtime = sorted(set(glob.glob("/usr/lib/gcc/*-w64-mingw32/*/*.dll") +
                         glob.glob("/usr/*-w64-mingw32/lib/*.dll")))
    if not built or not runtime:
        sys.exit(f"the corpus is missing: {len(built)} linked DLLs in {args.built}, {len(runtime)} runtime DLLs")

    def run_both(dll):
        linux = subprocess.run([args.linux_lister, dll], capture_output=True)
        windows_path = "Z:" + os.path.abspath(dll).replace("/", "\\")
        windows = subprocess.run(wine + [args.windows_lister, windows_path], capture_output=True)
        return dll, linux, windows

    failures = 0
    rows = 0
    # Starting a Wine process is slow; several run at once.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for dll, linux, windows in pool.map(run_both, built + runtime):
            same = linux.stdout == windows.stdout and linux.returncode == windows.returncode
            lines = linux.stdout.count(b"\n")
            rows += lines
            print(f"{'ok  ' if same else 'FAIL'} {lines:6} rows  {dll}")
            if not same:
                failures += 1
                print(f"     exit {linux.returncode} vs {windows.returncode}; "
                      f"{len(linux.stdout)} vs {len(windows.stdout)} bytes; stderr: {windows.stderr[:200]!r}")
    checked = len(built) + len(runtime)
    print(f"{checked - failures} passed, {failures} failed ({rows} rows compared)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
