// Stand-in for the few kernel calls the program makes: the calling thread's
// last OS error and its text, the file-existence test, and the location of
// the system directory. Error codes are the platform's own: errno values
// on Linux, Win32 codes on Windows (OsErrors.h of each platform).
#pragma once

#include <cstdint>
#include <string>

using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using BOOLEAN = unsigned char;
using LPSTR = char*;
using PCSTR = const char*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

#include "OsErrors.h"

DWORD GetLastError();
void SetLastError(DWORD ErrorCode);

// The system's text for an OS error code.
std::string SysErrorMessage(DWORD ErrorCode);

// True when FileName names an existing entry that is not a directory; else
// false with the last error set (ERROR_DIRECTORY for a directory).
bool FileExists(const std::string& FileName);

// The size in bytes of the file at FileName; false when it cannot be asked.
bool FileSizeOf(const std::string& FileName, std::uint64_t& Size);

// Writes the system directory, NUL-terminated, into Buffer and returns its
// length. When Buffer is too small it writes nothing and returns the size
// needed, NUL included; on failure it returns 0 with the last error set.
//
// On Linux the system directory is drive_c/windows/system32 of the user's
// Wine prefix ($WINEPREFIX, else ~/.wine) when that exists, else the home
// folder.
UINT GetSystemDirectoryA(LPSTR Buffer, UINT Size);
