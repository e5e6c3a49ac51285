// The EC view of an ARM64X image. One ARM64X file holds native ARM64 code
// and ARM64EC code; when an x64 or ARM64EC process loads it, the loader
// applies the ARM64X dynamic relocations of the load configuration, which
// rewrite parts of the headers, the export data directory entry among them.
// What those relocations make of the headers is the EC view; what the file
// holds is the native view, the one an ARM64 process sees.
#pragma once

#include "platform/Imagehlp.h"

// What FindEcExportDirectory found.
enum class TEcView {
    // The image is no ARM64X image: it has no load configuration with CHPE
    // metadata and a dynamic value relocation table, or no ARM64X relocation
    // there writes the export data directory entry.
    None,
    // The EC view's export data directory entry is in the result.
    Found,
};

// The export data directory entry of the EC view of the image just mapped:
// the native one with every ARM64X relocation that writes its bytes
// applied, in the table's order. Each field on the way is checked against
// the file: a load configuration, CHPE metadata or relocation table that
// lies outside it raises EWin32Error(ERROR_INVALID_DATA); a relocation table
// whose entries, blocks or records do not fit in it, or of a version or type
// not known, raises EWin32Error(ERROR_BAD_FORMAT). Reads only the load
// configuration's fields it needs and the relocation table; its cost grows
// with that table alone.
TEcView FindEcExportDirectory(LOADED_IMAGE& LoadedImage, IMAGE_DATA_DIRECTORY& Exports);

// FindEcExportDirectory, and the entry found put in place of the native one
// in LoadedImage.DataDirectory, so that every later reader of the mapping
// reads the EC view. False, with nothing changed, for TEcView::None.
bool SelectEcView(LOADED_IMAGE& LoadedImage);
