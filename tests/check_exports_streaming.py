#!/usr/bin/env python3
"""vantrel-exports on crafted DLLs whose name pointers all lead into one
long name: it prints every row exactly, streams them in bounded memory, and
stops at once when its reader goes away.

    check_exports_streaming.py VANTREL_EXPORTS MAKE_LARGE_DLL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import checks
from checks import check


def main():
    folder = tempfile.mkdtemp(prefix="vantrel-streaming-")
    try:
        run(sys.argv[1], sys.argv[2], folder)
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

    # 200 pointers at one 16 MiB name: 3.2 GB of output, in bounded memory.
    big = crafted("aliases", 16 << 20, 200)
    # Measured from a process of its own, whose only child is the lister.
    code, peak = map(int, subprocess.run(
        [sys.executable, "-c", "import resource, subprocess, sys; "
         "code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode; "
         "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)", lister, big],
        check=True, capture_output=True, text=True).stdout.split())
    bound = 3 * os.path.getsize(big) + (100 << 20)
    check("3.2 GB of rows streamed", code == 0, code)
    check(f"in at most 3 x the file + 100 MiB ({peak >> 20} MiB at peak)", peak <= bound, peak)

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


if __name__ == "__main__":
    main()
