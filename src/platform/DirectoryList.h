// What a folder holds, for walking folders: its entries and what each is.
// One implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DirectoryList {

enum class TKind {
    File,       // a regular file, or a symbolic link to one
    Directory,  // a folder, not a symbolic link to one
    Other,      // a link to a folder, a dangling link, a device, a FIFO, a socket
};

struct TEntry {
    std::string Name;
    TKind Kind;
};

// The separator put between a folder's path and an entry's name.
extern const char Separator;

// The entries of the folder at Path, without "." and "..", in no particular
// order. False, with the OS error in Error, when it cannot be read.
bool List(const std::string& Path, std::vector<TEntry>& Entries, std::uint32_t& Error);

// Whether Path names a folder, through a symbolic link too: the command line
// named it.
bool IsDirectory(const std::string& Path);

} // namespace DirectoryList
