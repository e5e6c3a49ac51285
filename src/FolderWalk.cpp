/*
 * Walks a folder tree depth first in name order, handing each file to one callback and each folder
 * that cannot be listed to another. The whole recursion shares one path string: a level appends an
 * entry, passes it on and cuts the string back before it returns. A false answer from the file
 * callback ends the walk at every level.
 */
#include "FolderWalk.h"

#include "platform/DirectoryList.h"
#include "platform/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class TFolderWalk {
public:
    TFolderWalk(const std::string& Path, const std::function<bool(const std::string&)>& File,
                const std::function<void(const std::string&, std::uint32_t)>& Unreadable)
        : FPath(Path), FFile(File), FUnreadable(Unreadable)
    {
    }

    // Walks the folder at FPath, which it leaves as it found it.
    bool Folder()
    {
        std::vector<DirectoryList::TEntry> Entries;
        std::uint32_t Error = 0;
        if (!DirectoryList::List(FPath, Entries, Error)) {
            FUnreadable(FPath, Error);
            // True, so that one unreadable folder does not stop the walk of its siblings.
            return true;
        }
        std::sort(Entries.begin(), Entries.end(),
                  [](const DirectoryList::TEntry& A, const DirectoryList::TEntry& B) { return A.Name < B.Name; });
        const std::size_t Length = FPath.size();
        // "DIR/" gives "DIR/file", as grep prints it.
        if (Length && !std::strchr(ImageFile::PathSeparators, FPath.back()))
            FPath += DirectoryList::Separator;
        const std::size_t Prefix = FPath.size();
        bool Going = true;
        for (const DirectoryList::TEntry& Entry : Entries) {
            if (Entry.Kind == DirectoryList::TKind::Other)
                continue;
            FPath.resize(Prefix);
            FPath += Entry.Name;
            Going = Entry.Kind == DirectoryList::TKind::File ? FFile(FPath) : Folder();
            if (!Going)
                break;
        }
        // Runs after a stop too; the level above relies on its own prefix being intact.
        FPath.resize(Length);
        return Going;
    }

private:
    std::string FPath;
    // References, so the caller's callbacks must outlive the walker.
    const std::function<bool(const std::string&)>& FFile;
    const std::function<void(const std::string&, std::uint32_t)>& FUnreadable;
};

} // namespace

bool WalkFolder(const std::string& Path, const std::function<bool(const std::string& File)>& File,
                const std::function<void(const std::string& Folder, std::uint32_t Error)>& Unreadable)
{
    return TFolderWalk(Path, File, Unreadable).Folder();
}
