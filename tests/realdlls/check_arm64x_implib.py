#!/usr/bin/env python3
"""--implib of an ARM64X DLL against lld-link-22's own import library.

The ARM64X DLL of tests/arm64x is linked here with clang-22 and lld-link-22,
which writes its import library beside it. Ours must hold the same: the
library's own members byte for byte, the same imports (symbol, machine,
code or data, name type, the name imported), the native view's symbols in
the linker members and the EC view's in the EC symbol map (/<ECSYMBOLS>/).
Two differences are expected and harmless: the export with only an
ordinal, which the DLL does not name, is ord_9 in ours where lld-link knew
its name from the objects; and lld-link sorts each view's imports by name
where ours keep the order of the DLL's name table. So the EC symbol map is
also checked byte for byte against llvm-lib-22's, made from our --def and
--def --ec files, which hold the same names in the same order: for this DLL
and for one that exports C++ names of many kinds, whose ARM64EC symbols
($$h) are made where the name's qualified part ends.

An ARM64X DLL whose EC view alone exports gets the EC view's library, as
lld-link writes it. Then an ARM64 and an ARM64EC caller are linked against
our library, and llvm-readobj-22 --coff-imports shows what each imports. A damaged EC view
refuses --implib in the line --ec gives, with nothing written. Exit 77
(skipped) when clang-22 or lld-link-22 is missing.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

from check_arm64x_against_oracles import link_arm64x
from link_arm64x import SOURCES
from check_implib_against_dlltool import members

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks  # noqa: E402
from checks import check  # noqa: E402

# The EC view's export with only an ordinal: its name in lld-link's
# library, and in ours.
ORDINAL_ONLY = (b"EcHidden", b"ord_9")

# C++ names of code, exported by the EC view: a function, a constructor, a
# scalar deleting destructor, a static member, names in a template, an
# anonymous namespace and nested scopes, template arguments of classes,
# pointers, numbers, rvalue references and builtin types.
CXX_EXPORTS = [
    "?foo@@YAXXZ", "??0Klass@@QEAA@XZ", "??_GKlass@@UEAAPEAXI@Z", "?p@Q@R@@SAHXZ", "?g@N@@@Z",
    "?bar@?$Tmpl@H@@QEAAXXZ", "??$tf@H@@YAXH@Z", "?m@?$V@V?$A@H@@PEAH@@QEAAXXZ", "?a@?A0x12345678@@YAXXZ",
    "?n@?$T@$0BA@@@YAXXZ", "?o@?$T@$$QEAH@@YAXXZ", "?q@?$T@_N_W@@YAXXZ", "?r@?$T@$0?5@@YAXXZ",
]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def read_archive(path):
    """{"first": [symbols], "second": [(symbol, member)], "ec": [(symbol,
    member)] or None, "ec bytes", "own": [bodies], "imports": [dicts]},
    members numbered from 1 after the linker members, as the second linker
    member numbers them."""
    parts = members(open(path, "rb").read())
    first = parts[0][1]
    count = struct.unpack(">I", first[:4])[0]
    library = {"first": first[4 + 4 * count:].split(b"\0")[:count], "ec": None, "ec bytes": None,
               "own": [], "imports": []}

    def numbered(body):
        count = struct.unpack("<I", body[:4])[0]
        numbers = struct.unpack(f"<{count}H", body[4:4 + 2 * count])
        return list(zip(body[4 + 2 * count:].split(b"\0")[:count], numbers))

    second = parts[1][1]
    offsets = struct.unpack("<I", second[:4])[0]
    library["second"] = numbered(second[4 + 4 * offsets:])
    for name, body in parts[2:]:
        if name == b"/<ECSYMBOLS>/":
            library["ec"], library["ec bytes"] = numbered(body), body
        elif name == b"//":
            pass
        elif body[:4] == b"\0\0\xff\xff":
            _, _, _, machine, _, size, hint, kind = struct.unpack("<HHHHIIHH", body[:20])
            strings = body[20:20 + size].split(b"\0")
            name_type = (kind >> 2) & 7
            library["imports"].append({"machine": machine, "hint": hint, "type": kind & 3, "name type": name_type,
                                       "symbol": strings[0], "dll": strings[1],
                                       "export as": strings[2] if name_type == 4 else None})
        else:
            library["own"].append(body)
    return library


def renamed(text):
    return text.replace(*ORDINAL_ONLY)


def import_key(entry):
    """What an import is, its hint apart (lld-link writes 0): with the
    ordinal where it imports by one."""
    key = {k: entry[k] for k in ("machine", "type", "name type", "symbol", "dll", "export as")}
    if entry["name type"] == 0:
        key["ordinal"] = entry["hint"]
    return key


def symbol_map(library, which, rename=False):
    """{symbol: the import (or own member) it brings in} of a map."""
    own = len(library["own"])
    found = {}
    for symbol, member in library[which] or []:
        if member <= own:
            target = ("own", member)
        else:
            target = import_key(library["imports"][member - own - 1])
            if rename:
                target = {k: renamed(v) if isinstance(v, bytes) else v for k, v in target.items()}
        found[renamed(symbol) if rename else symbol] = str(target)
    return found


def compare_with_lld(ours, theirs):
    check("the library's own three members, byte for byte, as lld-link's", ours["own"] == theirs["own"],
          (len(ours["own"]), len(theirs["own"])))
    mine = sorted(str(import_key(entry)) for entry in ours["imports"])
    lld = sorted(str({k: renamed(v) if isinstance(v, bytes) else v for k, v in import_key(entry).items()})
                 for entry in theirs["imports"])
    check("the same imports as lld-link's, each with its machine, name type and name imported", mine == lld,
          sorted(set(mine) ^ set(lld)))
    check("the first linker member: the native view's symbols, as lld-link's",
          sorted(ours["first"]) == sorted(theirs["first"]), (ours["first"], theirs["first"]))
    for which, what in (("second", "the second linker member"), ("ec", "the EC symbol map")):
        mine, lld = symbol_map(ours, which), symbol_map(theirs, which, rename=True)
        check(f"{what}: the same symbols as lld-link's, each bringing in the same member", mine == lld,
              sorted(set(mine.items()) ^ set(lld.items())))


def compare_with_llvm_lib(lister, library, dll, work, what):
    """Our EC symbol map and imports against llvm-lib-22's from our .def
    files: the same names in the same order."""
    definitions = []
    for view, arguments in (("ec", ["--ec"]), ("native", [])):
        path = os.path.join(work, f"{what}-{view}.def")
        with open(path, "wb") as out:
            subprocess.run([lister, "--def", *arguments, dll], stdout=out, check=True)
        definitions.append(path)
    theirs_path = os.path.join(work, f"{what}-llvm-lib.lib")
    made = run(["llvm-lib-22", "/machine:arm64x", f"/def:{definitions[0]}", f"/defArm64Native:{definitions[1]}",
                f"/out:{theirs_path}"])
    check(f"{what}: llvm-lib-22 makes a library from our two .def files", made.returncode == 0, made)
    if made.returncode:
        return
    ours, theirs = read_archive(library), read_archive(theirs_path)
    check(f"{what}: the EC symbol map byte for byte as llvm-lib-22's", ours["ec bytes"] == theirs["ec bytes"],
          sorted(set(ours["ec"] or []) ^ set(theirs["ec"] or [])))
    check(f"{what}: the same imports, in the same order, as llvm-lib-22's",
          [import_key(entry) for entry in ours["imports"]] == [import_key(entry) for entry in theirs["imports"]],
          [(a, b) for a, b in zip(ours["imports"], theirs["imports"]) if import_key(a) != import_key(b)][:3])


def link_callers(lister, library, objects, work):
    """Links the ARM64 and the ARM64EC caller against library: what each
    imports, as llvm-readobj-22 --coff-imports names it."""
    imported = {}
    work = os.path.join(work, "callers")
    os.makedirs(work, exist_ok=True)
    for machine, target, sources in (("arm64", "aarch64", ["caller.c"]),
                                     ("arm64ec", "arm64ec", ["caller.c", "caller-names.cpp"])):
        built = []
        for source in sources:
            obj = os.path.join(work, f"{os.path.splitext(source)[0]}-{target}.o")
            subprocess.run(["clang-22", f"--target={target}-pc-windows-msvc", "-O1", "-c",
                            os.path.join(SOURCES, source), "-o", obj], check=True)
            built.append(obj)
        if machine == "arm64ec":
            built.append(objects["loadconfig-arm64ec.o"])
        caller = os.path.join(work, f"caller-{machine}.dll")
        linked = run(["lld-link-22", f"-machine:{machine}", "-dll", "-noentry", f"-out:{caller}", *built, library])
        check(f"an {machine} caller links against our library", linked.returncode == 0 and not linked.stderr, linked)
        text = run(["llvm-readobj-22", "--coff-imports", caller]).stdout.decode("latin-1")
        imported[machine] = sorted(re.findall(r"Name: (\S+)", text)), sorted(
            re.findall(r"Symbol: (.*) \((\d+)\)", text))
    return imported


def damaged(dll, work, what, damage):
    """A copy of dll with its load configuration or its dynamic value
    relocation table damaged."""
    data = bytearray(open(dll, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
    table = [struct.unpack_from("<8sIIII", data, sections + 40 * index)
             for index in range(struct.unpack_from("<H", data, pe + 6)[0])]

    def at(rva):
        for _, size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise AssertionError(rva)

    config = at(struct.unpack_from("<I", data, optional + 112 + 8 * 10)[0])
    if damage == "section":
        # The relocation table in a section that is not there.
        struct.pack_into("<H", data, config + 228, 0x7FFF)
    else:
        # A relocation table of a version no loader knows.
        offset, section = struct.unpack_from("<IH", data, config + 224)
        struct.pack_into("<I", data, table[section - 1][4] + offset, 7)
    path = os.path.join(work, f"damaged-{what}.dll")
    open(path, "wb").write(data)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister", required=True)
    parser.add_argument("--built", required=True, help="the folder to link the DLLs in")
    args = parser.parse_args()

    if not shutil.which("clang-22") or not shutil.which("lld-link-22"):
        print("skipped: clang-22 and lld-link-22 (Debian's clang-22 and lld-22) link the ARM64X DLL")
        sys.exit(77)
    for tool in ("llvm-readobj-22", "llvm-lib-22"):
        if not check(f"{tool} (llvm-22) is there to check against", shutil.which(tool)):
            checks.finish()
    work = os.path.join(args.built, "arm64x-implib")
    os.makedirs(work, exist_ok=True)
    dll = link_arm64x("clang-22", "lld-link-22", work)
    objects = {name: os.path.join(work, name) for name in os.listdir(work) if name.endswith(".o")}
    theirs = os.path.join(work, "hybrid.lib")
    check("lld-link-22 wrote its import library beside the DLL", os.path.exists(theirs))

    ours = os.path.join(work, "ours.lib")
    made = run([args.lister, "--implib", ours, dll])
    check("--implib of the ARM64X DLL: written, nothing said", made.returncode == 0 and not made.stderr, made)
    if made.returncode:
        checks.finish()
    library = read_archive(ours)
    compare_with_lld(library, read_archive(theirs))
    machines = {(entry["machine"], entry["symbol"]) for entry in library["imports"]}
    check("ARM64 imports for the native view, ARM64EC ones for the EC view",
          (0xAA64, b"NativeOnly") in machines and (0xA641, b"#EcOnly") in machines and
          (0xAA64, b"Shared") in machines and (0xA641, b"#Shared") in machines, machines)
    compare_with_llvm_lib(args.lister, ours, dll, work, "hybrid")
    with open(dll, "rb") as image:
        piped = run([args.lister, "--implib", os.path.join(work, "piped.lib"), "-"], stdin=image)
    check("--implib - reads both views from standard input, the same bytes",
          piped.returncode == 0 and open(os.path.join(work, "piped.lib"), "rb").read() == open(ours, "rb").read(),
          piped)

    # The EC view alone with exports: the DLL linked without its native
    # half's, which has no export directory then.
    ec_only = os.path.join(work, "ec-only.dll")
    subprocess.run(["lld-link-22", "-machine:arm64x", "-dll", "-noentry", f"-out:{ec_only}",
                    *sorted(path for name, path in objects.items() if not name.startswith("native"))], check=True)
    listed = run([args.lister, ec_only])
    check("an ARM64X DLL whose EC view alone exports: no native export directory", listed.returncode == 1 and
          b"no export directory" in listed.stderr, listed)
    ec_only_library = os.path.join(work, "ec-only-ours.lib")
    with open(ec_only, "rb") as image:
        made = run([args.lister, "--implib", ec_only_library, "-"], stdin=image)
    check("--implib of it, from standard input: written, nothing said", made.returncode == 0 and not made.stderr,
          made)
    if made.returncode == 0:
        theirs_ec_only = read_archive(os.path.join(work, "ec-only.lib"))
        ec_only_ours = read_archive(ec_only_library)
        check("its library: the EC view's imports alone, as lld-link's",
              ec_only_ours["imports"] and {entry["machine"] for entry in ec_only_ours["imports"]} == {0xA641})
        compare_with_lld(ec_only_ours, theirs_ec_only)

    # The EC view's C++ names: the same DLL, its EC view exporting each
    # C++ name too.
    definition = os.path.join(work, "cxx.def")
    with open(definition, "w") as out:
        out.write("EXPORTS\n" + "".join(f"  {name}=EcOnly\n" for name in CXX_EXPORTS))
    cxx_dll = os.path.join(work, "cxx.dll")
    subprocess.run(["lld-link-22", "-machine:arm64x", "-dll", "-noentry", f"-out:{cxx_dll}", f"-def:{definition}",
                    "-noimplib", *sorted(objects.values())], check=True)
    cxx_library = os.path.join(work, "cxx-ours.lib")
    made = run([args.lister, "--implib", cxx_library, cxx_dll])
    check("--implib of an ARM64X DLL with C++ names of many kinds", made.returncode == 0 and not made.stderr, made)
    if made.returncode == 0:
        compare_with_llvm_lib(args.lister, cxx_library, cxx_dll, work, "C++ names")
        ec_symbols = {symbol for symbol, _ in read_archive(cxx_library)["ec"]}
        check("each C++ name's ARM64EC symbol holds $$h", all(
            any(symbol.replace(b"$$h", b"") == name.encode() and b"$$h" in symbol for symbol in ec_symbols)
            for name in CXX_EXPORTS), sorted(ec_symbols))

    imported = link_callers(args.lister, ours, objects, work)
    check("the ARM64 caller imports the native view's exports",
          imported["arm64"] == (["hybrid.dll"], [("NativeData", "0"), ("NativeOnly", "1"), ("Shared", "2")]),
          imported["arm64"])
    names, symbols = imported["arm64ec"]
    check("the ARM64EC caller imports the EC view's, C++, data, and by ordinal the ordinal-only one",
          names == ["hybrid.dll"] and sorted(name for name, _ in symbols) ==
          sorted(["", "?Scale@Ec@@YAHH@Z", "EcData", "EcOnly", "EcSecond", "Shared"]) and ("", "9") in symbols,
          imported["arm64ec"])

    # A damaged EC view: the line --ec gives, exit 1, nothing written.
    for what in ("section", "version"):
        path = damaged(dll, work, what, what)
        listed = run([args.lister, "--ec", path])
        out = os.path.join(work, f"damaged-{what}.lib")
        refused = run([args.lister, "--implib", out, path])
        lines = refused.stderr.decode().splitlines()
        check(f"a damaged EC view ({what}): --implib refuses it in the line --ec gives, nothing written",
              listed.returncode == 1 and refused.returncode == 1 and len(lines) == 1 and
              refused.stderr == listed.stderr and b"damaged" in refused.stderr and not os.path.exists(out),
              (listed, refused))
        native = run([args.lister, path])
        check(f"a damaged EC view ({what}): the plain listing is the native view still", native.returncode == 0 and
              b"\tNativeOnly\n" in native.stdout, native)
    checks.finish()


if __name__ == "__main__":
    main()
