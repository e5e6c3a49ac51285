// libFuzzer target: the fuzzer's bytes as a file, through the whole road of
// ListDLLExports into the rows a window keeps. The only outcomes allowed are
// rows and the exceptions the reader and the rows raise; the sanitizers
// watch every read. The names handed over and kept must stay within the
// bounds the windows rely on; a reader that serves input after input, as
// the command's serves a folder, and is rewound part-way, as --def and
// --compare rewind it, must hand over what a fresh reader does, entry for
// entry and failure for failure; and an entry told to repeat its name must
// repeat it: a blow-up or a difference aborts.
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
    if (const auto* Damage = dynamic_cast<const EExportDamage*>(&Error))
        return "damage: " + Damage->Reason();
    const auto* OsError = dynamic_cast<const EWin32Error*>(&Error);
    return OsError ? "error " + std::to_string(OsError->ErrorCode()) : "other: " + std::string(Error.what());
}

[[noreturn]] void Fault(const char* What)
{
    std::fprintf(stderr, "%s\n", What);
    std::abort();
}

// Copies entries, and checks what each says of itself against the file of
// Size bytes and the entry before.
class TCopier : public TExportVisitor {
public:
    TCopier(TCopied& Copied, std::size_t Size) : FCopied(Copied), FSize(Size) {}
    bool Export(const TExportEntry& Entry) override { return Copy(Entry); }
    bool Copy(const TExportEntry& Entry)
    {
        if (Entry.Name.size() >= FSize || Entry.Forwarder.size() >= FSize)
            Fault("a name or forwarder longer than the file");
        if (Entry.NameAgain && (!Entry.Named || !FLastNamed || Entry.Name != FLastName || Entry.NameRva != FLastRva))
            Fault("an entry told to repeat the name before does not");
        FLastNamed = Entry.Named;
        FLastName = Entry.Name;
        FLastRva = Entry.NameRva;
        FCopied.Entries.push_back(CopyOf(Entry));
        return FCopied.Entries.size() != kMostCopied;
    }

private:
    TCopied& FCopied;
    const std::size_t FSize;
    bool FLastNamed = false;
    std::string FLastName;
    std::uint32_t FLastRva = 0;
};

void Differ(const TCopied& Got, const TCopied& Due, const char* How)
{
    if (Got.Entries == Due.Entries && Got.Failure == Due.Failure)
        return;
    std::fprintf(stderr, "%s: %zu entries (%s) where a fresh reader gives %zu (%s)\n", How, Got.Entries.size(),
                 Got.Failure.c_str(), Due.Entries.size(), Due.Failure.c_str());
    std::abort();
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
    // The EC view of an ARM64X image (--ec): the load configuration, its
    // CHPE metadata and relocation table read, then the walk as above.
    try {
        WalkDLLExports(Path, {.Unnamed = true, .Forwarders = true, .EcView = true}, Walker);
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    }
    // A fresh reader's entries, as far as kMostCopied, with every option.
    TCopied Fresh;
    try {
        TCopier Copier(Fresh, Size);
        WalkDLLExports(Path, TExportWalk::All(), Copier);
    } catch (const std::exception& Error) {
        Fresh.Failure = FailureOf(Error);
    }
    // The reader that served the inputs before, its buffers and region
    // holding their bytes: read a few entries, rewound, read to the end by
    // Next, rewound and walked again.
    static TExportReader Served;
    TCopied ByNext;
    TCopied Walked;
    bool Opened = false;
    try {
        Served.Open(Path, TExportWalk::All());
        Opened = true;
        TExportEntry Entry{};
        try {
            for (std::size_t Few = Size % 5; Few && Served.Next(Entry); --Few) {
            }
        } catch (const std::exception&) {
            // Met again after the rewind.
        }
        Served.Rewind();
        TCopier Copier(ByNext, Size);
        while (Served.Next(Entry) && Copier.Copy(Entry)) {
        }
    } catch (const std::exception& Error) {
        ByNext.Failure = FailureOf(Error);
    }
    Differ(ByNext, Fresh, "a reader rewound after a few entries");
    if (Opened) {
        try {
            Served.Rewind();
            TCopier Copier(Walked, Size);
            Served.Walk(Copier);
        } catch (const std::exception& Error) {
            Walked.Failure = FailureOf(Error);
        }
        Differ(Walked, Fresh, "a reader rewound and walked");
    }
    Served.Close();

    // The load stops at the first name past the cap: what was handed over
    // is the kept names and that one name, each at most the file.
    if (NameBytes > 2 * (Size + 1)) {
        std::fprintf(stderr, "%zu bytes of names handed over for a file of %zu bytes\n", NameBytes, Size);
        std::abort();
    }
    return 0;
}
