#!/usr/bin/env python3
"""Drives Vantrel in a real window on an X server with a window manager
(openbox), as a person does: keys and windows only, through xdotool and
xprop. Run under xvfb-run.

    test_real_window.py VANTREL DLL
"""
import os
import subprocess
import sys
import tempfile

from xsession import check, focus, press, settle, start_window_manager, summary, title, type_path, wait_for, windows, x


def main():
    vantrel, dll = sys.argv[1], os.path.abspath(sys.argv[2])
    env = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    home = tempfile.mkdtemp(prefix="vantrel-home-")
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    env.pop("WINEPREFIX", None)
    manager = start_window_manager(env)
    app = subprocess.Popen([vantrel], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main_window = wait_for("the main window", lambda: windows(app.pid, "^Vantrel - v1.0$"))[0]
        settle()
        check('the X server holds the title "Vantrel - v1.0"', title(main_window) == "Vantrel - v1.0",
              title(main_window))
        wm_name = x("xprop", "-id", main_window, "WM_NAME")
        check("WM_NAME is the caption too", wm_name.endswith('"Vantrel - v1.0"'), wm_name)
        hints = x("xprop", "-id", main_window, "WM_NORMAL_HINTS")
        check("size hints forbid a size below 576 x 437",
              "minimum size: 576 by 437" in hints, hints)

        press(main_window, "alt+g")
        dialog = wait_for("the Select DLL dialog", lambda: windows(app.pid, "^Select DLL$"))[0]
        check('Alt+G opens "Select DLL"', dialog)
        settle()
        focus(dialog)
        type_path(dll)
        loaded = f"Vantrel - {dll}"
        try:
            wait_for("the loaded title", lambda: title(main_window) == loaded)
        except AssertionError:
            pass
        check("typing a DLL's path and Enter gives its path in the title", title(main_window) == loaded,
              title(main_window))

        settle()
        press(main_window, "alt+g")
        dialog = wait_for("the Select DLL dialog again", lambda: windows(app.pid, "^Select DLL$"))[0]
        settle()
        focus(dialog)
        type_path(os.path.join(home, "no-such-file.dll"))
        boxes = wait_for("the message window",
                         lambda: [w for w in windows(app.pid, "^Vantrel - v1.0$") if w != main_window])
        check("a path that does not exist brings the message window", boxes)
        check('and the title "Vantrel - v1.0"', title(main_window) == "Vantrel - v1.0", title(main_window))
        settle()
        press(boxes[0], "Return")
        wait_for("the message window to close",
                 lambda: not [w for w in windows(app.pid, "^Vantrel - v1.0$") if w != main_window])

        press(main_window, "alt+x")
        try:
            code = app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        check("Alt+X ends the process", code == 0, code)
    except AssertionError as error:
        check("the session went as planned", False, error)
    finally:
        if app.poll() is None:
            app.kill()
        manager.kill()
    sys.exit(summary())


if __name__ == "__main__":
    main()
