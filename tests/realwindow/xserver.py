#!/usr/bin/env python3
"""Runs COMMAND on an X server of its own (Xvfb), as xvfb-run does, but
with the display number chosen by Xvfb itself (-displayfd): xvfb-run -a
picks the first number without a lock file and only then starts Xvfb, so
that window tests started together can race for one number. The server
takes clients with its cookie only, and keeps its state when its last
client leaves (no reset between a test's steps); what Xvfb says is shown
if it fails to start. Exits with COMMAND's status.

    xserver.py [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGS...]
"""
import argparse
import os
import secrets
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# The most a loaded machine takes to start Xvfb: a guard, not a figure.
START_LIMIT = 120


def write_cookie(path, cookie):
    """An Xauthority file of one MIT-MAGIC-COOKIE-1 entry that holds for any
    display number on this machine (family FamilyWild, no number): the
    number is only known once the server runs."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as out:
        out.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1")
                  + counted(cookie))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screen", default="1280x1024x24")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("a command to run")

    work = tempfile.mkdtemp(prefix="vantrel-x-")
    auth = os.path.join(work, "Xauthority")
    write_cookie(auth, secrets.token_bytes(16))
    said = open(os.path.join(work, "xvfb.log"), "w+")
    number_read, number_write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(number_write), "-screen", "0", args.screen,
                               "-nolisten", "tcp", "-noreset", "-auth", auth],
                              pass_fds=[number_write], stdin=subprocess.DEVNULL, stdout=said, stderr=said)
    os.close(number_write)
    try:
        # Xvfb writes the number once it takes clients, or ends.
        number = b""
        deadline = time.monotonic() + START_LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([number_read], [], [], 1)
            if ready:
                got = os.read(number_read, 16)
                if not got:
                    break
                number += got
        if not number.endswith(b"\n"):
            said.seek(0)
            sys.exit(f"xserver.py: Xvfb did not start (exit {server.poll()}): {said.read()[-2000:]}")
        env = dict(os.environ, DISPLAY=":" + number.decode().strip(), XAUTHORITY=auth)
        sys.exit(subprocess.run(args.command, env=env).returncode)
    finally:
        os.close(number_read)
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        said.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
