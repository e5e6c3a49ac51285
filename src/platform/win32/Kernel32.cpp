/*
 * Wraps the Windows calls for the last error, its text, file attributes and the system directory.
 * The questions about files go by name and leave no handle to close. When one fails, the reason
 * stays in the thread's last error, where LastError reads it.
 */
#include "platform/win32/Kernel32.h"

#include <windows.h>

namespace Kernel32 {

std::uint32_t LastError()
{
    return ::GetLastError();
}

void SetLastError(std::uint32_t ErrorCode)
{
    ::SetLastError(ErrorCode);
}

std::string MessageText(std::uint32_t ErrorCode)
{
    char* Text = nullptr;
    // The system allocates the text and stores its address in Text, hence the cast; LocalFree
    // gives it back. Placeholders such as %1 stay as they are, since no arguments are passed for
    // them.
    const DWORD Length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ErrorCode, 0, reinterpret_cast<LPSTR>(&Text), 0, nullptr);
    std::string Message = Length && Text ? std::string(Text, Length) : std::string();
    if (Text)
        LocalFree(Text);
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r' || Message.back() == ' '))
        Message.pop_back();
    return Message;
}

bool IsFileNotDirectory(const std::string& FileName)
{
    const DWORD Attributes = GetFileAttributesA(FileName.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (Attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool FileSize(const std::string& FileName, std::uint64_t& Size)
{
    WIN32_FILE_ATTRIBUTE_DATA File{};
    if (!GetFileAttributesExA(FileName.c_str(), GetFileExInfoStandard, &File))
        return false;
    // Widened before the shift, which would not fit 32 bits: high 1 and low 5 give 4294967301.
    Size = static_cast<std::uint64_t>(File.nFileSizeHigh) << 32 | File.nFileSizeLow;
    return true;
}

unsigned SystemDirectory(char* Buffer, unsigned Size)
{
    return GetSystemDirectoryA(Buffer, Size);
}

} // namespace Kernel32
