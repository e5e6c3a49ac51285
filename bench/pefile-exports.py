#!/usr/bin/python3
"""Lists a DLL's named exports with pefile, one line each, as vantrel-exports does."""
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
out = sys.stdout.buffer
exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
for symbol in exports.symbols if exports else []:
    if symbol.name:
        out.write(b"%08X\t%d\t%s\n" % (symbol.address, symbol.ordinal, symbol.name))
