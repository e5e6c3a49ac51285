// A file written whole or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes Bytes to Path through a temporary file in Path's folder, renamed
// over Path once every byte is written: Path is never left half-written,
// and a file already there is kept when writing fails. On failure, Error
// is the system's text for it and the temporary file is gone.
bool WriteWholeFile(const std::string& Path, std::string_view Bytes, std::string& Error);
