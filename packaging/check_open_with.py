#!/usr/bin/env python3
"""The desktop entry as a desktop reads it: installed in a private
XDG_DATA_HOME, its cache made with update-desktop-database, GIO (as file
managers' "Open with" asks) must offer it for the types this desktop gives
real PE files, a .dll and an .exe, and for every type it lists that the
MIME database knows.

    check_open_with.py DESKTOP_ENTRY VANTREL FILE...

VANTREL is the program the entry runs, found on the PATH as installed: GIO
passes over an entry whose program it cannot find.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from checks import check, finish  # noqa: E402

# Its own name, so that an installed vantrel.desktop cannot answer for it.
ENTRY = "vantrel-under-test.desktop"


def main():
    entry, program, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(entry) as desktop:
        listed = re.search(r"^MimeType=(.*)$", desktop.read(), re.M).group(1).strip(";").split(";")
    home = tempfile.mkdtemp(prefix="vantrel-xdg-")
    try:
        applications = os.path.join(home, "data", "applications")
        os.makedirs(applications)
        shutil.copyfile(entry, os.path.join(applications, ENTRY))
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_DIRS="/usr/local/share:/usr/share",
                   GIO_USE_VFS="local",
                   PATH=os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ.get("PATH", ""))
        made = subprocess.run(["update-desktop-database", applications], env=env, capture_output=True, text=True)
        check("update-desktop-database takes the entry", made.returncode == 0 and
              os.path.exists(os.path.join(applications, "mimeinfo.cache")), made.stderr)

        def offered(mime):
            said = subprocess.run(["gio", "mime", mime], env=env, capture_output=True, text=True)
            _, _, registered = said.stdout.partition("Registered applications:")
            return ENTRY in registered.partition("Recommended applications:")[0], said.stdout

        for path in files:
            info = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env,
                                  capture_output=True, text=True).stdout
            found = re.search(r"standard::content-type: (\S+)", info)
            mime = found.group(1) if found else None
            check(f"{os.path.basename(path)} is {mime}, which the entry lists", mime in listed, (mime, listed))
            if mime:
                offered_for, said = offered(mime)
                check(f"gio mime {mime} offers Vantrel for {os.path.basename(path)}", offered_for, said)
        for mime in listed:
            # A type the database does not know (a newer shared-mime-info's)
            # is still registered with the entry.
            offered_for, said = offered(mime)
            check(f"gio mime {mime} offers Vantrel", offered_for, said)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
