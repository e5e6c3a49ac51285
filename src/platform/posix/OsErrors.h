// The OS error codes the program names, as this platform numbers them:
// errno values.
#pragma once

#include <cerrno>

inline constexpr DWORD ERROR_FILE_NOT_FOUND = ENOENT;
inline constexpr DWORD ERROR_ACCESS_DENIED = EACCES;
inline constexpr DWORD ERROR_INVALID_PARAMETER = EINVAL;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = ENOMEM;
// Not a PE image, or headers that do not hold together.
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = ENOEXEC;
// The image has no such data directory.
inline constexpr DWORD ERROR_NOT_FOUND = ENODATA;
// An RVA in no section, or a table or name past the end of the file.
inline constexpr DWORD ERROR_INVALID_ADDRESS = EFAULT;
// An ordinal past the export address table.
inline constexpr DWORD ERROR_INVALID_INDEX = ERANGE;
// The file ended before bytes it had when it was opened.
inline constexpr DWORD ERROR_HANDLE_EOF = EIO;
// A FIFO, a device or a socket: no fixed set of bytes to map.
inline constexpr DWORD ERROR_NOT_SUPPORTED = ENODEV;
inline constexpr DWORD ERROR_DIRECTORY = EISDIR;
// A stream longer than an image can be.
inline constexpr DWORD ERROR_FILE_TOO_LARGE = EFBIG;
// No EC view: the image is no ARM64X image.
inline constexpr DWORD ERROR_EXE_MACHINE_TYPE_MISMATCH = ENOMSG;
// A load configuration that points outside the file.
inline constexpr DWORD ERROR_INVALID_DATA = EBADMSG;
// A dynamic value relocation table whose parts do not fit in it.
inline constexpr DWORD ERROR_BAD_FORMAT = EPROTO;
