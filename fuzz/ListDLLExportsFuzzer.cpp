// libFuzzer target: the fuzzer's bytes as a file, through the whole road of
// ListDLLExports into the rows a window keeps. The only outcomes allowed are
// rows and the exceptions the reader and the rows raise; the sanitizers
// watch every read. The names handed over and kept must stay within the
// bounds the windows rely on, and the export reader must hand over what the
// walk reports: a blow-up or a difference aborts.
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
#include <vector>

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

// The first entries of a walk or a reader, copied out of their views, and
// how they failed.
constexpr std::size_t kMostCopied = 1000;
struct TCopied {
    std::vector<std::string> Entries;
    std::string Failure;
};

std::string CopyOf(const TExportEntry& Entry)
{
    return std::string(Entry.Name) + '\0' + std::to_string(Entry.Index) + ' ' + std::to_string(Entry.Address) +
           (Entry.Named ? " named " : " unnamed ") + std::string(Entry.Forwarder);
}

std::string FailureOf(const std::exception& Error)
{
    const auto* OsError = dynamic_cast<const EWin32Error*>(&Error);
    return OsError ? "error " + std::to_string(OsError->ErrorCode()) : "other: " + std::string(Error.what());
}

class TCopier : public TExportVisitor {
public:
    explicit TCopier(TCopied& Copied) : FCopied(Copied) {}
    bool Export(const TExportEntry& Entry) override
    {
        FCopied.Entries.push_back(CopyOf(Entry));
        return FCopied.Entries.size() != kMostCopied;
    }

private:
    TCopied& FCopied;
};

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
    // The EC view of an ARM64X image (--ec): the load configuration, its
    // CHPE metadata and relocation table read, then the walk as above.
    try {
        WalkDLLExports(Path, {.Unnamed = true, .Forwarders = true, .EcView = true}, Walker);
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    }
    // The reader that --compare reads two files side by side with hands over
    // what the walk reports with the same options, and fails where it does.
    constexpr TExportWalk kCompared{.Unnamed = true, .Forwarders = true, .AsFarAsReadable = true};
    TCopied Walked;
    try {
        TCopier Copier(Walked);
        WalkDLLExports(Path, kCompared, Copier);
    } catch (const std::exception& Error) {
        Walked.Failure = FailureOf(Error);
    }
    TCopied Read;
    try {
        TExportReader Reader;
        Reader.Open(Path, kCompared);
        TExportEntry Entry{};
        while (Read.Entries.size() != kMostCopied && Reader.Next(Entry))
            Read.Entries.push_back(CopyOf(Entry));
    } catch (const std::exception& Error) {
        Read.Failure = FailureOf(Error);
    }
    if (Read.Entries != Walked.Entries || Read.Failure != Walked.Failure) {
        std::fprintf(stderr, "the reader handed over %zu entries (%s), the walk %zu (%s)\n", Read.Entries.size(),
                     Read.Failure.c_str(), Walked.Entries.size(), Walked.Failure.c_str());
        std::abort();
    }

    // The load stops at the first name past the cap: what was handed over
    // is the kept names and that one name, each at most the file.
    if (NameBytes > 2 * (Size + 1)) {
        std::fprintf(stderr, "%zu bytes of names handed over for a file of %zu bytes\n", NameBytes, Size);
        std::abort();
    }
    return 0;
}
