// libFuzzer target: the fuzzer's bytes as a file, through the whole road of
// ListDLLExports into the rows a window keeps. The only outcomes allowed are
// rows and the exceptions the reader and the rows raise; the sanitizers
// watch every read. The names handed over and kept must stay within the
// bounds the windows rely on: a blow-up aborts.
#include "Demangle.h"
#include "DllTools.h"
#include "ExportRows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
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

    // As a window loads it: the names it keeps capped at the file's size.
    TExportRows Kept;
    Kept.LimitNames(Size);
    std::size_t Rows = 0;
    std::size_t NameBytes = 0;
    try {
        ListDLLExports(Path, [&](const std::string& Name, std::int32_t Index, std::uintptr_t Address) {
            ++Rows;
            NameBytes += Name.size() + 1;
            Kept.Append(Name, Index, static_cast<std::uint32_t>(Address));
            // Stop early now and then, to cover that way out too.
            return Rows != 1000;
        });
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    } catch (const std::length_error&) {
    }
    // The command's richer walk, and what the windows and -C make of the
    // names: every entry, forwarder texts, undecorated and visible names.
    class TEveryEntry : public TExportVisitor {
    public:
        std::size_t Entries = 0;
        bool Export(const TExportEntry& Entry) override
        {
            ++Entries;
            (void)VisibleName(UndecoratedName(Entry.Name), Utf8CharLength);
            (void)VisibleName(Entry.Forwarder, Utf8CharLength);
            return Entries != 1000;
        }
    } Walker;
    try {
        WalkDLLExports(Path, {.Unnamed = true, .Forwarders = true}, Walker);
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    }
    // The load stops at the first name past the cap: what was handed over
    // is the kept names and that one name, each at most the file.
    if (NameBytes > 2 * (Size + 1)) {
        std::fprintf(stderr, "%zu bytes of names handed over for a file of %zu bytes\n", NameBytes, Size);
        std::abort();
    }
    return 0;
}
