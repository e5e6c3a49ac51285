#!/usr/bin/env python3
"""vantrel-exports.exe under Wine, where the Windows build differs from the
Linux one: a pipe whose reader goes away ends the listing quietly with
status 0, while a real write fault (a full disk) is reported; the error
lines in the system's words; short options combined; '-' read from a pipe.

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from wine_checks import check, finish, windows_path


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--lister", "--dll"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)
    lister = wine + [args.lister]
    dll = windows_path(args.dll)

    # The reader takes one line and goes, as head -1 or findstr would: the
    # listing (thousands of lines, more than the pipe holds) stops, quietly.
    app = subprocess.Popen(lister + [dll], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = app.stdout.readline()
    app.stdout.close()
    try:
        code = app.wait(timeout=300)
    except subprocess.TimeoutExpired:
        app.kill()
        code = None
    error = app.stderr.read()
    check("a reader that goes away: one line was read", first.count(b"\t") == 2, first)
    check("a reader that goes away: exit 0, nothing on stderr", code == 0 and error == b"", (code, error))

    # A full disk is a real fault.
    with open("/dev/full", "wb") as full:
        result = subprocess.run(lister + [dll], stdout=full, stderr=subprocess.PIPE)
    lines = result.stderr.decode("latin-1").splitlines()
    check("a full disk: exit 1, one write error line",
          result.returncode == 1 and len(lines) == 1 and lines[0].startswith("vantrel-exports: write error: "),
          (result.returncode, result.stderr))

    # MinGW's getopt_long is not glibc's: the usage lines are the same.
    for arguments, said in [
        (["--demangle=yes"], "option '--demangle' doesn't allow an argument"),
        (["--forw=1"], "option '--forwarders' doesn't allow an argument"),
        (["--d"], "option '--d' is ambiguous; possibilities: '--def' '--demangle'"),
        (["--bogus=1"], "unknown option '--bogus=1'"),
        (["--all", "-qC"], "unknown option '-q'"),
        (["--implib"], "--implib needs an argument"),
    ]:
        result = subprocess.run(lister + [dll] + arguments, capture_output=True)
        first = result.stderr.decode("latin-1").replace("\r\n", "\n").split("\n")[0]
        check(f"{arguments}: exit 2, {said}", result.returncode == 2 and first == f"vantrel-exports: {said}",
              (result.returncode, result.stderr))

    # A device is read as a stream, to its end, as - is: NUL holds nothing.
    result = subprocess.run(lister + ["NUL"], capture_output=True)
    check("NUL is read as a stream: not a PE image",
          result.returncode == 1 and result.stderr.decode("latin-1").replace("\r\n", "\n") ==
          "vantrel-exports: NUL: not a PE image\n", (result.returncode, result.stderr))

    # One run: -CH, the DLL by name and from standard input, and files that
    # cannot be listed.
    with tempfile.TemporaryDirectory() as folder:
        text = os.path.join(folder, "notes.txt")
        with open(text, "w") as out:
            out.write("not an image\n")
        missing, folder_path, text = windows_path(os.path.join(folder, "missing.dll")), windows_path(folder), \
            windows_path(text)
        with open(args.dll, "rb") as image:
            result = subprocess.run(lister + ["-CH", dll, "-", missing, folder_path, text], stdin=image,
                                    capture_output=True)
    rows = result.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()
    by_name = [row.split("\t", 1)[1] for row in rows if row.startswith(dll + "\t")]
    from_pipe = [row.split("\t", 1)[1] for row in rows if row.startswith("-\t")]
    check("-CH: every line has its file, names undecorated",
          len(by_name) + len(from_pipe) == len(rows) and any("\tstd::" in row for row in by_name) and
          not any("\t_Z" in row for row in by_name), rows[:3])
    check("- from a pipe lists as the file does", by_name and from_pipe == by_name, (len(by_name), len(from_pipe)))
    check("errors: one line each, in the command's words",
          result.returncode == 1 and result.stderr.decode("latin-1").replace("\r\n", "\n").splitlines() == [
              f"vantrel-exports: {missing}: No such file",
              f"vantrel-exports: {folder_path}: Is a directory",
              f"vantrel-exports: {text}: not a PE image"], result.stderr)

    finish()


if __name__ == "__main__":
    main()
