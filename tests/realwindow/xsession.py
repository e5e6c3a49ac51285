"""What the real-window tests share: a look at X windows and keys through
xdotool and xprop, and the checks' tally."""
import os
import re
import subprocess
import sys
import tempfile
import time


def x(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def wait_for(what, probe, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def windows(pid, name):
    """Visible windows whose title matches name; of process pid, if given."""
    by_pid = ["--pid", str(pid)] if pid else []
    found = x("xdotool", "search", "--all", "--onlyvisible", *by_pid, "--name", name)
    return found.split() if found else []


def start_window_manager(env, attempts=3):
    """A person's desktop has a window manager; it is what hands the keyboard
    back to the main window when a dialog closes. One that quits while it
    starts is started again, and what it said is shown if it never comes up."""
    said = []
    for _ in range(attempts):
        with tempfile.TemporaryFile(mode="w+") as errors:
            manager = subprocess.Popen(["openbox"], env=env, stdout=errors, stderr=subprocess.STDOUT)

            def up():
                if manager.poll() is not None:
                    return "quit"
                return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in x("xprop", "-root") and "up"

            if wait_for("the window manager", up, seconds=30) == "up":
                return manager
            errors.seek(0)
            said.append(f"exit {manager.returncode}: {errors.read().strip()}")
    raise AssertionError("the window manager never came up: " + "; ".join(said))


def title(window):
    text = x("xprop", "-id", window, "_NET_WM_NAME")
    match = re.search(r'= "(.*)"$', text)
    return match.group(1).encode("latin-1", "backslashreplace").decode("unicode_escape") if match else None


def settle():
    """A window that has just been mapped takes a moment to take keys."""
    time.sleep(0.5)


def focus(window):
    """Gives window the keyboard, through the window manager."""
    x("xdotool", "windowactivate", "--sync", window)


def press(window, keys):
    focus(window)
    x("xdotool", "key", "--clearmodifiers", keys)


def type_path(path):
    x("xdotool", "type", "--delay", "2", path)
    x("xdotool", "key", "Return")


def clipboard():
    """The text on the X clipboard (the CLIPBOARD selection)."""
    return x("xclip", "-o", "-selection", "clipboard")


def clear_clipboard():
    """Empties the X clipboard, so that a copy shows when it arrives."""
    # xclip stays behind to hold the selection: it must not hold our pipes.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def drag_file(drag_source, path, target_window, env):
    """Drags path from a small Qt window (vantrel-drag-source) onto
    target_window, as a person drags a file from a file manager; answers
    what the source says: "dropped" or "refused"."""
    # A real window, whatever platform the tests around it chose for Qt.
    env = {name: value for name, value in env.items() if name != "QT_QPA_PLATFORM"}
    source = subprocess.Popen([drag_source, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    try:
        window = wait_for("the drag source", lambda: windows(source.pid, "^Drag source$"))[0]
        # Clear of the target, which the drag must reach.
        x("xdotool", "windowmove", "--sync", window, "980", "880")
        settle()
        x("xdotool", "mousemove", "--window", window, "40", "40")
        x("xdotool", "mousedown", "1")
        time.sleep(0.3)
        # The drag follows the pointer across to the target.
        for step in range(1, 7):
            x("xdotool", "mousemove", "--window", target_window, str(60 + 30 * step), str(120 + 20 * step))
            time.sleep(0.2)
        time.sleep(0.5)
        x("xdotool", "mouseup", "1")
        out, _ = source.communicate(timeout=30)
        return out.strip()
    finally:
        if source.poll() is None:
            source.kill()


# The checks' bookkeeping, shared by every check script; the window tests
# take check and finish from here.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import check, finish  # noqa: E402,F401
