#!/usr/bin/env python3
"""The keys besides Alt with a button's letter, in a real window under Xvfb
with openbox, pressed as a person presses them: Ctrl+O opens "Select DLL",
Ctrl+F Find's input box, F3 steps to the next match, and the window closes
with exit code 0 on Ctrl+Q (Linux) or Alt+F4 (Windows, under Wine). And
vantrel.exe started without standard output shows --version in a message
box. The adapters are test_window.py's.

    test_keys.py qt --vantrel VANTREL --objdump OBJDUMP --dll DLL --find TEXT
    test_keys.py wine --wine-run SCRIPT --arch win32|win64 --vantrel VANTREL.EXE
        --probe WINDOWPROBE.EXE --objdump OBJDUMP --dll DLL --find TEXT

Under Wine, exits 77 (skipped) when this machine cannot run programs of
that architecture.
"""
import re
import subprocess

from test_window import QtWindow, WineWindow, objdump_rows
from xsession import (check, finish, focus, press, real_window_env, start_window_manager, type_path, wait_for,
                      window_arguments, windows)


def run_keys(window, args, env, close_keys):
    rows = objdump_rows(args.objdump, args.dll)
    names = [row.split("\t")[2] for row in rows]
    matches = [row for row, name in enumerate(names) if args.find.lower() in name.lower()]
    assert len(matches) > 1, f"fewer than two names hold {args.find}"
    loaded = f"^Vantrel - {re.escape(window.path(args.dll))}$"
    window.start(env, window.path(args.dll))
    window.main = wait_for("the window with the DLL loaded", lambda: window.windows(loaded), window.first_window)[0]

    def brings(keys, name, what):
        press(window.main, keys)
        try:
            return wait_for(what, lambda: window.windows(name), window.patience)[0]
        except AssertionError:
            return None

    def gone(dialog, what):
        wait_for(f"{what} to close", lambda: dialog not in window.windows("."), window.patience)

    dialog = brings("ctrl+o", "^Select DLL$", "the file dialog")
    check('Ctrl+O opens "Select DLL" (Get functions)', dialog)
    if dialog:
        press(dialog, "Escape")
        gone(dialog, "the file dialog")

    box = brings("ctrl+f", "^Vantrel$", "Find's input box")
    check("Ctrl+F opens Find's input box", box)
    if box:
        focus(box)
        type_path(args.find)
        gone(box, "the input box")
        first = wait_for("the first match selected", lambda: window.selected(rows) == matches[0], window.patience)
        check(f"and Find selects the first name that holds {args.find}", first, window.selected(rows))
        press(window.main, "F3")
        try:
            wait_for("the next match selected", lambda: window.selected(rows) == matches[1], window.patience)
        except AssertionError:
            pass
        check("F3 steps to the next match (Next)", window.selected(rows) == matches[1], window.selected(rows))

    press(window.main, close_keys)
    try:
        code = window.app.wait(timeout=window.patience)
    except subprocess.TimeoutExpired:
        code = None
    check(f"{close_keys} ends the program with exit code 0", code == 0, code)


def check_message_boxes(window, env):
    """vantrel.exe started with no standard output to write to, as Explorer
    or a console window starts it: --version shows in a message box, and
    the program ends with exit code 0 once it is dismissed. (Wine hands a
    program a standard error of its own, whatever is closed: a usage error
    goes there.)"""
    for arguments, code in ((["--version"], 0),):
        app = subprocess.Popen(["bash", "-c", 'exec "$@" >&- 2>&-', "bash", *window.command, *arguments], env=env,
                               stdin=subprocess.DEVNULL)
        try:
            box = wait_for("the message box", lambda: windows(None, "^Vantrel$"), window.first_window)[0]
            press(box, "Return")
            got = app.wait(timeout=window.patience)
        except (AssertionError, subprocess.TimeoutExpired) as error:
            got = error
        finally:
            if app.poll() is None:
                app.kill()
        check(f"vantrel.exe {' '.join(arguments)} without standard output: a message box, then exit {code}",
              got == code, got)


def main():
    args = window_arguments(("--vantrel", "--objdump", "--dll", "--find"))
    window = (QtWindow if args.platform == "qt" else WineWindow)(args)
    _, env = real_window_env()
    manager = start_window_manager(env)
    try:
        run_keys(window, args, env, "ctrl+q" if args.platform == "qt" else "alt+F4")
        if args.platform == "wine":
            check_message_boxes(window, env)
    except AssertionError as error:
        check("the session went as planned", False, error)
    finally:
        if window.app and window.app.poll() is None:
            window.app.kill()
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
