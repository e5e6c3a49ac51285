#include "platform/WholeFile.h"

#include "platform/win32/Kernel32.h"

#include <algorithm>
#include <windows.h>

namespace {

bool Failed(std::string& Error)
{
    Error = Kernel32::MessageText(GetLastError());
    return false;
}

} // namespace

bool WriteWholeFile(const std::string& Path, std::string_view Bytes, std::string& Error)
{
    // In the same folder, so that the move is a rename on one volume; a
    // name of this process's own, tried afresh should another hold it.
    HANDLE File = INVALID_HANDLE_VALUE;
    std::string Temporary;
    for (unsigned Try = 0; File == INVALID_HANDLE_VALUE; ++Try) {
        Temporary = Path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(Try) + ".tmp";
        File = CreateFileA(Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (File == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || Try == 100))
            return Failed(Error);
    }
    while (!Bytes.empty()) {
        DWORD Wrote = 0;
        if (!WriteFile(File, Bytes.data(), static_cast<DWORD>(std::min<std::size_t>(Bytes.size(), 1u << 30)), &Wrote,
                       nullptr)) {
            Failed(Error);
            CloseHandle(File);
            DeleteFileA(Temporary.c_str());
            return false;
        }
        Bytes.remove_prefix(Wrote);
    }
    if (!CloseHandle(File) || !MoveFileExA(Temporary.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        Failed(Error);
        DeleteFileA(Temporary.c_str());
        return false;
    }
    return true;
}
