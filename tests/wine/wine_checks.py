"""What the checks of the Windows programs under Wine share: a check line
each, the count of failures, a Linux path as Wine's programs see it, and
standard error's lines."""
import os
import sys

failures = []


def check(what, condition, detail=""):
    print(f"{'ok  ' if condition else 'FAIL'} {what}" + ("" if condition else f": {detail!r}"))
    if not condition:
        failures.append(what)


def windows_path(path):
    """The path of a Linux file as a Windows program sees it under Wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def own_lines(output):
    """A program's standard error as lines, without Wine's own: a Wine
    service that the run started may report there too."""
    return [line for line in output.replace(b"\r\n", b"\n").splitlines() if not line.startswith(b"wine: ")]


def finish():
    """Says how many checks failed, and exits 1 if any did."""
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)
