// The kernel calls behind the stand-ins on Windows, with plain types. Only
// Kernel32.cpp sees the platform's headers; the stand-ins, whose names are
// the platform's, never meet them.
#pragma once

#include <cstdint>
#include <string>

namespace Kernel32 {

std::uint32_t LastError();
void SetLastError(std::uint32_t ErrorCode);
// FormatMessage's text for the code, without its closing line break.
std::string MessageText(std::uint32_t ErrorCode);
// True for an existing entry that is not a directory; else false with the
// last error set.
bool IsFileNotDirectory(const std::string& FileName);
// The size of the file at FileName; false when it cannot be asked.
bool FileSize(const std::string& FileName, std::uint64_t& Size);
// GetSystemDirectoryA as it is.
unsigned SystemDirectory(char* Buffer, unsigned Size);

} // namespace Kernel32
