#!/usr/bin/env python3
"""Makes the Windows ZIP with cpack in the build folder and checks what it
holds: both programs, the users' README, the licence and the third-party
notices, in one top folder named after the package, and nothing else.

    check_zip.py CPACK BUILD_DIR NAME SOURCE_DIR
"""
import os
import subprocess
import sys
import zipfile

PROGRAMS = ("vantrel-exports.exe", "vantrel.exe")
TEXTS = ("LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt")

# What each runtime linked into the programs must carry: its notice.
NOTICES = (
    "GCC RUNTIME LIBRARY EXCEPTION",
    "Version 3.1, 31 March 2009",
    "Copyright (c) 2009-2016 the mingw-w64 project",
    "Copyright (C) 1997-2001 Lucent Technologies",
    "Copyright (c) 2011-2016 mingw-w64 project",
    "Copyright (c) 2010 Lockless Inc.",
)


def text_problems(name, data):
    """A text for Notepad: ASCII, every line ended by CR LF."""
    problems = []
    if not data.isascii():
        problems.append(f"{name} is not ASCII")
    if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
        problems.append(f"{name} has line ends other than CR LF")
    if not data.endswith(b"\r\n"):
        problems.append(f"{name} does not end with a line end")
    return problems


def main():
    cpack, build, name, source = sys.argv[1:5]
    subprocess.run([cpack], cwd=build, check=True, capture_output=True)
    with zipfile.ZipFile(f"{build}/{name}.zip") as archive:
        files = sorted(entry.filename for entry in archive.infolist() if not entry.is_dir())
        bad = archive.testzip()
        texts = {text: archive.read(f"{name}/{text}") for text in TEXTS
                 if f"{name}/{text}" in files}

    problems = []
    expected = sorted(f"{name}/{file}" for file in PROGRAMS + TEXTS)
    if files != expected:
        problems.append(f"{name}.zip holds {files}, not {expected}")
    if bad is not None:
        problems.append(f"{name}.zip is damaged at {bad}")
    for text, data in texts.items():
        problems += text_problems(text, data)

    with open(os.path.join(source, "LICENSE"), "rb") as f:
        licence = f.read()
    if texts.get("LICENSE.txt", b"").replace(b"\r\n", b"\n") != licence:
        problems.append("LICENSE.txt is not the repository's LICENSE")
    notices = texts.get("THIRD-PARTY-NOTICES.txt", b"").decode("ascii", "replace")
    problems += [f"THIRD-PARTY-NOTICES.txt lacks {notice!r}" for notice in NOTICES if notice not in notices]
    readme = texts.get("README.txt", b"").decode("ascii", "replace")
    version = name.split("-")[1]
    if f"Vantrel {version} for Windows" not in readme or "@" in readme:
        problems.append("README.txt does not name the version")
    for mentioned in PROGRAMS + ("LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "MIT licence"):
        if mentioned not in readme:
            problems.append(f"README.txt does not mention {mentioned}")

    for problem in problems:
        print("FAIL", problem)
    print(f"{name}.zip:", "bad" if problems else f"ok, {files}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
