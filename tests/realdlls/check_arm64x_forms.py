#!/usr/bin/env python3
"""Checks --json and --compare on both views of ARM64X DLLs against
llvm-readobj-22.

Two builds of the ARM64X DLL are linked from tests/arm64x, as
check_arm64x_against_oracles.py links one: the first, and the next
(NEXT_BUILD), which adds an export to the native view, drops one from the
EC view, moves two EC ordinals and forwards an EC export elsewhere.
llvm-readobj-22 gives both views of each. --json must hold the native view
at its top and the EC view in "ec" (null for a DLL without one), a damaged
EC view told there as --ec tells it; --compare must give, for each view,
the lines those views' exports call for, the EC view's after an ec column.
An amplification bomb behind the ARM64X relocations is read within the
listing's memory bound. Exit 77 (skipped) when clang-22 or lld-link-22 is missing.
"""
import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from checks import check  # noqa: E402
from check_arm64x_against_oracles import arm64x_tools, link_arm64x, readobj_views  # noqa: E402
from check_exports_streaming import measured  # noqa: E402

DIRECTORY_KEYS = ["dll_name", "timestamp", "ordinal_base", "number_of_functions", "number_of_names", "machine",
                  "format", "exports", "exphash"]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def json_rows(view):
    """A JSON view's exports as readobj_views gives rows."""
    return sorted((e["ordinal"], e["name"] or "", None if e["kind"] == "forwarder" else e["rva"],
                   e["forwarder"] or "") for e in view["exports"])


def exphash(rows):
    """pefile's export hash of a view's names, in the name table's order
    (byte order, as lld-link writes it)."""
    names = sorted(name.encode("latin-1") for _, name, _, _ in rows if name)
    return hashlib.sha256(b",".join(names).lower()).hexdigest() if names else ""


def expected_compare(old, new, column):
    """The lines --compare writes for two views' rows (a missing view: no
    rows), each after column, and whether NEW keeps every name and ordinal
    of OLD. An address table entry of 0, which llvm-readobj prints, is no
    export."""
    old = [row for row in old if row[2] != 0]
    new = [row for row in new if row[2] != 0]

    def named(rows):
        return {name: (ordinal, forwarder) for ordinal, name, _, forwarder in rows if name}

    def unnamed(rows):
        return sorted(ordinal for ordinal, name, _, _ in rows if not name)

    old_named, new_named = named(old), named(new)
    old_ordinals, new_ordinals = {row[0] for row in old}, {row[0] for row in new}
    lines, kept = [], True
    for name in sorted(set(old_named) | set(new_named), key=lambda n: n.encode("latin-1")):
        if name not in new_named:
            lines.append(["removed", name, str(old_named[name][0])])
            kept = False
        elif name not in old_named:
            lines.append(["added", name, str(new_named[name][0])])
        else:
            (old_ordinal, old_forwarder), (new_ordinal, new_forwarder) = old_named[name], new_named[name]
            if old_ordinal != new_ordinal:
                lines.append(["ordinal", name, str(old_ordinal), str(new_ordinal)])
                kept = False
            if old_forwarder != new_forwarder:
                lines.append(["forwarder", name, old_forwarder, new_forwarder])
    for ordinal in unnamed(old):
        if ordinal not in new_ordinals:
            lines.append(["removed", "", str(ordinal)])
            kept = False
    for ordinal in unnamed(new):
        if ordinal not in old_ordinals:
            lines.append(["added", "", str(ordinal)])
    return ["\t".join(column + line) for line in lines], kept


class Image:
    """A copy of a PE32+ image to damage: RVAs to file offsets, and the EC
    view's export directory and relocation table as llvm-readobj places
    them."""

    def __init__(self, path):
        with open(path, "rb") as image:
            self.data = bytearray(image.read())
        self.nt = struct.unpack_from("<I", self.data, 0x3C)[0]
        count, optional = struct.unpack_from("<HxxxxxxxxxxxxH", self.data, self.nt + 6)
        first = self.nt + 24 + optional
        self.sections = [struct.unpack_from("<IIII", self.data, first + 40 * i + 8) for i in range(count)]

    def offset(self, rva):
        for size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(hex(rva))

    def directory(self, entry):
        return struct.unpack_from("<I", self.data, self.nt + 24 + 112 + 8 * entry)[0]

    def write(self, path):
        with open(path, "wb") as out:
            out.write(self.data)
        return path


def ec_export_directory(readobj, dll, image):
    """The EC view's export directory RVA: the value the ARM64X relocations
    write over the native export entry's RVA, as llvm-readobj prints them."""
    text = run([readobj, "--coff-load-config", dll], check=True).stdout.decode()
    entry = f"RVA: 0x{image.nt + 24 + 112:X}\n"
    at = text.index(entry)
    return int(text[at:].split("Value: ", 1)[1].split("\n", 1)[0], 16)


def arm64x_bomb(path, long_name, pointers):
    """A PE32+ ARM64X image, written field by field, whose native view
    exports one name and whose EC view has pointers name pointers, all at
    one name of long_name bytes: an amplification bomb behind the ARM64X
    relocations. One section at RVA 0x1000: the load configuration (320
    bytes, CHPE metadata and relocation table placed), the CHPE metadata,
    the relocation table (two VALUE records over the export entry), then
    the native directory, the EC directory and their tables, the name last."""
    base, section = 0x180000000, 0x1000
    config, chpe, table, native, ec = 0x000, 0x140, 0x150, 0x200, 0x300
    names = ec + 0x40                       # the EC view's name pointers
    ordinals = names + 4 * pointers
    functions = ordinals + 2 * pointers + 2 & ~3  # one entry, both views'
    native_names = functions + 4            # the native view's one pointer
    native_ordinals = native_names + 4
    name = native_ordinals + 4              # "Native", then the long name
    size = name + 8 + long_name + 1
    body = bytearray(size + (-size) % 0x200)
    struct.pack_into("<I", body, config, 320)
    struct.pack_into("<Q", body, config + 200, base + section + chpe)
    struct.pack_into("<IH", body, config + 224, table, 1)
    struct.pack_into("<I", body, chpe, 2)
    entry = 0x40 + 24 + 112                 # the export data directory entry
    records = [(entry, section + ec), (entry + 4, 40)]
    struct.pack_into("<IIQI", body, table, 1, 12 + 8 + 6 * len(records), 6, 8 + 6 * len(records))
    struct.pack_into("<II", body, table + 20, 0, 8 + 6 * len(records))
    for at, (offset, value) in enumerate(records):
        struct.pack_into("<HI", body, table + 28 + 6 * at, 2 << 14 | 1 << 12 | offset, value)
    # Each directory: characteristics, stamp, versions, Name, Base, counts,
    # then its three tables.
    struct.pack_into("<IIHHIIIIIII", body, native, 0, 0, 0, 0, 0, 1, 1, 1, section + functions,
                     section + native_names, section + native_ordinals)
    struct.pack_into("<I", body, native_names, section + name)
    struct.pack_into("<IIHHIIIIIII", body, ec, 0, 0, 0, 0, 0, 1, 1, pointers, section + functions,
                     section + names, section + ordinals)
    struct.pack_into(f"<{pointers}I", body, names, *[section + name + 8] * pointers)
    struct.pack_into("<I", body, functions, section)
    body[name:name + 6] = b"Native"
    body[name + 8:name + 8 + long_name] = b"A" * long_name
    headers = bytearray(0x200)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 0x40)
    headers[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", headers, 0x44, 0xAA64, 1, 0, 0, 0, 240, 0x2022)
    optional = 0x58
    struct.pack_into("<HBBIIIII", headers, optional, 0x20B, 14, 0, len(body), 0, 0, 0, section)
    struct.pack_into("<QII", headers, optional + 24, base, 0x1000, 0x200)
    struct.pack_into("<HHHHHHIII", headers, optional + 40, 6, 0, 0, 0, 6, 0, 0,
                     section + len(body) + (-len(body)) % 0x1000, 0x200)
    struct.pack_into("<IHH", headers, optional + 64, 0, 2, 0x160)
    struct.pack_into("<QQQQII", headers, optional + 72, 1 << 20, 1 << 12, 1 << 20, 1 << 12, 0, 16)
    struct.pack_into("<II", headers, entry, section + native, 40)
    struct.pack_into("<II", headers, entry + 8 * 10, section + config, 320)
    headers[optional + 240:optional + 248] = b".rdata\0\0"
    struct.pack_into("<IIIIIIHHI", headers, optional + 248, len(body), section, len(body), 0x200, 0, 0, 0, 0,
                     0x40000040)
    with open(path, "wb") as out:
        out.write(headers + body)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--built", required=True, help="the folder to link the DLLs in")
    parser.add_argument("--plain-dll", required=True, help="a DLL without an EC view")
    args = parser.parse_args()

    clang, lld_link, readobj = arm64x_tools("the ARM64X DLLs")
    folder = os.path.join(args.built, "arm64x-forms")
    base = link_arm64x(clang, lld_link, os.path.join(folder, "base"))
    following = link_arm64x(clang, lld_link, os.path.join(folder, "next"), ["-DNEXT_BUILD"])
    plain = args.plain_dll
    views = {base: readobj_views(readobj, base), following: readobj_views(readobj, following),
             plain: (readobj_views(readobj, plain)[0], [])}
    check("llvm-readobj-22 sees the two builds' views differ in each",
          views[base][0] != views[following][0] and views[base][1] != views[following][1], views)

    # --json: the native view at the top, the EC view in "ec".
    listed = run([args.lister, "--json", base, plain])
    lines = listed.stdout.decode("utf-8").splitlines()
    hybrid, ordinary = (json.loads(line) for line in lines)
    native, ec = views[base]
    check("--json of an ARM64X DLL and another: two lines, exit 0", listed.returncode == 0 and len(lines) == 2,
          listed)
    check("--json: the top is the native view", json_rows(hybrid) == native, hybrid)
    check("--json: \"ec\" is the EC view, with the keys of the top but \"file\"",
          list(hybrid["ec"]) == DIRECTORY_KEYS and json_rows(hybrid["ec"]) == ec and
          hybrid["ec"]["number_of_names"] == sum(1 for _, name, _, _ in ec if name), hybrid["ec"])
    check("--json: each view's exphash is its own names'",
          (hybrid["exphash"], hybrid["ec"]["exphash"]) == (exphash(native), exphash(ec)), hybrid)
    check("--exphash stays the native view's",
          run([args.lister, "--exphash", base]).stdout.decode() == f"{exphash(native)}  {base}\n")
    check("--json: a DLL without an EC view only gains \"ec\": null, last",
          list(ordinary) == ["file"] + DIRECTORY_KEYS + ["ec"] and ordinary["ec"] is None and
          lines[1].endswith(',"ec":null}'), lines[1])
    with open(base, "rb") as image:
        piped = run([args.lister, "--json", "-"], stdin=image).stdout.decode("utf-8")
    check("--json -: both views from standard input's one reading",
          json.loads(piped) == dict(hybrid, file="-"), piped)

    # A damaged view is told in its own object, as the listing of that view
    # tells it; the other view stays whole; exit 1.
    ec_directory = ec_export_directory(readobj, base, Image(base))

    def ec_names_outside(image):
        struct.pack_into("<I", image.data, image.offset(ec_directory) + 32, 0x7FFFFFF0)

    def native_names_outside(image):
        struct.pack_into("<I", image.data, image.offset(image.directory(0)) + 32, 0x7FFFFFF0)

    def relocations_of_version_7(image):
        config = image.offset(image.directory(10))
        offset, section = struct.unpack_from("<IH", image.data, config + 224)
        struct.pack_into("<I", image.data, image.offset(image.sections[section - 1][1] + offset), 7)

    damaged = {}
    for name, damage, native_whole, ec_keys in [
        ("ec-names.dll", ec_names_outside, True, DIRECTORY_KEYS + ["error"]),
        ("native-names.dll", native_names_outside, False, DIRECTORY_KEYS),
        ("relocations.dll", relocations_of_version_7, True, ["error"]),
    ]:
        image = Image(base)
        damage(image)
        path = damaged[name] = image.write(os.path.join(folder, name))
        result = run([args.lister, "--json", path])
        line = json.loads(result.stdout)
        told = {}
        for view, option in (("native", []), ("ec", ["--ec"])):
            listing = run([args.lister, *option, path])
            told[view] = listing.stderr.decode().removeprefix(f"vantrel-exports: {path}: ").rstrip("\n")
        top_keys = ["file"] + DIRECTORY_KEYS + ["ec"] + ([] if native_whole else ["error"])
        check(f"--json, {name}: exit 1, the native view {'whole' if native_whole else 'with its error'}, "
              f"\"ec\" with {'its error' if 'error' in ec_keys else 'every key'}",
              result.returncode == 1 and list(line) == top_keys and list(line["ec"]) == ec_keys and
              (line["exphash"] is None) != native_whole and
              line.get("error", "") == ("" if native_whole else told["native"]) and
              line["ec"].get("error", "") == ("" if "error" not in ec_keys else told["ec"]) and
              (line["ec"].get("exphash", None) is None) == ("error" in ec_keys), (result, line, told))

    # --compare: each view's lines, the EC view's after an ec column.
    only_ec_lost = False
    for old, new in [(base, base), (base, following), (following, base), (base, plain), (plain, base)]:
        lines, kept = expected_compare(views[old][0], views[new][0], [])
        ec_lines, ec_kept = expected_compare(views[old][1], views[new][1], ["ec"])
        only_ec_lost |= kept and not ec_kept
        result = run([args.lister, "--compare", old, new])
        check(f"--compare {os.path.relpath(old, folder)} {os.path.relpath(new, folder)}: "
              "the native view's lines, then the EC view's, exit 1 when either lost an export or an ordinal",
              result.stdout.decode().splitlines() == lines + ec_lines and not result.stderr and
              result.returncode == (0 if kept and ec_kept else 1), (result, lines + ec_lines))
    check("--compare: a pair whose EC view alone lost an export was among them", only_ec_lost)
    with open(following, "rb") as image:
        piped = run([args.lister, "--compare", base, "-"], stdin=image)
    check("--compare OLD -: both views of standard input",
          piped.stdout == run([args.lister, "--compare", base, following]).stdout and piped.returncode == 1, piped)
    for name in ("relocations.dll", "ec-names.dll"):
        path = damaged[name]
        told = run([args.lister, "--ec", "--all", "--forwarders", path]).stderr
        result = run([args.lister, "--compare", base, path])
        check(f"--compare with {name}: the native view compared, then the EC view's failure as "
              "--ec --all --forwarders tells it, exit 2",
              result.returncode == 2 and result.stdout == b"" and result.stderr == told and told, result)

    # The EC view is read within the native view's bounds: a bomb behind the
    # ARM64X relocations, 20 pointers at one 16 MiB name, gives 320 MiB of
    # JSON in 3 x its file and 100 MiB, over twice that bound: a lister that
    # kept the EC view's exports would pass it. --compare keeps the name once.
    small = json.loads(run([args.lister, "--json", arm64x_bomb(os.path.join(folder, "small-bomb.dll"), 1000, 3)])
                       .stdout)
    check("an ARM64X bomb: its native view and, in \"ec\", each of its EC view's pointers",
          [e["name"] for e in small["exports"]] == ["Native"] and
          [(e["ordinal"], e["name"]) for e in small["ec"]["exports"]] == [(1, "A" * 1000)] * 3, small)
    bomb = arm64x_bomb(os.path.join(folder, "bomb.dll"), 16 << 20, 20)
    bound = 3 * os.path.getsize(bomb) + (100 << 20)
    code, peak, (lines, size, _), _ = measured(args.lister, "--json", bomb)
    check(f"--json, an ARM64X bomb: 320 MiB of EC exports written in at most {bound >> 20} MiB "
          f"({peak >> 20} MiB at peak)", code == 0 and lines == 1 and size > 20 * (16 << 20) and peak <= bound,
          (code, peak, lines, size))
    code, peak, (lines, _, _), _ = measured(args.lister, "--compare", bomb, bomb)
    bound = 2 * 3 * os.path.getsize(bomb) + (100 << 20)
    check(f"--compare, an ARM64X bomb with itself: no line, in at most {bound >> 20} MiB ({peak >> 20} MiB at peak)",
          code == 0 and lines == 0 and peak <= bound, (code, peak))
    os.remove(bomb)
    checks.finish()


if __name__ == "__main__":
    main()
