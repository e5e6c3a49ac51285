// Files that are no image at all.
#pragma once

#include <filesystem>

// Made in Folder: a FIFO, a symlink loop, an empty file and a 4 GiB sparse
// file of zeros.
struct TSpecialFiles {
    std::filesystem::path Fifo, Loop, Empty, Sparse;
};
TSpecialFiles MakeSpecialFiles(const std::filesystem::path& Folder);
