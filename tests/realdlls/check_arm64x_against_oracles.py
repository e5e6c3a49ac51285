#!/usr/bin/env python3
"""Checks both views of an ARM64X DLL against llvm-readobj-22.

An ARM64X DLL is linked here, at test time, with clang-22 and lld-link-22
from the sources in tests/arm64x: an ARM64 half, an ARM64EC half (C and
C++, with a forwarder and an export with only an ordinal) and the load
configuration of each. llvm-readobj-22 --coff-exports prints the native
exports and, under HybridObject, the EC view's: the plain listing must be
the first, --ec the second, with --all, --forwarders, -C, -H, -r and --def.
A DLL without an EC view makes --ec fail in one line. Exit 77 (skipped)
when clang-22 or lld-link-22 is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
from checks import check  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "arm64x"))
from link_arm64x import link_arm64x  # noqa: E402


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def arm64x_tools(what):
    """clang-22, lld-link-22 and llvm-readobj-22, to link what and check
    it; exit 77 (skipped) without the first two, a failed check without the
    oracle."""
    clang, lld_link = shutil.which("clang-22"), shutil.which("lld-link-22")
    if not clang or not lld_link:
        print(f"skipped: clang-22 and lld-link-22 (Debian's clang-22 and lld-22) link {what}")
        sys.exit(77)
    readobj = shutil.which("llvm-readobj-22")
    if not check("llvm-readobj-22 (llvm-22) is there to check against", readobj):
        checks.finish()
    return clang, lld_link, readobj


def readobj_views(readobj, dll):
    """[native rows, EC rows], each row (ordinal, name, RVA or None,
    forwarder) as llvm-readobj prints it; no EC rows when it prints no
    HybridObject."""
    text = run([readobj, "--coff-exports", dll], check=True).stdout.decode("latin-1")
    native, _, hybrid = text.partition("HybridObject {")

    def rows(part):
        found = []
        for block in re.findall(r"Export \{(.*?)\}", part, re.S):
            fields = dict(re.findall(r"^\s*(\w+): ?(.*)$", block, re.M))
            rva = fields.get("RVA")
            found.append((int(fields["Ordinal"]), fields.get("Name", ""),
                          int(rva, 16) if rva else None, fields.get("ForwardedTo", "")))
        return sorted(found)

    return rows(native), rows(hybrid)


def vantrel_rows(lister, *arguments):
    """The rows of `vantrel-exports --all --forwarders ARGUMENTS`, as
    readobj_views gives them (a forwarder's RVA, which llvm-readobj does not
    print, as None), and the rows in their own order."""
    listed = run([lister, "--all", "--forwarders", *arguments])
    rows = []
    for line in listed.stdout.decode("latin-1").split("\n")[:-1]:
        address, ordinal, name, forwarder = line.split("\t")
        rows.append((int(ordinal), name, None if forwarder else int(address, 16), forwarder))
    return listed.returncode, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--built", required=True, help="the folder to link the DLL in")
    parser.add_argument("--plain-dll", required=True, help="a DLL without an EC view")
    parser.add_argument("--no-msvc-demangler", action="store_true",
                        help="the build leaves MSVC names decorated (a 32-bit Linux build)")
    args = parser.parse_args()

    clang, lld_link, readobj = arm64x_tools("the ARM64X DLL")
    dll = link_arm64x(clang, lld_link, os.path.join(args.built, "arm64x"))
    native, ec = readobj_views(readobj, dll)
    check("llvm-readobj-22 sees two views with exports", native and ec, (native, ec))
    native_rvas = {rva for _, _, rva, _ in native}
    check("the EC view's exports lie at other RVAs than the native ones",
          all(rva not in native_rvas for _, _, rva, _ in ec if rva is not None), (native, ec))

    code, rows = vantrel_rows(args.lister, dll)
    check("the plain listing is the native view", code == 0 and sorted(rows) == native, rows)
    code, rows = vantrel_rows(args.lister, "--ec", dll)
    check("--ec lists the EC view, forwarder and ordinal-only export included",
          code == 0 and sorted(rows) == ec, rows)
    named = [name for _, name, _, _ in rows if name]
    check("--ec gives the names in the order of the EC view's name table", named == sorted(named), named)

    plain = run([args.lister, "--ec", dll]).stdout.decode("latin-1").splitlines()
    check("--ec alone: the EC view's named rows",
          sorted(line.split("\t")[1:3] for line in plain) == sorted([str(o), n] for o, n, _, _ in ec if n), plain)
    with open(dll, "rb") as image:
        piped = run([args.lister, "--ec", "-"], stdin=image).stdout.decode("latin-1").splitlines()
    check("--ec - reads the image from standard input", piped == plain, piped)
    demangled = run([args.lister, "--ec", "-C", dll]).stdout.decode("latin-1")
    if args.no_msvc_demangler:
        check("--ec -C lists the EC view, its MSVC name left decorated in a build without the demangler",
              demangled.splitlines() == plain, demangled)
    else:
        check("--ec -C undecorates the EC view's C++ name", "\tint __cdecl Ec::Scale(int)\n" in demangled,
              demangled)
    with_name = run([args.lister, "--ec", "-H", dll]).stdout.decode("latin-1").splitlines()
    check("--ec -H starts each row with the file's name",
          with_name and all(line == f"{dll}\t{row}" for line, row in zip(with_name, plain)), with_name)

    # A folder holding the ARM64X DLL and one without an EC view: -r lists
    # the first, and passes over the second quietly.
    folder = os.path.join(args.built, "arm64x", "folder")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(dll, os.path.join(folder, "hybrid.dll"))
    shutil.copy(args.plain_dll, os.path.join(folder, "plain.dll"))
    walked = run([args.lister, "--ec", "-r", folder])
    lines = walked.stdout.decode("latin-1").splitlines()
    check("--ec -r lists the EC view of the ARM64X DLL in a folder and passes over the other",
          walked.returncode == 0 and walked.stderr == b"" and
          lines == [os.path.join(folder, "hybrid.dll") + "\t" + row for row in plain], (walked, lines))

    definition = run([args.lister, "--def", "--ec", dll]).stdout.decode("latin-1")
    check("--def --ec writes the EC view's exports",
          "EcData DATA\n" in definition and "EcForward = OTHER.Target\n" in definition and
          "NativeOnly" not in definition, definition)
    native_definition = run([args.lister, "--def", dll]).stdout.decode("latin-1")
    check("--def alone writes the native view's", "NativeOnly\n" in native_definition and
          "EcOnly" not in native_definition, native_definition)

    missing = run([args.lister, "--ec", args.plain_dll])
    check("--ec on a DLL without an EC view: one line, exit 1",
          missing.returncode == 1 and missing.stdout == b"" and
          missing.stderr.decode() == f"vantrel-exports: {args.plain_dll}: no EC view: not an ARM64X image\n",
          missing)
    refused = run([args.lister, "--ec", "--exphash", dll])
    check("a form that does not take --ec refuses it", refused.returncode == 2 and
          b"--ec has no effect with --exphash" in refused.stderr, refused)
    checks.finish()


if __name__ == "__main__":
    main()
