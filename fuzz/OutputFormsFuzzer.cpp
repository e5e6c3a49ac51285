// libFuzzer target: the fuzzer's bytes as a file, through every output form
// of vantrel-exports: the rows (plain, --all --forwarders, escaped and
// raw), --json, --exphash, --def and --compare of the file with itself.
// The sanitizers watch every read; the forms must also agree with the
// listing: a file the listing lists compares with itself without a line,
// --def writes no more lines than there are exports, and --implib writes
// one import for each distinct named export.
#include "DllTools.h"
#include "command/CompareExports.h"
#include "command/DefFile.h"
#include "command/ExportHash.h"
#include "command/ImportLibrary.h"
#include "command/JsonListing.h"
#include "command/Output.h"
#include "command/TsvListing.h"
#include "platform/Windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile(const char* Name)
{
    const int Fd = memfd_create(Name, MFD_CLOEXEC);
    if (Fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return Fd;
}

// What the forms write goes to standard output: an in-memory file, emptied
// before each form, so that what one form wrote can be measured.
void EmptyOutput()
{
    static const bool Redirected = [] {
        const int Fd = MemoryFile("vantrel-fuzz-output");
        if (dup2(Fd, STDOUT_FILENO) < 0)
            std::abort();
        close(Fd);
        return true;
    }();
    (void)Redirected;
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
        std::abort();
}

off_t OutputSize()
{
    return lseek(STDOUT_FILENO, 0, SEEK_CUR);
}

[[noreturn]] void Fault(const char* What)
{
    std::fprintf(stderr, "%s\n", What);
    std::abort();
}

// Walks Path into Visitor; answers whether the walk went to its end.
bool Walked(const std::string& Path, const TExportWalk& Options, TExportVisitor& Visitor)
{
    try {
        WalkDLLExports(Path, Options, Visitor);
        return true;
    } catch (const EWin32Error&) {
    } catch (const DLLToolsError&) {
    }
    return false;
}

// Counts the exports a walk hands over.
class TCounter : public TExportVisitor {
public:
    std::size_t Entries = 0;
    bool Export(const TExportEntry&) override
    {
        ++Entries;
        return true;
    }
};

// The distinct names of the named exports, and the exports by ordinal.
class TNames : public TExportVisitor {
public:
    std::set<std::string> Names;
    std::size_t Bytes = 0;
    std::size_t OrdinalOnly = 0;
    bool Decorated = false;
    bool Directory(const TExportDirectoryInfo& Info) override
    {
        Decorated = Info.Machine == 0x014C;
        return true;
    }
    bool Export(const TExportEntry& Entry) override
    {
        if (!Entry.Named) {
            ++OrdinalOnly;
            return true;
        }
        // Crafted names may add up to gigabytes: past this, no count.
        Bytes += Entry.Name.size();
        if (Bytes > (16u << 20))
            return false;
        Names.emplace(Entry.Name);
        return true;
    }
};

// The named and the by-ordinal imports of an archive's short import objects.
std::pair<std::size_t, std::size_t> ImportsIn(const std::string& Archive)
{
    std::size_t Named = 0, ByOrdinal = 0;
    for (std::size_t At = 8; At + 60 <= Archive.size();) {
        const std::size_t Size = std::strtoul(Archive.substr(At + 48, 10).c_str(), nullptr, 10);
        const std::string_view Data = std::string_view(Archive).substr(At + 60, Size);
        if (Data.size() >= 20 && Data.substr(0, 4) == std::string_view("\0\0\xFF\xFF", 4)) {
            const unsigned NameType = (static_cast<unsigned char>(Data[18]) >> 2) & 7;
            (NameType ? Named : ByOrdinal) += 1;
        }
        At += 60 + Size + (Size & 1);
    }
    return {Named, ByOrdinal};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    static const int Fd = MemoryFile("vantrel-fuzz.dll");
    if (ftruncate(Fd, 0) != 0 || pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size))
        std::abort();
    static const std::string Path = "/proc/self/fd/" + std::to_string(Fd);

    // The rows, as the plain listing and with every column.
    TCounter Listed;
    (void)Walked(Path, TExportWalk{}, Listed);
    for (const bool Raw : {false, true}) {
        EmptyOutput();
        TOutput Output;
        const TTsvOptions Options{!Raw, true, Raw};
        TTsvListing Rows(Output, Options, Raw ? std::string_view() : std::string_view(Path));
        Walked(Path, TExportWalk{true, true, false, false}, Rows);
    }
    {
        EmptyOutput();
        TOutput Output;
        TJsonListing Json(Output, Path, true);
        if (Walked(Path, TExportWalk::All(), Json))
            Json.Finish();
        else
            Json.Fail("damaged");
        Json.Close();
    }
    {
        TExportHashVisitor Hash;
        if (Walked(Path, TExportWalk{}, Hash))
            (void)Hash.Hasher.Finish();
    }

    // --def: the header, then at most one line for each export, written
    // or left out; no byte in a line that would end it or that no quoting
    // carries. Read twice should the names come out of order, as a file
    // is, it is the .def of one walk that keeps every name's hash, as
    // standard input's is.
    TCounter Every;
    const bool WalksAll = Walked(Path, TExportWalk::All(), Every);
    const auto DefText = [](bool MayWalkAgain, std::size_t& LeftOut) {
        EmptyOutput();
        TOutput Output;
        bool Written = true;
        try {
            LeftOut = WriteDefFile(
                Output, Path, [](const TExportEntry&, TDefExport::TLeftOut) {},
                [](TExportVisitor& Visitor) { WalkDLLExports(Path, TExportWalk::All(), Visitor); },
                MayWalkAgain);
        } catch (const EWin32Error&) {
            Written = false;
        } catch (const DLLToolsError&) {
            Written = false;
        }
        Output.Flush();
        std::string Text(static_cast<std::size_t>(OutputSize()), '\0');
        if (pread(STDOUT_FILENO, Text.data(), Text.size(), 0) != static_cast<ssize_t>(Text.size()))
            std::abort();
        return std::make_pair(Written, Text);
    };
    {
        std::size_t LeftOut = 0, LeftOutOnce = 0;
        const auto [Written, Text] = DefText(true, LeftOut);
        const auto [WrittenOnce, TextOnce] = DefText(false, LeftOutOnce);
        std::size_t Lines = 0;
        for (const char Byte : Text) {
            Lines += Byte == '\n';
            if ((static_cast<unsigned char>(Byte) < 0x20 && Byte != '\n') || Byte == 0x7F)
                Fault("--def wrote a control byte");
        }
        if (Written && WalksAll && (Lines < 2 || Lines - 2 + LeftOut > Every.Entries))
            Fault("--def wrote more lines than there are exports");
        if (Written != WrittenOnce || (Written && (Text != TextOnce || LeftOut != LeftOutOnce)))
            Fault("--def read twice differs from --def in one walk");
    }

    // --implib: one import for each distinct name (on x86, where a stdcall
    // name and its twin with an underscore give one, at least one for each
    // name distinct without a first underscore), and each ordinal-only
    // export by ordinal.
    {
        TNames Names;
        TImportLibrary Library(Path);
        std::string Archive;
        bool Written = false;
        try {
            WalkDLLExports(Path, TExportWalk::All(), Library);
            const std::uint64_t Size = Library.Size();
            Written = Library.Write([&Archive](std::string_view Piece) {
                Archive += Piece;
                return true;
            });
            if (Archive.size() != Size)
                Fault("--implib wrote other than the size it counted");
            WalkDLLExports(Path, TExportWalk::All(), Names);
        } catch (const EImportLibraryError&) {
            Written = false;
        } catch (const EWin32Error&) {
            Written = false;
        } catch (const DLLToolsError&) {
            Written = false;
        }
        if (Written && Names.Bytes <= (16u << 20)) {
            const auto [Named, ByOrdinal] = ImportsIn(Archive);
            std::set<std::string> Undecorated;
            for (const std::string& Name : Names.Names)
                Undecorated.insert(Name.starts_with('_') ? Name.substr(1) : Name);
            const bool NamedRight = Names.Decorated
                                        ? Named <= Names.Names.size() && Named >= Undecorated.size()
                                        : Named == Names.Names.size();
            if (!NamedRight || ByOrdinal != Names.OrdinalOnly)
                Fault("--implib: not one import for each distinct named export");
        }
    }

    // --compare FILE FILE: whatever the listing of every entry lists, in
    // the EC view too where there is one, compares with itself without a
    // line; what it refuses, the comparison refuses.
    {
        TExportWalk EcAll = TExportSet::Walk();
        EcAll.EcView = true;
        TCounter EcEvery;
        bool EcWalks = true;
        try {
            WalkDLLExports(Path, EcAll, EcEvery);
        } catch (const EWin32Error& Error) {
            EcWalks = Error.ErrorCode() == ERROR_EXE_MACHINE_TYPE_MISMATCH;
        } catch (const DLLToolsError&) {
            EcWalks = false;
        }
        const bool Compares = WalksAll && EcWalks;
        EmptyOutput();
        TOutput Output;
        int Code = 2;
        bool Failed = false;
        try {
            TExportReader Old;
            Old.Open(Path, TExportSet::Walk());
            TExportReader New;
            New.Open(Path, TExportSet::Walk());
            Code = CompareExportViews(Old, Path, New, Path, false, Output,
                                      [&Failed](const std::string&, const std::exception&) { Failed = true; });
        } catch (const EWin32Error&) {
            Failed = true;
        } catch (const DLLToolsError&) {
            Failed = true;
        }
        Output.Flush();
        if (Compares && (Code != 0 || OutputSize() != 0))
            Fault("--compare FILE FILE: lines or a failure for a file the listing lists");
        if (!Compares && (Code != 2 || !Failed))
            Fault("--compare FILE FILE: compared a file the listing refuses");
    }
    return 0;
}
