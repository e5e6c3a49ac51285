#!/usr/bin/env python3
"""Checks the Windows Installer package that cpack makes beside the ZIP.

    check_msi.py --build DIR --name vantrel-1.0-win64 --arch win64|win32
                 [--wine-run scripts/wine-run --dll DLL]

Always: its tables (product, version, publisher, upgrade code, icon, the
folder under Program Files or Program Files (x86), the Start-menu shortcut,
"Open with" for PE files without any type's default, the PATH feature off
by default) and its files, extracted with msiextract, byte for byte those
of the ZIP.

With --wine-run (64-bit only; 32-bit code cannot run here): msiexec /qn
installs it in a Wine prefix of its own; the programs, the shortcut, the
"Open with" entries and the Add/Remove Programs entry are there and the
installed vantrel-exports.exe lists DLL; a later version replaces it; with
ADDLOCAL=ALL the folder joins PATH; each removal leaves no file and no
registry key behind.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The checks' bookkeeping, shared by every check script.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import checks  # noqa: E402
from checks import check  # noqa: E402

UPGRADE_CODE = "{9496FBBE-1453-41CB-859A-DE60BAB0D7EE}"
PUBLISHER = "The Vantrel developers"
# "Open with" offers the window for these types.
PE_TYPES = (".dll", ".exe", ".ocx", ".sys", ".cpl", ".drv")
PROG_ID = "Vantrel.PEImage"
APPLICATION = r"Software\Classes\Applications\vantrel.exe"
FILES = ("LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "vantrel-exports.exe", "vantrel.exe")

def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs).stdout


def table(msi, name):
    """The rows of one of the package's tables, as dicts by column name."""
    lines = run("msiinfo", "export", msi, name).decode().splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def packed(guid):
    """A GUID as Windows Installer writes it in registry key names."""
    hex_digits = guid.strip("{}").replace("-", "")
    parts = [hex_digits[0:8][::-1], hex_digits[8:12][::-1], hex_digits[12:16][::-1]]
    parts += [hex_digits[i:i + 2][::-1] for i in range(16, 32, 2)]
    return "".join(parts).upper()


def check_tables(msi, arch, version):
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    check("product name, version, publisher and upgrade code",
          (properties.get("ProductName"), properties.get("ProductVersion"), properties.get("Manufacturer"),
           properties.get("UpgradeCode")) == ("Vantrel", version, PUBLISHER, UPGRADE_CODE), properties)
    check("installed for all users", properties.get("ALLUSERS") == "1", properties.get("ALLUSERS"))
    icons = {row["Name"] for row in table(msi, "Icon")}
    check("Add/Remove Programs icon", properties.get("ARPPRODUCTICON") in icons, (properties, icons))

    template = run("msiinfo", "suminfo", msi).decode()
    platform = "x64" if arch == "win64" else "Intel"
    check(f"package platform {platform}", re.search(rf"^Template: {platform};1033$", template, re.M), template)
    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    program_files = "ProgramFiles64Folder" if arch == "win64" else "ProgramFilesFolder"
    folder = directories.get("INSTALLDIR", {})
    check(f"installs under {program_files}\\Vantrel",
          folder.get("Directory_Parent") == program_files and folder.get("DefaultDir") == "Vantrel", folder)
    components = table(msi, "Component")
    check("64-bit components" if arch == "win64" else "32-bit components",
          all((int(row["Attributes"]) & 256 != 0) == (arch == "win64") for row in components), components)

    shortcuts = table(msi, "Shortcut")
    check("one Start-menu shortcut to vantrel.exe",
          [(row["Directory_"], row["Name"], row["Target"]) for row in shortcuts]
          == [("ProgramMenuFolder", "Vantrel", "[#vantrel.exe]")], shortcuts)
    upgrades = table(msi, "Upgrade")
    check("earlier versions are found and removed",
          any(row["UpgradeCode"] == UPGRADE_CODE and row["VersionMax"] == version and row["ActionProperty"]
              == "WIX_UPGRADE_DETECTED" for row in upgrades), upgrades)

    registry = [(row["Root"], row["Key"].rstrip("\\"), row["Name"], row["Value"], row["Component_"])
                for row in table(msi, "Registry")]
    command = '"[#vantrel.exe]" "%1"'
    expected = {("2", rf"{APPLICATION}\shell\open\command", "", command, "Window"),
                ("2", rf"Software\Classes\{PROG_ID}\shell\open\command", "", command, "Window")}
    expected |= {("2", rf"{APPLICATION}\SupportedTypes", kind, "", "Window") for kind in PE_TYPES}
    expected |= {("2", rf"Software\Classes\{kind}\OpenWithProgids", PROG_ID, "", "Window") for kind in PE_TYPES}
    check("Open with: the window's command, its supported types and each type's OpenWithProgids, with the window",
          expected <= set(registry), sorted(expected - set(registry)))
    defaults = [row for row in registry if re.fullmatch(r"Software\\Classes\\\.[^\\]+", row[1])]
    check("Open with takes no type's default", not defaults, defaults)

    features = {row["Feature"]: row for row in table(msi, "Feature")}
    check("the programs' feature installs by default", features.get("Vantrel", {}).get("Level") == "1", features)
    check("the PATH feature is off by default", int(features.get("AddToPath", {}).get("Level", "1")) > 1, features)
    environment = table(msi, "Environment")
    check("the PATH feature appends the folder to the system's PATH and removes it again",
          [(row["Name"], row["Value"], row["Component_"]) for row in environment]
          == [("=-*PATH", "[~];[INSTALLDIR]", "PathEntry")], environment)
    sequence = {row["Action"] for row in table(msi, "InstallExecuteSequence")}
    check("PATH is written and removed", {"WriteEnvironmentStrings", "RemoveEnvironmentStrings"} <= sequence, sequence)
    return properties["ProductCode"]


def check_files(msi, zip_path, name, work):
    out = os.path.join(work, "extracted")
    run("msiextract", "-C", out, msi)
    found = sorted(os.path.relpath(os.path.join(folder, file), out)
                   for folder, _, files in os.walk(out) for file in files)
    # msiextract names ProgramFilesFolder but not ProgramFiles64Folder.
    folders = {os.path.dirname(path) for path in found}
    folder = os.path.join(out, folders.pop()) if len(folders) == 1 else out
    check("msiextract finds the five files in one folder, Vantrel",
          os.path.basename(folder) == "Vantrel" and sorted(map(os.path.basename, found)) == sorted(FILES), found)
    with zipfile.ZipFile(zip_path) as archive:
        same = [file for file in FILES
                if os.path.exists(os.path.join(folder, file))
                and open(os.path.join(folder, file), "rb").read() == archive.read(f"{name}/{file}")]
    check("its files are the ZIP's, byte for byte", len(same) == len(FILES), same)


class Registry:
    """A Wine prefix's registry as its files hold it once wineserver ends."""

    def __init__(self, prefix):
        self.keys = {}
        for hive, root in (("system.reg", "HKLM"), ("user.reg", "HKCU")):
            key = None
            with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith("["):
                        key = root + "\\" + line[1:line.index("]")].replace("\\\\", "\\")
                        self.keys[key.lower()] = {}
                    elif key and line.startswith('@="'):
                        # The default value: a string with its quotes and
                        # backslashes escaped.
                        self.keys[key.lower()][""] = re.sub(r"\\(.)", r"\1", line.rstrip("\n")[3:-1])
                    elif key and line.startswith('"') and "=" in line:
                        value_name, _, value = line.rstrip("\n").partition("=")
                        value = re.sub(r'^str\(\d\):', "", value)
                        self.keys[key.lower()][value_name.strip('"').lower()] = value.strip('"').replace("\\\\", "\\")

    def get(self, key, value):
        return self.keys.get(key.lower(), {}).get(value.lower())


class Prefix:
    """msiexec and the installed programs in a Wine prefix of the test's own;
    winemenubuilder is off, so that no menu entry reaches this machine's
    desktop."""

    def __init__(self, wine_run, path):
        self.wine_run = wine_run
        self.path = path
        self.env = dict(os.environ, VANTREL_WINEPREFIX=path, WINEPREFIX=path,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def wine(self, *arguments):
        return subprocess.run([self.wine_run, *arguments], capture_output=True, env=self.env, timeout=300)

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)

    def msiexec(self, *arguments):
        """msiexec's exit code. Wine's msiexec failed an upgrade once in CI,
        and never here: a failed step shows the end of its verbose log
        (/qn shows nothing) and is tried once more."""
        for attempt in (1, 2):
            log = os.path.join(self.path, "msiexec.log")
            if os.path.exists(log):
                os.remove(log)
            result = self.wine("msiexec", *arguments, "/qn", "/l*v", windows_path(log))
            self.settle()
            if result.returncode == 0:
                break
            print(f"try {attempt}: msiexec {' '.join(arguments)} exited {result.returncode}; its log:",
                  *failure_excerpt(log), result.stderr.decode(errors="replace")[-1000:], sep="\n", flush=True)
        return result.returncode

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def files(self):
        root = self.drive_c()
        return {os.path.relpath(os.path.join(folder, file), root)
                for folder, _, files in os.walk(root) for file in files}

    def registry(self):
        return Registry(self.path)


def failure_excerpt(log):
    """The lines of a verbose msiexec log around the first action that
    failed, or its last lines."""
    data = open(log, "rb").read() if os.path.exists(log) else b""
    # Windows Installer writes its log in UTF-16 or in the code page.
    lines = data.decode("utf-16" if data.startswith(b"\xff\xfe") else "latin-1", errors="replace").splitlines()
    failed = [i for i, line in enumerate(lines) if "Return value 3" in line]
    return lines[max(0, failed[0] - 30):failed[0] + 5] if failed else lines[-40:]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


def path_entries(path):
    return [entry for entry in (path or "").split(";") if entry]


def check_installed(prefix, version, product_code):
    folder = prefix.drive_c("Program Files", "Vantrel")
    installed = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(f"{version}: C:\\Program Files\\Vantrel holds the five files", installed == sorted(FILES), installed)
    links = [path for path in prefix.files() if path.endswith(os.path.join("Start Menu", "Programs", "Vantrel.lnk"))]
    target = open(prefix.drive_c(links[0]), "rb").read() if len(links) == 1 else b""
    check(f"{version}: one Start-menu shortcut to vantrel.exe", b"vantrel.exe" in target.replace(b"\0", b""), links)
    registry = prefix.registry()
    entry = f"{UNINSTALL}\\{product_code}"
    shown = (registry.get(entry, "DisplayName"), registry.get(entry, "DisplayVersion"), registry.get(entry, "Publisher"))
    check(f"{version}: Add/Remove Programs shows Vantrel, its version and publisher",
          shown == ("Vantrel", version, PUBLISHER), shown)
    others = [key for key in registry.keys if key.startswith(UNINSTALL.lower() + "\\")
              and registry.keys[key].get("displayname") == "Vantrel" and key != entry.lower()]
    check(f"{version}: no other Vantrel in Add/Remove Programs", not others, others)
    icon = registry.get(rf"HKLM\Software\Classes\Installer\Products\{packed(product_code)}", "ProductIcon") or ""
    check(f"{version}: Add/Remove Programs has the icon",
          icon.endswith("vantrel.ico") and os.path.isfile(prefix.drive_c(*icon[3:].split("\\"))), icon)
    return registry


def check_under_wine(args, msi, product_code, version, work):
    prefix = Prefix(os.path.abspath(args.wine_run), os.path.abspath(os.path.join(args.build, "msi-wine", "prefix")))
    prefix.wine("cmd", "/c", "exit")  # makes the prefix on first use
    prefix.settle()
    files_before = prefix.files()
    path_before = prefix.registry().get(ENVIRONMENT, "PATH")
    defaults_before = type_defaults(prefix.registry())

    check("msiexec /i installs it", prefix.msiexec("/i", windows_path(msi)) == 0)
    registry = check_installed(prefix, version, product_code)
    check("PATH unchanged by default", registry.get(ENVIRONMENT, "PATH") == path_before,
          registry.get(ENVIRONMENT, "PATH"))
    check_open_with(registry, defaults_before)
    installed = prefix.wine(r"C:\Program Files\Vantrel\vantrel-exports.exe", windows_path(args.dll))
    built = prefix.wine(os.path.join(args.build, "vantrel-exports.exe"), windows_path(args.dll))
    rows = installed.stdout.count(b"\n")
    check(f"the installed vantrel-exports.exe lists {os.path.basename(args.dll)} ({rows} rows)",
          installed.returncode == 0 and rows > 0 and installed.stdout == built.stdout, installed.stderr[-300:])

    # A later version, made by the same script, replaces this one.
    later = "9.9"
    later_folder = os.path.join(work, "later")
    os.makedirs(later_folder)
    run("cmake", f"-DVANTREL_MSI_VERSION={later}", f"-DCPACK_PACKAGE_DIRECTORY={later_folder}",
        f"-DCPACK_TEMPORARY_DIRECTORY={os.path.join(args.build, '_CPack_Packages', args.arch, 'ZIP', args.name)}",
        "-P", os.path.join(args.build, "packaging", "msi.cmake"))
    later_msi = os.path.join(later_folder, f"{args.name}.msi")
    later_code = {row["Property"]: row["Value"] for row in table(later_msi, "Property")}["ProductCode"]
    check("msiexec /i installs a later version over it", prefix.msiexec("/i", windows_path(later_msi)) == 0)
    registry = check_installed(prefix, later, later_code)
    check("the earlier version is gone from Add/Remove Programs",
          f"{UNINSTALL}\\{product_code}".lower() not in registry.keys)
    check("msiexec /x removes the later version", prefix.msiexec("/x", windows_path(later_msi)) == 0)
    marks = marks_of(msi) + marks_of(later_msi)
    check_nothing_left(prefix, files_before, marks, "after removal")

    # The optional feature: the folder on PATH, and off it again on removal.
    check("msiexec /i ADDLOCAL=ALL installs it with the folder on PATH",
          prefix.msiexec("/i", windows_path(msi), "ADDLOCAL=ALL") == 0)
    path = prefix.registry().get(ENVIRONMENT, "PATH")
    check("PATH ends with the folder",
          path_entries(path) == path_entries(path_before) + ["C:\\Program Files\\Vantrel\\"], path)
    check("msiexec /x removes it", prefix.msiexec("/x", windows_path(msi)) == 0)
    check_nothing_left(prefix, files_before, marks, "after removal with PATH")
    # Wine leaves the separator it added; the entries are those of before.
    path = prefix.registry().get(ENVIRONMENT, "PATH")
    check("PATH as before", path_entries(path) == path_entries(path_before), path)


def type_defaults(registry):
    """Each PE type's default program, as the registry holds it."""
    return {kind: registry.get(rf"HKLM\Software\Classes\{kind}", "") for kind in PE_TYPES}


def check_open_with(registry, defaults_before):
    command = registry.get(rf"HKLM\{APPLICATION}\shell\open\command", "")
    check("Open with: the window's command names the installed vantrel.exe and the file",
          command == r'"C:\Program Files\Vantrel\vantrel.exe" "%1"', command)
    supported = [kind for kind in PE_TYPES if registry.get(rf"HKLM\{APPLICATION}\SupportedTypes", kind) is not None]
    check("Open with: the window takes .dll .exe .ocx .sys .cpl .drv", supported == list(PE_TYPES), supported)
    offered = [kind for kind in PE_TYPES
               if registry.get(rf"HKLM\Software\Classes\{kind}\OpenWithProgids", PROG_ID) is not None]
    check("Open with: each type offers it", offered == list(PE_TYPES), offered)
    check("Open with: each type keeps its default", type_defaults(registry) == defaults_before,
          (type_defaults(registry), defaults_before))
    prog_id = registry.get(rf"HKLM\Software\Classes\{PROG_ID}\shell\open\command", "")
    check("Open with: its ProgID opens the window too", prog_id == command, prog_id)


def check_nothing_left(prefix, files_before, marks, when):
    """No file that was not there before, and no registry key that names
    Vantrel, its product or upgrade codes or its components, or holds a
    value that does. (Windows Installer's own keys that hold such keys may
    stay, as on Windows.)"""
    new_files = sorted(prefix.files() - files_before)
    check(f"{when}: no file left behind", not new_files, new_files[:10])
    marks = [mark.lower() for mark in marks]
    left = sorted(key for key, values in prefix.registry().keys.items()
                  if any(mark in text for mark in marks for text in [key, *values.keys(), *values.values()]))
    check(f"{when}: no registry key of ours left behind", not left, left[:10])


def marks_of(msi):
    """What names Vantrel's registry keys and values: its name, and its
    product, upgrade and component codes, as they are and packed."""
    codes = [UPGRADE_CODE, *(row["Value"] for row in table(msi, "Property") if row["Property"] == "ProductCode")]
    codes += [row["ComponentId"] for row in table(msi, "Component")]
    return ["vantrel", *codes, *(packed(code) for code in codes)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--name", required=True, help="the packages' name, vantrel-VERSION-ARCH")
    parser.add_argument("--arch", required=True, choices=("win32", "win64"))
    parser.add_argument("--wine-run")
    parser.add_argument("--dll", help="a DLL for the installed vantrel-exports.exe to list")
    args = parser.parse_args()
    version = args.name.split("-")[1]
    msi = os.path.join(args.build, f"{args.name}.msi")
    work = tempfile.mkdtemp(prefix="vantrel-msi-")
    try:
        product_code = check_tables(msi, args.arch, version)
        check_files(msi, os.path.join(args.build, f"{args.name}.zip"), args.name, work)
        if args.wine_run:
            check_under_wine(args, msi, product_code, version, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main()
