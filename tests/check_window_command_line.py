#!/usr/bin/env python3
"""The window program's command line, before any window: --help and
--version on standard output with exit 0, a usage error in one line on
standard error with exit 2, and none of them needs a display (for the
Linux window none is set, or one that cannot be reached; vantrel.exe runs
under Wine with its output sent to pipes, as a script runs it).

    check_window_command_line.py VANTREL
    check_window_command_line.py --wine-run SCRIPT --arch win32|win64 VANTREL.EXE

Under Wine, exits 77 (skipped) when this machine cannot run programs of
that architecture.
"""
import argparse
import os
import subprocess
import sys

from checks import check, finish

USAGE = "usage: vantrel [FILE]\n"
VERSION = "vantrel (Vantrel) 1.0\n"
HINT = " (vantrel --help lists the options)\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run")
    parser.add_argument("--arch", default="win64")
    parser.add_argument("vantrel")
    args = parser.parse_args()
    if args.wine_run:
        wine = [args.wine_run, f"--arch={args.arch}"]
        if subprocess.run(wine + ["--can-run"]).returncode != 0:
            sys.exit(77)
        command = wine + [args.vantrel]
        displays = [("", {})]
    else:
        command = [args.vantrel]
        # No display at all, and one that nothing answers on.
        displays = [("without a display", {}), ("with an unreachable display", {"DISPLAY": ":93"})]
    bare = {name: value for name, value in os.environ.items()
            if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}

    # (arguments, exit code, standard output, standard error)
    cases = [
        (["--help"], 0, None, ""),
        (["-h"], 0, None, ""),
        (["--he"], 0, None, ""),
        (["--help", "x.dll"], 0, None, ""),
        (["--version"], 0, VERSION, ""),
        (["--vers"], 0, VERSION, ""),
        (["--bogus"], 2, "", "vantrel: unknown option '--bogus'" + HINT),
        (["-x", "x.dll"], 2, "", "vantrel: unknown option '-x'" + HINT),
        (["--help=x"], 2, "", "vantrel: option '--help' doesn't allow an argument" + HINT),
        (["--version=1"], 2, "", "vantrel: option '--version' doesn't allow an argument" + HINT),
        (["a.dll", "b.dll"], 2, "", "vantrel: one FILE at most ('a.dll', then 'b.dll')" + HINT),
    ]
    for where, added in displays:
        env = {**bare, **added}
        for arguments, code, out, err in cases:
            result = subprocess.run(command + arguments, env=env, capture_output=True, timeout=300)
            stdout = result.stdout.decode(errors="replace")
            stderr = result.stderr.decode(errors="replace")
            what = f"vantrel {' '.join(arguments)} {where}".rstrip()
            if out is None:
                ok = stdout.startswith(USAGE) and "--version" in stdout and stderr == ""
            else:
                ok = stdout == out and stderr == err
            check(f"{what}: exit {code}, {'its text' if code == 0 else 'one line'}",
                  result.returncode == code and ok, (result.returncode, stdout[:200], stderr[:200]))
    finish()


if __name__ == "__main__":
    main()
