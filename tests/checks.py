"""The bookkeeping that every check script shares: one line a check, "ok"
or "FAIL" with what was found instead, and an exit status that says
whether any failed.

    import checks
    from checks import check
    check("what must hold", condition, what_was_found)
    checks.finish()
"""

import sys
import threading

failures = []
passes = 0
# Scripts that make thousands of checks print only the failures.
show_passes = True
# Scripts check from worker threads too.
_lock = threading.Lock()


def check(what, condition, detail=""):
    """Records one check and prints it; answers whether it held."""
    held = bool(condition)
    with _lock:
        _record(what, held, detail)
    return held


def _record(what, held, detail):
    global passes
    if held:
        passes += 1
        if show_passes:
            print(f"ok   {what}")
    else:
        failures.append(what)
        found = detail if isinstance(detail, str) else repr(detail)
        print(f"FAIL {what}: {found[:600]}")


def finish():
    """Prints the tally and exits, 1 when a check failed, else 0."""
    print(f"{passes} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
