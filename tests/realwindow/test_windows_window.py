#!/usr/bin/env python3
"""Drives the Windows program vantrel.exe under Wine in a real window on an
X server with a window manager, as a person does: keys and windows only,
through xdotool and xprop. WindowProbe.exe reads the window's own state
(its size limit and its list's rows) from another Windows process. Run
under xvfb-run.

    test_windows_window.py --wine-run SCRIPT --arch win32|win64
        --vantrel VANTREL.EXE --probe WINDOWPROBE.EXE --dll DLL --objdump OBJDUMP
        --drag-source VANTREL-DRAG-SOURCE --drop DLL

Exits 77 (skipped) when this machine cannot run programs of that
architecture under Wine.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realdlls"))
from check_against_oracles import objdump_name_order  # noqa: E402
from xsession import (check, clipboard, drag_file, press, settle, start_window_manager, summary, title,  # noqa: E402
                      type_path, windows, x)
import xsession  # noqa: E402

SEARCH = "GETLINE"


def wait_for(what, probe, seconds=30):
    """Wine is slower to show a window than a native program, the more so
    while other Wine programs run."""
    return xsession.wait_for(what, probe, seconds)


def windows_path(path):
    """The path as a Windows program sees a Linux file under Wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--vantrel", "--probe", "--dll", "--objdump", "--drag-source", "--drop"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)

    names = objdump_name_order(args.objdump, args.dll)
    matches = [row for row, name in enumerate(names) if SEARCH.lower() in name.lower()]
    assert names and matches, "the oracle found no rows to search"

    def probe(*request):
        result = subprocess.run(wine + [args.probe, *request], capture_output=True, text=True)
        return result.stdout.split()

    def list_state():
        """Row count, selected row, top row of the list."""
        return [int(value) for value in probe("list", current_title())] or [None, None, None]

    home = tempfile.mkdtemp(prefix="vantrel-home-")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home)
    manager = start_window_manager(env)
    # A Wine session of its own, started with the display.
    app = subprocess.Popen(wine + ["--wait-idle", args.vantrel], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    main_window = None

    def current_title():
        return title(main_window)

    def message_boxes():
        return [w for w in windows(None, r"^Vantrel - v1\.0$") if w != main_window]

    def dismiss(window, what):
        settle()
        press(window, "Return")
        wait_for(f"{what} to close", lambda: window not in windows(None, "."))

    def step(keys):
        """Presses keys on the main window; answers the message box they
        bring, or None once the list's selection has settled."""
        before = list_state()[1]
        press(main_window, keys)
        settle()
        found = wait_for("a new selection or a message",
                         lambda: message_boxes() or (list_state()[1] != before and "moved"))
        return None if found == "moved" else found[0]

    try:
        # The first window in a new Wine prefix takes a while: Wine sets up
        # its fonts.
        main_window = wait_for("the main window", lambda: windows(None, r"^Vantrel - v1\.0$"), seconds=180)[0]
        settle()
        check('the X server holds the title "Vantrel - v1.0"', title(main_window) == "Vantrel - v1.0",
              title(main_window))
        wm_name = x("xprop", "-id", main_window, "WM_NAME")
        check("WM_NAME is the caption too", wm_name.endswith('"Vantrel - v1.0"'), wm_name)
        # Wine keeps a resizable window's minimum to itself instead of
        # passing it on as X size hints: ask the window to shrink instead.
        check("the window keeps a size of at least 576 x 437", probe("minsize", "Vantrel - v1.0") == ["576", "437"],
              probe("minsize", "Vantrel - v1.0"))

        press(main_window, "alt+g")
        dialog = wait_for("the Select DLL dialog", lambda: windows(None, "^Select DLL$"))[0]
        check('Alt+G opens "Select DLL"', dialog)
        settle()
        type_path(windows_path(args.dll))
        loaded = f"Vantrel - {windows_path(args.dll)}"
        try:
            wait_for("the loaded title", lambda: title(main_window) == loaded, seconds=30)
        except AssertionError:
            pass
        check("typing a DLL's Z:\\ path and Enter gives that path in the title", title(main_window) == loaded,
              title(main_window))
        check(f"the list holds the {len(names)} named exports", list_state()[0] == len(names), list_state())

        settle()
        press(main_window, "alt+f")
        box = wait_for("the Find input box", lambda: windows(None, "^Vantrel$"))[0]
        settle()
        type_path(SEARCH)
        wait_for("the input box to close", lambda: box not in windows(None, "."))
        settle()
        found = [list_state()[1]]
        check(f"Find {SEARCH} selects the first name that holds it in any case", found[0] == matches[0],
              (found, matches[0]))
        check("and brings that row to the top of the list", list_state()[2] == found[0], list_state())
        message = None
        while message is None and len(found) <= len(matches):
            message = step("alt+n")
            if message is None:
                found.append(list_state()[1])
        check(f"Next steps through all {len(matches)} matches in order, then says the text was not found",
              found == matches and message, (found, matches))
        if message:
            dismiss(message, "the message box")
            check("which leaves the last match selected", list_state()[1] == matches[-1], list_state())

        # Copying through the real clipboard: Wine hands it to X.
        settle()
        press(main_window, "ctrl+c")
        copied = lambda: clipboard().split("\t")  # noqa: E731
        try:
            wait_for("the clipboard", lambda: copied()[-1] == names[matches[-1]])
        except AssertionError:
            pass
        check("Ctrl+C puts the selected row on the clipboard: address, index, name",
              len(copied()) == 3 and len(copied()[0]) == 8 and copied()[1].isdigit() and
              copied()[2] == names[matches[-1]], clipboard())

        # Dropping a file from another program loads it.
        settle()
        outcome = drag_file(args.drag_source, os.path.abspath(args.drop), main_window, env)
        check("a file dragged from another program is taken", outcome == "dropped", outcome)
        dropped = f"Vantrel - {windows_path(args.drop)}"
        try:
            wait_for("the dropped file's title", lambda: title(main_window) == dropped)
        except AssertionError:
            pass
        check("dropping a file loads it: its path in the title", title(main_window) == dropped, title(main_window))
        check("and its named exports in the list",
              list_state()[0] == len(objdump_name_order(args.objdump, args.drop)), list_state())

        # A name with bytes the ANSI code page does not show: the same DLL
        # with "Gamma" made G, backslash, e acute, 0x81 (no character in
        # code page 1252), a.
        with open(args.drop, "rb") as original:
            patched = original.read().replace(b"Gamma\0", b"G\\\xe9\x81a\0")
        odd = os.path.join(home, "oddbytes.dll")
        with open(odd, "wb") as out:
            out.write(patched)
        settle()
        press(main_window, "alt+g")
        wait_for("the Select DLL dialog", lambda: windows(None, "^Select DLL$"))
        settle()
        type_path(windows_path(odd))
        wait_for("the patched DLL's title", lambda: title(main_window) == f"Vantrel - {windows_path(odd)}")
        row = objdump_name_order(args.objdump, odd).index("G\\\xe9\x81a")
        shown = subprocess.run(wine + [args.probe, "cell", current_title(), str(row), "2"], capture_output=True).stdout
        check("a name's bytes show in the ANSI code page where they can, the rest as \\xNN, a backslash as \\\\",
              shown == b"G\\\\\xe9\\x81a", shown)

        settle()
        press(main_window, "alt+a")
        about = wait_for("the About box", lambda: windows(None, "^Information$"))
        check("About shows its Information box", about)
        dismiss(about[0], "the About box")

        press(main_window, "alt+g")
        wait_for("the Select DLL dialog again", lambda: windows(None, "^Select DLL$"))
        settle()
        type_path(windows_path(os.path.join(home, "no-such-file.dll")))
        boxes = wait_for("the message box", message_boxes)
        check("a path that does not exist brings the message box", boxes)
        check('and the title "Vantrel - v1.0"', title(main_window) == "Vantrel - v1.0", title(main_window))
        dismiss(boxes[0], "the message box")

        press(main_window, "alt+x")
        try:
            code = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check("Alt+X ends the program with exit code 0", code == 0, code)
    except AssertionError as error:
        check("the session went as planned", False, error)
    finally:
        if app.poll() is None:
            app.kill()
        manager.kill()
    sys.exit(summary())


if __name__ == "__main__":
    main()
