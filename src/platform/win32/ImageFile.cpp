#include "platform/ImageFile.h"

#include <algorithm>
#include <windows.h>

namespace ImageFile {

const char* const PathSeparators = "\\/:";

bool Open(const std::string& Name, THandle& Handle, std::uint64_t& Size, std::uint32_t& Error)
{
    // Others may go on writing, renaming or deleting the file: a file that
    // shrinks under the reader is caught by Read.
    HANDLE File = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        Error = GetLastError();
        return false;
    }
    // Only a file on disk has a fixed set of bytes to map; a pipe, the
    // console or a device could block or never end.
    LARGE_INTEGER FileSize{};
    if (GetFileType(File) != FILE_TYPE_DISK) {
        Error = ERROR_NOT_SUPPORTED;
        CloseHandle(File);
        return false;
    }
    if (!GetFileSizeEx(File, &FileSize)) {
        Error = GetLastError();
        CloseHandle(File);
        return false;
    }
    Handle = reinterpret_cast<THandle>(File);
    Size = static_cast<std::uint64_t>(FileSize.QuadPart);
    return true;
}

void Close(THandle Handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

void ReadAhead(THandle /*Handle*/, std::uint64_t /*Size*/)
{
    // No hint for a file read with ReadFile: the system reads ahead as the
    // reads come.
}

bool Read(THandle Handle, std::uint64_t Offset, void* Into, std::size_t Size, std::uint32_t& Error)
{
    std::size_t Done = 0;
    while (Done < Size) {
        const std::uint64_t At = Offset + Done;
        OVERLAPPED Position{};
        Position.Offset = static_cast<DWORD>(At);
        Position.OffsetHigh = static_cast<DWORD>(At >> 32);
        const DWORD Want = static_cast<DWORD>(std::min<std::size_t>(Size - Done, 1u << 30));
        DWORD Got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(Handle), static_cast<char*>(Into) + Done, Want, &Got, &Position)) {
            Error = GetLastError();
            return false;
        }
        if (Got == 0) {
            // The file shrank since it was opened.
            Error = ERROR_HANDLE_EOF;
            return false;
        }
        Done += Got;
    }
    return true;
}

THandle StandardInput()
{
    return reinterpret_cast<THandle>(GetStdHandle(STD_INPUT_HANDLE));
}

bool IsStream(const std::string& Name)
{
    // A named pipe answers one open: it is told by its name.
    if (Name.size() > 9 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, Name.c_str(), 9, "\\\\.\\pipe\\", 9) ==
                               CSTR_EQUAL)
        return true;
    // Opened for no access, a device is only asked what it is.
    HANDLE File = CreateFileA(Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        return false;
    const DWORD Type = GetFileType(File);
    CloseHandle(File);
    return Type == FILE_TYPE_CHAR || Type == FILE_TYPE_PIPE;
}

bool OpenStream(const std::string& Name, THandle& Handle, std::uint32_t& Error)
{
    HANDLE File = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        Error = GetLastError();
        return false;
    }
    Handle = reinterpret_cast<THandle>(File);
    return true;
}

bool ReadSome(THandle Handle, void* Into, std::size_t Size, std::size_t& Got, std::uint32_t& Error)
{
    DWORD Read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(Handle), Into, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)),
                  &Read, nullptr)) {
        // A pipe whose writer has closed it has ended.
        if (GetLastError() != ERROR_BROKEN_PIPE) {
            Error = GetLastError();
            return false;
        }
        Read = 0;
    }
    Got = Read;
    return true;
}

std::size_t PageSize()
{
    static const std::size_t Size = [] {
        SYSTEM_INFO Info;
        GetSystemInfo(&Info);
        return static_cast<std::size_t>(Info.dwPageSize);
    }();
    return Size;
}

void* Reserve(std::uint64_t Size, std::uint32_t& Error)
{
    void* Region = VirtualAlloc(nullptr, static_cast<SIZE_T>(Size), MEM_RESERVE, PAGE_NOACCESS);
    if (!Region)
        Error = GetLastError();
    return Region;
}

bool Commit(void* At, std::size_t Size, std::uint32_t& Error)
{
    if (VirtualAlloc(At, Size, MEM_COMMIT, PAGE_READWRITE))
        return true;
    Error = GetLastError();
    return false;
}

void Decommit(void* At, std::size_t Size)
{
    VirtualFree(At, Size, MEM_DECOMMIT);
}

void Forget(void* /*At*/, std::size_t /*Size*/)
{
    // No memory checker in this build.
}

void Release(void* Region, std::uint64_t /*Size*/)
{
    VirtualFree(Region, 0, MEM_RELEASE);
}

} // namespace ImageFile
