#!/usr/bin/env python3
"""The command line of vantrel-exports: help, version and usage errors, the
end of options, several files with the file column, the error line of each
file that cannot be listed, and the added columns."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(what, condition, detail=""):
    print(f"{'ok  ' if condition else 'FAIL'} {what}" + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--dlls", required=True, help="the folder of the DLLs linked from .def files")
    parser.add_argument("--program", required=True, help="a program with no export directory")
    args = parser.parse_args()
    args.lister = os.path.abspath(args.lister)
    named = os.path.join(args.dlls, "named64.dll")
    base1 = os.path.join(args.dlls, "base132.dll")

    def run(*arguments, cwd=None):
        return subprocess.run([args.lister, *arguments], capture_output=True, cwd=cwd)

    def lines(output):
        return output.decode("latin-1").splitlines()

    plain_named = lines(run(named).stdout)
    plain_base1 = lines(run(base1).stdout)
    check("a plain listing has rows", len(plain_named) == 6 and len(plain_base1) == 3, plain_named)

    # Help, version, usage errors: (arguments, exit code, stdout starts, stderr holds)
    for arguments, code, out, err in [
        (["--help"], 0, "usage: vantrel-exports [OPTION]... FILE...", ""),
        (["-h", named], 0, "usage: vantrel-exports", ""),
        (["--version"], 0, "vantrel-exports (Vantrel) 1.0\n", ""),
        (["--bogus", named], 2, "", "vantrel-exports: unknown option '--bogus'"),
        (["-x", named], 2, "", "unknown option '-x'"),
        ([], 2, "", "no file given"),
        (["--all"], 2, "", "no file given"),
    ]:
        result = run(*arguments)
        check(f"{arguments}: exit {code}", result.returncode == code, result.returncode)
        check(f"{arguments}: output", result.stdout.decode().startswith(out) and (not out or not err),
              result.stdout[:80])
        check(f"{arguments}: error", err in result.stderr.decode() and bool(err) == bool(result.stderr),
              result.stderr)

    # "--" ends the options: a file may be called "-C".
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(named, os.path.join(folder, "-C"))
        result = run("--", "-C", cwd=folder)
        check("after --, -C is a file", result.returncode == 0 and lines(result.stdout) == plain_named, result.stderr)
        check("without --, -C alone is no file", run("-C", cwd=folder).returncode == 2)

    # Several files: a leading file column, as grep -H has it.
    result = run(named, base1)
    check("several files: each line starts with its file",
          lines(result.stdout) == [f"{named}\t{line}" for line in plain_named] +
          [f"{base1}\t{line}" for line in plain_base1], result.stdout[:200])
    check("--no-filename drops the file column",
          lines(run("--no-filename", named, base1).stdout) == plain_named + plain_base1)
    check("-H gives it to one file", lines(run("-H", named).stdout) == [f"{named}\t{line}" for line in plain_named])

    # Errors name the file; the other files are still listed; exit 1.
    with tempfile.TemporaryDirectory() as folder:
        missing = os.path.join(folder, "missing.dll")
        text = os.path.join(folder, "notes.txt")
        with open(text, "w") as out:
            out.write("not an image\n")
        result = run(named, missing, text, args.program, folder, base1)
        check("errors: exit 1", result.returncode == 1, result.returncode)
        check("errors: the good files are listed",
              lines(result.stdout) == [f"{named}\t{line}" for line in plain_named] +
              [f"{base1}\t{line}" for line in plain_base1], result.stdout[:200])
        expected = [f"vantrel-exports: {missing}: No such file",
                    f"vantrel-exports: {text}: not a PE image",
                    f"vantrel-exports: {args.program}: no export directory",
                    f"vantrel-exports: {folder}: No such file"]
        check("errors: one line each, in order", lines(result.stderr) == expected, lines(result.stderr))

    # The added columns and rows.
    forwarders = [line.split("\t") for line in lines(run("--forwarders", named).stdout)]
    check("--forwarders: a fourth column, the forwarder text where there is one",
          [(row[2], row[3]) for row in forwarders] ==
          [(row.split("\t")[2], "KERNEL32.GetTickCount" if row.endswith("Forwarded") else "") for row in plain_named],
          forwarders)
    every = lines(run("--all", named).stdout)
    check("--all: the named rows, then the ordinal-only one with an empty name",
          every[:6] == plain_named and [line.split("\t")[1:] for line in every[6:]] == [["12", ""]], every)
    check("-C leaves names that are not mangled as they are", lines(run("-C", named).stdout) == plain_named)

    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
