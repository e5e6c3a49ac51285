#!/usr/bin/env python3
"""The window when the thread it starts with cannot be made (a limit on
processes): it does that work itself and shows, with the file it was given.
Run under xvfb-run.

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
from xsession import wait_for, windows  # noqa: E402

vantrel, library, dll = sys.argv[1:4]
with tempfile.TemporaryDirectory() as work:
    mark = os.path.join(work, "refused")
    # A sanitizer's runtime asks to come first; the preloaded library only
    # passes calls on to it.
    env = dict(os.environ, LD_PRELOAD=library, VANTREL_THREAD_REFUSED=mark, HOME=work,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    env.pop("QT_QPA_PLATFORM", None)
    app = subprocess.Popen([vantrel, dll], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        title = "^Vantrel - .*" + os.path.basename(dll).replace(".", r"\.") + "$"
        try:
            wait_for("the window, or the program's end",
                     lambda: windows(app.pid, title) or app.poll() is not None, seconds=60)
        except AssertionError:
            pass
        check("its first thread was refused", os.path.exists(mark))
        check("it shows the file it was given", app.poll() is None and bool(windows(app.pid, title)),
              f"exit {app.poll()}")
    finally:
        app.kill()
        error = app.communicate()[1].decode(errors="replace")
    check("no exception left uncaught", "terminate called" not in error, error[-500:])
checks.finish()
