#include "command/CompareExports.h"

#include "ExportRows.h"
#include "platform/Imagehlp.h"
#include "platform/Windows.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace {

// The order of string_view::compare, a word at a time: names that match
// for most of their bytes (those of the same library) compare in a few
// steps, without a library call each.
int CompareNames(std::string_view A, std::string_view B)
{
    const std::size_t Common = std::min(A.size(), B.size());
    const auto Order = [](std::uint64_t X, std::uint64_t Y) {
        // The first byte in memory is the most significant.
        return __builtin_bswap64(X) < __builtin_bswap64(Y) ? -1 : 1;
    };
    std::uint64_t X, Y;
    if (Common >= sizeof X) {
        for (std::size_t At = 0; At + sizeof X < Common; At += sizeof X) {
            std::memcpy(&X, A.data() + At, sizeof X);
            std::memcpy(&Y, B.data() + At, sizeof Y);
            if (X != Y)
                return Order(X, Y);
        }
        // The last word overlaps bytes found equal already.
        std::memcpy(&X, A.data() + Common - sizeof X, sizeof X);
        std::memcpy(&Y, B.data() + Common - sizeof Y, sizeof Y);
        if (X != Y)
            return Order(X, Y);
    } else {
        for (std::size_t At = 0; At < Common; ++At)
            if (A[At] != B[At])
                return static_cast<unsigned char>(A[At]) < static_cast<unsigned char>(B[At]) ? -1 : 1;
    }
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

} // namespace

namespace {

class TDiffWriter {
public:
    // MostHeld: how many bytes of lines may be held back, Full() past it.
    TDiffWriter(TOutput& Output, bool Raw, std::uint64_t MostHeld = UINT64_MAX)
        : FOutput(Output), FRaw(Raw), FMostHeld(MostHeld)
    {
    }

    // Kind TAB Name TAB First [TAB Second]
    void Line(std::string_view Kind, std::string_view Name, std::string_view First, std::string_view Second,
              bool WithSecond)
    {
        if (!FWritten)
            return;
        const TRowText NameText(Name, FRaw);
        const TRowText FirstText(First, FRaw);
        const TRowText SecondText(Second, FRaw);
        const std::size_t Most = Kind.size() + NameText.Size + FirstText.Size + SecondText.Size + 4;
        FHeld += Most;
        char* Out = FOutput.Room(Most);
        if (!Out) {
            FWritten = false;
            return;
        }
        Out = Put(Out, Kind);
        *Out++ = '\t';
        Out = NameText.PutAt(Out);
        *Out++ = '\t';
        Out = FirstText.PutAt(Out);
        if (WithSecond) {
            *Out++ = '\t';
            Out = SecondText.PutAt(Out);
        }
        *Out++ = '\n';
        FWritten = FOutput.Commit(Out);
    }

    bool Written() const { return FWritten; }
    bool Full() const { return FHeld > FMostHeld; }

private:
    TOutput& FOutput;
    bool FRaw;
    bool FWritten = true;
    std::uint64_t FMostHeld;
    std::uint64_t FHeld = 0;
};

// An ordinal as the rows write an index.
class TOrdinalText {
public:
    explicit TOrdinalText(std::uint32_t Ordinal)
        : FSize(static_cast<std::size_t>(WriteIndexText(FText, static_cast<std::int32_t>(Ordinal)) - FText))
    {
    }
    operator std::string_view() const { return {FText, FSize}; }

private:
    char FText[kMostIndexTextSize];
    std::size_t FSize;
};

// Old's ordinal-only exports that New no longer offers, and New's that Old
// did not; answers whether New kept all of Old's.
bool CompareUnnamed(const TExportSet& Old, const TExportSet& New, TDiffWriter& Diff)
{
    // Ordinal-only exports are imported by their ordinal: it stays offered
    // while the new build has any export there.
    bool Kept = true;
    for (const std::uint32_t Ordinal : Old.Unnamed())
        if (!New.Offers(Ordinal)) {
            Diff.Line("removed", {}, TOrdinalText(Ordinal), {}, false);
            Kept = false;
        }
    for (const std::uint32_t Ordinal : New.Unnamed())
        if (!Old.Offers(Ordinal))
            Diff.Line("added", {}, TOrdinalText(Ordinal), {}, false);
    return Kept;
}

// What one build's set may take: the command's bound is 3 times the files
// and 100 MiB, and each file's mapping takes up to its size. Standard input
// (-) holds at most the largest image.
std::uint64_t MostKept(const std::string& File)
{
    std::uint64_t Size = kMaxStreamImage;
    if (File != "-" && !FileSizeOf(File, Size))
        Size = 0;
    return 2 * Size + (32 << 20);
}

} // namespace

// New's named exports against Old's sorted ones, the lines of the names
// between written as New's come. New's must come in name order: a name
// that repeats the one before is passed over, and one that comes before it
// is refused.
class TNamedDiff {
public:
    TNamedDiff(const TExportSet& Old, TDiffWriter& Diff) : FOld(Old.Named()), FDiff(Diff) {}

    // Answers false when Name comes before the one before it, or the lines
    // held back have outgrown their room.
    bool Next(std::string_view Name, std::uint32_t Ordinal, std::string_view Forwarder)
    {
        if (FDiff.Full())
            return false;
        // Old's names before it are gone from New.
        int Order = 1;
        while (FAt < FOld.size() && (Order = CompareNames(TExportSet::NameOf(FOld[FAt]), Name)) < 0)
            Removed(FOld[FAt++]);
        if (FAt < FOld.size() && Order == 0) {
            // It comes after the name before: that was Old's name before
            // (Old's are sorted, each once), or one below Old's next.
            FMatched = FAt;
            FLastAdded = false;
            const TExportSet::TEntry& Was = FOld[FAt++];
            if (Was.Ordinal != Ordinal) {
                FDiff.Line("ordinal", Name, TOrdinalText(Was.Ordinal), TOrdinalText(Ordinal), true);
                FKept = false;
            }
            if (!SameForwarder(Was, Forwarder))
                FDiff.Line("forwarder", Name, TExportSet::ForwarderOf(Was), Forwarder, true);
            return true;
        }
        // A name Old lacks: only here can it repeat the name before, or
        // come before it.
        if (FLastAdded || FMatched != kNone) {
            const std::string_view Before =
                FLastAdded ? std::string_view(FAdded) : TExportSet::NameOf(FOld[FMatched]);
            if (const int Repeat = CompareNames(Before, Name); Repeat >= 0)
                return Repeat == 0;
        }
        FLastAdded = true;
        // Kept to tell the next name's order by: few names are new.
        FAdded.assign(Name);
        FDiff.Line("added", Name, TOrdinalText(Ordinal), {}, false);
        return true;
    }

    // Old's names past New's last.
    void Finish()
    {
        while (FAt < FOld.size())
            Removed(FOld[FAt++]);
    }

    bool Kept() const { return FKept; }

private:
    void Removed(const TExportSet::TEntry& Was)
    {
        FDiff.Line("removed", TExportSet::NameOf(Was), TOrdinalText(Was.Ordinal), {}, false);
        FKept = false;
    }

    // Whether Was's forwarder, which ends at a NUL, is Forwarder, which has
    // none: mostly both empty, told by one byte.
    static bool SameForwarder(const TExportSet::TEntry& Was, std::string_view Forwarder)
    {
        const char* Kept = Was.Text + Was.NameSize + 1;
        return Kept[Forwarder.size()] == '\0' && (Forwarder.empty() || std::memcmp(Kept, Forwarder.data(), Forwarder.size()) == 0);
    }

    const std::vector<TExportSet::TEntry, TBlockAllocator<TExportSet::TEntry>>& FOld;
    TDiffWriter& FDiff;
    std::size_t FAt = 0;
    bool FKept = true;
    // New's name before: Old's entry FMatched, or, when FLastAdded, one Old
    // lacks, held in FAdded.
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t FMatched = kNone;
    bool FLastAdded = false;
    std::string FAdded;
};

TExportWalk TExportSet::Walk()
{
    TExportWalk Walk;
    Walk.Unnamed = true;
    Walk.Forwarders = true;
    Walk.Directory = true;
    // What the listing takes, a comparison takes.
    Walk.AsFarAsReadable = true;
    return Walk;
}

bool TExportSet::Directory(const TExportDirectoryInfo& Info)
{
    FBase = Info.OrdinalBase;
    FNumberOfNames = Info.NumberOfNames;
    return true;
}

const char* TExportSet::Keep(std::string_view Name, std::string_view Forwarder)
{
    const std::size_t Size = Name.size() + 1 + Forwarder.size() + 1;
    // What is kept counts, its entry with it; what is passed over does not.
    if (Size + sizeof(TEntry) > FMostBytes - FTaken)
        throw std::length_error("too large to compare: its names and forwarders add up to more than " +
                                std::to_string(FMostBytes >> 20) + " MiB");
    FTaken += Size + sizeof(TEntry);
    if (FFreeSize < Size) {
        // A text longer than a block gets one of its own.
        const std::size_t BlockSize = std::max(BlockMemory::kBlockSize, Size);
        FBlocks.push_back(BlockMemory::AllocateBlock<char>(BlockSize));
        FFree = FBlocks.back().get();
        FFreeSize = BlockSize;
    }
    char* const Text = FFree;
    char* End = Put(Text, Name);
    *End++ = '\0';
    End = Put(End, Forwarder);
    *End = '\0';
    FFree += Size;
    FFreeSize -= Size;
    return Text;
}

bool TExportSet::Export(const TExportEntry& Entry)
{
    const auto Ordinal = static_cast<std::uint32_t>(Entry.Index);
    const std::uint32_t Position = Ordinal - FBase;
    if (Position / 64 >= FOrdinals.size())
        FOrdinals.resize(std::max<std::size_t>(Position / 64 + 1, 2 * FOrdinals.size()));
    FOrdinals[Position / 64] |= std::uint64_t{1} << Position % 64;

    if (!Entry.Named) {
        if (sizeof Ordinal > FMostBytes - FTaken)
            throw std::length_error("too large to compare: more ordinal-only exports than " +
                                    std::to_string(FMostBytes >> 20) + " MiB hold");
        FTaken += sizeof Ordinal;
        FUnnamed.push_back(Ordinal);
        return true;
    }
    // A name at the place of the one before is that name again, which
    // both the set and the stream pass over: told without a look at it.
    const bool Again = FHaveLast && Entry.NameRva == FLastNameRva;
    FHaveLast = true;
    FLastNameRva = Entry.NameRva;
    if (Again)
        return true;
    if (FStream) {
        FOutOfOrder = !FStream->Next(Entry.Name, Ordinal, Entry.Forwarder);
        return !FOutOfOrder;
    }
    if (FNamed.empty()) {
        // The walk has checked the name table against the file by now; a
        // larger table grows as it comes.
        constexpr std::size_t kMostReserved = std::size_t{1} << 20;
        FNamed.reserve(std::min<std::size_t>(FNumberOfNames, kMostReserved));
    } else if (const int Order = CompareNames(NameOf(FNamed.back()), Entry.Name); Order >= 0) {
        if (Order == 0)
            return true;
        FSorted = false;
    }
    FNamed.push_back({Keep(Entry.Name, Entry.Forwarder), static_cast<std::uint32_t>(Entry.Name.size()), Ordinal});
    return true;
}

void TExportSet::Sort()
{
    // A linker sorts the name table so that the loader can search it:
    // then there is nothing to do.
    if (FSorted)
        return;
    const auto ByName = [](const TEntry& A, const TEntry& B) { return NameOf(A) < NameOf(B); };
    std::stable_sort(FNamed.begin(), FNamed.end(), ByName);
    FNamed.erase(std::unique(FNamed.begin(), FNamed.end(),
                             [](const TEntry& A, const TEntry& B) { return NameOf(A) == NameOf(B); }),
                 FNamed.end());
    FSorted = true;
}

bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written)
{
    TDiffWriter Diff(Output, Raw);
    TNamedDiff Named(Old, Diff);
    // Sorted, each name once: every one is taken.
    for (const TExportSet::TEntry& Is : New.Named())
        Named.Next(TExportSet::NameOf(Is), Is.Ordinal, TExportSet::ForwarderOf(Is));
    Named.Finish();
    const bool UnnamedKept = CompareUnnamed(Old, New, Diff);
    Written = Diff.Written();
    return Named.Kept() && UnnamedKept;
}

int CompareExportFiles(const std::string& OldFile, const std::string& NewFile, bool Raw, TOutput& Output,
                       const TWalkFile& Walk)
{
    TExportSet Old(MostKept(OldFile));
    if (!Walk(OldFile, Old))
        return 2;
    Old.Sort();
    // Standard input cannot be read twice: it is kept whole at once.
    if (NewFile != "-") {
        // New is compared as it is read, its lines held back until its
        // names have all come in order, as a linker writes them.
        Output.Hold();
        // Lines past the room of New's own set are not held: New is read
        // again and kept, within that room, or refused.
        TDiffWriter Diff(Output, Raw, MostKept(NewFile));
        TNamedDiff Named(Old, Diff);
        TExportSet New(MostKept(NewFile));
        New.StreamTo(Named);
        if (!Walk(NewFile, New)) {
            Output.Discard();
            return 2;
        }
        if (!New.OutOfOrder()) {
            Named.Finish();
            const bool UnnamedKept = CompareUnnamed(Old, New, Diff);
            Output.Release();
            return Named.Kept() && UnnamedKept ? 0 : 1;
        }
        Output.Discard();
    }
    // Else New is read again, kept whole and sorted.
    TExportSet New(MostKept(NewFile));
    if (!Walk(NewFile, New))
        return 2;
    New.Sort();
    bool Written = true;
    return CompareExports(Old, New, Raw, Output, Written) ? 0 : 1;
}
