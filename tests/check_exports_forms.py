#!/usr/bin/env python3
"""vantrel-exports' output forms on small DLLs built byte by byte: rows that
a name cannot forge (and --raw), JSON Lines read back with a JSON parser,
the .def file's quoting (every printable byte, through dlltool), what it
leaves out, the export hash, and --compare's lines and exit
codes, also on random pairs whose name tables are out of a linker's order,
against a comparison of the two files' --all --forwarders rows.

    check_exports_forms.py VANTREL_EXPORTS MAKE_FIXTURE_DLL
"""
import hashlib
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import compare_reference
import checks
from checks import check


FORGED = b"evil\n00001000\t1\tGetProcAddress"


def unescape_row(text):
    """The bytes of a row's field: \\xNN and \\\\ read back."""
    return re.sub(rb"\\(\\|x([0-9A-F]{2}))", lambda m: b"\\" if m.group(1) == b"\\" else bytes([int(m.group(2), 16)]),
                  text)


def unescape_json(text):
    """A JSON name's bytes: UTF-8, with \\xNN and \\\\ read back."""
    return unescape_row(text.encode("utf-8"))


def main():
    lister, make = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="vantrel-forms-")
    try:
        run(lister, make, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    checks.finish()


def run(lister, make, folder):
    def fixture(name, *entries, pe32plus=True, base=1, order="sorted"):
        path = os.path.join(folder, name)
        subprocess.run([make] + (["--pe32plus"] if pe32plus else []) + ["--base", str(base), "--name-order", order,
                                                                         path] +
                       [entry if isinstance(entry, bytes) else entry.encode() for entry in entries], check=True)
        return path

    def vantrel(*arguments):
        return subprocess.run([lister, *arguments], capture_output=True)
    vantrel.lister = lister

    # Names that would break a row or a field, and those that look like
    # their escapes: each must come out distinct and read back.
    odd = [FORGED, b"tab\there", b"cr\rlf", b"del\x7f", b"back\\slash", b"back\\x0Aslash", b"\xc3\xa9t\xe9\x80",
           b"quote\"d", b"ctl\x01"]
    dll = fixture("odd.dll", "code:Alpha", *[b"code:" + name for name in odd], "data:Counter", "noname:",
                  "forward:Fwd=OTHER.#27")

    # Rows: one line per export, whatever its name holds.
    rows = vantrel("--all", "--forwarders", dll)
    lines = rows.stdout.split(b"\n")[:-1]
    check("rows: one line per export, none forged", rows.returncode == 0 and len(lines) == 13 and
          all(len(line.split(b"\t")) == 4 for line in lines), lines)
    named = [line.split(b"\t")[2] for line in lines[:12]]
    check("rows: every name reads back to its bytes",
          sorted(unescape_row(name) for name in named) == sorted(odd + [b"Alpha", b"Counter", b"Fwd"]), named)
    check("rows: the forged name is one escaped field",
          b"evil\\x0A00001000\\x091\\x09GetProcAddress" in named and b"GetProcAddress" not in
          [line.split(b"\t")[2] for line in lines], named)
    check("rows: bytes from 0x80 up stay as they are", b"\xc3\xa9t\xe9\x80" in named, named)
    check("rows: a backslash is doubled, so \\x0A in a name stays apart from a line feed",
          b"back\\\\x0Aslash" in named and b"back\\\\slash" in named, named)
    raw = vantrel("--raw", dll).stdout
    check("--raw: the bytes unchanged, the forged row among them",
          FORGED in raw and b"\n00001000\t1\tGetProcAddress\n" in raw and b"back\\slash\n" in raw, raw)

    # JSON: parsed with a real JSON parser; every field, every export.
    result = vantrel("--json", "-C", dll)
    objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    check("--json: one object, exit 0", result.returncode == 0 and len(objects) == 1, result)
    top = objects[0]
    check("--json: the directory's fields", {k: top[k] for k in (
        "file", "dll_name", "timestamp", "ordinal_base", "number_of_functions", "number_of_names", "machine",
        "format")} == {"file": dll, "dll_name": "test.dll", "timestamp": 0, "ordinal_base": 1,
                       "number_of_functions": 13, "number_of_names": 12, "machine": 0x8664, "format": "PE32+"}, top)
    by_name = {unescape_json(e["name"]) if e["name"] is not None else None: e for e in top["exports"]}
    check("--json: every export, names read back to their bytes",
          len(top["exports"]) == 13 and set(by_name) == set(odd) | {b"Alpha", b"Counter", b"Fwd", None}, by_name)
    check("--json: kinds", (by_name[b"Alpha"]["kind"], by_name[b"Counter"]["kind"], by_name[b"Fwd"]["kind"],
                            by_name[None]["kind"]) == ("code", "data", "forwarder", "code"), top["exports"])
    check("--json: forwarder text, or null", by_name[b"Fwd"]["forwarder"] == "OTHER.#27" and
          by_name[b"Alpha"]["forwarder"] is None, by_name[b"Fwd"])
    check("--json: ordinal and rva are numbers", by_name[None]["ordinal"] == 12 and
          by_name[b"Alpha"]["rva"] == 0x1000 and by_name[b"Alpha"]["ordinal"] == 1, by_name[None])
    check("--json -C: demangled beside each name", by_name[b"Alpha"]["demangled"] == "Alpha" and
          by_name[None]["demangled"] is None, by_name[b"Alpha"])
    names = [e["name"] for e in top["exports"] if e["name"] is not None]
    check("--json: no two names alike", len(set(names)) == len(names), names)

    # Several files and errors: each file a line, nothing but JSON.
    missing = os.path.join(folder, "missing.dll")
    text = os.path.join(folder, "notes.txt")
    with open(text, "w") as out:
        out.write("not an image\n")
    result = vantrel("--json", dll, missing, text)
    objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    check("--json: errors as objects, exit 1, stderr empty",
          result.returncode == 1 and not result.stderr and
          objects[1:] == [{"file": missing, "error": "No such file"}, {"file": text, "error": "not a PE image"}],
          (result.returncode, objects[1:], result.stderr))

    # -r: a folder's DLLs, each a line; what is no DLL there passed over;
    # a damaged one and an unreadable folder as error objects.
    tree = os.path.join(folder, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    shutil.copy(dll, os.path.join(tree, "sub", "odd.ocx"))
    shutil.copy(text, os.path.join(tree, "notes.txt"))
    with open(dll, "rb") as whole, open(os.path.join(tree, "cut.dll"), "wb") as cut:
        cut.write(whole.read()[:1024 + 64])
    result = vantrel("--json", "-r", tree)
    objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    check("--json -r: the folder's DLLs in order, the damaged one as an error, nothing else, exit 1",
          [(o["file"], "error" in o) for o in objects] ==
          [(os.path.join(tree, "cut.dll"), True), (os.path.join(tree, "sub", "odd.ocx"), False)] and
          result.returncode == 1 and not result.stderr, (result.returncode, objects, result.stderr))
    result = vantrel("--exphash", "-r", tree)
    check("--exphash -r: a line for each DLL under the folder",
          result.stdout.decode().endswith(f"  {os.path.join(tree, 'sub', 'odd.ocx')}\n"), result)

    # Export hash: SHA-256 of the names, lowered A to Z, joined with commas.
    plain = fixture("plain.dll", "code:Zeta", "code:alpha", "code:Beta", "noname:")
    expected = hashlib.sha256(b"beta,zeta,alpha").hexdigest()  # name table order: sorted bytes
    noname = fixture("noname.dll", "noname:", "noname:")
    result = vantrel("--exphash", plain, noname, missing)
    check("--exphash: sha256sum's lines; empty without names; errors on stderr",
          result.stdout.decode() == f"{expected}  {plain}\n  {noname}\n" and result.returncode == 1 and
          b"missing.dll: No such file" in result.stderr, result)
    check("--exphash agrees with --json's exphash",
          json.loads(vantrel("--json", plain).stdout)["exphash"] == expected)

    # The hash's library is loaded only by the forms that hash. Where it
    # cannot be loaded (here a damaged copy found first), those forms say
    # so in one line and list nothing; the plain listing does not notice.
    if sys.platform.startswith("linux") and not lister.endswith(".exe"):
        broken = os.path.join(folder, "broken-libs")
        os.makedirs(broken)
        open(os.path.join(broken, "libnettle.so.8"), "wb").close()
        # Under the emulator (the i386 build's wrapper script) the path is
        # the emulated program's alone: the emulator loads nettle too.
        with open(lister, "rb") as program:
            native = program.read(4) == b"\x7fELF"
        env = dict(os.environ, **({"LD_LIBRARY_PATH": broken} if native else
                                  {"QEMU_SET_ENV": f"LD_LIBRARY_PATH={broken}"}))
        for form in ("--exphash", "--json"):
            result = subprocess.run([lister, form, plain, plain], capture_output=True, env=env)
            lines = result.stderr.decode().splitlines()
            check(f"{form} without its hash library: one line on stderr naming it, nothing listed, exit 1",
                  result.returncode == 1 and not result.stdout and len(lines) == 1 and
                  lines[0].startswith("vantrel-exports: ") and "libnettle.so.8" in lines[0], result)
        result = subprocess.run([lister, plain], capture_output=True, env=env)
        check("the plain listing without the hash library", result.returncode == 0 and
              result.stdout.count(b"\n") == 3 and not result.stderr, result)

    # .def: names the grammar would misread are quoted; what no quoting
    # can hold is left out and reported.
    tricky = fixture("tricky.dll", "code:plain_Name?@1", "code:with.dot", "code:DATA", "code:has space",
                     "code:say\"hi\"", "code:both'\"", b"code:" + FORGED, "data:Table", "noname:",
                     "code:ord_9", "forward:Fwd=OTHER.Thing", pe32plus=False, base=1)
    result = vantrel("--def", tricky)
    lines = result.stdout.decode().splitlines()
    check("--def: header", lines[:2] == ['LIBRARY "test.dll"', "EXPORTS"], lines)
    # plain_Name?@1 is no stdcall name, but dlltool -k would cut it at @1.
    check("--def: quoting", set(lines[2:]) == {
        "plain_Name?@1 == plain_Name?@1", '"with.dot"', '"DATA"', '"has space"', "'say\"hi\"'", "Table DATA", "ord_9",
        "ord_9_noname @9 NONAME", "Fwd = OTHER.Thing"}, lines)
    check("--def: a name no quoting holds is reported, exit 1",
          result.returncode == 1 and result.stderr.count(b"left out") == 2 and b"evil\\x0A" in result.stderr,
          result.stderr)
    stdcall = fixture("stdcall.dll", "code:Mul@8", "code:_Div@12", "code:?Cpp@@YAXXZ", "code:Sole@", pe32plus=False)
    result = vantrel("--def", stdcall)
    lines = result.stdout.decode().splitlines()[2:]
    check("--def, 32-bit: stdcall names keep their import name against dlltool -k",
          sorted(lines) == sorted(["Mul@8 == Mul@8", "Div@12 == _Div@12", "?Cpp@@YAXXZ", "Sole@"]), lines)
    dlltool_round_trip("--def, 32-bit stdcall", result, folder)
    result = vantrel("--def", fixture("stdcall64.dll", "code:Mul@8"))
    lines = result.stdout.decode().splitlines()[2:]
    check("--def, 64-bit: no stdcall, names as they are", lines == ["Mul@8"], lines)
    dlltool_round_trip("--def, 64-bit", result, folder)
    check_def_grammar(fixture, vantrel, folder)
    check_def_left_out(fixture, vantrel, folder)
    check("--def takes one file", vantrel("--def", tricky, stdcall).returncode == 2)

    # --compare: (old entries, new entries, lines, exit code)
    for what, old, new, expected_lines, code in [
        ("the same exports", ["code:A", "code:B", "noname:"], ["code:A", "code:B", "noname:"], [], 0),
        ("additions only", ["code:A"], ["code:A", "code:B", "noname:"], ["added\tB\t2", "added\t\t3"], 0),
        ("a removed name", ["code:A", "code:B"], ["code:A"], ["removed\tB\t2"], 1),
        ("a moved ordinal", ["code:A", "code:B"], ["code:B", "code:A"], ["ordinal\tA\t1\t2", "ordinal\tB\t2\t1"], 1),
        ("a removed ordinal-only export", ["code:A", "noname:"], ["code:A"], ["removed\t\t2"], 1),
        ("an ordinal-only export that gained a name", ["code:A", "noname:"], ["code:A", "code:B"],
         ["added\tB\t2"], 0),
        ("a forwarder changed", ["forward:F=X.One"], ["forward:F=Y.One"], ["forwarder\tF\tX.One\tY.One"], 0),
        ("a forwarder became code", ["forward:F=X.One"], ["code:F"], ["forwarder\tF\tX.One\t"], 0),
        ("escaped names", [b"code:" + FORGED], ["code:x"],
         ["removed\tevil\\x0A00001000\\x091\\x09GetProcAddress\t1", "added\tx\t1"], 1),
    ]:
        result = vantrel("--compare", fixture("old.dll", *old), fixture("new.dll", *new))
        check(f"--compare, {what}", result.stdout.decode().splitlines() == expected_lines and
              result.returncode == code and not result.stderr, result)
        # Either build from standard input, which cannot be read twice.
        for arguments in (["-", os.path.join(folder, "new.dll")], [os.path.join(folder, "old.dll"), "-"]):
            stdin = os.path.join(folder, "old.dll" if arguments[0] == "-" else "new.dll")
            with open(stdin, "rb") as image:
                piped = subprocess.run([lister, "--compare", *arguments], stdin=image, capture_output=True)
            check(f"--compare, {what}, {' '.join(os.path.basename(a) for a in arguments)}: as from files",
                  (piped.stdout, piped.returncode, piped.stderr) == (result.stdout, result.returncode, result.stderr),
                  piped)
    for what, arguments in [("one file", [dll]), ("three files", [dll, dll, dll]),
                            ("a missing file", [dll, missing]), ("not an image", [text, dll])]:
        result = vantrel("--compare", *arguments)
        check(f"--compare, {what}: exit 2", result.returncode == 2 and not result.stdout, result)
    check("two forms at once: exit 2", vantrel("--json", "--def", dll).returncode == 2)
    check_compare_refuses_what_the_listing_refuses(fixture, vantrel, folder)
    check_ordinals_and_damaged_json(fixture, vantrel)
    check_names_in_pieces(fixture, vantrel)

    refused_options(vantrel, dll)
    compare_random_pairs(fixture, vantrel)


# The .def grammar, as binutils' two readers (dlltool's deflex.l and ld's
# deffilep.y) take a word, and Microsoft's rules for lib /def: a name is
# bare only when both read it as one word and it is no keyword. For each
# printable byte: may it stand inside a bare word, or first?
LETTERS = bytes(range(ord("A"), ord("Z") + 1)) + bytes(range(ord("a"), ord("z") + 1))
BARE_INSIDE = LETTERS + b"0123456789" + b"$:-_?/@<>"
BARE_FIRST = LETTERS + b"$:-_?"
# dlltool takes + inside a word and ld does not; ld reads @ before a digit
# as the ordinal's mark; * and ; start a comment for dlltool, = and == and
# . and , are tokens of their own; the rest are no part of any word.
assert all(byte not in BARE_INSIDE for byte in b" !\"#%&'()*+,.;=[\\]^`{|}~")


def quoted(text):
    return b"'" + text + b"'" if b'"' in text else b'"' + text + b'"'


def def_exports(text):
    """The names a .def file's EXPORTS lines give, quotes taken off."""
    lines = text.split(b"\n")
    names = []
    for line in lines[lines.index(b"EXPORTS") + 1:]:
        if line:
            name = re.match(rb'"[^"]*"|\'[^\']*\'|\S+', line).group(0)
            names.append(name[1:-1] if name[:1] in (b'"', b"'") else name)
    return names


def dlltool_round_trip(what, result, folder):
    """Every .def that exits 0: dlltool, x86 and x64, builds an import
    library whose import symbols are exactly the .def's export lines."""
    check(f"{what}: exit 0", result.returncode == 0, result)
    names = def_exports(result.stdout)
    definition = os.path.join(folder, "round-trip.def")
    with open(definition, "wb") as out:
        out.write(result.stdout)
    # An i386 symbol takes an underscore before the name, unless the name
    # is C++'s (?) or fastcall's (@).
    for arch, symbol in (("i686", lambda name: (b"" if name[:1] in (b"?", b"@") else b"_") + name),
                         ("x86_64", lambda name: name)):
        library = os.path.join(folder, f"round-trip-{arch}.a")
        built = subprocess.run([f"{arch}-w64-mingw32-dlltool", "-k", "-d", definition, "-l", library],
                               capture_output=True)
        symbols = subprocess.run([f"{arch}-w64-mingw32-nm", library], capture_output=True).stdout
        imported = sorted(line.split(b" I __imp_", 1)[1] for line in symbols.split(b"\n") if b" I __imp_" in line)
        expected = sorted(symbol(name) for name in names)
        check(f"{what}: dlltool ({arch}) imports exactly its {len(names)} lines", built.returncode == 0 and
              not built.stderr and imported == expected, (built.stderr, set(imported) ^ set(expected)))


def check_def_grammar(fixture, vantrel, folder):
    """Each printable byte inside a name, first in it, and in a forwarder;
    then the names and forwarders that dlltool misread when bare."""
    table = range(0x20, 0x7F)
    for where, entry, expected in [
        ("inside a name", lambda byte: b"code:x%cy" % byte,
         lambda byte: b"x%cy" % byte if byte in BARE_INSIDE else quoted(b"x%cy" % byte)),
        # @ may come first before a byte a word starts with.
        ("first in a name", lambda byte: b"code:%cy" % byte,
         lambda byte: b"%cy" % byte if byte in BARE_FIRST + b"@" else quoted(b"%cy" % byte)),
        ("in a forwarder", lambda byte: b"forward:F%02X=M.x%cy" % (byte, byte),
         lambda byte: b"F%02X = " % byte + (b"M.x%cy" % byte if byte in BARE_INSIDE + b"." else
                                            quoted(b"M.x%cy" % byte))),
    ]:
        result = vantrel("--def", fixture("bytes.dll", *[entry(byte) for byte in table]))
        lines = [line.removesuffix(b" DATA") for line in result.stdout.split(b"\n")[2:-1]]
        wrong = [(hex(byte), line) for byte, line in zip(table, lines) if line != expected(byte)]
        check(f"--def, every byte 0x20-0x7E {where}: bare or quoted as the grammar reads it",
              len(lines) == len(table) and not wrong, wrong[:8])
        dlltool_round_trip(f"--def, every byte {where}", result, folder)

    names = ["@", "@1", "@8", "@@x", "WRITE", "write", "READ", "Data", "NONE", "EXECUTE-ONLY", "EXCLUDE_SYMBOLS",
             "constant", "1st", "Foo@8", "@Fast@8", "?Cpp@@YAXXZ", "a+b", "-x"]
    bare = {"Foo@8", "@Fast@8", "?Cpp@@YAXXZ", "-x"}
    result = vantrel("--def", fixture("words.dll", *[f"code:{name}" for name in names]))
    lines = set(result.stdout.decode().splitlines()[2:])
    check("--def: @, @N, keywords of either reader and Microsoft's, any case, quoted",
          lines == {name if name in bare else f'"{name}"' for name in names}, lines)
    dlltool_round_trip("--def, keywords and @", result, folder)

    forwarders = {"OTHER.#27": '"OTHER.#27"', "kernel32.VerLanguageNa}eA": '"kernel32.VerLanguageNa}eA"',
                  "MOD.": '"MOD."', ".": '"."', ".X": '".X"', "A..B": '"A..B"', "KERNEL32.DATA": '"KERNEL32.DATA"',
                  "NTDLL.RtlAllocateHeap": "NTDLL.RtlAllocateHeap",
                  "api-ms-win-core-synch-l1-2-0.Sleep": "api-ms-win-core-synch-l1-2-0.Sleep"}
    result = vantrel("--def", fixture("forwarders.dll", *[f"forward:F{index}={target}"
                                                          for index, target in enumerate(forwarders)]))
    lines = set(result.stdout.decode().splitlines()[2:])
    check("--def: forwarders dlltool misreads bare are quoted, real ones stay bare",
          lines == {f"F{index} = {written}" for index, written in enumerate(forwarders.values())}, lines)
    dlltool_round_trip("--def, forwarders", result, folder)


def check_def_left_out(fixture, vantrel, folder):
    """Exports no .def line can carry: one message each, naming the field
    at fault, exit 1; a repeated name is written once."""
    for what, entries, base, written, messages in [
        ("a name with a control byte", ["code:A", "code:bad\x01name"], 1, ["A"], [b"bad\\x01name", b"its name"]),
        ("a forwarder with both quotes", ["code:A", "forward:Fa=X.a\"b'c"], 1, ["A"], [b"Fa", b"its forwarder"]),
        ("a forwarder with a control byte", ["forward:Fb=X.\x02"], 1, [], [b"Fb", b"its forwarder X.\\x02"]),
        ("an ordinal-only export past 65535", ["noname:", "noname:", "code:A"], 65535,
         ["A", "ord_65535 @65535 NONAME"], [b"ordinal 65536", b"65535"]),
        ("NONAME at ordinal 2147483647", ["noname:"], 2147483647, [], [b"ordinal 2147483647"]),
    ]:
        result = vantrel("--def", fixture("leftout.dll", *entries, base=base))
        lines = result.stdout.decode().splitlines()[2:]
        check(f"--def, {what}: left out, one message naming the field, exit 1",
              result.returncode == 1 and lines == written and result.stderr.count(b"\n") == 1 and
              all(message in result.stderr for message in messages), result)
    # Two copies of a name (at two places) and an ordinal-only export whose
    # ord_N the DLL names itself; in a linker's order, and out of it, where
    # a file is read again and standard input is not.
    entries = ["code:A", "code:A", "code:B", "code:A", "noname:", "code:ord_5", "code:ord_5_noname"]
    for order in ["sorted", "reversed", "rotated"]:
        path = fixture(f"repeats-{order}.dll", *entries, order=order)
        names = [row.split("\t")[2] for row in vantrel(path).stdout.decode().splitlines()]
        first_each = list(dict.fromkeys(names))
        result = vantrel("--def", path)
        with open(path, "rb") as image:
            piped = subprocess.run([vantrel.lister, "--def", "-"], stdin=image, capture_output=True)
        check(f"--def, names {order}: a repeated name is written once, in name table order, ord_N made unique",
              result.stdout.decode().splitlines()[2:] == first_each + ["ord_5_noname_noname @5 NONAME"] and
              result.returncode == 0 and not result.stderr, (names, result))
        check(f"--def, names {order}: standard input as the file",
              piped.returncode == 0 and piped.stdout == result.stdout, piped)
        dlltool_round_trip(f"--def, repeated names {order}", result, folder)


def export_fields(data):
    """The export data directory entry's file offset, and the sections as
    (rva, size, file offset, raw size)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    entry = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    sections = []
    for index in range(struct.unpack_from("<H", data, pe + 6)[0]):
        virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * index + 8)
        sections.append((rva, max(virtual_size, raw_size), raw, raw_size))
    return entry, sections


def file_offset(sections, rva):
    return next(raw + rva - start for start, size, raw, _ in sections if start <= rva < start + size)


def damaged(path, damage):
    """The fixture at path with damage(data, directory entry offset,
    directory offset, address table offset, sections) done to it."""
    with open(path, "rb") as image:
        data = bytearray(image.read())
    entry, sections = export_fields(data)
    directory = file_offset(sections, struct.unpack_from("<I", data, entry)[0])
    functions = file_offset(sections, struct.unpack_from("<I", data, directory + 28)[0])
    damage(data, entry, directory, functions, sections)
    with open(path, "wb") as image:
        image.write(data)
    return path


def check_compare_refuses_what_the_listing_refuses(fixture, vantrel, folder):
    """--compare reads what --all --forwarders lists: a file whose
    forwarders or address table that listing refuses, --compare refuses
    too, compared with itself, with the same line and exit 2, however much
    the plain listing, which reads neither, lists of it."""
    def huge_size(data, entry, directory, functions, sections):
        # Every address counts as a forwarder's, one of them in no section.
        struct.pack_into("<I", data, entry + 4, 0xFFFFFFFF)
        struct.pack_into("<I", data, functions, 0x50000)

    def all_functions_no_names(data, entry, directory, functions, sections):
        struct.pack_into("<II", data, directory + 20, 0x7FFFFFFF, 0)

    def forwarder_to_end(data, entry, directory, functions, sections):
        # The forwarder's text: the file's last 16 bytes, no NUL after them.
        last_rva = sections[-1][0] + sections[-1][3] - 16
        struct.pack_into("<I", data, functions + 4, last_rva)
        data[-16:] = b"Z" * 16
        struct.pack_into("<I", data, entry + 4, last_rva + 16 - struct.unpack_from("<I", data, entry)[0])

    for what, entries, damage, reason in [
        ("an export directory size of 0xFFFFFFFF", ["code:A", "code:B", "forward:F=X.Y", "noname:"], huge_size,
         b"the forwarder of export 1 (RVA 00050000) lies outside the file"),
        ("NumberOfFunctions 0x7FFFFFFF with no names", ["noname:", "code:A"], all_functions_no_names,
         b"the address table runs past the end of the file at entry "),
        ("a forwarder that runs to the end of the file", ["code:A", "forward:F=X.Y"], forwarder_to_end,
         b"has no NUL before the end of the file"),
    ]:
        path = damaged(fixture("damaged.dll", *entries), damage)
        plain = vantrel(path)
        listed = vantrel("--all", "--forwarders", path)
        result = vantrel("--compare", path, path)
        check(f"--compare FILE FILE, {what}: refused as --all --forwarders refuses it, exit 2",
              plain.returncode == 0 and listed.returncode == 1 and reason in listed.stderr and
              (result.returncode, result.stdout, result.stderr) == (2, b"", listed.stderr), (plain, listed, result))
    path = fixture("whole.dll", "code:A", "code:B", "forward:F=X.Y", "noname:")
    result = vantrel("--compare", path, path)
    check("--compare FILE FILE, a whole file: no line, exit 0", (result.returncode, result.stdout, result.stderr) ==
          (0, b"", b""), result)


def check_names_in_pieces(fixture, vantrel):
    """Names past 64 KiB go out in pieces: the same bytes as a short name's
    escaping would give, wherever a piece ends in a character of two to
    four bytes, or in a run of stray continuation bytes."""
    shapes = [(b"x" * shift + "\u00e9\u20ac\U0001F600".encode() * 8000 + b"\x01\\")[:100000 - 2] + b"\x01z"
              for shift in range(4)]
    shapes.append(b"\x80" * 70000 + b"\x01")
    for at, name in enumerate(shapes):
        dll = fixture(f"pieces{at}.dll", b"code:" + name)
        rows = vantrel(dll).stdout
        escaped = re.sub(rb"[\x00-\x1f\x7f\\]", lambda m: b"\\\\" if m.group() == b"\\" else b"\\x%02X" % m.group()[0], name)
        check(f"a name of {len(name)} bytes in pieces, shape {at}: its row escaped as a whole",
              rows == b"00001000\t1\t" + escaped + b"\n", (len(rows), len(escaped)))
        text = json.loads(vantrel("--json", dll).stdout)["exports"][0]["name"]
        check(f"a name of {len(name)} bytes in pieces, shape {at}: --json keeps each character, escapes the rest",
              unescape_json(text) == name and text.count("\\x") == name.count(b"\x01") +
              (name.count(b"\x80") if at == 4 else 0), text.count("\\x"))
    # --def: a quoted name, and an i386 stdcall name with its == name.
    stdcall, dotted = b"S" * 70000 + b"@4", b"d." * 40000
    dll = fixture("pieces-def.dll", b"code:" + stdcall, b"code:" + dotted, pe32plus=False)
    lines = vantrel("--def", dll).stdout.split(b"\n")
    check("--def in pieces: a quoted name, and a stdcall one's == name", sorted(lines[2:-1]) ==
          sorted([b'"' + dotted + b'"', stdcall + b" == " + stdcall]), [line[:20] for line in lines])


def check_ordinals_and_damaged_json(fixture, vantrel):
    """An ordinal base of 0xFFFFFFFE: the rows and --compare signed, --json
    unsigned; a file damaged part-way: every key, exphash null."""
    path = fixture("highbase.dll", "code:A", "code:B", base=0xFFFFFFFE)
    rows = vantrel(path).stdout.decode().splitlines()
    exports = json.loads(vantrel("--json", path).stdout)["exports"]
    check("ordinals: rows signed (-2, -1), --json unsigned",
          [row.split("\t")[1] for row in rows] == ["-2", "-1"] and
          [export["ordinal"] for export in exports] == [0xFFFFFFFE, 0xFFFFFFFF], (rows, exports))
    other = fixture("highbase2.dll", "code:B", "code:A", base=0xFFFFFFFE)
    check("ordinals: --compare signed", vantrel("--compare", path, other).stdout.decode().splitlines() ==
          ["ordinal\tA\t-2\t-1", "ordinal\tB\t-1\t-2"])

    whole = json.loads(vantrel("--json", fixture("whole.dll", "code:A", "code:B", "code:C")).stdout)

    def bad_last_name(data, entry, directory, functions, sections):
        names = file_offset(sections, struct.unpack_from("<I", data, directory + 32)[0])
        struct.pack_into("<I", data, names + 8, 0x7FFFFFF0)

    result = vantrel("--json", damaged(fixture("part.dll", "code:A", "code:B", "code:C"), bad_last_name))
    part = json.loads(result.stdout)
    check("--json, a file damaged part-way: every key, exphash null, then error",
          result.returncode == 1 and list(part) == list(whole) + ["error"] and part["exphash"] is None and
          [export["name"] for export in part["exports"]] == ["A", "B"], part)


def refused_options(vantrel, dll):
    """An option a form would pass over is a usage error that names both;
    those a form takes still work (-C and -r with --json, -r with --exphash,
    --raw with --compare are checked above)."""
    # (the form and its files, the option as given, what is said)
    for form, option, said in [
        (["--json", dll], "--raw", "--raw has no effect with --json"),
        (["--json", dll], "--forwarders", "--forwarders has no effect with --json"),
        (["--json", dll], "--all", "--all has no effect with --json"),
        (["--json", dll], "-H", "-H has no effect with --json"),
        (["--json", dll], "--with-filename", "--with-filename has no effect with --json"),
        (["--json", dll], "--no-filename", "--no-filename has no effect with --json"),
        (["--exphash", dll], "-C", "-C has no effect with --exphash"),
        (["--exphash", dll], "--demangle", "--demangle has no effect with --exphash"),
        (["--exphash", dll], "--all", "--all has no effect with --exphash"),
        (["--exphash", dll], "--forwarders", "--forwarders has no effect with --exphash"),
        (["--exphash", dll], "--raw", "--raw has no effect with --exphash"),
        (["--exphash", dll], "-H", "-H has no effect with --exphash"),
        (["--exphash", dll], "--no-filename", "--no-filename has no effect with --exphash"),
        (["--def", dll], "-H", "-H has no effect with --def"),
        (["--def", dll], "--no-filename", "--no-filename has no effect with --def"),
        (["--def", dll], "-C", "-C has no effect with --def"),
        (["--def", dll], "--all", "--all has no effect with --def"),
        (["--def", dll], "--forwarders", "--forwarders has no effect with --def"),
        (["--def", dll], "--raw", "--raw has no effect with --def"),
        (["--def", dll], "-r", "--def takes files, not folders (-r)"),
        (["--compare", dll, dll], "--forwarders", "--forwarders has no effect with --compare"),
        (["--compare", dll, dll], "--all", "--all has no effect with --compare"),
        (["--compare", dll, dll], "-C", "-C has no effect with --compare"),
        (["--compare", dll, dll], "-H", "-H has no effect with --compare"),
        (["--compare", dll, dll], "--no-filename", "--no-filename has no effect with --compare"),
        (["--compare", dll, dll], "--recursive", "--compare takes files, not folders (--recursive)"),
    ]:
        expected = f"vantrel-exports: {said}\nTry 'vantrel-exports --help' for more information.\n".encode()
        for arguments in ([option, *form], [*form, option]):
            result = vantrel(*arguments)
            check(f"{' '.join(arguments)}: refused", (result.returncode, result.stdout, result.stderr) ==
                  (2, b"", expected), result)
    # The first option refused is the one named; short ones combined are
    # named each by its letter.
    result = vantrel("--exphash", "-CH", "--raw", dll)
    check("--exphash -CH --raw: -C is named", result.stderr.startswith(b"vantrel-exports: -C has no effect"), result)
    result = vantrel("--json", "-rH", dll)
    check("--json -rH: -H is named", result.stderr.startswith(b"vantrel-exports: -H has no effect"), result)


def expected_comparison(rows_of_old, rows_of_new):
    """--compare's lines and exit code from two files' --all --forwarders
    --raw rows: each name's first entry in name table order, names in byte
    order, then the ordinal-only exports."""
    def reading(rows):
        named, unnamed, ordinals = {}, [], set()
        for row in rows.split(b"\n")[:-1]:
            _, ordinal, name, forwarder = row.split(b"\t")
            ordinals.add(int(ordinal))
            if name:
                named.setdefault(name, (int(ordinal), forwarder))
            else:
                unnamed.append(int(ordinal))
        return named, unnamed, ordinals
    return compare_reference.expected_comparison(reading(rows_of_old), reading(rows_of_new))


def compare_random_pairs(fixture, vantrel):
    """--compare on random pairs: names that repeat, share long prefixes or
    are prefixes of one another, forwarders, ordinal-only exports, and name
    tables sorted, reversed or with their first name last, so that a name
    comes out of order first or last."""
    pool = ["A", "Ab", "Abc", "B", "Beta", "Gamma", "a", "ab", "_", "z", "ZZZZZZZZ", "ZZZZZZZZZ",
            "LongNameThatSharesItsStart1", "LongNameThatSharesItsStart2", "LongNameThatSharesItsStart",
            "_ZN7vantrel5bench12CreateWindowEv", "_ZN7vantrel5bench12CreateWindowEi"]
    generator = random.Random(17)

    def entries():
        chosen = []
        for _ in range(generator.randrange(1, 12)):
            kind = generator.random()
            name = generator.choice(pool)
            chosen.append("noname:" if kind < 0.15 else
                          f"forward:{name}={generator.choice(['X.One', 'Y.Two', 'X.#3'])}" if kind < 0.3 else
                          f"code:{name}")
        return chosen

    cases = failed = differing = 0
    orders = set()
    for case in range(80):
        old_order, new_order = generator.choice(["sorted", "reversed", "rotated"]), \
            generator.choice(["sorted", "reversed", "rotated"])
        old_entries = entries()
        # Half the new builds are the old one with a change or two.
        new_entries = entries() if case % 2 else old_entries[:]
        for _ in range(generator.randrange(0, 3) if case % 2 == 0 else 0):
            at = generator.randrange(len(new_entries) + 1)
            new_entries[at:at + generator.randrange(0, 2)] = entries()[:generator.randrange(0, 2)]
        old = fixture("old.dll", *old_entries, order=old_order, base=generator.choice([1, 1, 2]))
        new = fixture("new.dll", *(new_entries or ["noname:"]), order=new_order,
                      base=generator.choice([1, 1, 2]))
        lines, code = expected_comparison(vantrel("--all", "--forwarders", "--raw", old).stdout,
                                          vantrel("--all", "--forwarders", "--raw", new).stdout)
        result = vantrel("--compare", old, new)
        cases += 1
        differing += bool(lines)
        orders.add((old_order, new_order))
        if result.stdout.split(b"\n")[:-1] != lines or result.returncode != code or result.stderr:
            failed += 1
            if failed <= 3:
                check(f"--compare, random pair {case} ({old_order}, {new_order})", False,
                      (result.returncode, code, result.stdout, lines))
    check(f"--compare: {cases} random pairs, {differing} that differ, as the rows compare", failed == 0 and
          cases // 4 < differing < cases and len(orders) == 9, (failed, differing, sorted(orders)))


if __name__ == "__main__":
    main()
