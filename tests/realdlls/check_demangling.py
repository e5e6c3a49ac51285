#!/usr/bin/env python3
"""Checks vantrel-exports -C against c++filt -i (Itanium names) and llvm-undname
(MSVC names) on every row of real DLLs: MinGW's libstdc++ and Wine's C++
runtimes. Prints the share of names undecorated as the oracle does and each
name where they differ; fails on any difference, or with --report-only
just reports.
"""
import argparse
import glob
import subprocess
import sys


def run(command, data=None, check=True):
    return subprocess.run(command, input=data, check=check, capture_output=True).stdout


def names(lister, dll, *options):
    """The name column of lister's lines for dll; lister is a command line,
    the Windows build's through wine-run, whose paths are Z:\ paths."""
    path = dll if len(lister) == 1 else "Z:" + dll.replace("/", "\\")
    out = run(lister + list(options) + [path]).replace(b"\r\n", b"\n")
    return [line.split(b"\t", 2)[2] for line in out.split(b"\n")[:-1]]


def cxxfilt(cxxfilt_tool, mangled):
    # -i: std::string, std::ostream and the other standard abbreviations as
    # they stand, as nm -C and objdump -C print them; c++filt's default
    # spells them out.
    out = run([cxxfilt_tool, "-i"], b"\n".join(mangled) + b"\n").split(b"\n")[:-1]
    assert len(out) == len(mangled)
    return out


def undname(tool, mangled):
    """llvm-undname prints each input line, then its undecorated form and a
    blank line; for a name it does not take, just the blank line (the error
    goes to stderr)."""
    # It exits 1 when some name is not one it takes.
    out = run([tool], b"\n".join(mangled) + b"\n", check=False).split(b"\n")
    result = []
    at = 0
    for name in mangled:
        while out[at] != name:
            at += 1
        text = out[at + 1]
        result.append(text if text else name)
        at += 2 if text else 1
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--runner", default=None, help="runs the lister, as wine-run does")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("--undname", default="llvm-undname")
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    lister = [args.runner, args.lister] if args.runner else [args.lister]

    itanium = sorted(glob.glob("/usr/lib/gcc/*-w64-mingw32/*/libstdc++-6.dll"))
    msvc = sorted(glob.glob("/usr/lib/*/wine/*-windows/msvc[pr]*.dll"))
    if not itanium or not msvc:
        sys.exit("need MinGW's libstdc++-6.dll (g++-mingw-w64) and Wine's msvcp/msvcr DLLs (libwine)")

    totals = {"Itanium": [0, 0], "MSVC": [0, 0]}
    differences = []
    for dll in itanium + msvc:
        raw = names(lister, dll)
        ours = names(lister, dll, "-C")
        assert len(raw) == len(ours), dll
        for kind, prefix, oracle in (("Itanium", b"_Z", lambda m: cxxfilt(args.cxxfilt, m)),
                                     ("MSVC", b"?", lambda m: undname(args.undname, m))):
            picked = [i for i, name in enumerate(raw) if name.startswith(prefix)]
            if not picked:
                continue
            expected = oracle([raw[i] for i in picked])
            same = 0
            for i, want in zip(picked, expected):
                if ours[i] == want:
                    same += 1
                else:
                    differences.append((dll, raw[i], ours[i], want))
            totals[kind][0] += same
            totals[kind][1] += len(picked)
    for kind, (same, count) in totals.items():
        print(f"{kind}: {same} of {count} names undecorated as the oracle does ({100.0 * same / max(count, 1):.2f}%)")
    for dll, raw, got, want in differences:
        print(f"DIFFERS {dll}: {raw.decode('latin-1')}\n   ours:   {got.decode('latin-1')}\n   oracle: {want.decode('latin-1')}")
    sys.exit(1 if differences and not args.report_only else 0)


if __name__ == "__main__":
    main()
