/*
 * Answers a few Windows calls by POSIX means, with errno values as the error codes. The last error
 * is a variable of each thread, set by SetLastError and by the calls here that go through it, and
 * SysErrorMessage turns such a code into text. The system directory is looked for in a Wine
 * prefix, with the home directory as the fallback.
 */
#include "platform/Windows.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD LastError = 0;

bool IsDirectory(const std::string& Path)
{
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// An empty HOME counts as unset; the password database is asked next.
std::string HomeDirectory()
{
    if (const char* Home = std::getenv("HOME"); Home && *Home)
        return Home;
    if (const passwd* Entry = getpwuid(getuid()); Entry && Entry->pw_dir)
        return Entry->pw_dir;
    return {};
}

// WINEPREFIX goes before .wine in the home directory. If the prefix chosen has no system32 folder,
// the other is not tried.
std::string SystemDirectory()
{
    std::string Prefix;
    if (const char* WinePrefix = std::getenv("WINEPREFIX"); WinePrefix && *WinePrefix)
        Prefix = WinePrefix;
    else if (std::string Home = HomeDirectory(); !Home.empty())
        Prefix = Home + "/.wine";
    if (!Prefix.empty()) {
        std::string System32 = Prefix + "/drive_c/windows/system32";
        if (IsDirectory(System32))
            return System32;
    }
    return HomeDirectory();
}

} // namespace

DWORD GetLastError()
{
    return LastError;
}

void SetLastError(DWORD ErrorCode)
{
    LastError = ErrorCode;
}

std::string SysErrorMessage(DWORD ErrorCode)
{
    char Buffer[256] = {};
    // The GNU strerror_r may return a static string instead of filling Buffer.
    const char* Text = strerror_r(static_cast<int>(ErrorCode), Buffer, sizeof Buffer);
    return Text ? Text : Buffer;
}

bool FileExists(const std::string& FileName)
{
    struct stat Info {};
    if (stat(FileName.c_str(), &Info) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    if (S_ISDIR(Info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool FileSizeOf(const std::string& FileName, std::uint64_t& Size)
{
    struct stat Info {};
    if (stat(FileName.c_str(), &Info) != 0)
        return false;
    Size = static_cast<std::uint64_t>(Info.st_size);
    return true;
}

UINT GetSystemDirectoryA(LPSTR Buffer, UINT Size)
{
    const std::string Directory = SystemDirectory();
    if (Directory.empty()) {
        SetLastError(ENOENT);
        return 0;
    }
    // Too small a buffer returns the size needed with the closing null, a sufficient one the
    // length without it: for 10 characters, a Size of 10 returns 11 and writes nothing, and 11
    // returns 10.
    if (Directory.size() + 1 > Size)
        return static_cast<UINT>(Directory.size() + 1);
    std::memcpy(Buffer, Directory.c_str(), Directory.size() + 1);
    return static_cast<UINT>(Directory.size());
}
