/*
 * Passes each call straight to its Kernel32 counterpart and returns the answer unchanged, so this
 * layer keeps no state or error code of its own.
 */
#include "platform/Windows.h"

#include "platform/win32/Kernel32.h"

DWORD GetLastError()
{
    return Kernel32::LastError();
}

void SetLastError(DWORD ErrorCode)
{
    Kernel32::SetLastError(ErrorCode);
}

std::string SysErrorMessage(DWORD ErrorCode)
{
    return Kernel32::MessageText(ErrorCode);
}

bool FileExists(const std::string& FileName)
{
    return Kernel32::IsFileNotDirectory(FileName);
}

bool FileSizeOf(const std::string& FileName, std::uint64_t& Size)
{
    return Kernel32::FileSize(FileName, Size);
}

UINT GetSystemDirectoryA(LPSTR Buffer, UINT Size)
{
    return Kernel32::SystemDirectory(Buffer, Size);
}
