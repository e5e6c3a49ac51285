// The floor for listing a folder of DLLs: what any lister must do at least.
// For each file: open it, read its headers, read its export directory's
// bytes, close it. No checks beyond not reading past a buffer, no output but
// a total at the end, so that its time is the system's cost of the reads.
//
//   folder-floor [--ahead N] FILE...
//
// --ahead N opens each file N files ahead of its turn and asks the system
// for its first 64 KiB (posix_fadvise), to show what read-ahead hints would
// buy with a cold page cache.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

template <typename T>
T At(const unsigned char* Bytes, std::size_t Offset)
{
    T Value;
    std::memcpy(&Value, Bytes + Offset, sizeof Value);
    return Value;
}

} // namespace

int main(int argc, char** argv)
{
    int First = 1;
    int Ahead = 0;
    if (argc > 2 && std::string_view(argv[1]) == "--ahead") {
        Ahead = std::atoi(argv[2]);
        First = 3;
    }
    std::vector<int> Opened(static_cast<std::size_t>(argc), -1);
    auto Open = [&](int Arg) {
        if (Arg < argc && Opened[Arg] < 0) {
            Opened[Arg] = open(argv[Arg], O_RDONLY | O_CLOEXEC);
            if (Opened[Arg] >= 0 && Ahead)
                posix_fadvise(Opened[Arg], 0, 64 * 1024, POSIX_FADV_WILLNEED);
        }
    };

    static unsigned char Headers[4096];
    std::vector<unsigned char> Directory(1 << 20);
    std::uint64_t Total = 0;
    int Listed = 0;
    for (int Arg = First; Arg < argc; ++Arg) {
        for (int Next = Arg; Next <= Arg + Ahead; ++Next)
            Open(Next);
        const int Fd = Opened[Arg];
        if (Fd < 0)
            continue;
        const ssize_t Got = pread(Fd, Headers, sizeof Headers, 0);
        const std::uint32_t Nt = Got >= 64 ? At<std::uint32_t>(Headers, 60) : 0;
        if (Got < 64 || Nt > sizeof Headers - 24 - 112 - 8) {
            close(Fd);
            continue;
        }
        const std::uint16_t Sections = At<std::uint16_t>(Headers, Nt + 6);
        const std::uint16_t OptionalSize = At<std::uint16_t>(Headers, Nt + 20);
        const std::size_t Optional = Nt + 24;
        const bool Plus = At<std::uint16_t>(Headers, Optional) == 0x20B;
        const std::uint32_t Rva = At<std::uint32_t>(Headers, Optional + (Plus ? 112 : 96));
        const std::uint32_t Size = At<std::uint32_t>(Headers, Optional + (Plus ? 116 : 100));
        for (std::size_t S = 0; Rva && S < Sections; ++S) {
            const std::size_t Header = Optional + OptionalSize + S * 40;
            if (Header + 40 > sizeof Headers)
                break;
            const std::uint32_t Virtual = At<std::uint32_t>(Headers, Header + 12);
            const std::uint32_t Raw = At<std::uint32_t>(Headers, Header + 16);
            const std::uint32_t RawAt = At<std::uint32_t>(Headers, Header + 20);
            if (Rva < Virtual || Rva - Virtual >= Raw)
                continue;
            if (Directory.size() < Size)
                Directory.resize(Size);
            const ssize_t Read = pread(Fd, Directory.data(), Size, RawAt + (Rva - Virtual));
            if (Read > 0) {
                Total += static_cast<std::uint64_t>(Read);
                ++Listed;
            }
            break;
        }
        close(Fd);
    }
    std::printf("%d export directories, %llu bytes\n", Listed, static_cast<unsigned long long>(Total));
    return 0;
}
