#!/usr/bin/env python3
"""vantrel-exports on crafted DLLs whose name pointers all lead into one
long name: it prints every row exactly, streams them in bounded memory, and
stops at once when its reader goes away.

    check_exports_streaming.py VANTREL_EXPORTS MAKE_LARGE_DLL MAKE_FIXTURE_DLL [--least-bombs]
        [--part=shared-names | --part=one-huge-name]

Either part alone with --part (CTest runs them as two tests, side by side):
the DLLs whose names share one long name, or the single huge name; both
without it.

With --least-bombs (the i386 build under qemu-i386, and the sanitizer
build), each bomb whose size only multiplies the work is made as small as
still shows its bound: a lister that kept what it writes would pass the
bound (3 x the file + 100 MiB) by far. The checks and the shapes are the
same. What the program counts stays far below 2^32 at either size: the
names it keeps are capped (48 MiB for --def, 35 MiB for --compare) and its
output goes through one buffer, counted nowhere. So the larger sizes only
cost time there: the --def bomb of 100,000 names takes six minutes under
qemu-i386, one of 30,000 a tenth of that.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import checks
from checks import check

LEAST = "--least-bombs" in sys.argv[4:]
PARTS = [option[len("--part="):] for option in sys.argv[4:] if option.startswith("--part=")] or \
    ["shared-names", "one-huge-name"]


def main():
    assert set(PARTS) <= {"shared-names", "one-huge-name"}, PARTS
    folder = tempfile.mkdtemp(prefix="vantrel-streaming-")
    try:
        if "shared-names" in PARTS:
            run(sys.argv[1], sys.argv[2], folder)
        if "one-huge-name" in PARTS:
            check_one_huge_name(sys.argv[1], sys.argv[2], sys.argv[3], folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


def run(lister, make, folder):
    def crafted(shape, long_name, pointers):
        path = os.path.join(folder, f"{shape.replace(':', '-')}-{pointers}.dll")
        subprocess.run([make, "--shared-names", shape, str(long_name), str(pointers), path], check=True)
        return path

    # Every row, byte for byte: entry i names the long name from byte i*step.
    for shape, step in (("aliases", 0), ("overlapping:3", 3)):
        out = subprocess.run([lister, crafted(shape, 65536, 300)], check=True, capture_output=True).stdout
        expected = b"".join(b"%08X\t%d\t%s\n" % (0x1000 + i, i + 1, b"A" * (65536 - i * step)) for i in range(300))
        check(f"{shape}: all 300 rows exactly", out == expected, f"{len(out)} bytes, {len(expected)} expected")

    # 40 pointers at one 16 MiB name: 670 MB of output, in bounded memory,
    # over four times the bound below: a lister that kept its rows would
    # pass it. At least 16 pointers: 270 MB, still past it.
    pointers = 16 if LEAST else 40
    big = crafted("aliases", 16 << 20, pointers)
    # Measured from a process of its own, whose only child is the lister.
    code, peak = map(int, subprocess.run(
        [sys.executable, "-c", "import resource, subprocess, sys; "
         "code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode; "
         "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)", lister, big],
        check=True, capture_output=True, text=True, env=without_quarantine()).stdout.split())
    bound = 3 * os.path.getsize(big) + (100 << 20)
    check(f"{pointers * 16.8:.0f} MB of rows streamed", code == 0, code)
    check(f"in at most 3 x the file + 100 MiB ({peak >> 20} MiB at peak)", peak <= bound, peak)

    check_forms_on_bombs(lister, crafted)
    check_compare_of_a_million_names(lister, make, folder)

    # 65,000 pointers at it: 1 TB it must never write once its reader is
    # gone. With SIGPIPE ignored, the write error ends it instead of the
    # signal.
    endless = crafted("aliases", 16 << 20, 65000)
    for ignored in (False, True):
        restore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
        app = subprocess.Popen([lister, endless], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=restore)
        app.stdout.read(1 << 20)
        app.stdout.close()
        try:
            code = app.wait(timeout=120)
            error = app.stderr.read()
        except subprocess.TimeoutExpired:
            app.kill()
            code, error = None, b""
        if ignored:
            check("with SIGPIPE ignored it stops with a write error",
                  code == 1 and b"write error" in error, (code, error))
        else:
            check("a reader that goes away ends it", code == -signal.SIGPIPE, code)


# Runs a command and reports its exit code, its peak memory (the only child
# of a process of its own), and how many lines and bytes it wrote to
# stdout and stderr, read as they come: a bomb's output is not kept.
MEASURE = """
import resource, subprocess, sys, threading
app = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
counts = {}
def count(stream, key):
    lines = size = 0
    first = b""
    for piece in iter(lambda: stream.read(1 << 20), b""):
        lines += piece.count(b"\\n")
        size += len(piece)
        first = first or piece[:400]
    counts[key] = (lines, size, first)
reader = threading.Thread(target=count, args=(app.stderr, "err"))
reader.start()
count(app.stdout, "out")
reader.join()
code = app.wait()
print(repr((code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024, counts["out"], counts["err"])))
"""


def measured(*command):
    """(exit code, peak bytes, (stdout lines, bytes, start), (stderr ...))"""
    import ast
    return ast.literal_eval(subprocess.run([sys.executable, "-c", MEASURE, *command], check=True,
                                           capture_output=True, text=True, env=without_quarantine()).stdout)


def without_quarantine():
    """The environment, with AddressSanitizer (in the sanitizer build) told
    to keep no freed memory back: its quarantine of freed blocks would count
    in the peak as the program's own."""
    asan = os.environ.get("ASAN_OPTIONS")
    return dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "quarantine_size_mb=0")


def check_forms_on_bombs(lister, crafted):
    """--def and --compare on amplification bombs, within the listing's
    bound: memory within 3 x the file + 100 MiB (3 x both files for
    --compare), checked by the peak the system measured."""
    def within(what, path, peak, files=1):
        bound = files * 3 * os.path.getsize(path) + (100 << 20)
        check(f"{what}: at most {bound >> 20} MiB ({peak >> 20} MiB at peak)", peak <= bound, peak)

    # 100,000 names, each one byte into the one before, in a 100 KB string:
    # 5 GB of distinct names. At least 30,000 in 30 KB: 450 MB, four times
    # the bound, and past what the .def writer copies (48 MiB).
    names = 30000 if LEAST else 100000
    overlapping = crafted("overlapping:1", names, names)
    code, peak, out, err = measured(lister, "--def", overlapping)
    # Past the names' code, addresses fall in the export directory: those
    # are forwarders with an empty text, which no .def line carries.
    check(f"--def, {names:,} overlapping names: each written or reported once",
          code == 1 and out[0] - 2 + err[0] == names and out[0] > names // 4 and b"its forwarder" in err[2],
          (code, out[0], err[0], err[2][:200]))
    within(f"--def, {names:,} overlapping names", overlapping, peak)
    code, peak, out, err = measured(lister, "--compare", overlapping, overlapping)
    check(f"--compare, {names:,} overlapping names: too large to keep, one line, exit 2",
          code == 2 and out[0] == 0 and err[0] == 1 and b"too large to compare" in err[2], (code, out, err))
    within(f"--compare, {names:,} overlapping names", overlapping, peak, files=2)

    # 60,000 names at one 100 KB name: one line (DATA: the crafted image
    # marks no section executable).
    aliases = crafted("aliases", 100000, 60000)
    code, peak, out, err = measured(lister, "--def", aliases)
    check("--def, 60,000 aliases of a 100 KB name: its line once, exit 0",
          code == 0 and out[0] == 3 and out[1] == len(b'LIBRARY "test.dll"\nEXPORTS\n DATA\n') + 100000 and err[0] == 0,
          (code, out[0], out[1], err))
    within("--def, 60,000 aliases of a 100 KB name", aliases, peak)
    # Two names of 1,400 and 700 bytes in turn behind 35,000 pointers, in a
    # 630 KB file: kept once each, not once a pointer (37 MB, past the room
    # of twice the file and 32 MiB).
    alternating = crafted("alternating:700", 1400, 35000)
    for what, path in (("60,000 aliases of a 100 KB name", aliases),
                       ("1,000 aliases of a 100-byte name", crafted("aliases", 100, 1000)),
                       ("two names in turn behind 35,000 pointers", alternating)):
        code, peak, out, err = measured(lister, "--compare", path, path)
        check(f"--compare FILE FILE, {what}: no line, exit 0", (code, out[0], err[0]) == (0, 0, 0), (code, out, err))
        within(f"--compare, {what}", path, peak, files=2)

    # Around the count where every alias of an 8-byte name once went
    # missing: the same .def file either side.
    below, above = (subprocess.run([lister, "--def", crafted("aliases", 8, count)], capture_output=True)
                    for count in (21153, 21154))
    check("--def, 21,153 and 21,154 aliases of an 8-byte name: the same one line, exit 0",
          below.returncode == above.returncode == 0 and below.stdout == above.stdout and
          below.stdout.split(b"\n")[2:] == [b"AAAAAAAA DATA", b""], (below, above))


def check_one_huge_name(lister, make, make_fixture, folder):
    """A name of megabytes is never held whole, escaped or not, in any form:
    each within the listing's bound, by the peak the system measured."""
    def within(what, path, peak):
        bound = 3 * os.path.getsize(path) + (100 << 20)
        check(f"{what}: at most {bound >> 20} MiB ({peak >> 20} MiB at peak)", peak <= bound, peak)

    # 64 MiB of 0x01: its row is 256 MiB of \x01.
    ones = os.path.join(folder, "ones.dll")
    subprocess.run([make_fixture, "--pe32plus", ones, f"fill:{64 << 20}:01"], check=True)
    code, peak, out, err = measured(lister, ones)
    check("the plain listing, a name of 64 MiB of 0x01: one row, each byte \\x01",
          code == 0 and out[:2] == (1, 11 + 4 * (64 << 20) + 1) and out[2].startswith(b"00001000\t1\t\\x01\\x01"),
          (code, out[:2], out[2][:40]))
    within("the plain listing, a name of 64 MiB of 0x01", ones, peak)
    code, peak, out, err = measured(lister, "--json", ones)
    check("--json, a name of 64 MiB of 0x01: one line", code == 0 and out[0] == 1 and
          out[1] > 5 * (64 << 20), (code, out[:2]))
    within("--json, a name of 64 MiB of 0x01", ones, peak)
    # 400 aliases of a 16 MiB name: 6.7 GB of JSON, past 4 GiB. At least
    # 40: 670 MB, four times the bound.
    aliases = 40 if LEAST else 400
    for what, shape, size, pointers in (("one name of 64 MiB", "aliases", 64 << 20, 1),
                                        (f"{aliases} aliases of a 16 MiB name", "aliases", 16 << 20, aliases)):
        path = os.path.join(folder, f"{shape}-{size}-{pointers}.dll")
        subprocess.run([make, "--shared-names", shape, str(size), str(pointers), path], check=True)
        code, peak, out, err = measured(lister, "--json", path)
        check(f"--json, {what}: one line", code == 0 and out[0] == 1 and out[1] > pointers * size, (code, out[:2]))
        within(f"--json, {what}", path, peak)
    # --def: the name's one line (DATA: the crafted image marks no section
    # executable).
    code, peak, out, err = measured(lister, "--def", path)
    check(f"--def, {aliases} aliases of a 16 MiB name: its line once", code == 0 and out[:2] ==
          (3, len(b'LIBRARY "test.dll"\nEXPORTS\n DATA\n') + (16 << 20)), (code, out[:2]))
    within(f"--def, {aliases} aliases of a 16 MiB name", path, peak)
    # --implib of names that overlap: a pointer every 5 bytes into one of
    # 16,000 bytes, 26 MB of names; and of a DLL name of 8 MiB, held ten
    # times in a library of 80 MiB.
    overlapping = os.path.join(folder, "overlapping-5.dll")
    subprocess.run([make, "--shared-names", "overlapping:5", "16000", "3200", overlapping], check=True)
    long_dll_name = os.path.join(folder, "long-dll-name.dll")
    subprocess.run([make_fixture, "--pe32plus", "--dll-name-size", str(8 << 20), long_dll_name, "code:Alpha"],
                   check=True)
    for what, path in (("3,200 names overlapping in one of 16,000 bytes", overlapping),
                       ("a DLL name of 8 MiB", long_dll_name)):
        library = os.path.join(folder, "out.lib")
        code, peak, out, err = measured(lister, "--implib", library, path)
        check(f"--implib, {what}: written", code == 0 and err[0] == 0 and
              0 < os.path.getsize(library) <= 128 << 20, (code, err))
        within(f"--implib, {what}", path, peak)
        os.remove(library)


def check_compare_of_a_million_names(lister, make, folder):
    """--compare on 1,000,000 names, the first build's with its first name
    last: 30 MB of names kept in order before the one out of order turns
    them into entries to sort. The same names either way give no line; one
    name fewer in a build gives its one line. At least 250,000 names: the
    same steps, a quarter of the names to keep and sort."""
    def generated(name, names, order="sorted"):
        path = os.path.join(folder, name)
        subprocess.run([make, "--pe32plus", "--name-order", order, str(names), path], check=True)
        return path

    names = 250000 if LEAST else 1000000
    rotated, sorted_, fewer = (generated("rotated.dll", names, "rotated"), generated("sorted.dll", names),
                               generated("fewer.dll", names - 1))
    def named(path):
        """Each row's ordinal and name: the addresses move with the layout."""
        rows = subprocess.run([lister, path], check=True, capture_output=True).stdout.split(b"\n")[:-1]
        return [tuple(row.split(b"\t")[1:]) for row in rows]
    kept = set(named(fewer))
    missing = [row for row in named(sorted_) if row not in kept]
    check(f"{names:,} names, and one fewer: one name apart", len(missing) == 1, len(missing))
    ordinal, name = missing[0]
    for old, new, lines, code in ((rotated, sorted_, [], 0), (sorted_, rotated, [], 0),
                                  (rotated, fewer, [b"removed\t" + name + b"\t" + ordinal], 1),
                                  (fewer, rotated, [b"added\t" + name + b"\t" + ordinal], 0)):
        result = subprocess.run([lister, "--compare", old, new], capture_output=True)
        check(f"--compare {os.path.basename(old)} {os.path.basename(new)}: {len(lines)} line(s), exit {code}",
              result.stdout.split(b"\n")[:-1] == lines and result.returncode == code and not result.stderr,
              (result.returncode, result.stdout[:300], result.stderr[:300]))
    code, peak, out, err = measured(lister, "--compare", rotated, sorted_)
    bound = 2 * 3 * os.path.getsize(rotated) + (100 << 20)
    check(f"--compare of {names:,} names out of order: at most {bound >> 20} MiB ({peak >> 20} MiB at peak)",
          code == 0 and peak <= bound, (code, peak))


if __name__ == "__main__":
    main()
