#!/usr/bin/env python3
"""The window without a display: one line that says so and exit 1, before
Qt is asked for one; a platform that the user chose is still Qt's to judge.

    check_no_display.py VANTREL
"""
import os
import subprocess
import sys

# The checks' bookkeeping, shared by every check script.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
from checks import check  # noqa: E402

vantrel = sys.argv[1]
bare = {name: value for name, value in os.environ.items()
        if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
# (what, environment added, expected exit code or None for Qt's own abort)
for what, added, code in [
    ("no display", {}, 1),
    ("empty DISPLAY", {"DISPLAY": ""}, 1),
    ("QT_QPA_PLATFORM chosen by the user", {"QT_QPA_PLATFORM": "no-such-platform"}, None),
]:
    result = subprocess.run([vantrel], env={**bare, **added}, capture_output=True, timeout=60)
    error = result.stderr.decode(errors="replace")
    if code == 1:
        ok = result.returncode == 1 and error == (
            "vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n")
    else:
        # Qt tried the user's platform, and says so in its own words.
        ok = result.returncode != 0 and "no-such-platform" in error
    check(what, ok, f"exit {result.returncode}, {error!r}")
checks.finish()
