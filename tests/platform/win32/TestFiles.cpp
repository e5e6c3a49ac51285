/*
 * Makes uniquely named temporary folders for the tests on Windows and counts the process's open
 * handles.
 */
#include "TestFiles.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

TTempDir::TTempDir()
{
    static std::atomic<unsigned> Made{0};
    const auto Base = std::filesystem::temp_directory_path();
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        // Process id and tick count set runs apart; the counter sets folders within one process
        // apart.
        const std::string Name = "vantrel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount()) + "-" + std::to_string(Made++);
        // Creation fails if the name is taken, so success means the folder is new.
        if (CreateDirectoryA((Base / Name).string().c_str(), nullptr)) {
            FPath = Base / Name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TTempDir::~TTempDir()
{
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

std::size_t OpenHandles()
{
    DWORD Count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &Count);
    return Count;
}
