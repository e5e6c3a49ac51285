#!/usr/bin/env python3
"""The real vantrel.exe under Wine, on an X server with a window manager, on
the look-alike DLL of WindowFixtures.h named at start: WindowProbe.exe reads
its status bar, the list's name and its cells from another Windows process,
before and after Ctrl+U. Exits 77 (skipped) when this machine cannot run
programs of the architecture.

    test_lookalikes_wine.py --wine-run SCRIPT --arch win32|win64 --vantrel VANTREL.EXE
        --probe WINDOWPROBE.EXE --make-fixture-dll MAKE_FIXTURE_DLL
"""
import argparse
import os
import subprocess
import sys
import tempfile

from xsession import check, finish, press, start_window_manager, title, wait_for, windows

# What the list shows of each name, in the name table's order (the names'
# bytes sorted), in the UTF-8 code page the program's manifest asks for.
SHOWN = [
    "?bar@foo@@QAEXXZ", "A\\xE2\\x81\\xA6B\\xE2\\x81\\xA9", "Back\\\\slash", "Bad\\xFF", "Caf\u00e9", "Foo",
    "Foo\\xE2\\x80\\x8B", "Foo\\xE2\\x81\\xA0", "Forwarded", "HiddenForwarder", "Line\\xE2\\x80\\xA8Sep",
    "Number\\xD8\\x80", "Para\\xE2\\x80\\xA9Sep", "Plain", "Soft\\xC2\\xADHyphen", "Tab\\x09Byte",
    "Tag\\xF3\\xA0\\x81\\x81", "_ZN3foo3barEi", "evil\\xE2\\x80\\xAEgnp.exe", "\\xEF\\xBB\\xBFBom",
]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--vantrel", "--probe", "--make-fixture-dll"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)

    home = tempfile.mkdtemp(prefix="vantrel-lookalikes-")
    dll = os.path.join(home, "lookalikes.dll")
    subprocess.run([args.make_fixture_dll, "--window", "lookalikes", dll], check=True)
    windows_path = "Z:" + dll.replace("/", "\\")
    env = {k: v for k, v in os.environ.items() if k != "WINEPREFIX"}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    manager = start_window_manager(env)
    app = subprocess.Popen(wine + ["--wait-idle", args.vantrel, windows_path], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    caption = f"Vantrel - {windows_path}"
    main_window = None

    def probe(*request):
        return subprocess.run(wine + [args.probe, request[0], caption, *request[1:]], capture_output=True).stdout

    def cell(row):
        return probe("cell", str(row), "2").decode("utf-8", errors="replace")

    try:
        # The first window in a new prefix waits for Wine to set up its fonts.
        main_window = wait_for("the window", lambda: [w for w in windows(None, "^Vantrel - ")
                                                      if title(w) == caption], 180)[0]
        status = wait_for("the status bar", lambda: probe("status").decode("utf-8", errors="replace"), 30)
        line, _, list_name = status.partition("\n")
        check("the status bar gives the DLL's name, machine, format and counts",
              line.startswith("test.dll; x86 PE32; 20 named exports, 2 forwarded, 1 by ordinal only; time stamp "),
              line)
        check('the list names itself "Exports"', list_name.strip() == "Exports", list_name)
        cells = [cell(row) for row in range(len(SHOWN))]
        check("each name shows every invisible, bidi and odd byte as \\xNN: no two look alike",
              cells == SHOWN, [(seen, shown) for seen, shown in zip(cells, SHOWN) if seen != shown])

        itanium = SHOWN.index("_ZN3foo3barEi")
        press(main_window, "ctrl+u")
        check("Ctrl+U shows the names undecorated",
              wait_for("the undecorated name", lambda: cell(itanium) == "foo::bar(int)", 30))
        check("and leaves a name that is not mangled as it is", cell(SHOWN.index("Plain")) == "Plain")
        press(main_window, "ctrl+u")
        check("Ctrl+U again shows them raw", wait_for("the raw name", lambda: cell(itanium) == "_ZN3foo3barEi", 30))
    except AssertionError as error:
        check("the session went as planned", False, error)
    finally:
        if main_window and app.poll() is None:
            press(main_window, "alt+x")
            try:
                app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        if app.poll() is None:
            app.kill()
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
