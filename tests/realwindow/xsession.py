"""What the real-window tests share: a look at X windows and keys through
xdotool and xprop, and the checks' tally."""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import threading
import time


def x(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def until(probe, seconds):
    """Asks probe until it answers something true, for at most seconds;
    answers that, or None."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.05)


def wait_for(what, probe, seconds=10):
    """As until, but a probe that never answers is a failure of the test."""
    value = until(probe, seconds)
    if not value:
        raise AssertionError(f"timed out waiting for {what}")
    return value


def windows(pid, name):
    """Visible windows whose title matches name; of process pid, if given."""
    by_pid = ["--pid", str(pid)] if pid else []
    found = x("xdotool", "search", "--all", "--onlyvisible", *by_pid, "--name", name)
    return found.split() if found else []


def window_arguments(options):
    """The command line of a script that drives either window: qt, or wine
    with its loader, architecture and probe; each with OPTIONS."""
    parser = argparse.ArgumentParser()
    platforms = parser.add_subparsers(dest="platform", required=True)
    qt = platforms.add_parser("qt")
    wine = platforms.add_parser("wine")
    for option in ("--wine-run", "--arch", "--probe"):
        wine.add_argument(option, required=True)
    for platform in (qt, wine):
        for option in options:
            platform.add_argument(option, required=True)
    return parser.parse_args()


def real_window_env(also_unset=()):
    """A home folder of its own, and the environment of a real window there
    (not offscreen, and Wine in the tests' own prefix)."""
    home = tempfile.mkdtemp(prefix="vantrel-home-")
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WINEPREFIX", *also_unset)}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    return home, env


def start_window_manager(env, attempts=3):
    """A person's desktop has a window manager; it is what hands the keyboard
    back to the main window when a dialog closes. One that quits while it
    starts is started again, and what it said is shown if it never comes up.

    openbox is up once it runs its --startup command: it has then taken the
    screen and the windows already on it, and goes on to answer requests.
    _NET_SUPPORTING_WM_CHECK comes sooner, while openbox still starts, and
    a window mapped in that time can be left unmapped, never managed."""
    said = []
    for _ in range(attempts):
        with tempfile.TemporaryFile(mode="w+") as errors, tempfile.TemporaryDirectory() as work:
            started = os.path.join(work, "started")
            manager = subprocess.Popen(["openbox", "--startup", f"touch {shlex.quote(started)}"], env=env,
                                       stdout=errors, stderr=subprocess.STDOUT)

            def up():
                if manager.poll() is not None:
                    return "quit"
                return os.path.exists(started) and "up"

            if wait_for("the window manager", up, seconds=30) == "up":
                return manager
            errors.seek(0)
            said.append(f"exit {manager.returncode}: {errors.read().strip()}")
    raise AssertionError("the window manager never came up: " + "; ".join(said))


def title(window):
    text = x("xprop", "-id", window, "_NET_WM_NAME")
    match = re.search(r'= "(.*)"$', text)
    return match.group(1).encode("latin-1", "backslashreplace").decode("unicode_escape") if match else None


def has_keyboard(window):
    """Whether the X server sends window the keys: it holds the input focus."""
    return x("xdotool", "getwindowfocus", "-f") == window


# Seconds that a window manager may take to hand over the keyboard: a guard
# against a hang, not a figure; a sanitizer build on a loaded machine takes
# seconds for a step.
FOCUS_LIMIT = 60


def focus(window):
    """Gives window the keyboard, through the window manager, and waits until
    the X server sends it the keys: a window that has just been mapped, or
    one that a closing dialog hands the keyboard back to, gets it a moment
    after it is asked for. Keys sent from then on queue behind what the
    window was sent before, and it takes them in order."""
    deadline = time.monotonic() + FOCUS_LIMIT
    while not has_keyboard(window):
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for the keyboard to go to window {window}")
        # Asked again now and then: a request made while the window was
        # still being mapped can be lost.
        x("xdotool", "windowactivate", window)
        until(lambda: has_keyboard(window), 2)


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


class Lines:
    """The lines a process writes on a pipe, read as they come."""

    def __init__(self, pipe):
        self.said = []
        self._reader = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self._reader.start()

    def _read(self, pipe):
        for line in pipe:
            self.said.append(line.strip())

    def first(self, *lines):
        """The first line said of lines, or None."""
        return next((line for line in self.said if line in lines), None)


def drag_file(drag_source, path, target_window, env, patience, then):
    """Drags path from a small Qt window (vantrel-drag-source) onto
    target_window, as a person drags a file from a file manager, and calls
    then() while the source still runs; answers what the source said of the
    drop ("dropped", "refused", or None if it said nothing) and what then()
    answered. Each step waits for the one before to be seen: the drag to
    start, the target to answer it."""
    # A real window, whatever platform the tests around it chose for Qt.
    env = {name: value for name, value in env.items() if name != "QT_QPA_PLATFORM"}
    source = subprocess.Popen([drag_source, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    lines = Lines(source.stdout)
    try:
        window = wait_for("the drag source", lambda: windows(source.pid, "^Drag source$"), patience)[0]
        # Clear of the target, which the drag must reach.
        x("xdotool", "windowmove", "--sync", window, "980", "880")
        x("xdotool", "mousemove", "--sync", "--window", window, "40", "40")
        x("xdotool", "mousedown", "1")
        wait_for("the drag to start", lambda: lines.first("dragging"), patience)
        # The drag follows the pointer across to the target.
        for step in range(1, 7):
            x("xdotool", "mousemove", "--sync", "--window", target_window, str(60 + 30 * step), str(120 + 20 * step))
        # The button is let go once the target has answered that it takes
        # the file (a target that never does leaves the drop refused); the
        # pointer moves a pixel to and fro meanwhile, each move a new
        # question to the target.
        nudge = [0]

        def answered():
            if lines.first("accepted"):
                return True
            nudge[0] ^= 1
            x("xdotool", "mousemove", "--window", target_window, str(240 + nudge[0]), str(240))
            return False

        until(answered, patience)
        x("xdotool", "mouseup", "1")
        outcome = until(lambda: lines.first("dropped", "refused"), patience)
        return outcome, then()
    finally:
        if source.poll() is None:
            source.kill()
        source.wait()


# The checks' bookkeeping, shared by every check script; the window tests
# take check and finish from here.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import check, finish  # noqa: E402,F401
