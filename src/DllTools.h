// Lists the named exports of a PE/COFF image file without loading it.
#pragma once

#include "platform/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>

// Called once per named export, in the order of the export name table.
// Name holds the export's bytes up to its NUL, unchanged; the reference is
// valid only during the call, so copy it to keep it. Index is the ordinal,
// Address the raw RVA from the export address table. Answer false to stop.
using TExportCallback = std::function<bool(const std::string& Name, std::int32_t Index, std::uintptr_t Address)>;

// Raised when the file to list does not exist.
class DLLToolsError : public Exception {
public:
    using Exception::Exception;
};

// Reports every named export of the image at FileName through Callback.
// Raises DLLToolsError when no file (or a directory) is there, and
// EWin32Error when the file cannot be mapped, has no export directory or its
// export tables lie outside the file; exports reported before a failure stay
// reported. Callback must be assigned.
void ListDLLExports(const std::string& FileName, const TExportCallback& Callback);
