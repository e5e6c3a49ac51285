// The OS error codes the program names, as this platform numbers them:
// Win32 system error codes.
#pragma once

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// Not a PE image, or headers that do not hold together.
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
// The image has no such data directory.
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
// An RVA in no section, or a table or name past the end of the file.
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
// An ordinal past the export address table.
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
// The file ended before bytes it had when it was opened.
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
// A device, a pipe or a console: no fixed set of bytes to map.
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_DIRECTORY = 267;
// A stream longer than an image can be.
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
// No EC view: the image is no ARM64X image.
inline constexpr DWORD ERROR_EXE_MACHINE_TYPE_MISMATCH = 216;
// A load configuration that points outside the file.
inline constexpr DWORD ERROR_INVALID_DATA = 13;
// A dynamic value relocation table whose parts do not fit in it.
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
