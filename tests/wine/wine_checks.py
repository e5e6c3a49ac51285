"""What the checks of the Windows programs under Wine share: a check line
each, the count of failures, and a Linux path as Wine's programs see it."""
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


def finish():
    """Says how many checks failed, and exits 1 if any did."""
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)
