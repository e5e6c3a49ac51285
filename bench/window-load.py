#!/usr/bin/env python3
"""Times each window's load of a DLL as a person sees it: from Return in the
file dialog to the caption that names the file, in a real window on an X
server (run under xvfb-run), for the Linux window and for vantrel.exe under
Wine. Prints one JSON object: window -> list of milliseconds, or the text
of its failure.

    window-load.py --qt VANTREL --wine-run SCRIPT --exe VANTREL.EXE --dll DLL [--runs N]
"""
import argparse
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realwindow"))
from xsession import focus, press, start_window_manager, wait_for, windows, x  # noqa: E402


# Where Windows' file dialog opens for a program it has been used by: the
# folder last chosen there. Left at the benchmark's large DLLs, it would send
# the tests' dialog (the same Wine prefix) into a folder whose crafted DLLs
# Wine's shell reads for their icons, which takes it minutes.
LAST_FOLDER_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32\LastVisitedMRU"


def forget_last_folder(wine_run, env):
    subprocess.run([wine_run, "reg", "delete", LAST_FOLDER_KEY, "/f"], env=env, capture_output=True, timeout=300)


def time_loads(command, paths, runs, env):
    """Starts the window, then loads runs times, taking paths in turn so
    that each load changes the caption; the times in ms."""
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    try:
        window = wait_for("the main window", lambda: windows(None, r"^Vantrel - v1\.0$"), seconds=60)[0]
        for run in range(runs):
            path = paths[run % len(paths)]
            expected = f'"Vantrel - {path}"'.replace("\\", "\\\\")
            press(window, "alt+g")
            dialog = wait_for("the file dialog", lambda: windows(None, "^Select DLL$"))[0]
            focus(dialog)
            x("xdotool", "type", "--delay", "2", path)
            # Each change of the caption arrives as a line as soon as it is made.
            spy = subprocess.Popen(["xprop", "-spy", "-id", window, "_NET_WM_NAME"], stdout=subprocess.PIPE,
                                   text=True, encoding="latin-1", bufsize=1)
            lines = queue.Queue()
            threading.Thread(target=lambda: [lines.put(line) for line in iter(spy.stdout.readline, "")],
                             daemon=True).start()
            lines.get(timeout=10)  # the caption as it is now
            # A completion list that pops up over the dialog takes the first
            # Return: time from the Return that closes the dialog.
            for attempt in range(3):
                start = time.monotonic()
                x("xdotool", "key", "Return")
                try:
                    wait_for("the file dialog to close", lambda: dialog not in windows(None, "."), seconds=1)
                    break
                except AssertionError:
                    pass
            while True:
                line = lines.get(timeout=60).rstrip()
                if line.endswith(expected):
                    times.append((time.monotonic() - start) * 1000)
                    break
                if line.endswith('"Vantrel - v1.0"'):
                    raise AssertionError(f"the load of {path} failed")
            spy.kill()
        press(window, "alt+x")
        app.wait(timeout=30)
    finally:
        if app.poll() is None:
            app.kill()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qt", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    home = tempfile.mkdtemp(prefix="vantrel-bench-")
    env = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    manager = start_window_manager(env)
    dlls = [os.path.abspath(args.dll), os.path.join(home, "copy-" + os.path.basename(args.dll))]
    shutil.copyfile(dlls[0], dlls[1])
    windows = {
        "Linux window (Qt)": ([args.qt], dlls),
        "vantrel.exe under Wine": ([args.wine_run, args.exe], ["Z:" + dll.replace("/", "\\") for dll in dlls]),
    }
    result = {}
    try:
        # A window that fails is reported as such; the other is still timed.
        for window, (command, paths) in windows.items():
            under_wine = command[0] == args.wine_run
            if under_wine:
                forget_last_folder(args.wine_run, env)
            try:
                result[window] = time_loads(command, paths, args.runs, env)
            except Exception as error:  # noqa: BLE001 - any failure is the figure
                result[window] = f"failed: {type(error).__name__} {error}".strip()
            finally:
                if under_wine:
                    forget_last_folder(args.wine_run, env)
    finally:
        manager.kill()
        shutil.rmtree(home, ignore_errors=True)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
