#!/usr/bin/env python3
"""A dbghelp.dll and a bcrypt.dll planted beside the Windows programs, or in
the current folder, are never loaded. Under Wine with native DLLs preferred,
as Windows prefers a DLL beside the program (WINEDLLOVERRIDES=dbghelp,
bcrypt=n,b), DLLs built here, exporting every name Wine's own DLLs of those
names export, leave a mark when loaded. vantrel-exports.exe -C, --exphash
and --json -C, which need the real DLLs, and vantrel.exe FILE run; no mark
appears and their output is right. A control program that imports dbghelp
the ordinary way must leave the mark. With the DLLs turned off, as on a
Windows that lacks them, -C and --exphash say so in one line each.

    check_planted_dlls.py --wine-run SCRIPT --arch win32|win64 --compiler G++
        --objdump OBJDUMP --lister VANTREL-EXPORTS.EXE --linux-lister VANTREL-EXPORTS
        [--window VANTREL.EXE --probe WINDOWPROBE.EXE]

Run on an X server (tests/realwindow/xserver.py) when --window is given. Exits 77 (skipped) when this
machine cannot run programs of that architecture under Wine.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from wine_checks import check, finish, own_lines, windows_path

PLANT = r"""
#include <windows.h>

extern "C" int PlantedStub() { return 0; }

// The mark: a file named after this DLL in the folder VANTREL_PLANT_MARKS names.
BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID)
{
    if (Reason == DLL_PROCESS_ATTACH) {
        wchar_t Path[2048];
        const DWORD Length = GetEnvironmentVariableW(L"VANTREL_PLANT_MARKS", Path, 1900);
        if (Length && Length < 1900) {
            lstrcatW(Path, L"\\" PLANT_NAME L".loaded");
            HANDLE Mark = CreateFileW(Path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (Mark != INVALID_HANDLE_VALUE)
                CloseHandle(Mark);
        }
    }
    return TRUE;
}
"""

CONTROL = r"""
#include <windows.h>
#include <dbghelp.h>

int main()
{
    char Text[256];
    return UnDecorateSymbolName("?f@@YAXXZ", Text, sizeof Text, 0) ? 0 : 1;
}
"""


def export_names(objdump, dll):
    """The names of the export name table, as objdump lists them."""
    text = subprocess.run([objdump, "-p", dll], capture_output=True, check=True).stdout.decode("latin-1")
    _, _, table = text.partition("[Ordinal/Name Pointer] Table\n")
    names = []
    for line in table.splitlines():
        entry = re.match(r"\s*\[\s*\d+\] (.*)$", line)
        if not entry:
            break
        names.append(entry.group(1))
    return names


def wine_dll_folder(arch):
    """Where Wine keeps its own Windows DLLs for arch."""
    cpu = "x86_64" if arch == "win64" else "i386"
    for pattern in (f"/usr/lib/*/wine/{cpu}-windows", f"/usr/lib*/wine/{cpu}-windows", f"/usr/local/lib*/wine/{cpu}-windows"):
        for folder in glob.glob(pattern):
            if os.path.exists(os.path.join(folder, "dbghelp.dll")):
                return folder
    sys.exit(f"Wine's own {cpu} dbghelp.dll is nowhere under /usr/lib: is Wine installed (./test installs it)?")


def build_plant(compiler, objdump, wine_dll, into, work):
    """A DLL named like wine_dll, in into, exporting each of its names."""
    name = os.path.splitext(os.path.basename(wine_dll))[0]
    names = export_names(objdump, wine_dll)
    source = os.path.join(work, f"{name}-plant.cpp")
    definitions = os.path.join(work, f"{name}-plant.def")
    with open(source, "w") as out:
        out.write(PLANT)
    with open(definitions, "w") as out:
        out.write(f"LIBRARY {name}.dll\nEXPORTS\n" + "".join(f"  {export} = PlantedStub\n" for export in names))
    target = os.path.join(into, f"{name}.dll")
    subprocess.run([compiler, "-shared", "-static", "-O1", f'-DPLANT_NAME=L"{name}"', "-o", target, source,
                    definitions], check=True)
    built = export_names(objdump, target)
    check(f"the planted {name}.dll exports all {len(names)} names of Wine's", sorted(built) == sorted(names),
          sorted(set(names) ^ set(built))[:5])
    return target


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--arch", "--compiler", "--objdump", "--lister", "--linux-lister"):
        parser.add_argument(option, required=True)
    parser.add_argument("--window")
    parser.add_argument("--probe")
    args = parser.parse_args()
    # The programs run from other folders.
    for option in ("wine_run", "lister", "linux_lister", "window", "probe"):
        if getattr(args, option):
            setattr(args, option, os.path.abspath(getattr(args, option)))
    wine = [args.wine_run, f"--arch={args.arch}"]
    if subprocess.run(wine + ["--can-run"]).returncode != 0:
        sys.exit(77)
    wine_dlls = wine_dll_folder(args.arch)
    # MSVC's C++ names, which -C undecorates through dbghelp.
    sample = os.path.join(wine_dlls, "msvcp140.dll")

    with tempfile.TemporaryDirectory() as root:
        work, marks = os.path.join(root, "work"), os.path.join(root, "marks")
        planted, clean, current, elsewhere = (os.path.join(root, folder) for folder in
                                              ("planted", "clean", "current", "elsewhere"))
        for folder in (work, marks, planted, clean, current, elsewhere):
            os.makedirs(folder)
        plants = [build_plant(args.compiler, args.objdump, os.path.join(wine_dlls, f"{name}.dll"), planted, work)
                  for name in ("dbghelp", "bcrypt")]
        for plant in plants:
            shutil.copy(plant, current)
        programs = [args.lister] + ([args.window] if args.window else [])
        for program in programs:
            shutil.copy(program, planted)
            shutil.copy(program, clean)
        control = os.path.join(planted, "control.exe")
        with open(os.path.join(work, "control.cpp"), "w") as out:
            out.write(CONTROL)
        subprocess.run([args.compiler, "-static", "-o", control, os.path.join(work, "control.cpp"), "-ldbghelp"],
                       check=True)

        env = dict(os.environ, VANTREL_PLANT_MARKS=windows_path(marks),
                   WINEDLLOVERRIDES="dbghelp,bcrypt=n,b;mscoree,mshtml=")

        def marked():
            found = sorted(os.listdir(marks))
            for mark in found:
                os.remove(os.path.join(marks, mark))
            return found

        def run(folder, cwd, program, *arguments, wait_idle=False, stdin=None):
            command = wine + (["--wait-idle"] if wait_idle else []) + [windows_path(os.path.join(folder, program)),
                                                                        *arguments]
            return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=300, stdin=stdin)

        # The control first: the planted DLL is loaded by an ordinary import.
        run(planted, elsewhere, "control.exe", wait_idle=True)
        check("control: a program importing dbghelp.dll loads the one beside it (the mark)",
              marked() == ["dbghelp.loaded"])

        plain = subprocess.run([args.linux_lister, sample], capture_output=True, check=True).stdout.splitlines()
        expected_hash = subprocess.run([args.linux_lister, "--exphash", sample], capture_output=True,
                                       check=True).stdout.split(b"  ")[0]
        expected_def = subprocess.run([args.linux_lister, "--def", sample], capture_output=True, check=True).stdout
        for place, folder, cwd in (("beside the programs", planted, elsewhere),
                                   ("in the current folder", clean, current)):
            exe = os.path.basename(args.lister)
            got = run(folder, cwd, exe, "-C", windows_path(sample))
            rows = got.stdout.replace(b"\r\n", b"\n").splitlines()
            undecorated = sum(b"::" in row and b"\t?" not in row for row in rows)
            check(f"{place}: -C lists the sample with MSVC names undecorated by the system's dbghelp",
                  got.returncode == 0 and len(rows) == len(plain) and undecorated > len(rows) // 2,
                  (got.returncode, len(rows), len(plain), undecorated, got.stderr[-300:]))
            check(f"{place}: -C leaves no mark", marked() == [])

            got = run(folder, cwd, exe, "--exphash", windows_path(sample))
            check(f"{place}: --exphash hashes with the system's bcrypt (the Linux build's hash)",
                  got.returncode == 0 and got.stdout.split(b"  ")[0] == expected_hash, (got.stdout, got.stderr))
            check(f"{place}: --exphash leaves no mark", marked() == [])

            # The .def writer's hash key comes from the system's bcrypt: drawn
            # for standard input, which cannot be read twice, so every name
            # is hashed.
            with open(sample, "rb") as stdin:
                got = run(folder, cwd, exe, "--def", "-", stdin=stdin)
            check(f"{place}: --def writes the Linux build's .def",
                  got.returncode == 0 and got.stdout.replace(b"\r\n", b"\n") == expected_def, got.stderr[-300:])
            check(f"{place}: --def leaves no mark", marked() == [])

            got = run(folder, cwd, exe, "--json", "-C", windows_path(sample))
            listing = json.loads(got.stdout) if got.returncode == 0 else {}
            check(f"{place}: --json -C lists every export",
                  len(listing.get("exports", [])) >= len(plain), (got.returncode, got.stderr[-300:]))
            check(f"{place}: --json leaves no mark", marked() == [])

            if args.window:
                shown = open_window(args, folder, cwd, env, sample)
                check(f"{place}: vantrel.exe FILE loads the file", shown is True, shown)
                check(f"{place}: vantrel.exe leaves no mark", marked() == [])

        # A Windows without them (Wine with them turned off): the feature
        # that needs one says so in one line, the rest works.
        env["WINEDLLOVERRIDES"] = "dbghelp,bcrypt=;mscoree,mshtml="
        exe = os.path.basename(args.lister)
        missing = "is missing from this Windows' system folder"
        got = run(clean, elsewhere, exe, "-C", windows_path(sample))
        check("without dbghelp.dll: -C says so in one line and lists the names decorated",
              got.returncode == 0 and got.stdout.replace(b"\r\n", b"\n").splitlines() == plain
              and own_lines(got.stderr) == [f"vantrel-exports: dbghelp.dll (UnDecorateSymbolName) {missing}: "
                                            "MSVC names stay decorated".encode()], got.stderr)
        got = run(clean, elsewhere, exe, "--exphash", windows_path(sample))
        check("without bcrypt.dll: --exphash says so in one line, exit 1",
              got.returncode == 1 and got.stdout == b"" and own_lines(got.stderr) == [
                  f"vantrel-exports: bcrypt.dll (BCryptOpenAlgorithmProvider) {missing}: "
                  "no SHA-256".encode()], got.stderr)
        with open(sample, "rb") as stdin:
            got = run(clean, elsewhere, exe, "--def", "-", stdin=stdin)
        check("without bcrypt.dll: --def as ever, with nothing said",
              got.returncode == 0 and got.stdout.replace(b"\r\n", b"\n") == expected_def
              and own_lines(got.stderr) == [], got.stderr)
        got = run(clean, elsewhere, exe, windows_path(sample))
        check("without either: the plain listing is as ever", got.returncode == 0 and
              got.stdout.replace(b"\r\n", b"\n").splitlines() == plain and own_lines(got.stderr) == [], got.stderr)

    finish()


def open_window(args, folder, cwd, env, sample):
    """Starts vantrel.exe with sample named on its command line; True once its
    window shows the file's rows, else what was seen. Ends it either way."""
    wine = [args.wine_run, f"--arch={args.arch}"]
    title = f"Vantrel - {windows_path(sample)}"
    app = subprocess.Popen(wine + [windows_path(os.path.join(folder, os.path.basename(args.window))),
                                   windows_path(sample)],
                           cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    answer = b""
    try:
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and app.poll() is None:
            # Into a file, not a pipe: the probe may be the process that
            # starts the Wine session, whose services then hold its output
            # open as long as the window runs.
            with tempfile.TemporaryFile() as said:
                subprocess.run(wine + [args.probe, "list", title], stdout=said, stderr=said, timeout=120)
                said.seek(0)
                answer = said.read()
            if answer.split() and answer.split()[0].isdigit() and int(answer.split()[0]) > 0:
                return True
            time.sleep(1)
        # What the probe last said, and how the program ended.
        return answer[-300:], app.poll()
    finally:
        # Wine runs the window through start.exe: killing this process
        # would leave the window, and the Wine session with it, running.
        subprocess.run(wine + ["taskkill", "/f", "/im", os.path.basename(args.window)], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        try:
            app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


if __name__ == "__main__":
    main()
