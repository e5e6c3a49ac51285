#!/usr/bin/env python3
"""The real window on a screen of the size this X server has, under openbox,
at each scale: the Linux window at QT_SCALE_FACTOR 1, 1.5 and 2, vantrel.exe
under Wine at 96, 144 and 192 pixels per inch. Where the screen's free area
(_NET_WORKAREA) holds its usual place and size, scaled, the window opens
there, at that size; where it does not, the window, frame and all, lies
within that area, and its minimum size is no larger than the area. Prints
what it measured, one line a scale.

    test_fit.py qt --vantrel VANTREL
    test_fit.py wine --wine-run SCRIPT --arch win32|win64 --vantrel VANTREL.EXE --probe WINDOWPROBE.EXE

Run on an X server (xserver.py) with the screen to measure on. Under Wine, exits 77
(skipped) when this machine cannot run programs of that architecture.
"""
import re
import subprocess
import sys

from xsession import (check, finish, press, real_window_env, start_window_manager, title, wait_for, window_arguments,
                      windows, x)

MAIN = r"^Vantrel - v1\.0$"
PLACE, SIZE = (192, 103), (576, 437)


def work_area():
    """The screen's free area as the window manager gives it: x, y, width, height."""
    values = re.findall(r"\d+", x("xprop", "-root", "_NET_WORKAREA").partition("=")[2])
    return [int(value) for value in values[:4]]


def frame_extents(window):
    """left, right, top, bottom of the window manager's frame, or None."""
    values = re.findall(r"\d+", x("xprop", "-id", window, "_NET_FRAME_EXTENTS").partition("=")[2])
    return [int(value) for value in values] if len(values) == 4 else None


def client_geometry(window):
    """x, y, width, height of the window's client area on the screen."""
    text = x("xwininfo", "-id", window)
    numbers = [re.search(rf"{name}:\s+(-?\d+)", text) for name in
               ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return [int(number.group(1)) for number in numbers] if all(numbers) else None


def inside(outer, area):
    left, top, width, height = outer
    return (left >= area[0] and top >= area[1] and left + width <= area[0] + area[2] and
            top + height <= area[1] + area[3])


class QtAdapter:
    scales = (1, 1.5, 2)

    def __init__(self, args):
        self.vantrel = args.vantrel

    def label(self, scale):
        return f"QT_SCALE_FACTOR={scale}"

    def start(self, env, scale):
        return subprocess.Popen([self.vantrel], env=dict(env, QT_SCALE_FACTOR=str(scale)),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_window(self, app):
        return wait_for("the main window", lambda: windows(app.pid, MAIN), 60)[0]

    def measure(self, window):
        """The frame's place and outer size, and the outer minimum, in
        screen pixels; None until the window manager has framed it."""
        frame, client = frame_extents(window), client_geometry(window)
        hints = re.search(r"minimum size: (\d+) by (\d+)", x("xprop", "-id", window, "WM_NORMAL_HINTS"))
        if not frame or not client or not hints:
            return None
        left, right, top, bottom = frame
        outer = [client[0] - left, client[1] - top, client[2] + left + right, client[3] + top + bottom]
        minimum = [int(hints.group(1)) + left + right, int(hints.group(2)) + top + bottom]
        return outer, minimum, (left + right, top + bottom)

    def usual(self, scale, frame):
        """The usual place and outer size at scale: the client area is the
        usual size, the frame's corner at the usual place."""
        return ([round(PLACE[0] * scale), round(PLACE[1] * scale),
                 round(SIZE[0] * scale) + frame[0], round(SIZE[1] * scale) + frame[1]])

    def close(self, window, app):
        press(window, "ctrl+q")
        return app.wait(timeout=60)


class WineAdapter:
    scales = (96, 144, 192)

    def __init__(self, args):
        self.wine, self.vantrel, self.probe_exe = [args.wine_run, f"--arch={args.arch}"], args.vantrel, args.probe
        if subprocess.run(self.wine + ["--can-run"]).returncode != 0:
            sys.exit(77)

    def label(self, dpi):
        return f"{dpi} DPI"

    def start(self, env, dpi):
        return subprocess.Popen(self.wine[:1] + [self.wine[1], f"--dpi={dpi}", "--wait-idle", self.vantrel], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_window(self, app):
        # The first start in a new prefix waits for Wine to set it up.
        return wait_for("the main window", lambda: windows(None, MAIN), 240)[0]

    def probe(self, dpi, request, window):
        out = subprocess.run(self.wine[:1] + [self.wine[1], f"--dpi={dpi}", self.probe_exe, request, title(window)],
                             capture_output=True).stdout
        return [int(value) for value in out.split()]

    def measure(self, window, dpi):
        layout, minimum = self.probe(dpi, "layout", window), self.probe(dpi, "minsize", window)
        if len(layout) < 4 or len(minimum) != 2:
            return None
        return layout[:4], minimum, (0, 0)

    def usual(self, dpi, frame):
        def scaled(pixels):
            return (pixels * dpi + 48) // 96
        return [scaled(PLACE[0]), scaled(PLACE[1]), scaled(SIZE[0]), scaled(SIZE[1])]

    def close(self, window, app):
        press(window, "alt+F4")
        return app.wait(timeout=60)


def main():
    args = window_arguments(("--vantrel",))
    adapter = (QtAdapter if args.platform == "qt" else WineAdapter)(args)
    _, env = real_window_env(("QT_SCALE_FACTOR",))
    manager = start_window_manager(env)
    try:
        area = wait_for("the window manager's work area", work_area, 30)
        screen = re.search(r"dimensions:\s+(\d+x\d+)", x("xdpyinfo")).group(1)
        for scale in adapter.scales:
            what = f"on {screen} at {adapter.label(scale)}"
            app = adapter.start(env, scale)
            try:
                window = adapter.main_window(app)

                def measured():
                    got = adapter.measure(window) if args.platform == "qt" else adapter.measure(window, scale)
                    return got and (got, inside(got[0], area))

                # The window may be placed again once its frame is known:
                # wait for it to lie within the area, or for its time.
                try:
                    (outer, minimum, frame), fits = wait_for("the window within the work area",
                                                             lambda: (lambda m: m if m and m[1] else None)(
                                                                 measured()), 30)
                except AssertionError:
                    (outer, minimum, frame), fits = wait_for("the window's measures", measured, 30)
                usual = adapter.usual(scale, frame)
                print(f"{what}: work area {area[2]} x {area[3]} at {area[0]}, {area[1]}; window at "
                      f"{outer[0]}, {outer[1]}, {outer[2]} x {outer[3]} (frame included); minimum "
                      f"{minimum[0]} x {minimum[1]}; usual {usual[0]}, {usual[1]}, {usual[2]} x {usual[3]}")
                check(f"{what}: the window lies within the work area", fits, (outer, area))
                check(f"{what}: its minimum size is no larger than the work area",
                      minimum[0] <= area[2] and minimum[1] <= area[3], (minimum, area))
                if inside(usual, area):
                    check(f"{what}: where its usual place and size fit, it keeps them",
                          all(abs(got - want) <= 1 for got, want in zip(outer, usual)), (outer, usual))
                else:
                    kept = [min(usual[2], area[2]), min(usual[3], area[3])]
                    check(f"{what}: where they do not, it is as large as the area lets it be, up to its usual size",
                          all(abs(got - want) <= 1 for got, want in zip(outer[2:], kept)), (outer, kept))
                code = adapter.close(window, app)
                check(f"{what}: it closes with exit code 0", code == 0, code)
            except (AssertionError, subprocess.TimeoutExpired) as error:
                check(f"{what}: the window opens, is measured and closes", False, error)
            finally:
                if app.poll() is None:
                    app.kill()
    finally:
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
