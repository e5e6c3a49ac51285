#!/usr/bin/env python3
"""The window when the thread it starts with goes other than as planned: a
library preloaded into it refuses the thread (a limit on processes), so
that the window does that work itself, or runs the thread to its end before
the window goes on (the window's own thread waiting for a processor all
that time). In both cases the window shows with the file it was given and
takes keys. Run on an X server (tests/realwindow/xserver.py).

    check_start_thread.py refused|ahead VANTREL LIBRARY DLL
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realwindow"))
import checks  # noqa: E402
from checks import check  # noqa: E402
from xsession import has_keyboard, until, windows, x  # noqa: E402

# Each case: the variable that names the preloaded library's mark, and what
# the mark shows.
CASES = {
    "refused": ("VANTREL_THREAD_REFUSED", "its first thread was refused"),
    "ahead": ("VANTREL_THREAD_AHEAD", "its first thread ran to its end before the window went on"),
}
# Guards against a hang, not figures: the sanitizer build on a loaded
# machine takes seconds to start, and a step takes seconds too.
FIRST_WINDOW, STEP = 300, 120

case, vantrel, library, dll = sys.argv[1:5]
mark_variable, marked = CASES[case]
with tempfile.TemporaryDirectory() as work:
    mark = os.path.join(work, "mark")
    # A sanitizer's runtime asks to come first; the preloaded library only
    # passes calls on to it.
    env = dict(os.environ, LD_PRELOAD=library, HOME=work, XDG_RUNTIME_DIR=work,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    env[mark_variable] = mark
    env.pop("QT_QPA_PLATFORM", None)
    # What it says goes to a file, read back once it has ended.
    said = tempfile.TemporaryFile()
    app = subprocess.Popen([vantrel, dll], env=env, stdout=subprocess.DEVNULL, stderr=said)
    try:
        title = "^Vantrel - .*" + os.path.basename(dll).replace(".", r"\.") + "$"
        shown = until(lambda: windows(app.pid, title) or app.poll() is not None, FIRST_WINDOW)
        ended = app.poll()
        showing = windows(app.pid, title) if ended is None else []
        code = None
        if showing:
            # No window manager here: the keyboard is handed to the window
            # directly, and asked for again until the X server sends it the
            # keys.
            window = showing[0]

            def focused():
                if has_keyboard(window):
                    return True
                x("xdotool", "windowfocus", window)
                return False

            if until(focused, STEP):
                x("xdotool", "key", "--clearmodifiers", "alt+x")
                until(lambda: app.poll() is not None, STEP)
                code = app.poll()
    finally:
        if app.poll() is None:
            app.kill()
        app.wait()
        said.seek(0)
        error = said.read().decode(errors="replace")
    check(marked, os.path.exists(mark))
    check("it shows the file it was given", showing,
          f"{'no window yet' if not shown else f'exit {ended}'}; it said: {error[-1500:]!r}")
    check("it takes keys: Alt+X ends it with exit code 0", code == 0,
          f"{'still running' if code is None else f'exit {code}'}; it said: {error[-1500:]!r}")
    # Qt wakes its main thread when X events come: that must be the thread
    # that runs the window.
    check("Qt takes the window's thread for its main thread", "not created in the main() thread" not in error,
          error[-500:])
    check("no exception left uncaught", "terminate called" not in error, error[-500:])
checks.finish()
