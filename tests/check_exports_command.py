#!/usr/bin/env python3
"""The command line of vantrel-exports: help, version and usage errors, the
end of options, short options combined, several files with the file column,
the error line of each file that cannot be listed, an image read from
standard input, and the added columns."""
import argparse
import errno
import glob
import json
import os
import shutil
import resource
import struct
import subprocess
import sys
import tempfile

import checks
from checks import check

NOBODY = 65534


def reaches_as(user, run, files):
    """(True, "") when the command runs as user and reads each of files;
    else (False, why): a clone in a folder that only root may enter (under
    /root, or made by mktemp -d) keeps other users out of the build."""
    try:
        result = run("--", *files, user=user)
    except PermissionError:
        return False, f"run {run.lister}"
    if b"Permission denied" in result.stderr or result.returncode not in (0, 1):
        return False, "read " + " or ".join(files) + ": " + result.stderr.decode(errors="replace").strip()[:300]
    return True, ""


def file_offset(image, rva):
    """The file offset of rva, through image's section table."""
    nt = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, nt + 6)
    optional = nt + 24
    for at in range(optional + optional_size, optional + optional_size + 40 * sections, 40):
        size, start, _, raw = struct.unpack_from("<IIII", image, at + 8)
        if start <= rva < start + size:
            return raw + rva - start
    sys.exit(f"no section holds RVA {rva:08X}")


def names_past_the_end_reason(image):
    """What the reader says of with_names_past_the_end's image: the first
    name pointer past the end of the file, and its RVA."""
    nt = struct.unpack_from("<I", image, 0x3C)[0]
    optional = nt + 24
    plus = struct.unpack_from("<H", image, optional)[0] == 0x20B
    directory = file_offset(image, struct.unpack_from("<I", image, optional + (112 if plus else 96))[0])
    names = struct.unpack_from("<I", image, directory + 32)[0]
    entry = (len(image) - file_offset(image, names)) // 4
    return (f"damaged export directory: the name pointer table runs past the end of the file at entry {entry} "
            f"(RVA {names + 4 * entry:08X})")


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
        damaged = with_names_past_the_end(named)
        with open(os.path.join(bad, "a-damaged.dll"), "wb") as out:
            out.write(damaged)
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
              errors[1] == f"{bad}/a-damaged.dll: {names_past_the_end_reason(damaged)}\n" and
              errors[2].startswith(f"{bad}/{'d' * 250}/{'d' * 250}/"), errors)
        check("-r: the real DLL after a damaged one keeps its rows",
              lines(result.stdout) == rows(bad + "/b.dll", plain_named), lines(result.stdout)[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--dlls", required=True, help="the folder of the DLLs linked from .def files")
    parser.add_argument("--program", required=True, help="a program with no export directory")
    parser.add_argument("--sanitized", action="store_true",
                        help="built with AddressSanitizer, whose shadow of the 4 GiB reserved counts as memory")
    parser.add_argument("--address-bits", type=int, default=64,
                        help="32 for a 32-bit build, which finds no 4 GiB of room for standard input")
    args = parser.parse_args()
    args.lister = os.path.abspath(args.lister)
    named = os.path.join(args.dlls, "named64.dll")
    base1 = os.path.join(args.dlls, "base132.dll")

    def run(*arguments, cwd=None, data=None, user=None):
        as_user = (lambda: (os.setgid(user), os.setuid(user))) if user is not None else None
        return subprocess.run([args.lister, *arguments], capture_output=True, cwd=cwd, input=data,
                              preexec_fn=as_user)
    run.lister = args.lister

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
        (["-Cx", named], 2, "", "unknown option '-x'"),
        (["-Hh", named], 0, "usage: vantrel-exports", ""),
        # A long option refused is named as typed, or by the option it
        # abbreviates, in getopt's words.
        (["--demangle=yes", named], 2, "", "vantrel-exports: option '--demangle' doesn't allow an argument\n"),
        (["--help=x"], 2, "", "vantrel-exports: option '--help' doesn't allow an argument\n"),
        (["--forw=1", named], 2, "", "vantrel-exports: option '--forwarders' doesn't allow an argument\n"),
        (["--d", named], 2, "", "vantrel-exports: option '--d' is ambiguous; possibilities: '--def' '--demangle'\n"),
        (["--bogus=1", named], 2, "", "vantrel-exports: unknown option '--bogus=1'\n"),
        # Here getopt reads -q while --all is the last word it stepped past.
        (["--all", "-qC", named], 2, "", "vantrel-exports: unknown option '-q'\n"),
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

    # Short options combine, as in GNU tools: -CH is -C -H.
    libstdcxx = sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*/libstdc++-6.dll"))
    if not libstdcxx:
        sys.exit("need MinGW's libstdc++-6.dll (g++-mingw-w64-x86-64)")
    apart = run("-C", "-H", libstdcxx[0])
    check("-C -H: the file column, and undecorated names",
          apart.returncode == 0 and b"\tstd::" in apart.stdout and b"\t_Z" not in apart.stdout and
          all(line.startswith(f"{libstdcxx[0]}\t") for line in lines(apart.stdout)), apart.stderr)
    for combined in (["-CH"], ["-HC"], ["-C", "-H"]):
        result = run(*combined, libstdcxx[0])
        check(f"{''.join(combined)} is -C -H", result.returncode == 0 and result.stdout == apart.stdout,
              result.stderr)

    # Errors name the file, one line each, with the reason in the system's
    # words; the other files are still listed; exit 1.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        missing = os.path.join(folder, "missing.dll")
        text = os.path.join(folder, "notes.txt")
        with open(text, "w") as out:
            out.write("not an image\n")
        loop = os.path.join(folder, "loop.dll")
        os.symlink(loop, loop)
        cases = [(missing, "No such file"),
                 (text, "not a PE image"),
                 (args.program, "no export directory"),
                 (folder, "Is a directory"),
                 (loop, "Too many levels of symbolic links"),
                 # A device is read as a stream, to its end: nothing.
                 ("/dev/null", "not a PE image")]
        # Root reads any file: as root, the command runs as nobody to meet
        # the permissions, where nobody can reach the build and this folder.
        locked = os.path.join(folder, "locked.dll")
        shutil.copy(named, locked)
        os.chmod(locked, 0)
        hidden = os.path.join(folder, "hidden")
        os.mkdir(hidden, 0o700)
        shutil.copy(named, os.path.join(hidden, "named.dll"))
        user = None
        if os.geteuid() != 0:
            permissions = True
        else:
            permissions, why = reaches_as(NOBODY, run, [named, base1, args.program, text])
            if permissions:
                user = NOBODY
            else:
                print(f"skip the permission cases: the user nobody cannot {why}")
        if permissions:
            cases += [(locked, "Permission denied"), (os.path.join(hidden, "named.dll"), "Permission denied")]
        result = run(named, *[path for path, _ in cases], base1, user=user)
        check("errors: exit 1", result.returncode == 1, result.returncode)
        check("errors: the good files are listed",
              lines(result.stdout) == [f"{named}\t{line}" for line in plain_named] +
              [f"{base1}\t{line}" for line in plain_base1], result.stdout[:200])
        expected = [f"vantrel-exports: {path}: {reason}" for path, reason in cases]
        got = lines(result.stderr)
        check("errors: one line each, in order", got == expected,
              [(want, have) for want, have in zip(expected, got) if want != have] or got)

    # "-" reads the image from standard input, read to its end with the
    # bounds checks of a file.
    with open(named, "rb") as dll:
        image = dll.read()
    for options in ([], ["--all", "--forwarders"], ["-C"]):
        result = run(*options, "-", data=image)
        check(f"{options} - from a pipe lists as the file does",
              result.returncode == 0 and result.stdout == run(*options, named).stdout, result.stderr)
    result = run("-", base1, data=image)
    check("- with another file: the file column says -",
          lines(result.stdout) == [f"-\t{line}" for line in plain_named] + [f"{base1}\t{line}" for line in plain_base1],
          result.stdout[:200])
    with tempfile.TemporaryDirectory() as folder:
        for size in (0, 2, 64, 400, len(image) // 2, len(image) - 1):
            cut = os.path.join(folder, "cut.dll")
            with open(cut, "wb") as out:
                out.write(image[:size])
            from_file, from_pipe = run(cut), run("-", data=image[:size])
            check(f"the first {size} bytes from a pipe fail as from a file",
                  (from_pipe.returncode, from_pipe.stdout, from_pipe.stderr) ==
                  (from_file.returncode, from_file.stdout, from_file.stderr.replace(cut.encode(), b"-")),
                  (from_pipe.stderr, from_file.stderr))

    too_long = ("more than 4 GiB, larger than any PE image" if args.address_bits == 64
                else os.strerror(errno.ENOMEM))
    # A FIFO or a character device named on the command line is read as -
    # reads standard input: the shell's <(...), a named FIFO whose writer
    # comes later, and --compare and --def on such streams.
    def substituted(*options, files=1):
        """The command with options and <(cat named64.dll) as its first file,
        then named64.dll itself files - 1 times."""
        script = 'exec "$0" "${@:2}" <(cat "$1")' + ' "$1"' * (files - 1)
        return subprocess.run(["bash", "-c", script, args.lister, named, *options], capture_output=True)

    result = substituted(files=2)
    by_file = {}
    for line in lines(result.stdout):
        file, _, row = line.partition("\t")
        by_file.setdefault(file, []).append(row)
    streamed = [rows for file, rows in by_file.items() if file != named]
    check("<(cat named64.dll) lists as the file does",
          result.returncode == 0 and len(streamed) == 1 and streamed[0] == plain_named, (by_file, result.stderr))
    result = substituted("--json", files=2)
    objects = [json.loads(line) for line in lines(result.stdout)]
    check("--json <(...): the same object as the file's, but for its name",
          result.returncode == 0 and len(objects) == 2 and
          {**objects[0], "file": named} == objects[1], result.stderr)
    result = substituted("--compare", files=2)
    check("--compare <(...) FILE: the same exports, no line, exit 0",
          (result.returncode, result.stdout, result.stderr) == (0, b"", b""), result)
    result = substituted("--def")
    check("--def <(...): the file's .def", result.returncode == 0 and result.stdout == run("--def", named).stdout,
          result.stderr)
    with tempfile.TemporaryDirectory() as folder:
        fifo = os.path.join(folder, "fifo.dll")
        os.mkfifo(fifo)
        lister = subprocess.Popen([args.lister, fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(fifo, "wb") as writer:
            writer.write(image)
        out, err = lister.communicate(timeout=60)
        check("a named FIFO lists as the file does, once its writer comes",
              lister.returncode == 0 and out == run(named).stdout, err)
    with open("/dev/zero", "rb"):
        result = run("/dev/zero")
    check("/dev/zero named: read as standard input is, within its bound",
          result.returncode == 1 and lines(result.stderr) == [f"vantrel-exports: /dev/zero: {too_long}"] and
          not result.stdout, result.stderr)

    # At most 4 GiB: exactly that is read (and is no image), one byte more
    # is an error, and so is an endless stream, in small memory: the zeros
    # are not kept. A 32-bit process has less room than that, and says so
    # past it. The streams of a known length are files of holes in memory
    # (memfd), read as a pipe is read but at the cost of /dev/zero: a pipe
    # costs seconds of CPU a GiB.
    bound = (64 << 20) + ((4 << 30) // 8 if args.sanitized else 0)
    exactly = "not a PE image" if args.address_bits == 64 else too_long
    for what, size, expected in [("4 GiB exactly", 4 << 30, exactly), ("4 GiB and a byte", (4 << 30) + 1, too_long),
                                 ("/dev/zero", None, too_long)]:
        if size is None:
            stream = os.open("/dev/zero", os.O_RDONLY)
        else:
            stream = os.memfd_create("zeros")
            os.ftruncate(stream, size)
        try:
            code, peak, error = subprocess.run(
                [sys.executable, "-c", "import resource, subprocess, sys; "
                 "run = subprocess.run(sys.argv[1:], capture_output=True); "
                 "print(run.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024, "
                 "run.stderr.decode().strip())", args.lister, "-"],
                stdin=stream, check=True, capture_output=True, text=True).stdout.strip().split(" ", 2)
        finally:
            os.close(stream)
        check(f"{what} on standard input: {expected}", code == "1" and error == f"vantrel-exports: -: {expected}",
              (code, error))
        check(f"{what} on standard input: in small memory ({int(peak) >> 20} MiB)", int(peak) < bound, peak)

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

    checks.finish()


if __name__ == "__main__":
    main()
