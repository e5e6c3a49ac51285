#!/usr/bin/env python3
"""Reads the real Linux window as a screen reader reads it: over AT-SPI, on
an X server with a window manager, in a D-Bus session of its own. The
window is started on the look-alike DLL of WindowFixtures.h (make-fixture-dll
--window lookalikes); the checks read its status line, the list's name and
cells, the forwarded rows' descriptions, the toolbar's buttons, and Ctrl+U.

Run on an X server (xserver.py) and under dbus-run-session:

    test_accessible.py --vantrel VANTREL --make-fixture-dll MAKE_FIXTURE_DLL
"""
import argparse
import os
import subprocess
import tempfile

import pyatspi

from xsession import check, finish, press, start_window_manager, wait_for, windows

FORWARDED = "Forwarded to NTDLL.RtlAcquireSRWLockExclusive"


def descendants(node):
    """Every accessible under node, depth first; a node that goes away
    while it is read is passed over."""
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # the window changed under us
        return
    for child in children:
        if child is not None:
            yield child
            yield from descendants(child)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def by_role(app, role):
    return [node for node in descendants(app) if node.getRole() == role]


def name_cells(table):
    """The Name column's cells, as AT-SPI names them, row by row."""
    grid = table.queryTable()
    return [grid.getAccessibleAt(row, 2) for row in range(grid.nRows)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantrel", required=True)
    parser.add_argument("--make-fixture-dll", required=True)
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="vantrel-a11y-")
    dll = os.path.join(home, "lookalikes.dll")
    subprocess.run([args.make_fixture_dll, "--window", "lookalikes", dll], check=True)
    env = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    env.update(HOME=home, XDG_RUNTIME_DIR=home, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    manager = start_window_manager(env)
    errors = tempfile.TemporaryFile()
    app = subprocess.Popen([args.vantrel, dll], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    # Guards against a hang, not deadlines: on a loaded machine the window
    # and the accessibility bus may take long to start, as in the other
    # window checks. Each wait ends as soon as its state is there.
    first, step = 300, 120
    try:
        window = wait_for("the window", lambda: windows(app.pid, "^Vantrel - "), first)[0]
        accessible = wait_for("the window over AT-SPI", lambda: application(app.pid), step)

        def table():
            tables = [node for node in by_role(accessible, pyatspi.ROLE_TABLE) if node.name == "Exports"]
            return tables[0] if tables and tables[0].queryTable().nRows > 0 else None

        exports = wait_for('a table named "Exports" with its rows', table, step)
        check('the list is a table named "Exports"', exports is not None)

        def status():
            labels = [node.name for node in by_role(accessible, pyatspi.ROLE_LABEL)]
            return [text for text in labels if text.startswith("test.dll;")]

        line = wait_for("the status line", status, step)[0]
        check("the status line reads the DLL's name, machine, format and counts",
              line.startswith("test.dll; x86 PE32; 20 named exports, 2 forwarded, 1 by ordinal only; time stamp "),
              line)

        buttons = sorted(node.name for node in by_role(accessible, pyatspi.ROLE_PUSH_BUTTON))
        check("the toolbar's buttons keep their names",
              set(["Get functions...", "Find", "Next", "About", "Exit"]) <= set(buttons), buttons)

        cells = name_cells(exports)
        names = [cell.name for cell in cells]
        check("each name reads as a text of its own: no two look alike", len(set(names)) == len(names) == 20, names)
        for shown in ("Foo", "Foo\\xE2\\x80\\x8B", "Foo\\xE2\\x81\\xA0", "evil\\xE2\\x80\\xAEgnp.exe",
                      "A\\xE2\\x81\\xA6B\\xE2\\x81\\xA9", "Soft\\xC2\\xADHyphen", "Caf\u00e9"):
            check(f"{shown!r} is read as it is shown", shown in names, names)
        hidden = [name for name in names if any(0x200B <= ord(c) <= 0x206F or ord(c) in (0xAD, 0xFEFF) for c in name)]
        check("no name hands the reader an invisible or bidi character", not hidden, hidden)

        row = names.index("Forwarded")
        grid = exports.queryTable()
        descriptions = {grid.getAccessibleAt(row, column).description for column in range(3)}
        check("each cell of a forwarded row describes where it goes", descriptions == {FORWARDED}, descriptions)
        plain = grid.getAccessibleAt(names.index("Plain"), 2).description
        check("a row that is not forwarded has no description", plain == "", plain)

        itanium = names.index("_ZN3foo3barEi")
        press(window, "ctrl+u")
        undecorated = wait_for("the undecorated name", lambda: grid.getAccessibleAt(itanium, 2).name == "foo::bar(int)"
                               and "yes", step)
        check("Ctrl+U reads the names undecorated", undecorated == "yes")
        press(window, "ctrl+u")
        raw = wait_for("the raw name", lambda: grid.getAccessibleAt(itanium, 2).name == "_ZN3foo3barEi" and "yes", step)
        check("and Ctrl+U again reads them raw", raw == "yes")
    except AssertionError as error:
        running = "still running" if app.poll() is None else f"exited with {app.returncode}"
        errors.seek(0)
        check("the session went as planned", False,
              f"{error}; the window {running}; its standard error: {errors.read().decode(errors='replace')!r}")
    finally:
        if app.poll() is None:
            app.kill()
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
