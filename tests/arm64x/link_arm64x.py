#!/usr/bin/env python3
"""Links the ARM64X test DLL from the sources beside this file.

An ARM64 half and an ARM64EC half (C and C++, with a forwarder and an export
with only an ordinal), and the load configuration of each, compiled by
clang-22 and linked by lld-link-22 with -machine:arm64x. As a program:
link_arm64x.py CLANG LLD_LINK OUT_DIR writes OUT_DIR/hybrid.dll.
"""
import os
import subprocess
import sys

SOURCES = os.path.dirname(os.path.abspath(__file__))


def link_arm64x(clang, lld_link, out_dir, defines=()):
    """Builds the ARM64X DLL in out_dir and answers its path; defines go to
    every compile (-DNEXT_BUILD: the next build, for --compare)."""
    os.makedirs(out_dir, exist_ok=True)
    objects = []
    for source, target, own in [
        ("native.c", "aarch64", []),
        ("ec.c", "arm64ec", []),
        ("ec-names.cpp", "arm64ec", []),
        ("loadconfig.S", "aarch64", []),
        ("loadconfig.S", "arm64ec", ["-DARM64EC"]),
    ]:
        obj = os.path.join(out_dir, f"{os.path.splitext(source)[0]}-{target}.o")
        subprocess.run([clang, f"--target={target}-pc-windows-msvc", "-O1", *own, *defines, "-c",
                        os.path.join(SOURCES, source), "-o", obj], check=True)
        objects.append(obj)
    dll = os.path.join(out_dir, "hybrid.dll")
    subprocess.run([lld_link, "-machine:arm64x", "-dll", "-noentry", f"-out:{dll}", *objects], check=True)
    return dll


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: link_arm64x.py CLANG LLD_LINK OUT_DIR")
    link_arm64x(*sys.argv[1:])
