#!/usr/bin/env python3
"""The command line of vantrel-exports: help, version and usage errors, the
end of options, several files with the file column, the error line of each
file that cannot be listed, and the added columns."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []


def check(what, condition, detail=""):
    print(f"{'ok  ' if condition else 'FAIL'} {what}" + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(what)


def with_names_past_the_end(dll):
    """The bytes of dll with its export directory's name count set so high
    that the name table runs past the end of the file."""
    with open(dll, "rb") as source:
        image = bytearray(source.read())
    nt = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, nt + 6)
    optional = nt + 24
    plus = struct.unpack_from("<H", image, optional)[0] == 0x20B
    export_rva = struct.unpack_from("<I", image, optional + (112 if plus else 96))[0]
    for at in range(optional + optional_size, optional + optional_size + 40 * sections, 40):
        size, rva, _, raw = struct.unpack_from("<IIII", image, at + 8)
        if rva <= export_rva < rva + size:
            struct.pack_into("<I", image, raw + export_rva - rva + 24, 0x10000000)
            return bytes(image)
    sys.exit(f"{dll}: no section holds the export directory")


def check_recursive(run, lines, named, base1, program, plain_named, plain_base1):
    """-r: every file with exports under the folders given, in name order,
    the rest passed over quietly, links to folders not followed."""
    with tempfile.TemporaryDirectory() as folder:
        top = os.path.join(folder, "top")
        os.makedirs(os.path.join(top, "sub"))
        shutil.copy(base1, os.path.join(top, "B.DLL"))
        shutil.copy(named, os.path.join(top, "named.dll"))
        os.symlink("named.dll", os.path.join(top, "named.lnk"))
        os.symlink(".", os.path.join(top, "loop"))
        os.symlink("nowhere", os.path.join(top, "dangling"))
        os.mkfifo(os.path.join(top, "fifo"))
        with open(os.path.join(top, "a.txt"), "w") as out:
            out.write("not an image\n")
        shutil.copy(base1, os.path.join(top, "sub", "inner.cpl"))
        shutil.copy(program, os.path.join(top, "sub", "program.exe"))
        shutil.copy(named, os.path.join(top, "sub.dll"))

        def rows(path, plain):
            return [f"{path}\t{line}" for line in plain]

        for argument in (top, top + "/"):
            result = run("-r", argument)
            prefix = top + "/"
            check(f"-r {argument}: exit 0, nothing on stderr", result.returncode == 0 and not result.stderr,
                  (result.returncode, result.stderr))
            check(f"-r {argument}: the files with exports, each folder in name order, the path as reached",
                  lines(result.stdout) == rows(prefix + "B.DLL", plain_base1) + rows(prefix + "named.dll", plain_named) +
                  rows(prefix + "named.lnk", plain_named) + rows(prefix + "sub/inner.cpl", plain_base1) +
                  rows(prefix + "sub.dll", plain_named), lines(result.stdout)[:3])
        check("--recursive is -r", run("--recursive", top).stdout == run("-r", top).stdout)
        check("-r --no-filename drops the file column",
              lines(run("-r", "--no-filename", os.path.join(top, "sub")).stdout) == plain_base1)
        result = run("-r", os.path.join(top, "a.txt"), named)
        check("-r: a file named on the command line is still reported",
              result.returncode == 1 and lines(result.stderr) == [f"vantrel-exports: {top}/a.txt: not a PE image"] and
              lines(result.stdout) == rows(named, plain_named), (result.returncode, result.stderr))

        # A damaged DLL, then a real one, in one process: the real one's rows
        # are exact. A folder whose path is too long to open is reported.
        bad = os.path.join(folder, "bad")
        os.makedirs(bad)
        with open(os.path.join(bad, "a-damaged.dll"), "wb") as out:
            out.write(with_names_past_the_end(named))
        shutil.copy(named, os.path.join(bad, "b.dll"))
        deep = os.open(bad, os.O_RDONLY)
        for _ in range(20):
            os.mkdir("d" * 250, dir_fd=deep)
            inner = os.open("d" * 250, os.O_RDONLY, dir_fd=deep)
            os.close(deep)
            deep = inner
        os.close(deep)
        result = run("-r", bad)
        errors = result.stderr.decode().split("vantrel-exports: ")
        check("-r: a damaged DLL and an unreadable folder are reported, exit 1",
              result.returncode == 1 and len(errors) == 3 and
              errors[1] == f"{bad}/a-damaged.dll: damaged export directory: it points outside the file\n" and
              errors[2].startswith(f"{bad}/{'d' * 250}/{'d' * 250}/"), errors)
        check("-r: the real DLL after a damaged one keeps its rows",
              lines(result.stdout) == rows(bad + "/b.dll", plain_named), lines(result.stdout)[:3])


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

    check_recursive(run, lines, named, base1, args.program, plain_named, plain_base1)

    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
