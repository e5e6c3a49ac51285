/*
 * Makes the temporary folders and special files the tests use on POSIX, and counts open
 * descriptors through /proc.
 */
#include "TestFiles.h"
#include "platform/posix/SpecialFiles.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

TSpecialFiles MakeSpecialFiles(const std::filesystem::path& Folder)
{
    TSpecialFiles Files{Folder / "fifo.dll", Folder / "loop.dll", Folder / "empty.dll", Folder / "sparse.dll"};
    if (mkfifo(Files.Fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO");
    std::filesystem::create_symlink(Files.Loop, Files.Loop);
    std::ofstream(Files.Empty).flush();
    std::ofstream(Files.Sparse).flush();
    // Only the length is set; no zeros are written.
    std::filesystem::resize_file(Files.Sparse, 4ull << 30);
    return Files;
}

TTempDir::TTempDir()
{
    std::string Template = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so FPath is taken from Template afterwards.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("cannot make a temporary folder");
    FPath = Template;
}

TTempDir::~TTempDir()
{
    std::error_code Ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, Ignored);
}

std::size_t OpenHandles()
{
    // The iterator's own descriptor is counted too, equally in each call, so differences stay
    // right.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}
