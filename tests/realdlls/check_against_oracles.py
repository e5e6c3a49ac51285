#!/usr/bin/env python3
"""Checks vantrel-exports against objdump and llvm-readobj on real DLLs.

For each DLL: the names come in the order of objdump's name pointer table,
and every (name, ordinal, RVA) row is one that llvm-readobj reports, with
none missing; with --all --forwarders, the rows hold every entry of
objdump's export address table with its forwarder text. The DLLs linked from the .def files beside this script are
also checked against what their .def files ask for.
"""
import argparse
import glob
import os
import re
import subprocess
import sys


def run(command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def vantrel_rows(lister, dll):
    rows = []
    for line in run([lister, dll]).split(b"\n")[:-1]:
        address, index, name = line.split(b"\t", 2)
        assert re.fullmatch(rb"[0-9A-F]{8}", address), line
        rows.append((name.decode("latin-1"), int(index), int(address, 16)))
    return rows


def readobj_rows(readobj, dll):
    text = run([readobj, "--coff-exports", dll]).decode("latin-1")
    rows = []
    for block in re.findall(r"Export \{(.*?)\}", text, re.S):
        fields = dict(re.findall(r"^\s*(\w+): ?(.*)$", block, re.M))
        if fields.get("Name"):
            rows.append((fields["Name"], int(fields["Ordinal"]), int(fields["RVA"], 16)))
    return rows


def objdump_name_order(objdump, dll):
    text = run([objdump, "-p", dll]).decode("latin-1")
    _, found, rest = text.partition("[Ordinal/Name Pointer] Table\n")
    names = []
    for line in rest.splitlines() if found else []:
        entry = re.match(r"\s*\[\s*\d+\] (.*)$", line)
        if not entry:
            break
        names.append(entry.group(1))
    return names


def objdump_address_table(objdump, dll):
    """{(ordinal, RVA, forwarder text)} of every non-zero export address
    table entry, as objdump prints the table."""
    text = run([objdump, "-p", dll]).decode("latin-1")
    return {(int(o), int(rva, 16), forwarder or "") for o, rva, forwarder in
            re.findall(r"\+base\[\s*(\d+)\] ([0-9a-f]+) (?:Export RVA|Forwarder RVA -- (.*))$", text, re.M)}


def check_whole_table(args, dll, named):
    """--all --forwarders: the named rows again, each with its forwarder
    text, then one row for each entry no name refers to, in ordinal order;
    together every entry objdump prints, with its forwarder text."""
    rows = []
    for line in run([args.lister, "--all", "--forwarders", dll]).split(b"\n")[:-1]:
        address, index, name, forwarder = line.decode("latin-1").split("\t")
        rows.append((name, int(index), int(address, 16), forwarder))
    problems = []
    if [row[:3] for row in rows[:len(named)]] != named:
        problems.append("--all --forwarders does not start with the named rows")
    unnamed = rows[len(named):]
    named_ordinals = {index for _, index, _ in named}
    if any(name for name, *_ in unnamed) or [row[1] for row in unnamed] != sorted(
            {row[1] for row in unnamed} - named_ordinals):
        problems.append("the rows after the named ones are not the unnamed ordinals in order")
    if {(index, rva, forwarder) for _, index, rva, forwarder in rows} != objdump_address_table(args.objdump, dll):
        problems.append("--all --forwarders rows differ from objdump's export address table")
    return problems


def objdump_forwarders(objdump, dll):
    """Ordinal -> forwarder RVA, from objdump's export address table."""
    text = run([objdump, "-p", dll]).decode("latin-1")
    return {int(o): int(rva, 16) for o, rva in
            re.findall(r"\+base\[\s*(\d+)\] ([0-9a-f]+) Forwarder RVA", text)}


# What each .def file asks for: name -> ordinal, plus the forwarded names.
EXPECTED = {
    "named": ({"Gamma": 10, "Alpha": 11, "Beta": 14, "lower_case_name": 15,
               "Forwarded": 16, "Data_Value": 20}, {"Forwarded"}),
    # Without ordinals in the .def file, ld numbers the names in sorted order.
    "base1": ({"Alpha": 1, "Beta": 2, "lower_case_name": 3}, set()),
    "noname": ({}, set()),
}


def check(args, dll, failures):
    ours = vantrel_rows(args.lister, dll)
    theirs = readobj_rows(args.llvm_readobj, dll)
    order = objdump_name_order(args.objdump, dll)
    problems = []
    if [row[0] for row in ours] != order:
        problems.append("name order differs from objdump's name pointer table")
    if sorted(ours) != sorted(theirs):
        missing = sorted(set(theirs) - set(ours))[:5]
        extra = sorted(set(ours) - set(theirs))[:5]
        problems.append(f"rows differ from llvm-readobj: missing {missing}, extra {extra}")

    problems += check_whole_table(args, dll, ours)

    stem = re.sub(r"(32|64)\.dll$", "", os.path.basename(dll))
    if os.path.dirname(dll) == args.built and stem in EXPECTED:
        names, forwarded = EXPECTED[stem]
        if {name: index for name, index, _ in ours} != names:
            problems.append(f"rows {ours} are not what {stem}.def exports")
        forwarders = objdump_forwarders(args.objdump, dll)
        for name, index, rva in ours:
            if name in forwarded and forwarders.get(index) != rva:
                problems.append(f"{name}: RVA {rva:#x} is not the forwarder text's")
            if name not in forwarded and index in forwarders:
                problems.append(f"{name}: listed as forwarded")

    status = "ok" if not problems else "FAIL"
    print(f"{status:4} {len(ours):6} rows  {dll}")
    for problem in problems:
        print(f"     {problem}")
    if problems:
        failures.append(dll)
    return len(ours)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--llvm-readobj", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--built", required=True)
    args = parser.parse_args()
    args.built = os.path.abspath(args.built)

    built = sorted(glob.glob(os.path.join(args.built, "*.dll")))
    # Wine's kernel32.dll: a real DLL full of forwarders.
    runtime = sorted(set(glob.glob("/usr/lib/gcc/*-w64-mingw32/*/*.dll") +
                         glob.glob("/usr/*-w64-mingw32/lib/*.dll") +
                         glob.glob("/usr/lib/*/wine/*-windows/kernel32.dll")))
    if len(built) != 6:
        sys.exit(f"expected the 6 linked test DLLs in {args.built}, found {len(built)}")
    if not runtime:
        sys.exit("no MinGW-w64 runtime DLL found: is g++-mingw-w64 installed?")

    failures = []
    rows = sum(check(args, dll, failures) for dll in built + runtime)
    checked = len(built) + len(runtime)
    print(f"{checked - len(failures)} passed, {len(failures)} failed ({rows} rows compared)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
