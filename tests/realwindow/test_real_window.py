#!/usr/bin/env python3
"""Drives Vantrel in a real window on an X server with a window manager
(openbox), as a person does: keys and windows only, through xdotool and
xprop. Run under xvfb-run.

    test_real_window.py VANTREL DLL VANTREL-EXPORTS DRAG-SOURCE DROPPED-DLL
"""
import os
import subprocess
import sys
import tempfile

from xsession import (check, clipboard, drag_file, focus, press, settle, start_window_manager, summary, title,
                      type_path, wait_for, windows, x)


def main():
    vantrel, dll, lister, drag_source = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4]
    dropped = os.path.abspath(sys.argv[5])
    rows = subprocess.run([lister, dll], capture_output=True, text=True, check=True).stdout.splitlines()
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

        # Copying through the real clipboard: Find selects a row, Ctrl+C
        # copies it as the command line prints it.
        settle()
        press(main_window, "alt+f")
        box = wait_for("the Find input box", lambda: [w for w in windows(app.pid, "^Vantrel$")])[0]
        settle()
        focus(box)
        type_path("lower_case")
        wait_for("the input box to close", lambda: box not in windows(app.pid, "."))
        settle()
        press(main_window, "ctrl+c")
        expected = next(row for row in rows if row.endswith("\tlower_case_name"))
        try:
            wait_for("the clipboard", lambda: clipboard() == expected)
        except AssertionError:
            pass
        check("Ctrl+C puts the selected row on the clipboard, tab-separated", clipboard() == expected,
              (clipboard(), expected))

        # Dropping a file from another program loads it.
        settle()
        outcome = drag_file(drag_source, dropped, main_window, env)
        check("a file dragged from another program is taken", outcome == "dropped", outcome)
        try:
            wait_for("the dropped file's title", lambda: title(main_window) == f"Vantrel - {dropped}")
        except AssertionError:
            pass
        check("dropping a file loads it: its path in the title", title(main_window) == f"Vantrel - {dropped}",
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
