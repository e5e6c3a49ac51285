#!/usr/bin/env python3
"""The table of invisible characters in src/EscapedText.cpp is what
scripts/invisible-characters writes from this Python's Unicode data: every
range of the general categories Cf, Zl and Zp, none missing, none extra.
(A Python of a later Unicode version finds new ones: run the script and
paste its lines into the table.)

    check_invisible_characters.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

import checks
from checks import check

source = sys.argv[1]
with open(os.path.join(source, "src", "EscapedText.cpp"), encoding="utf-8") as code:
    text = code.read()
table = re.search(r"InvisibleRanges\[\] = \{\n(.*?)\n\};", text, re.S)
check("src/EscapedText.cpp holds the table", table)
written = subprocess.run([sys.executable, os.path.join(source, "scripts", "invisible-characters")],
                         capture_output=True, text=True, check=True).stdout.strip()
if table:
    held = table.group(1).strip()
    check("the table is what scripts/invisible-characters writes", held == written,
          "\n" + "\n".join(line for line in written.splitlines() if line not in held.splitlines()))
for code_point in (0x200B, 0x200F, 0x202A, 0x202E, 0x2060, 0x2064, 0x2066, 0x2069, 0xFEFF, 0x00AD, 0x2028, 0x2029):
    check(f"U+{code_point:04X} is in a range", any(int(first, 16) <= code_point <= int(last, 16)
          for first, last in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", written)))
checks.finish()
