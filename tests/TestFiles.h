// Files for the tests: a temporary folder per test, and the count of the
// process's open files, to show that nothing leaks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A fresh folder for one test's files, removed when it goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

private:
    std::filesystem::path FPath;
};

// How many files (descriptors or handles) the process holds open now.
std::size_t OpenHandles();
