#!/usr/bin/env python3
"""Checks that the Windows build of vantrel-exports, under Wine, prints
exactly the bytes that the Linux build prints, for every DLL of the real-DLL
corpus (the DLLs linked from the .def files and MinGW's own runtime DLLs):
plain, with --all --forwarders, with -C, and with -r on a tree of folders
holding them. MSVC names, which each build undecorates with its own
platform's demangler, are checked to come out undecorated.

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--windows-lister", "--linux-lister", "--built"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    # Absolute: the -r check runs them from a folder of its own.
    for option in ("wine_run", "windows_lister", "linux_lister"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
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

    corpus = built + runtime
    failures = 0

    def lines_by_file(output, paths):
        """Each listed file's lines without the file column, in file order."""
        by_file = {path: [] for path in paths}
        for line in output.replace(b"\r\n", b"\n").split(b"\n")[:-1]:
            path, rest = line.split(b"\t", 1)
            by_file[path.decode()].append(rest)
        return [by_file[path] for path in paths]

    def listings(options, dlls):
        """The Linux and the Windows build's lines for each DLL, all DLLs in
        one run of each: starting Wine is slow."""
        linux = subprocess.run([args.linux_lister, "-H", *options, *dlls], capture_output=True)
        windows_paths = ["Z:" + os.path.abspath(dll).replace("/", "\\") for dll in dlls]
        windows = subprocess.run(wine + [args.windows_lister, "-H", *options, *windows_paths], capture_output=True)
        if linux.returncode != 0 or windows.returncode != 0:
            sys.exit(f"{options}: exit {linux.returncode} (Linux), {windows.returncode} (Windows); "
                     f"stderr {windows.stderr[:300]!r}")
        return lines_by_file(linux.stdout, dlls), lines_by_file(windows.stdout, windows_paths)

    # The same bytes as the Linux build: the plain listing, every entry with
    # its forwarder, and Itanium names undecorated (the same demangler).
    for options in ([], ["--all", "--forwarders"], ["-C"]):
        rows = 0
        linux, windows = listings(options, corpus)
        for dll, ours, theirs in zip(corpus, linux, windows):
            rows += len(ours)
            if ours != theirs:
                failures += 1
                print(f"FAIL {' '.join(options) or 'plain'}: {dll}: {len(ours)} vs {len(theirs)} lines")
        print(f"{' '.join(options) or 'plain':20} {len(corpus)} DLLs, {rows} rows compared")

    # -r: the same files in the same order, the folder walked with
    # FindFirstFileEx there; the paths as reached, with Windows' separator.
    with tempfile.TemporaryDirectory() as folder:
        tree = os.path.join(folder, "tree")
        parents = sorted({os.path.dirname(dll) for dll in corpus})
        for dll in corpus:
            place = os.path.join(tree, f"from{parents.index(os.path.dirname(dll))}", "sub")
            os.makedirs(place, exist_ok=True)
            shutil.copy(dll, place)
        with open(os.path.join(tree, "notes.txt"), "w") as out:
            out.write("not an image\n")
        linux = subprocess.run([args.linux_lister, "-r", "--all", "tree"], capture_output=True, cwd=folder)
        windows = subprocess.run(wine + [args.windows_lister, "-r", "--all", "tree"], capture_output=True, cwd=folder)
        theirs = windows.stdout.replace(b"\r\n", b"\n").replace(b"\\", b"/")
        same = linux.returncode == 0 and windows.returncode == 0 and linux.stdout == theirs and linux.stdout
        rows = linux.stdout.count(b"\n")
        print(f"{'-r --all':20} {len(corpus)} DLLs in {len(parents)} folders, {rows} rows compared")
        if not same:
            failures += 1
            print(f"FAIL -r: exit {linux.returncode} (Linux), {windows.returncode} (Windows); "
                  f"stderr {windows.stderr[:300]!r}; {len(linux.stdout)} vs {len(theirs)} bytes")

    # MSVC names go to the system's undecorator (dbghelp), whose spelling is
    # Microsoft's own, not LLVM's: each comes out undecorated.
    msvc = sorted(glob.glob(f"/usr/lib/*/wine/{'i386' if args.arch == 'win32' else 'x86_64'}-windows/msvcp140.dll"))
    if not msvc:
        sys.exit("no Wine msvcp140.dll of this architecture (libwine)")
    (plain,), _ = listings([], msvc)
    _, (undecorated,) = listings(["-C"], msvc)
    kept = [raw for raw, shown in zip(plain, undecorated) if raw.split(b"\t")[2].startswith(b"?") and
            shown.split(b"\t", 2)[2].startswith(b"?")]
    print(f"-C on {msvc[0]}: {len(plain)} names, {len(kept)} MSVC names left decorated")
    if kept or len(plain) != len(undecorated):
        failures += 1
        print(f"FAIL left decorated: {kept[:5]}")
    print(f"{failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
