#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks what it holds.

The package must carry both programs, a valid desktop entry whose command
is the packaged program, the icon as SVG and as 16, 32, 48 and 256 pixel
PNGs, and declare its Qt dependencies.
"""
import configparser
import glob
import os
import struct
import subprocess
import sys
import tempfile


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def main():
    build = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work)
        packages = glob.glob(os.path.join(work, "vantrel_*.deb"))
        if len(packages) != 1:
            sys.exit(f"expected one package, found {packages}")
        deb = packages[0]
        root = os.path.join(work, "root")
        run("dpkg-deb", "-x", deb, root)

        depends = run("dpkg-deb", "-f", deb, "Depends")
        for needed in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libqt6svg6", "qt6-qpa-plugins"):
            if needed not in depends:
                problems.append(f"Depends lacks {needed}: {depends.strip()}")

        for program in ("usr/bin/vantrel", "usr/bin/vantrel-exports"):
            path = os.path.join(root, program)
            if not os.access(path, os.X_OK):
                problems.append(f"{program} is missing or not executable")

        for page in ("vantrel", "vantrel-exports"):
            manual = os.path.join(root, f"usr/share/man/man1/{page}.1.gz")
            if not os.path.exists(manual):
                problems.append(f"no manual page {page}(1)")
                continue
            shown = subprocess.run(["man", "--warnings", "-l", manual], capture_output=True, text=True,
                                   env=dict(os.environ, MANWIDTH="80"))
            if shown.returncode != 0 or shown.stderr or page.upper() not in shown.stdout:
                problems.append(f"{page}(1) does not render cleanly: {shown.stderr[:300]}")

        desktop = os.path.join(root, "usr/share/applications/vantrel.desktop")
        result = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        if result.returncode != 0 or result.stdout.strip():
            problems.append(f"desktop entry does not validate: {result.stdout}{result.stderr}")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop)
        command = entry["Desktop Entry"]["Exec"].split()[0]
        installed = command if command.startswith("/") else "/usr/bin/" + command
        if installed != "/usr/bin/vantrel":
            problems.append(f"desktop entry runs {command}, not the installed program")
        # "Open with" hands the entry one file, which the window loads.
        if entry["Desktop Entry"]["Exec"].split()[1:] != ["%f"]:
            problems.append("desktop entry does not pass the file to open")
        if "application/x-msdownload" not in entry["Desktop Entry"].get("MimeType", "").split(";"):
            problems.append("desktop entry does not offer to open DLLs")
        if entry["Desktop Entry"]["Icon"] != "vantrel":
            problems.append("desktop entry names another icon")

        icons = os.path.join(root, "usr/share/icons/hicolor")
        if not open(os.path.join(icons, "scalable/apps/vantrel.svg")).read().lstrip().startswith("<svg"):
            problems.append("the scalable icon is not an SVG")
        for size in (16, 32, 48, 256):
            png = os.path.join(icons, f"{size}x{size}/apps/vantrel.png")
            with open(png, "rb") as f:
                header = f.read(24)
            width, height = struct.unpack(">II", header[16:24])
            if header[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (size, size):
                problems.append(f"{png} is not a {size}x{size} PNG")

    for problem in problems:
        print("FAIL", problem)
    print("package contents:", "bad" if problems else "ok")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
