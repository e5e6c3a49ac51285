/*
 * Lists the entries of a folder with their kinds, and tells whether a path is a folder. The kind
 * comes from the attributes the search itself returns, so no entry is opened for it. Entries keep
 * the order in which the system finds them.
 */
#include "platform/DirectoryList.h"

#include <string_view>
#include <windows.h>

namespace DirectoryList {

const char Separator = '\\';

namespace {

TKind KindOf(const WIN32_FIND_DATAA& Found)
{
    // A junction or a link to a folder is not followed; a link to a file is
    // opened as the file.
    if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? TKind::Other : TKind::Directory;
    if (Found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return TKind::Other;
    return TKind::File;
}

} // namespace

bool List(const std::string& Path, std::vector<TEntry>& Entries, std::uint32_t& Error)
{
    std::string Pattern = Path;
    // "src" becomes "src\*". "C:" becomes "C:*", the drive's current folder, where an added
    // backslash would mean its root; an empty path becomes "*", the current folder.
    if (!Pattern.empty() && Pattern.back() != '\\' && Pattern.back() != '/' && Pattern.back() != ':')
        Pattern += '\\';
    Pattern += '*';
    WIN32_FIND_DATAA Found;
    HANDLE Search = FindFirstFileExA(Pattern.c_str(), FindExInfoBasic, &Found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    Entries.clear();
    if (Search == INVALID_HANDLE_VALUE) {
        // A drive's empty root has not even "." to find.
        Error = GetLastError();
        return Error == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::string_view Name = Found.cFileName;
        if (Name != "." && Name != "..")
            Entries.push_back({std::string(Name), KindOf(Found)});
    } while (FindNextFileA(Search, &Found));
    // Taken before FindClose, which may change it. The loop stops on any failure, and only this
    // code tells the end of the folder from an error.
    const DWORD Ended = GetLastError();
    FindClose(Search);
    if (Ended != ERROR_NO_MORE_FILES) {
        Error = Ended;
        return false;
    }
    return true;
}

bool IsDirectory(const std::string& Path)
{
    const DWORD Attributes = GetFileAttributesA(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace DirectoryList
