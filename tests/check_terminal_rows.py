#!/usr/bin/env python3
"""The command's rows on a terminal and into a pipe, on the look-alike DLL
of the window suites (make-fixture-dll --window lookalikes): on a terminal,
names and forwarders read as the windows show them, so that no name passes
for another; into a pipe, their bytes unchanged, as scripts read them.

    check_terminal_rows.py VANTREL_EXPORTS MAKE_FIXTURE_DLL
"""
import os
import pty
import subprocess
import sys
import tempfile

import checks
from checks import check

exports, make_fixture_dll = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="vantrel-terminal-")
dll = os.path.join(work, "lookalikes.dll")
subprocess.run([make_fixture_dll, "--window", "lookalikes", dll], check=True)


def on_terminal(*options):
    """What the command writes to a terminal, read from the pseudo-terminal's
    other end, lines without the terminal's carriage returns."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([exports, *options, dll], stdout=follower, stderr=subprocess.DEVNULL)
    os.close(follower)
    out = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the other end closed: all of it read
            break
        if not chunk:
            break
        out += chunk
    os.close(leader)
    process.wait()
    return out.replace(b"\r\n", b"\n")


def piped(*options):
    return subprocess.run([exports, *options, dll], capture_output=True, check=True).stdout


def names(rows, column=2):
    return [line.split(b"\t")[column] for line in rows.splitlines()]


terminal = on_terminal("--forwarders")
pipe = piped("--forwarders")
shown = {
    b"Foo\xe2\x80\x8b": rb"Foo\xE2\x80\x8B",
    b"evil\xe2\x80\xaegnp.exe": rb"evil\xE2\x80\xAEgnp.exe",
    b"A\xe2\x81\xa6B\xe2\x81\xa9": rb"A\xE2\x81\xA6B\xE2\x81\xA9",
    b"\xef\xbb\xbfBom": rb"\xEF\xBB\xBFBom",
    b"Soft\xc2\xadHyphen": rb"Soft\xC2\xADHyphen",
    b"Line\xe2\x80\xa8Sep": rb"Line\xE2\x80\xA8Sep",
    b"Tag\xf3\xa0\x81\x81": rb"Tag\xF3\xA0\x81\x81",
    b"Bad\xff": rb"Bad\xFF",
    b"Caf\xc3\xa9": b"Caf\xc3\xa9",
    b"Foo": b"Foo",
}
check("a pipe gets every name's bytes unchanged", all(raw in names(pipe) for raw in shown), names(pipe))
check("a terminal gets the same rows, in the same order", len(terminal.splitlines()) == len(pipe.splitlines()) == 20,
      terminal)
for raw, text in shown.items():
    check(f"on a terminal {raw!r} reads as {text.decode('utf-8')}", text in names(terminal), names(terminal))
check("no two names read alike on a terminal", len(set(names(terminal))) == 20, names(terminal))
check("a forwarder reads as the window shows it too", rb"OTHER.Fun\xE2\x80\x8B" in names(terminal, 3),
      names(terminal, 3))
check("the rows but their names and forwarders are the same",
      [line.split(b"\t")[:2] for line in terminal.splitlines()] == [line.split(b"\t")[:2] for line in pipe.splitlines()])
check("--raw writes the bytes unchanged on a terminal too", on_terminal("--raw", "--forwarders") == piped("--raw", "--forwarders"))
undecorated = names(on_terminal("-C"))
check("-C on a terminal: names undecorated, then shown", b"foo::bar(int)" in undecorated and
      rb"Foo\xE2\x80\x8B" in undecorated, undecorated)
checks.finish()
