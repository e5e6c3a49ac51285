// libFuzzer target: the fuzzer's bytes as a file, through the whole road of
// ListDLLExports. The only outcomes allowed are rows and the two exception
// classes the reader raises; the sanitizers watch every read.
#include "DllTools.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for every input.
int InputFile()
{
    static const int Fd = [] {
        const int Created = memfd_create("vantrel-fuzz.dll", MFD_CLOEXEC);
        if (Created < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return Created;
    }();
    return Fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const int Fd = InputFile();
    if (ftruncate(Fd, 0) != 0 || pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size))
        std::abort();
    static const std::string Path = "/proc/self/fd/" + std::to_string(Fd);

    std::size_t Rows = 0;
    std::size_t NameBytes = 0;
    try {
        ListDLLExports(Path, [&](const std::string& Name, std::int32_t, std::uintptr_t) {
            ++Rows;
            NameBytes += Name.size();
            // Stop early now and then, to cover that way out too.
            return Rows != 1000;
        });
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    }
    return 0;
}
