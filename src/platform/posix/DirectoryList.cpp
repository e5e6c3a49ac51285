/*
 * Lists a folder's entries with their kinds, in the order the system returns them, and tests
 * whether a path is a folder. List passes each entry to KindOf while the folder is still open,
 * because KindOf looks names up relative to its descriptor.
 */
#include "platform/DirectoryList.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace DirectoryList {

const char Separator = '/';

namespace {

// What Name in the folder Folder is, from the entry's type when the file
// system gives it, else from its status. A link is followed only to a file.
TKind KindOf(int Folder, const dirent& Entry)
{
    switch (Entry.d_type) {
    case DT_REG:
        return TKind::File;
    case DT_DIR:
        return TKind::Directory;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return TKind::Other;
    }
    struct stat Info {};
    if (fstatat(Folder, Entry.d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
        return TKind::Other;
    if (S_ISDIR(Info.st_mode))
        return TKind::Directory;
    // Folders were tested before the link is followed, so a link to a folder ends as Other, as a
    // dangling one does.
    if (S_ISLNK(Info.st_mode) && fstatat(Folder, Entry.d_name, &Info, 0) != 0)
        return TKind::Other;
    return S_ISREG(Info.st_mode) ? TKind::File : TKind::Other;
}

} // namespace

bool List(const std::string& Path, std::vector<TEntry>& Entries, std::uint32_t& Error)
{
    DIR* Folder = opendir(Path.c_str());
    if (!Folder) {
        Error = static_cast<std::uint32_t>(errno);
        return false;
    }
    Entries.clear();
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // KindOf may have left it set.
        errno = 0;
        const dirent* Entry = readdir(Folder);
        if (!Entry)
            break;
        const std::string_view Name = Entry->d_name;
        if (Name == "." || Name == "..")
            continue;
        Entries.push_back({std::string(Name), KindOf(dirfd(Folder), *Entry)});
    }
    // Saved first, since closedir can change errno.
    const int ReadError = errno;
    closedir(Folder);
    if (ReadError != 0) {
        Error = static_cast<std::uint32_t>(ReadError);
        return false;
    }
    return true;
}

bool IsDirectory(const std::string& Path)
{
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace DirectoryList
