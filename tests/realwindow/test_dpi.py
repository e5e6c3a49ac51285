#!/usr/bin/env python3
"""vantrel.exe under Wine at 96, 144 and 192 pixels per inch (Wine's
LogPixels, set by wine-run --dpi in a prefix of its own): the window opens
at 1, 1.5 and 2 times its 96-DPI place and size, keeps a minimum scaled
alike, its columns and toolbar scale, and the list's rows grow with the
font. WindowProbe.exe reads the window from another Windows process. Wine
gives every program the set density, so that only Windows needs the
manifest's per-monitor declaration: that is checked in the file. Run
on an X server (xserver.py); exits 77 (skipped) when this machine cannot run programs
of that architecture.

    test_dpi.py --wine-run SCRIPT --arch win32|win64 --vantrel VANTREL.EXE
        --probe WINDOWPROBE.EXE --dll DLL
"""
import argparse
import os
import subprocess
import sys
import tempfile

from xsession import check, focus, press, start_window_manager, finish, title, wait_for, windows

DPIS = (96, 144, 192)
PICTURES = (32, 40, 48, 64)


def scaled(pixels, dpi):
    """As MulDiv rounds: to the nearest, halves away from zero."""
    return (pixels * dpi + 48) // 96


def font_pixels(dpi):
    """The list's 8-point font, in pixels."""
    return (8 * dpi + 36) // 72


def picture_size(dpi):
    return min(PICTURES, key=lambda size: abs(size * 96 - 32 * dpi))


def look(args, env, dpi):
    """Starts vantrel.exe at dpi with --dll loaded; answers what the probe
    reads: the layout's numbers, then the minimum size."""
    wine = [args.wine_run, f"--arch={args.arch}", f"--dpi={dpi}"]
    dll = "Z:" + os.path.abspath(args.dll).replace("/", "\\")
    app = subprocess.Popen(wine + ["--wait-idle", args.vantrel, dll], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        # The first start in a new prefix waits for Wine to set it up.
        main = wait_for("the window with the DLL loaded", lambda: windows(None, "^Vantrel - Z:"), 240)[0]
        # Placed by the window manager, which then hands it the keyboard.
        focus(main)

        def probe(request):
            out = subprocess.run(wine + [args.probe, request, title(main)], env=env, capture_output=True).stdout
            return [int(value) for value in out.split()]

        layout, minimum = probe("layout"), probe("minsize")
        press(main, "alt+x")
        app.wait(timeout=60)
        return layout, minimum
    finally:
        if app.poll() is None:
            app.kill()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--vantrel", "--probe", "--dll"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if subprocess.run([args.wine_run, f"--arch={args.arch}", "--can-run"]).returncode != 0:
        sys.exit(77)

    with open(args.vantrel, "rb") as program:
        image = program.read()
    for declaration in (b"<dpiAwareness", b">PerMonitorV2, PerMonitor</dpiAwareness>", b">true/pm</dpiAware>"):
        check(f"vantrel.exe's manifest holds {declaration.decode()}", declaration in image)

    home = tempfile.mkdtemp(prefix="vantrel-home-")
    env = {k: v for k, v in os.environ.items() if k != "WINEPREFIX"}
    env.update(HOME=home)
    manager = start_window_manager(env)
    rows = {}
    try:
        for dpi in DPIS:
            try:
                layout, minimum = look(args, env, dpi)
            except (AssertionError, subprocess.TimeoutExpired) as error:
                check(f"at {dpi} DPI the window opens and closes", False, error)
                continue
            if len(layout) != 9:
                check(f"at {dpi} DPI the probe reads the window", False, layout)
                continue
            left, top, width, height, row, address, index, name, button = layout
            size = [scaled(576, dpi), scaled(437, dpi)]
            check(f"at {dpi} DPI the window opens at {size[0]} x {size[1]}", [width, height] == size, [width, height])
            place = [scaled(192, dpi), scaled(103, dpi)]
            check(f"at {dpi} DPI the window opens at {place[0]}, {place[1]}", [left, top] == place, [left, top])
            check(f"at {dpi} DPI it keeps at least that size", minimum == size, minimum)
            check(f"at {dpi} DPI the index and name columns are {scaled(50, dpi)} and {scaled(435, dpi)} wide",
                  [index, name] == [scaled(50, dpi), scaled(435, dpi)], [index, name])
            check(f"at {dpi} DPI the address column is at least {scaled(60, dpi)} wide", address >= scaled(60, dpi),
                  address)
            check(f"at {dpi} DPI the toolbar's buttons hold {picture_size(dpi)}-pixel pictures",
                  button > picture_size(dpi), button)
            rows[dpi] = row
        if len(rows) == len(DPIS):
            # A row holds the font and the room the list leaves around it.
            room = rows[96] - font_pixels(96)
            check(f"the list's rows grow with the font: {rows}",
                  all(rows[dpi] >= font_pixels(dpi) + room for dpi in DPIS) and rows[96] < rows[144] < rows[192],
                  rows)
    finally:
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
