#!/usr/bin/env python3
"""The window when the thread it starts with cannot be made (a limit on
processes): it does that work itself and shows, with the file it was given.
Run on an X server (tests/realwindow/xserver.py).

    check_start_without_thread.py VANTREL FAIL_FIRST_THREAD_LIBRARY DLL
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realwindow"))
import checks  # noqa: E402
from checks import check  # noqa: E402
from xsession import until, windows  # noqa: E402

vantrel, library, dll = sys.argv[1:4]
with tempfile.TemporaryDirectory() as work:
    mark = os.path.join(work, "refused")
    # A sanitizer's runtime asks to come first; the preloaded library only
    # passes calls on to it.
    env = dict(os.environ, LD_PRELOAD=library, VANTREL_THREAD_REFUSED=mark, HOME=work,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    env.pop("QT_QPA_PLATFORM", None)
    # What it says goes to a file, read back once it has ended.
    said = tempfile.TemporaryFile()
    app = subprocess.Popen([vantrel, dll], env=env, stdout=subprocess.DEVNULL, stderr=said)
    try:
        title = "^Vantrel - .*" + os.path.basename(dll).replace(".", r"\.") + "$"
        # A guard against a hang: the sanitizer build on a loaded machine
        # takes seconds to start.
        shown = until(lambda: windows(app.pid, title) or app.poll() is not None, 300)
        ended = app.poll()
        showing = ended is None and bool(windows(app.pid, title))
    finally:
        app.kill()
        app.wait()
        said.seek(0)
        error = said.read().decode(errors="replace")
    check("its first thread was refused", os.path.exists(mark))
    check("it shows the file it was given", showing,
          f"{'no window yet' if not shown else f'exit {ended}'}; it said: {error[-1500:]!r}")
    check("no exception left uncaught", "terminate called" not in error, error[-500:])
checks.finish()
