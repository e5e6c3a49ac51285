"""What the checks of the Windows programs under Wine share besides the
tally of tests/checks.py: a Linux path as Wine's programs see it, and
standard error's lines."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import check, finish  # noqa: E402,F401  (the Wine checks' tally)


def windows_path(path):
    """The path of a Linux file as a Windows program sees it under Wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def own_lines(output):
    """A program's standard error as lines, without Wine's own: a Wine
    service that the run started may report there too."""
    return [line for line in output.replace(b"\r\n", b"\n").splitlines() if not line.startswith(b"wine: ")]
