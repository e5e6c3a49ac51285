#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks what it holds.

The package must carry both programs, a valid desktop entry whose command
is the packaged program, the icon as SVG and as 16, 32, 48 and 256 pixel
PNGs, the licence as /usr/share/doc/vantrel/copyright in Debian's
machine-readable format, the changelog of its version, the command's bash
completion and valid AppStream metadata for the window, and declare its Qt
dependencies. lintian must find no error, no warning, no hardening flaw
and no stale override in it.
"""
import configparser
import glob
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def deb822(text):
    """Paragraphs of a Debian control-style file, as dicts; a continuation
    line's leading space is dropped and a lone "." stands for a blank line."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name:
                fields[name] += "\n" + ("" if line.strip() == "." else line[1:])
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def copyright_problems(path):
    """The package's copyright file must hold the repository's licence."""
    if not os.path.isfile(path):
        return ["no /usr/share/doc/vantrel/copyright"]
    if os.stat(path).st_mode & 0o777 != 0o644:
        return [f"copyright has mode {os.stat(path).st_mode & 0o777:o}, not 644"]
    with open(path) as f:
        header, *files = deb822(f.read())
    problems = []
    if header.get("Format") != DEP5_FORMAT:
        problems.append(f"copyright is not in the machine-readable format: Format {header.get('Format')!r}")
    if header.get("Upstream-Name") != "Vantrel":
        problems.append("copyright names no Upstream-Name Vantrel")
    everything = [p for p in files if p.get("Files") == "*"]
    if len(everything) != 1:
        return problems + ["copyright has no single 'Files: *' paragraph"]
    paragraph = everything[0]
    if paragraph.get("Copyright") != "2026 The Vantrel developers":
        problems.append(f"copyright holder {paragraph.get('Copyright')!r}")
    short_name, _, text = paragraph.get("License", "").partition("\n")
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        licence = f.read()
    if short_name != "Expat" or not text or text.strip() not in licence:
        problems.append(f"copyright's licence is not the MIT licence of LICENSE: {short_name!r}")
    if "Copyright (c) 2026 The Vantrel developers" not in licence:
        problems.append("LICENSE does not name the Vantrel developers")
    return problems


def lintian_problems(deb, hardened):
    """lintian's errors and warnings, its hardening notes, whatever their
    level (where the build is hardened), and overrides that no longer
    match."""
    result = subprocess.run(["lintian", "-I", "--pedantic", deb], capture_output=True, text=True)
    if result.returncode not in (0, 1):
        return [f"lintian failed: {result.stderr.strip()}"]
    notes = r"hardening-|\S*-override\b" if hardened else r"(?!hardening-)\S*-override\b"
    bad = re.compile(r"^(?:[EW]: |\w: \S+: (?:" + notes + "))")
    return [f"lintian: {line}" for line in result.stdout.splitlines() if bad.match(line)]


def changelog_problems(path, version):
    """A native package's changelog, the tree's, its first entry this
    version."""
    if not os.path.isfile(path):
        return ["no /usr/share/doc/vantrel/changelog.gz"]
    with gzip.open(path, "rt") as f:
        text = f.read()
    with open(os.path.join(SOURCE, "packaging", "changelog")) as f:
        if text != f.read():
            return ["changelog.gz is not packaging/changelog"]
    parsed = subprocess.run(["dpkg-parsechangelog", "-l-", "-S", "Version"], input=text, capture_output=True,
                            text=True)
    if parsed.returncode != 0 or parsed.stdout.strip() != version:
        return [f"the changelog's last entry is not version {version}: {parsed.stdout.strip()}{parsed.stderr}"]
    return []


def metainfo_problems(root, version, desktop_entry):
    """AppStream metadata that appstreamcli accepts in the installed tree
    (where it finds the desktop entry it names), for the window's file
    types, this version among its releases."""
    found = glob.glob(os.path.join(root, "usr/share/metainfo/*.metainfo.xml"))
    if len(found) != 1:
        return [f"expected one AppStream file in /usr/share/metainfo, found {found}"]
    problems = []
    result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", "--pedantic", root],
                            capture_output=True, text=True)
    if result.returncode != 0 or re.search(r"^\s*[EW]: ", result.stdout, re.M):
        problems.append(f"appstreamcli validate-tree: {result.stdout.strip()}{result.stderr.strip()}")
    component = ElementTree.parse(found[0]).getroot()
    identifier = component.findtext("id")
    if os.path.basename(found[0]) != f"{identifier}.metainfo.xml" or identifier.count(".") < 2:
        problems.append(f"AppStream id {identifier!r} is not reverse-DNS or not the file's name")
    if (component.findtext("project_license"), component.findtext("metadata_license")) != ("MIT", "CC0-1.0"):
        problems.append("AppStream licences are not MIT and CC0-1.0")
    if component.findtext("launchable[@type='desktop-id']") != "vantrel.desktop":
        problems.append("AppStream launchable is not vantrel.desktop")
    media = {element.text for element in component.iterfind("provides/mediatype")}
    if media != set(filter(None, desktop_entry.get("MimeType", "").split(";"))):
        problems.append(f"AppStream file types {sorted(media)} are not the desktop entry's")
    if version not in [release.get("version") for release in component.iterfind("releases/release")]:
        problems.append(f"AppStream has no release {version}")
    if component.find("content_rating") is None:
        problems.append("AppStream has no content rating")
    return problems


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def main():
    build = sys.argv[1]
    # A sanitizer build is not hardened as a package is: its hardening
    # notes are no fault.
    hardened = sys.argv[2:3] != ["--not-hardened"]
    if not hardened:
        print("lintian's hardening notes not checked: this build is not hardened (a sanitizer build)")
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
        for needed in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libfontconfig1", "qt6-qpa-plugins", "libnettle8"):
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

        problems += copyright_problems(os.path.join(root, "usr/share/doc/vantrel/copyright"))
        version = run("dpkg-deb", "-f", deb, "Version").strip()
        problems += changelog_problems(os.path.join(root, "usr/share/doc/vantrel/changelog.gz"), version)
        problems += metainfo_problems(root, version, entry["Desktop Entry"])

        completion = os.path.join(root, "usr/share/bash-completion/completions/vantrel-exports")
        with open(os.path.join(build, "packaging/completions/vantrel-exports")) as built:
            if not os.path.isfile(completion) or open(completion).read() != built.read():
                problems.append("no bash completion of vantrel-exports, or not the build's")

        problems += lintian_problems(deb, hardened)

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
