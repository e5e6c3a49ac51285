// Walks folders for vantrel-exports -r, as grep -r does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Calls File for every regular file under the folder at Path, named by the
// path as reached from Path (Path, a separator, the names on the way), and
// Unreadable for every folder there, Path included, that cannot be read.
// Each folder's entries come in the order of their names' bytes, a
// subfolder's files where its name sorts. Symbolic links to folders are not
// followed, so that a loop cannot trap the walk; links to files are files.
// File answers false to stop the walk, and WalkFolder then answers false.
// Ahead, when given, hears of each file up to Distance files before File
// does, within its folder: to have it read ahead.
bool WalkFolder(const std::string& Path, const std::function<bool(const std::string& File)>& File,
                const std::function<void(const std::string& Folder, std::uint32_t Error)>& Unreadable,
                const std::function<void(const std::string& File)>& Ahead = {}, std::size_t Distance = 0);
