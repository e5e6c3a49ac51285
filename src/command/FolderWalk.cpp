/*
 * Lists a folder, sorts its entries and hands each file to a callback, descending into subfolders
 * by recursion. One path string serves the whole walk: each level appends an entry's name and cuts
 * it back before returning. A second, independent position in each level's list runs ahead to
 * announce files early. A false from the file callback unwinds every level.
 */
#include "command/FolderWalk.h"

#include "platform/DirectoryList.h"
#include "platform/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class TFolderWalk {
public:
    TFolderWalk(const std::string& Path, const std::function<bool(const std::string&)>& File,
                const std::function<void(const std::string&, std::uint32_t)>& Unreadable,
                const std::function<void(const std::string&)>& Ahead, std::size_t Distance)
        : FPath(Path), FFile(File), FUnreadable(Unreadable), FAhead(Ahead), FDistance(Ahead ? Distance : 0)
    {
    }

    // Walks the folder at FPath, which it leaves as it found it.
    bool Folder()
    {
        std::vector<DirectoryList::TEntry> Entries;
        std::uint32_t Error = 0;
        if (!DirectoryList::List(FPath, Entries, Error)) {
            FUnreadable(FPath, Error);
            // An unreadable folder doesn't stop the walk; FPath is still unchanged here, so
            // nothing needs restoring.
            return true;
        }
        std::sort(Entries.begin(), Entries.end(),
                  [](const DirectoryList::TEntry& A, const DirectoryList::TEntry& B) { return A.Name < B.Name; });
        const std::size_t Length = FPath.size();
        // "DIR/" gives "DIR/file", as grep prints it.
        if (Length && !std::strchr(ImageFile::PathSeparators, FPath.back()))
            FPath += DirectoryList::Separator;
        const std::size_t Prefix = FPath.size();
        // Entries[NextAhead] is the next to tell Ahead of; Told of them are
        // files not walked yet.
        std::size_t NextAhead = 0;
        std::size_t Told = 0;
        bool Going = true;
        for (std::size_t At = 0; At < Entries.size() && Going; ++At) {
            for (; Told < FDistance && NextAhead < Entries.size(); ++NextAhead) {
                if (Entries[NextAhead].Kind != DirectoryList::TKind::File)
                    continue;
                // FPath may still end in the previous entry's name, so only its first Prefix bytes
                // are taken.
                FAheadPath.assign(FPath, 0, Prefix);
                FAheadPath += Entries[NextAhead].Name;
                FAhead(FAheadPath);
                ++Told;
            }
            const DirectoryList::TEntry& Entry = Entries[At];
            if (Entry.Kind == DirectoryList::TKind::Other)
                continue;
            FPath.resize(Prefix);
            FPath += Entry.Name;
            if (Entry.Kind == DirectoryList::TKind::File) {
                // With a distance of 2 and files a, b, c: a and b are told, walking a drops Told
                // to 1, and c is told before b is walked. At distance 0 NextAhead stays 0, so Told
                // can't wrap below zero.
                Told -= At < NextAhead ? 1 : 0;
                Going = FFile(FPath);
            } else {
                Going = Folder();
            }
        }
        // Runs on a stopped walk too, since the loop ends through Going.
        FPath.resize(Length);
        return Going;
    }

private:
    std::string FPath;
    // The callbacks are held by reference and must outlive the walker.
    const std::function<bool(const std::string&)>& FFile;
    const std::function<void(const std::string&, std::uint32_t)>& FUnreadable;
    const std::function<void(const std::string&)>& FAhead;
    const std::size_t FDistance;
    std::string FAheadPath;
};

} // namespace

bool WalkFolder(const std::string& Path, const std::function<bool(const std::string& File)>& File,
                const std::function<void(const std::string& Folder, std::uint32_t Error)>& Unreadable,
                const std::function<void(const std::string& File)>& Ahead, std::size_t Distance)
{
    return TFolderWalk(Path, File, Unreadable, Ahead, Distance).Folder();
}
