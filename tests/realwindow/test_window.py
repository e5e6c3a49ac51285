#!/usr/bin/env python3
"""Drives a Vantrel window on an X server with a window manager (openbox), as
a person does: keys and windows only, through xdotool, xprop and xclip. The
session is the same for both windows; an adapter each says how to reach it:

  qt    the Linux window; its windows are found by its process, and its
        list is read through Copy and the clipboard.
  wine  vantrel.exe under Wine; its windows are found by their titles (they
        belong to Wine's processes), and WindowProbe.exe reads its size
        limit, list and cells from another Windows process.

Run on an X server (tests/realwindow/xserver.py).

    test_window.py qt --vantrel VANTREL COMMON...
    test_window.py wine --wine-run SCRIPT --arch win32|win64 --vantrel VANTREL.EXE
        --probe WINDOWPROBE.EXE COMMON...
    COMMON: --objdump OBJDUMP --dll DLL --find TEXT --drop DLL --odd-name-dll DLL
        --drag-source VANTREL-DRAG-SOURCE

--find is searched for in --dll's names; --drop is dragged onto the window;
--odd-name-dll exports Gamma, which a copy of it names with odd bytes.
Under Wine, exits 77 (skipped) when this machine cannot run programs of
that architecture.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from xsession import (check, clear_clipboard, clipboard, drag_file, focus, has_keyboard, press, real_window_env,
                      start_window_manager, finish, title, type_path, until, wait_for, window_arguments, windows, x)

MAIN = r"^Vantrel - v1\.0$"
# Seconds after an Enter that the file dialog, still open, is given another.
ENTER_AGAIN = 5
# Gamma renamed G, backslash, e acute, 0x81 (no character in code page
# 1252 nor the start of one in UTF-8), a.
ODD_NAME = b"G\\\xe9\x81a"


def objdump_rows(objdump, dll):
    """Each named export as Copy puts it on the clipboard (address, index,
    name, tab-separated), in the order of objdump's name pointer table."""
    text = subprocess.run([objdump, "-p", dll], capture_output=True, check=True).stdout.decode("latin-1")
    base = int(re.search(r"Ordinal Base (\d+)", text).group(1))
    addresses = dict(re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) ", text, re.M))
    _, _, table = text.partition("[Ordinal/Name Pointer] Table\n")
    rows = []
    for line in table.splitlines():
        entry = re.match(r"\s*\[\s*(\d+)\] (.*)$", line)
        if not entry:
            break
        rows.append(f"{int(addresses[entry.group(1)], 16):08X}\t{base + int(entry.group(1))}\t{entry.group(2)}")
    return rows


class Window:
    """What both adapters share: the program they start, and its windows,
    found by the program's process or, where other processes own them, by
    title alone. A list no other process reads answers None for its rows."""

    def __init__(self, command, by_process, first_window, patience, odd_name_shown):
        self.command, self.by_process = command, by_process
        # Seconds to wait for the main window, and for what a key brings.
        self.first_window, self.patience = first_window, patience
        # How the list shows ODD_NAME.
        self.odd_name_shown = odd_name_shown
        self.app = self.main = self.said = None

    def start(self, env, *files):
        # What it says goes to a file, shown if the session fails.
        self.said = tempfile.TemporaryFile()
        self.app = subprocess.Popen(self.command + list(files), env=env, stdout=subprocess.DEVNULL,
                                    stderr=self.said)

    def last_words(self):
        """The end of what the program said on its standard error."""
        self.said.seek(0)
        return self.said.read()[-1500:].decode(errors="replace")

    def windows(self, name):
        return windows(self.app.pid if self.by_process else None, name)

    def row_count(self):
        return None

    def top_row(self):
        return None

    def cell(self, row, column):
        return None


class QtWindow(Window):
    """The Linux window. No other process reads its list: what is selected
    is what Copy puts on the clipboard."""
    def __init__(self, args):
        # Bytes that are no UTF-8 character show as \xNN. Waits are limits
        # against a hang, not figures, and end when the state comes: the
        # sanitizer build on two cores that other processes keep busy took
        # over 30 s to show its window, and its file dialog, when it still
        # looked up each file's MIME type in the window's own thread, kept
        # the window from taking keys for over 30 s.
        super().__init__([args.vantrel], by_process=True, first_window=300, patience=120,
                         odd_name_shown="G\\\\\\xE9\\x81a")

    def path(self, path):
        return os.path.abspath(path)

    def check_min_size(self):
        hints = x("xprop", "-id", self.main, "WM_NORMAL_HINTS")
        check("size hints forbid a size below 576 x 437", "minimum size: 576 by 437" in hints, hints)

    def selected(self, rows):
        copied = copy(self.main, self.patience)
        return rows.index(copied) if copied in rows else None


class WineWindow(Window):
    """vantrel.exe under Wine, read by WindowProbe.exe."""
    def __init__(self, args):
        self.wine, self.probe_exe = [args.wine_run, f"--arch={args.arch}"], args.probe
        if subprocess.run(self.wine + ["--can-run"]).returncode != 0:
            sys.exit(77)
        # A Wine session of its own, started with the display; its windows
        # belong to Wine's processes. The first window in a new prefix waits
        # for Wine to set up its fonts; and Wine is slower to show a window
        # than a native program, the more so while other Wine programs run.
        # The program's code page is UTF-8 (its manifest), as on Linux.
        super().__init__(self.wine + ["--wait-idle", args.vantrel], by_process=False, first_window=180,
                         patience=30, odd_name_shown="G\\\\\\xE9\\x81a")

    def path(self, path):
        """The path as a Windows program sees a Linux file under Wine."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def probe(self, *request):
        return subprocess.run(self.wine + [self.probe_exe, request[0], title(self.main), *request[1:]],
                              capture_output=True).stdout

    def check_min_size(self):
        # Wine keeps a resizable window's minimum to itself instead of
        # passing it on as X size hints: ask the window to shrink instead.
        size = self.probe("minsize").split()
        check("the window keeps a size of at least 576 x 437", size == [b"576", b"437"], size)

    def list_state(self):
        """Row count, selected row, top row of the list."""
        return [int(value) for value in self.probe("list").split()] or [None, None, None]

    def selected(self, rows):
        row = self.list_state()[1]
        return row if row is not None and row >= 0 else None

    def row_count(self):
        return self.list_state()[0]

    def top_row(self):
        return self.list_state()[2]

    def cell(self, row, column):
        # A raw byte that is no UTF-8 character fails the match.
        return self.probe("cell", str(row), str(column)).decode("utf-8", errors="replace")


def copy(main, seconds):
    """Ctrl+C on the list: the text it puts on the clipboard, or None."""
    clear_clipboard()
    press(main, "ctrl+c")
    try:
        return wait_for("the clipboard", clipboard, seconds)
    except AssertionError:
        return None


def check_seen(what, seen, expected):
    """A check of what only the Windows list lets another process read;
    seen is None where the window keeps it to itself."""
    if seen is not None:
        check(what, seen == expected, (seen, expected))


def run_session(window, args, env, home):
    rows = objdump_rows(args.objdump, args.dll)
    names = [row.split("\t")[2] for row in rows]
    matches = [row for row, name in enumerate(names) if args.find.lower() in name.lower()]
    assert len(matches) > 1, f"objdump finds fewer than two names holding {args.find} to step through"

    def message_boxes():
        return [w for w in window.windows(MAIN) if w != window.main]

    def dismiss(box, what):
        press(box, "Return")
        wait_for(f"{what} to close", lambda: box not in window.windows("."), window.patience)

    def answer(keys, what, name, text):
        """Presses keys on the main window and types text and Enter into the
        dialog they bring, titled name; answers the dialog."""
        press(window.main, keys)
        dialog = wait_for(what, lambda: window.windows(name), window.patience)[0]
        focus(dialog)
        type_path(text)
        return dialog

    def open_file(path):
        """Types path into the Select DLL dialog and Enter; answers the dialog
        once it has closed. The name box offers completions as the path is
        typed (the Qt dialog's): an Enter that comes while that list shows
        only takes the completion and closes the list, and leaves the dialog
        open with the name typed, as it does for a person, who then presses
        Enter again. So does this, while the dialog still has the keyboard
        some seconds after the last Enter."""
        dialog = answer("alt+g", "the Select DLL dialog", "^Select DLL$", window.path(path))
        last_enter = [time.monotonic()]

        def closed():
            if dialog not in window.windows("."):
                return True
            if time.monotonic() - last_enter[0] > ENTER_AGAIN and has_keyboard(dialog):
                x("xdotool", "key", "Return")
                last_enter[0] = time.monotonic()
            return False

        wait_for("the Select DLL dialog to close", closed, window.patience)
        return dialog

    def loaded(path):
        """Whether the title comes to name path."""
        expected = f"Vantrel - {window.path(path)}"
        return bool(until(lambda: title(window.main) == expected, window.patience))

    def find(text):
        box = answer("alt+f", "the Find input box", "^Vantrel$", text)
        wait_for("the input box to close", lambda: box not in window.windows("."), window.patience)

    def step(keys, message_due):
        """Presses keys on the main window; answers the message box they
        bring, or None once the list's selection has moved. Where the
        message is due, only the message is waited for: the Linux window's
        selection is read by a Copy on the main window, which a message box
        coming up at that moment would not let through."""
        before = window.selected(rows)
        press(window.main, keys)
        if message_due:
            boxes = until(message_boxes, window.patience)
            return boxes[0] if boxes else None

        def moved():
            now = window.selected(rows)
            return now is not None and now != before and "moved"

        found = wait_for("a new selection or a message", lambda: message_boxes() or moved(), window.patience)
        return None if found == "moved" else found[0]

    window.main = wait_for("the main window", lambda: window.windows(MAIN), window.first_window)[0]
    check('the X server holds the title "Vantrel - v1.0"', title(window.main) == "Vantrel - v1.0",
          title(window.main))
    wm_name = x("xprop", "-id", window.main, "WM_NAME")
    check("WM_NAME is the caption too", wm_name.endswith('"Vantrel - v1.0"'), wm_name)
    window.check_min_size()

    check('Alt+G opens "Select DLL"', open_file(args.dll))
    check("typing a DLL's path (under Wine its Z:\\ path) and Enter gives that path in the title",
          loaded(args.dll), title(window.main))
    check_seen(f"the list holds the {len(rows)} named exports", window.row_count(), len(rows))

    find(args.find)
    found = [window.selected(rows)]
    check(f"Find {args.find} selects the first name that holds it in any case", found[0] == matches[0],
          (found, matches[0]))
    check_seen("and brings that row to the top of the list", window.top_row(), found[0])
    message = None
    while message is None and len(found) <= len(matches):
        message = step("alt+n", message_due=len(found) == len(matches))
        if message is None:
            found.append(window.selected(rows))
    check(f"Next steps through all {len(matches)} matches in order, then says the text was not found",
          found == matches and message, (found, matches))
    if message:
        dismiss(message, "the message box")
        check("which leaves the last match selected", window.selected(rows) == matches[-1], window.selected(rows))

    # Copying through the real clipboard (Wine hands it to X).
    copied = copy(window.main, window.patience)
    check("Ctrl+C puts the selected row on the clipboard: address, index, name, tab-separated",
          copied == rows[matches[-1]], (copied, rows[matches[-1]]))

    # Dropping a file from another program loads it.
    outcome, shown = drag_file(args.drag_source, os.path.abspath(args.drop), window.main, env, window.patience,
                               then=lambda: loaded(args.drop))
    check("a file dragged from another program is taken", outcome == "dropped", outcome)
    check("dropping a file loads it: its path in the title", shown, title(window.main))
    check_seen("and its named exports in the list", window.row_count(), len(objdump_rows(args.objdump, args.drop)))

    # A name with bytes the window's character set does not show.
    with open(args.odd_name_dll, "rb") as original:
        patched = original.read().replace(b"Gamma\0", ODD_NAME + b"\0")
    odd = os.path.join(home, "oddbytes.dll")
    with open(odd, "wb") as out:
        out.write(patched)
    open_file(odd)
    check("a DLL with an odd name loads: its path in the title", loaded(odd), title(window.main))
    find("G\\")
    copied = copy(window.main, window.patience)
    check("a name's bytes show as characters where they can, the rest as \\xNN, a backslash as \\\\",
          copied and copied.split("\t")[-1] == window.odd_name_shown, (copied, window.odd_name_shown))
    odd_row = [row.split("\t")[2] for row in objdump_rows(args.objdump, odd)].index(ODD_NAME.decode("latin-1"))
    check_seen("and the list shows the name so", window.cell(odd_row, 2), window.odd_name_shown)

    press(window.main, "alt+a")
    about = wait_for("the About box", lambda: window.windows("^Information$"), window.patience)
    check("About shows its Information box", about)
    dismiss(about[0], "the About box")

    open_file(os.path.join(home, "no-such-file.dll"))
    boxes = wait_for("the message box", message_boxes, window.patience)
    check("a path that does not exist brings the message box", boxes)
    check('and the title "Vantrel - v1.0"', title(window.main) == "Vantrel - v1.0", title(window.main))
    dismiss(boxes[0], "the message box")

    def close():
        press(window.main, "alt+x")
        try:
            return window.app.wait(timeout=window.patience)
        except subprocess.TimeoutExpired:
            return None

    code = close()
    check("Alt+X ends the program with exit code 0", code == 0, code)

    # A file named on the command line, as a file manager's "Open with"
    # hands it over, loads once the window shows; in a folder, and under a
    # name, of characters that no ANSI code page holds all of.
    far = os.path.join(home, "日本語 Ελληνικά Кириллица 🦀")
    os.makedirs(far)
    far_dll = os.path.join(far, "🦊 exports.dll")
    shutil.copyfile(args.dll, far_dll)
    named = f"^Vantrel - {re.escape(window.path(far_dll))}$"
    window.start(env, window.path(far_dll))
    started = wait_for("the window of a file named at start", lambda: window.windows(named), window.first_window)
    check("a DLL named on the command line, in a Japanese, Greek, Cyrillic and emoji folder, loads at start: "
          "its path in the title", started)
    window.main = started[0]
    check_seen("and its named exports in the list", window.row_count(), len(rows))
    check("and Alt+X ends that program with exit code 0 too", close() == 0)


def main():
    args = window_arguments(("--vantrel", "--objdump", "--dll", "--find", "--drop", "--odd-name-dll", "--drag-source"))
    window = (QtWindow if args.platform == "qt" else WineWindow)(args)
    # The Qt dialog opens in the home folder.
    home, env = real_window_env()
    manager = start_window_manager(env)
    try:
        window.start(env)
        run_session(window, args, env, home)
    except AssertionError as error:
        ended = window.app.poll() if window.app else None
        shown = [(w, title(w)) for w in window.windows(".*")] if window.app else []
        check("the session went as planned", False,
              f"{error} (the program: {'running' if ended is None else f'exit {ended}'}; its windows: {shown}; "
              f"the keyboard's: {x('xdotool', 'getwindowfocus', '-f')}; "
              f"it said: {window.last_words() if window.said else ''!r})")
    finally:
        if window.app and window.app.poll() is None:
            window.app.kill()
        manager.kill()
    finish()


if __name__ == "__main__":
    main()
