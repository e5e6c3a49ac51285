#!/usr/bin/env python3
"""Checks that the Windows build of vantrel-exports, under Wine, prints
exactly the bytes that the Linux build prints, for every DLL of the real-DLL
corpus (the DLLs linked from the .def files and MinGW's own runtime DLLs):
plain, with --all --forwarders, with -C, and with -r on a tree of folders
holding them. MSVC names, which each build undecorates with its own
platform's demangler, are checked to come out undecorated.

The output forms on that corpus and on a few Wine DLLs of both
architectures, which have forwarders, data and ordinal-only exports: --json
and --exphash (every file in one run), --def (one run per file) and
--compare (the i386 and x86-64 builds of each Wine DLL, and two linked DLLs
whose ordinals differ): standard output byte for byte, the exit code, and
standard error. Both builds run in / with the same relative paths, so that
the file names they print are the same bytes. Two DLLs of 300,000 names
(PE32 and PE32+) from the benchmark's generator join them: names enough for
the export hash's second thread, and megabytes of --compare lines held
back.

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


def run(command, cwd=None):
    """(exit code, stdout, stderr) of command. The output goes through
    files, not pipes: a wineserver that a run starts inherits them and
    outlives the run by seconds, and a pipe would wait for it to end."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, cwd=cwd, stdout=out, stderr=err).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--windows-lister", "--linux-lister", "--built", "--make-large-dll"):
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
        linux = run([args.linux_lister, "-H", *options, *dlls])
        windows_paths = ["Z:" + os.path.abspath(dll).replace("/", "\\") for dll in dlls]
        windows = run(wine + [args.windows_lister, "-H", *options, *windows_paths])
        if linux[0] != 0 or windows[0] != 0:
            sys.exit(f"{options}: exit {linux[0]} (Linux), {windows[0]} (Windows); stderr {windows[2][:300]!r}")
        return lines_by_file(linux[1], dlls), lines_by_file(windows[1], windows_paths)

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
    failures += compare_forms(args, wine, corpus)
    print(f"{failures} failed")
    sys.exit(1 if failures else 0)


# Wine DLLs with forwarders (kernel32, comctl32), data exports (msvcrt,
# msvcp140, ntdll) and ordinal-only exports (comctl32), in both builds.
WINE_DLLS = ("kernel32.dll", "comctl32.dll", "msvcrt.dll", "msvcp140.dll", "ntdll.dll")
WINE_DIRS = ("/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")


def compare_forms(args, wine, corpus):
    """--json, --exphash, --def and --compare: the Windows build's bytes
    against the Linux build's. Answers the number of failures."""
    failures = 0
    linux_lister = os.path.abspath(args.linux_lister)
    windows_command = [os.path.abspath(wine[0]), *wine[1:], os.path.abspath(args.windows_lister)]

    def relative(path):
        return os.path.relpath(os.path.abspath(path), "/")

    def both(options, paths):
        """Each build's (exit code, stdout, stderr), run in / on the same
        relative paths. stderr is a text stream on Windows: its line ends
        are compared as lines."""
        results = []
        for command in ([linux_lister], windows_command):
            code, out, err = run(command + options + [relative(path) for path in paths], cwd="/")
            results.append((code, out, err.replace(b"\r\n", b"\n")))
        return results

    def check(what, linux, windows):
        nonlocal failures
        if linux == windows:
            return True
        failures += 1
        lines = [(a, b) for a, b in zip(linux[1].split(b"\n"), windows[1].split(b"\n")) if a != b]
        print(f"FAIL {what}: exit {linux[0]} vs {windows[0]}, stderr {linux[2][:200]!r} vs {windows[2][:200]!r}, "
              f"first differing lines {lines[:2]!r}")
        return False

    wine_dlls = [os.path.join(folder, name) for folder in WINE_DIRS for name in WINE_DLLS]
    missing = [dll for dll in wine_dlls if not os.path.exists(dll)]
    if missing:
        print(f"FAIL the Wine DLLs are missing (wine32, wine64): {missing}")
        return failures + 1
    large = tempfile.mkdtemp(prefix="vantrel-large-")
    generated = [os.path.join(large, "large32.dll"), os.path.join(large, "large64.dll")]
    subprocess.run([args.make_large_dll, "300000", generated[0]], check=True)
    subprocess.run([args.make_large_dll, "--pe32plus", "300000", generated[1]], check=True)
    try:
        own = compare_each_form(both, check, corpus + wine_dlls + generated, os.path.dirname(corpus[0]), generated)
        return failures + own
    finally:
        shutil.rmtree(large, ignore_errors=True)


def compare_each_form(both, check, dlls, built, generated):
    failures = 0

    # Several files in one run each.
    for option in ("--json", "--exphash"):
        linux, windows = both([option], dlls)
        lines = linux[1].count(b"\n")
        if lines != len(dlls) or linux[0] != 0:
            failures += 1
            print(f"FAIL {option}: the Linux build wrote {lines} lines for {len(dlls)} DLLs, exit {linux[0]}")
        check(option, linux, windows)
        print(f"{option:20} {len(dlls)} DLLs, {len(linux[1])} bytes compared")

    # One file per run.
    written = 0
    for dll in dlls:
        linux, windows = both(["--def"], [dll])
        if not linux[1].startswith(b"LIBRARY "):
            failures += 1
            print(f"FAIL --def {dll}: no .def file from the Linux build: {linux[2][:200]!r}")
        check(f"--def {dll}", linux, windows)
        written += len(linux[1])
    print(f"{'--def':20} {len(dlls)} DLLs, {written} bytes compared")

    # One pair per run: the two builds of each Wine DLL, a DLL whose names
    # moved to other ordinals, and the generated ones (the same names).
    pairs = [(os.path.join(WINE_DIRS[0], name), os.path.join(WINE_DIRS[1], name)) for name in WINE_DLLS]
    pairs += [(os.path.join(built, "named64.dll"), os.path.join(built, "base164.dll")),
              (os.path.join(built, "named32.dll"), os.path.join(built, "named64.dll")),
              (generated[0], generated[1]), (os.path.join(WINE_DIRS[1], "kernel32.dll"), generated[1])]
    written = differing = 0
    for old, new in pairs:
        linux, windows = both(["--compare"], [old, new])
        if linux[0] not in (0, 1):
            failures += 1
            print(f"FAIL --compare {old} {new}: the Linux build's exit {linux[0]}: {linux[2][:200]!r}")
        check(f"--compare {old} {new}", linux, windows)
        written += len(linux[1])
        differing += linux[0] == 1
    print(f"{'--compare':20} {len(pairs)} pairs ({differing} with removed or moved exports), {written} bytes compared")
    return failures


if __name__ == "__main__":
    main()
