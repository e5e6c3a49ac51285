#!/usr/bin/env python3
"""Times each window's start as a person sees it: from the program's exec to
its window on the screen (mapped, as bench/window-start sees it), side by
side with the least a window of the same library costs, in paired rounds:
the Linux window against a minimal Qt window (QApplication, one QWidget of
the same size, show()), and vantrel.exe under Wine against a minimal Win32
window. The Qt windows are timed with a window manager, as on a person's
desktop, and on a bare X server, where only the programs' own work counts.
Both programs of a pair run in one environment, with a session bus of the
benchmark's own, as on a person's desktop: without one, the first Qt window
that sends an accessibility event before it shows (any text set on a widget)
has libdbus start dbus-launch and waits for it, while the minimal window,
which sends its first after it shows, pays the same after the figure is
taken. With --cpu, every program timed and the tool that times it run on
that one processor (taskset), so that a second thread gains nothing from a
processor of its own. Run under xvfb-run with -noreset. Prints one JSON
object: figure -> {"ours": [ms...], "minimal": [ms...]}.

    window-start.py --window-start TOOL --qt VANTREL --minimal-qt PROGRAM
                    --wine-run SCRIPT --exe VANTREL.EXE --minimal-exe PROGRAM.EXE
                    --wine-prefix FOLDER [--rounds N] [--cpu N] [--qt-only]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realwindow"))
from xsession import start_window_manager  # noqa: E402


def paired(tool, ours, minimal, rounds, env, cpu=None):
    """Each program started once a round, in turn; the first round warms up."""
    times = {"ours": [], "minimal": []}
    pinned = ["taskset", "-c", str(cpu)] if cpu is not None else []
    for round_ in range(rounds + 1):
        for name, command in (("ours", ours), ("minimal", minimal)):
            result = subprocess.run([*pinned, tool, *command], env=env, capture_output=True, text=True,
                                    timeout=60)
            if result.returncode != 0:
                raise SystemExit(f"window-start {' '.join(command)}: {result.stderr.strip()}")
            if round_:
                times[name].append(float(result.stdout))
    return times


def main():
    parser = argparse.ArgumentParser()
    for option in ("--window-start", "--qt", "--minimal-qt", "--wine-run", "--exe", "--minimal-exe", "--wine-prefix"):
        parser.add_argument(option, required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--qt-only", action="store_true")
    args = parser.parse_args()
    home = tempfile.mkdtemp(prefix="vantrel-bench-")
    env = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    result = {}
    try:
        result["Linux window (Qt), bare X server"] = paired(args.window_start, [args.qt], [args.minimal_qt],
                                                           args.rounds, env, args.cpu)
        manager = start_window_manager(env)
        try:
            result["Linux window (Qt), with a window manager"] = paired(
                args.window_start, [args.qt], [args.minimal_qt], args.rounds, env, args.cpu)
            if args.qt_only:
                return
            # The benchmark's own Wine prefix, made before the first window is
            # timed (making it shows windows of its own), and one wineserver
            # kept for all the rounds, as for a person's second program.
            wine_env = dict(env, VANTREL_WINEPREFIX=args.wine_prefix)
            subprocess.run([args.wine_run, "cmd.exe", "/c", "exit"], env=wine_env, capture_output=True, timeout=900)
            server_env = dict(wine_env, WINEPREFIX=args.wine_prefix)
            subprocess.run(["wineserver", "-p"], env=server_env, check=True)
            try:
                result["vantrel.exe under Wine (wineserver running), with a window manager"] = paired(
                    args.window_start, [args.wine_run, args.exe], [args.wine_run, args.minimal_exe],
                    max(5, args.rounds // 2), wine_env)
            finally:
                subprocess.run(["wineserver", "-k"], env=server_env)
        finally:
            manager.kill()
    finally:
        bus.kill()
        bus.wait()
        shutil.rmtree(home, ignore_errors=True)
        print(json.dumps(result))


if __name__ == "__main__":
    main()
