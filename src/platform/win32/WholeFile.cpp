/*
 * Writes a file's new contents to a temporary file beside it, then moves that over the target, so
 * a failure while writing leaves the old file as it was. Open comes first, then Write as often as
 * needed, then Commit. FFile is -1 whenever no temporary file is open, and the destructor discards
 * one that was never committed.
 */
#include "platform/WholeFile.h"

#include "platform/win32/Kernel32.h"

#include <algorithm>
#include <windows.h>

namespace {

HANDLE HandleOf(std::intptr_t File)
{
    return reinterpret_cast<HANDLE>(File);
}

} // namespace

TWholeFileWriter::~TWholeFileWriter()
{
    if (FFile != -1) {
        CloseHandle(HandleOf(FFile));
        DeleteFileA(FTemporary.c_str());
    }
}

bool TWholeFileWriter::Fail(std::uint32_t Code, std::string& Error)
{
    if (FFile != -1) {
        CloseHandle(HandleOf(FFile));
        FFile = -1;
        DeleteFileA(FTemporary.c_str());
    }
    Error = Kernel32::MessageText(Code);
    return false;
}

bool TWholeFileWriter::Open(std::string& Error)
{
    // In the same folder, so that the move is a rename on one volume; a
    // name of this process's own, tried afresh should another hold it.
    for (unsigned Try = 0;; ++Try) {
        FTemporary = FPath + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(Try) + ".tmp";
        const HANDLE File =
            CreateFileA(FTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (File != INVALID_HANDLE_VALUE) {
            FFile = reinterpret_cast<std::intptr_t>(File);
            return true;
        }
        // Only a taken name is worth another try: suffixes 0 to 100 are tried, then the error is
        // reported.
        if (GetLastError() != ERROR_FILE_EXISTS || Try == 100)
            return Fail(GetLastError(), Error);
    }
}

bool TWholeFileWriter::Write(std::string_view Bytes, std::string& Error)
{
    while (!Bytes.empty()) {
        DWORD Wrote = 0;
        // WriteFile counts in 32 bits, so at most 1 GiB goes at once: 2.5 GiB takes at least three
        // rounds.
        if (!WriteFile(HandleOf(FFile), Bytes.data(), static_cast<DWORD>(std::min<std::size_t>(Bytes.size(), 1u << 30)),
                       &Wrote, nullptr))
            return Fail(GetLastError(), Error);
        Bytes.remove_prefix(Wrote);
    }
    return true;
}

bool TWholeFileWriter::Commit(std::string& Error)
{
    const HANDLE File = HandleOf(FFile);
    // Cleared first, so that neither Fail nor the destructor closes the handle again.
    FFile = -1;
    if (!CloseHandle(File) || !MoveFileExA(FTemporary.c_str(), FPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Read before DeleteFileA, which may set another error code.
        const DWORD Code = GetLastError();
        DeleteFileA(FTemporary.c_str());
        return Fail(Code, Error);
    }
    return true;
}
