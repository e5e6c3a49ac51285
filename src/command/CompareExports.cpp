#include "command/CompareExports.h"

#include "ExportRows.h"
#include "WordBytes.h"
#include "command/LinkerOrder.h"
#include "platform/Imagehlp.h"
#include "platform/Windows.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace {

class TDiffWriter {
public:
    // MostHeld: how many bytes of lines may be held back, Full() past it.
    // View: the column that starts each line, with its tab; none when empty.
    TDiffWriter(TOutput& Output, bool Raw, std::string_view View, std::uint64_t MostHeld = UINT64_MAX)
        : FOutput(Output), FRaw(Raw), FView(View), FMostHeld(MostHeld)
    {
    }

    // [View TAB] Kind TAB Name TAB First [TAB Second]
    void Line(std::string_view Kind, std::string_view Name, std::string_view First, std::string_view Second,
              bool WithSecond)
    {
        if (!FWritten)
            return;
        const TRowText NameText(Name, FRaw);
        const TRowText FirstText(First, FRaw);
        const TRowText SecondText(Second, FRaw);
        const std::size_t Most = (FView.empty() ? 0 : FView.size() + 1) + Kind.size() + NameText.Size +
                                 FirstText.Size + SecondText.Size + 4;
        FHeld += Most;
        char* Out = FOutput.Room(Most);
        if (!Out) {
            FWritten = false;
            return;
        }
        if (!FView.empty()) {
            Out = Put(Out, FView);
            *Out++ = '\t';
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
    std::string_view FView;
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

// What one build's set may take, for an image of Size bytes: twice its
// file and 32 MiB. The command's bound is 3 times the files and 100 MiB:
// each file's mapping takes up to its size, and besides it at most two
// such shares are held at once, Old's set and either the lines held back
// for New or New's set, each within New's share: 3 times both files and
// 64 MiB at most.
std::uint64_t MostKept(std::uint64_t Size)
{
    return 2 * Size + (32 << 20);
}

std::uint64_t MostKept(const TExportReader& Reader)
{
    return MostKept(Reader.Directory().FileSize);
}

} // namespace

namespace {

// Sizes in a record: seven bits a byte, the low ones first, the top bit
// set on all bytes but the last.
inline char* PutSize(char* Out, std::size_t Size)
{
    while (Size >= 0x80) {
        *Out++ = static_cast<char>(Size | 0x80);
        Size >>= 7;
    }
    *Out++ = static_cast<char>(Size);
    return Out;
}

inline const char* GetSize(const char* From, std::size_t& Size)
{
    Size = 0;
    for (unsigned Shift = 0;; Shift += 7) {
        const auto Byte = static_cast<unsigned char>(*From++);
        Size |= static_cast<std::size_t>(Byte & 0x7F) << Shift;
        if (Byte < 0x80)
            return From;
    }
}

// A size takes at most this many bytes.
constexpr std::size_t kMostSizeBytes = (sizeof(std::size_t) * 8 + 6) / 7;

} // namespace

TExportSet::TCursor::TCursor(const TExportSet& Set) : FSet(Set)
{
    if (FSet.FSorted) {
        FAtEnd = !FSet.FInOrderCount;
        if (!FAtEnd) {
            FNext = FSet.FInOrder.Start(0);
            FBlockEnd = FSet.FInOrder.End(0);
            Decode();
        }
    } else {
        FAtEnd = FSet.FNamed.empty();
        if (!FAtEnd)
            Decode();
    }
}

[[gnu::always_inline]] inline void TExportSet::TCursor::Advance()
{
    FPrevious = FName;
    if (!FSet.FSorted) {
        FAtEnd = ++FAt == FSet.FNamed.size();
        if (!FAtEnd)
            Decode();
        return;
    }
    if (FNext == FBlockEnd) [[unlikely]] {
        NextBlock();
        if (FAtEnd)
            return;
    }
    Decode();
}

void TExportSet::TCursor::NextBlock()
{
    while (FNext == FBlockEnd) {
        if (++FBlock == FSet.FInOrder.Count()) {
            FAtEnd = true;
            return;
        }
        FNext = FSet.FInOrder.Start(FBlock);
        FBlockEnd = FSet.FInOrder.End(FBlock);
    }
}

[[gnu::always_inline]] inline void TExportSet::TCursor::Decode()
{
    if (!FSet.FSorted) {
        const TEntry& Is = FSet.FNamed[FAt];
        FName = NameOf(Is);
        FForwarder = ForwarderOf(Is);
        FOrdinal = Is.Ordinal;
        return;
    }
    std::size_t NameSize, ForwarderSize;
    const char* From = GetSize(GetSize(FNext, NameSize), ForwarderSize);
    std::memcpy(&FOrdinal, From, sizeof FOrdinal);
    From += sizeof FOrdinal;
    FName = {From, NameSize};
    FForwarder = {From + NameSize, ForwarderSize};
    FNext = From + NameSize + ForwarderSize;
}

// New's named exports against Old's sorted ones, the lines of the names
// between written as New's come. New's must come in name order: a name
// that repeats the one before is passed over, and one that comes before it
// is refused.
//
// TOldNames steps through Old's names: each once, in name order, with
// AtEnd(), Name(), Ordinal(), Forwarder(), Previous() and Advance() as
// TExportSet::TCursor has them.
template <typename TOldNames>
class TNamedDiff {
public:
    TNamedDiff(TOldNames Old, TDiffWriter& Diff) : FOld(std::move(Old)), FDiff(Diff) {}

    // Answers false when Name comes before the one before it, or the lines
    // held back have outgrown their room.
    bool Next(std::string_view Name, std::uint32_t Ordinal, std::string_view Forwarder)
    {
        // Mostly New's name is Old's next, with the same ordinal and no
        // forwarder either side: told here, the rest out of line.
        if (!FOld.AtEnd() && !FDiff.Full() && FOld.Ordinal() == Ordinal && Forwarder.empty() &&
            FOld.Forwarder().empty() && CompareNames(FOld.Name(), Name) == 0) {
            FOld.Advance();
            FLastMatched = true;
            FLastAdded = false;
            return true;
        }
        return NextApart(Name, Ordinal, Forwarder);
    }

    // Old's names past New's last, then the ordinal-only exports either
    // build lacks; answers whether New keeps every name and ordinal of Old.
    bool Finish(const TExportSet& Old, const TExportSet& New)
    {
        for (; !FOld.AtEnd(); FOld.Advance())
            Removed();
        const bool UnnamedKept = CompareUnnamed(Old, New, FDiff);
        return FKept && UnnamedKept;
    }

    const TOldNames& Old() const { return FOld; }

private:
    // Next, for every other case.
    [[gnu::noinline]] bool NextApart(std::string_view Name, std::uint32_t Ordinal, std::string_view Forwarder)
    {
        if (FDiff.Full())
            return false;
        // Old's names before it are gone from New.
        int Order = 1;
        bool Passed = false;
        while (!FOld.AtEnd() && (Order = CompareNames(FOld.Name(), Name)) < 0) {
            Removed();
            FOld.Advance();
            Passed = true;
        }
        if (!FOld.AtEnd() && Order == 0) {
            // It comes after the name before: that was Old's name before
            // (Old's are sorted, each once), or one below Old's next.
            if (FOld.Ordinal() != Ordinal) {
                FDiff.Line("ordinal", Name, TOrdinalText(FOld.Ordinal()), TOrdinalText(Ordinal), true);
                FKept = false;
            }
            if (FOld.Forwarder() != Forwarder)
                FDiff.Line("forwarder", Name, FOld.Forwarder(), Forwarder, true);
            FOld.Advance();
            FLastMatched = true;
            FLastAdded = false;
            return true;
        }
        // A name Old lacks: only here can it repeat the name before, or
        // come before it. After a name of Old's that matched, Old's names
        // passed over since lie between the two, so it comes after.
        if (FLastAdded || (FLastMatched && !Passed)) {
            const std::string_view Before = FLastAdded ? std::string_view(FAdded) : FOld.Previous();
            if (const TLinkerOrder Order = StepInLinkerOrder(Before, Name).Order; Order != TLinkerOrder::InOrder)
                return Order == TLinkerOrder::Again;
        }
        FLastAdded = true;
        FLastMatched = false;
        // Kept to tell the next name's order by: few names are new.
        FAdded.assign(Name);
        FDiff.Line("added", Name, TOrdinalText(Ordinal), {}, false);
        return true;
    }

    void Removed()
    {
        FDiff.Line("removed", FOld.Name(), TOrdinalText(FOld.Ordinal()), {}, false);
        FKept = false;
    }

    TOldNames FOld;
    TDiffWriter& FDiff;
    bool FKept = true;
    // New's name before: Old's name before FOld when FLastMatched, one Old
    // lacks, held in FAdded, when FLastAdded.
    bool FLastMatched = false;
    bool FLastAdded = false;
    std::string FAdded;
};

TExportWalk TExportSet::Walk()
{
    // What --all --forwarders lists is compared: a file that listing
    // refuses, a comparison refuses with the same line.
    TExportWalk Walk;
    Walk.Unnamed = true;
    Walk.Forwarders = true;
    Walk.Directory = true;
    return Walk;
}

bool TExportSet::Directory(const TExportDirectoryInfo& Info)
{
    FBase = Info.OrdinalBase;
    FNumberOfNames = Info.NumberOfNames;
    return true;
}

void TExportSet::TooLarge() const
{
    throw std::length_error("too large to compare: its names and forwarders add up to more than " +
                            std::to_string(FMostBytes >> 20) + " MiB");
}

[[gnu::always_inline]] inline bool TExportSet::KeepInOrder(std::string_view Name, std::uint32_t Ordinal,
                                                           std::string_view Forwarder, std::uint32_t NameRva)
{
    if (FInOrderCount) {
        if (const TLinkerOrder Order = StepInLinkerOrder(FLast, Name).Order; Order != TLinkerOrder::InOrder) {
            if (Order == TLinkerOrder::Again)
                return true;
            KeepWhole();
            return false;
        }
    }
    Charge(Name, Forwarder);
    FInOrderPlaces.push_back(NameRva);
    // The name's size, the forwarder's, the ordinal; the name, the forwarder.
    char* Out = FInOrder.Take(2 * kMostSizeBytes + sizeof Ordinal + Name.size() + Forwarder.size());
    Out = PutSize(Out, Name.size());
    Out = PutSize(Out, Forwarder.size());
    std::memcpy(Out, &Ordinal, sizeof Ordinal);
    Out += sizeof Ordinal;
    FLast = {Out, Name.size()};
    Out = PutName(Out, Name);
    Out = Put(Out, Forwarder);
    // What Take gave beyond the record goes back.
    FInOrder.GiveBack(Out);
    ++FInOrderCount;
    return true;
}

void TExportSet::KeepWhole()
{
    const std::size_t Count = std::max<std::size_t>(FInOrderCount, std::min<std::size_t>(FNumberOfNames, 1 << 20));
    FNamed.reserve(Count);
    // Counted already. Each block read goes, so that the names are not
    // held twice.
    std::size_t Read = 0;
    for (TCursor Kept(*this); !Kept.AtEnd(); Kept.Advance()) {
        FNamed.push_back({Keep(Kept.Name(), Kept.Forwarder()), static_cast<std::uint32_t>(Kept.Name().size()),
                          Kept.Ordinal()});
        for (; Read < Kept.Block(); ++Read)
            FInOrder.Free(Read);
    }
    FSorted = false;
    FInOrder.Clear();
    FInOrderCount = 0;
    FLast = {};
    // Their places, where a later pointer may lead back.
    FPlaces.reserve(FInOrderPlaces.size());
    for (const std::uint32_t Place : FInOrderPlaces)
        FPlaces.insert(Place);
    FInOrderPlaces = {};
}

const char* TExportSet::Keep(std::string_view Name, std::string_view Forwarder)
{
    char* const Text = FTexts.Take(Name.size() + 1 + Forwarder.size() + 1);
    char* End = Put(Text, Name);
    *End++ = '\0';
    End = Put(End, Forwarder);
    *End = '\0';
    return Text;
}

[[gnu::always_inline]] inline bool TExportSet::Note(const TExportEntry& Entry)
{
    const auto Ordinal = static_cast<std::uint32_t>(Entry.Index);
    const std::uint32_t Position = Ordinal - FBase;
    if (Position / 64 >= FOrdinals.size()) [[unlikely]]
        FOrdinals.resize(std::max<std::size_t>(Position / 64 + 1, 2 * FOrdinals.size()));
    FOrdinals[Position / 64] |= std::uint64_t{1} << Position % 64;

    if (!Entry.Named) [[unlikely]] {
        KeepUnnamed(Ordinal);
        return false;
    }
    // A name at the place of the one before is that name again, which
    // every reader passes over: told without a look at it.
    return !Entry.NameAgain;
}

bool TExportSet::Export(const TExportEntry& Entry)
{
    if (!Note(Entry))
        return true;
    const auto Ordinal = static_cast<std::uint32_t>(Entry.Index);
    if (FStream) {
        FOutOfOrder = !FStream->Next(Entry.Name, Ordinal, Entry.Forwarder);
        return !FOutOfOrder;
    }
    if (FSorted && KeepInOrder(Entry.Name, Ordinal, Entry.Forwarder, Entry.NameRva))
        return true;
    // Out of order: a name at a place kept before is that name, passed over
    // without a look at its bytes, so that however many pointers lead to
    // a few names, the set keeps those few.
    if (!FPlaces.insert(Entry.NameRva).second)
        return true;
    Charge(Entry.Name, Entry.Forwarder);
    FNamed.push_back({Keep(Entry.Name, Entry.Forwarder), static_cast<std::uint32_t>(Entry.Name.size()), Ordinal});
    return true;
}

void TExportSet::KeepUnnamed(std::uint32_t Ordinal)
{
    if (sizeof Ordinal > FMostBytes - FTaken)
        throw std::length_error("too large to compare: more ordinal-only exports than " +
                                std::to_string(FMostBytes >> 20) + " MiB hold");
    FTaken += sizeof Ordinal;
    FUnnamed.push_back(Ordinal);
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
}

bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written,
                    std::string_view View)
{
    TDiffWriter Diff(Output, Raw, View);
    TNamedDiff Named(TExportSet::TCursor(Old), Diff);
    // Sorted, each name once: every one is taken.
    for (TExportSet::TCursor Is(New); !Is.AtEnd(); Is.Advance())
        Named.Next(Is.Name(), Is.Ordinal(), Is.Forwarder());
    const bool Kept = Named.Finish(Old, New);
    Written = Diff.Written();
    return Kept;
}

namespace {

// Old's named exports as its reader hands them over, each name once, for
// as long as they come in name order; what else they offer is noted in
// Old's set. The steps of TExportSet::TCursor. Failed turns true when Old's
// reader raises.
class TReadNames {
public:
    TReadNames(TExportReader& Reader, TExportSet& Set, bool& Failed) : FReader(Reader), FSet(Set), FFailed(Failed)
    {
        Read();
    }

    bool AtEnd() const { return FAtEnd; }
    std::string_view Name() const { return FEntry.Name; }
    std::uint32_t Ordinal() const { return static_cast<std::uint32_t>(FEntry.Index); }
    std::string_view Forwarder() const { return FEntry.Forwarder; }
    std::string_view Previous() const { return FPrevious.View(); }
    // A name came before the one above it: the names read are not all.
    bool OutOfOrder() const { return FOutOfOrder; }

    void Advance()
    {
        // The reader's bytes of the name last only until its next entry.
        FPrevious.Take(FEntry.Name, FShared);
        Read();
    }

private:
    bool NextEntry()
    {
        try {
            return FReader.Next(FEntry);
        } catch (...) {
            FFailed = true;
            throw;
        }
    }

    [[gnu::always_inline]] void Read()
    {
        while (NextEntry()) {
            if (!FSet.Note(FEntry))
                continue;
            const TNameStep Step = StepInLinkerOrder(FPrevious.View(), FEntry.Name);
            FShared = Step.Shared;
            if (FHaveName) [[likely]] {
                if (Step.Order == TLinkerOrder::Again)
                    continue;
                if (Step.Order == TLinkerOrder::OutOfOrder) [[unlikely]] {
                    FOutOfOrder = true;
                    break;
                }
            }
            FHaveName = true;
            return;
        }
        FAtEnd = true;
    }

    TExportReader& FReader;
    TExportSet& FSet;
    bool& FFailed;
    TExportEntry FEntry{};
    // The name before, and how many bytes it shares with this one.
    TLastName FPrevious;
    std::size_t FShared = 0;
    bool FHaveName = false;
    bool FAtEnd = false;
    bool FOutOfOrder = false;
};

// How a comparison of two files read side by side came out, and what the
// comparison that takes over keeps.
enum class TSideBySide {
    Compared,
    // Old's names come out of order, or more lines came than are held
    // back: Old is kept, New compared as it streams.
    KeepOld,
    // New's names come out of order: its stream would stop too, so both
    // are kept.
    KeepBoth
};

// Old's names and New's read side by side, each compared as it comes, as
// a merge of two sorted lists: nothing is kept of either but the lines,
// held back until both have come in order. Unless Compared, nothing is
// written. A reader's failure goes on, OldFailed telling whose.
TSideBySide CompareSideBySide(TExportReader& OldReader, TExportReader& NewReader, bool Raw, std::string_view View,
                              TOutput& Output, int& ExitCode, bool& OldFailed)
{
    Output.Hold();
    TExportSet Old(MostKept(OldReader));
    Old.Directory(OldReader.Directory());
    TExportSet New(MostKept(NewReader));
    New.Directory(NewReader.Directory());
    TDiffWriter Diff(Output, Raw, View, MostKept(NewReader));
    TNamedDiff Named(TReadNames(OldReader, Old, OldFailed), Diff);
    TExportEntry Entry{};
    bool InOrder = true;
    while (InOrder && NewReader.Next(Entry))
        InOrder =
            !New.Note(Entry) || Named.Next(Entry.Name, static_cast<std::uint32_t>(Entry.Index), Entry.Forwarder);
    // Old's names past New's last may still come out of order.
    const bool Kept = InOrder && Named.Finish(Old, New);
    if (!Named.Old().OutOfOrder() && InOrder) {
        Output.Release();
        ExitCode = Kept ? 0 : 1;
        return TSideBySide::Compared;
    }
    Output.Discard();
    return !Named.Old().OutOfOrder() && !Diff.Full() ? TSideBySide::KeepBoth : TSideBySide::KeepOld;
}

} // namespace

int CompareExportFiles(TExportReader& OldReader, const std::string& OldFile, TExportReader& NewReader,
                       const std::string& NewFile, bool Raw, TOutput& Output, const TFailureReport& Fail,
                       std::string_view View)
{
    // Reads one file again from its first export into Visitor; false, told,
    // when it fails.
    const auto ReadAgain = [&](TExportReader& Reader, const std::string& File, TExportVisitor& Visitor) {
        try {
            Reader.Rewind();
            Reader.Walk(Visitor);
            return true;
        } catch (const std::exception& Error) {
            Output.Discard();
            Fail(File, Error);
            return false;
        }
    };

    TSideBySide SideBySide = TSideBySide::KeepOld;
    {
        bool OldFailed = false;
        int ExitCode = 0;
        try {
            SideBySide = CompareSideBySide(OldReader, NewReader, Raw, View, Output, ExitCode, OldFailed);
        } catch (const std::exception& Error) {
            Output.Discard();
            Fail(OldFailed ? OldFile : NewFile, Error);
            return 2;
        }
        if (SideBySide == TSideBySide::Compared)
            return ExitCode;
    }
    TExportSet Old(MostKept(OldReader));
    if (!ReadAgain(OldReader, OldFile, Old))
        return 2;
    Old.Sort();
    if (SideBySide != TSideBySide::KeepBoth) {
        // New is compared as it is read, its lines held back until its
        // names have all come in order, as a linker writes them.
        Output.Hold();
        // Lines past the room of New's own set are not held: New is read
        // again and kept, within that room, or refused.
        TDiffWriter Diff(Output, Raw, View, MostKept(NewReader));
        TNamedDiff Named(TExportSet::TCursor(Old), Diff);
        TExportSet New(MostKept(NewReader));
        New.StreamTo(Named);
        if (!ReadAgain(NewReader, NewFile, New))
            return 2;
        if (!New.OutOfOrder()) {
            const bool Kept = Named.Finish(Old, New);
            Output.Release();
            return Kept ? 0 : 1;
        }
        Output.Discard();
    }
    // Else New is read again, kept whole and sorted.
    TExportSet New(MostKept(NewReader));
    if (!ReadAgain(NewReader, NewFile, New))
        return 2;
    New.Sort();
    bool Written = true;
    return CompareExports(Old, New, Raw, Output, Written, View) ? 0 : 1;
}

namespace {

// The view open in Reader, read from File, against a view the other build
// lacks: as CompareExportFiles would with an empty export directory on the
// other side (IsOld: Reader holds OLD, whose every export is removed; else
// NEW, whose every export is added). Answers the exit code the same way.
int CompareWithNoView(TExportReader& Reader, const std::string& File, bool IsOld, bool Raw, TOutput& Output,
                      const TFailureReport& Fail, std::string_view View)
{
    TExportSet Present(MostKept(Reader));
    try {
        Reader.Walk(Present);
    } catch (const std::exception& Error) {
        Fail(File, Error);
        return 2;
    }
    Present.Sort();
    const TExportSet None(0);
    bool Written = true;
    const bool Kept = IsOld ? CompareExports(Present, None, Raw, Output, Written, View)
                            : CompareExports(None, Present, Raw, Output, Written, View);
    return Kept ? 0 : 1;
}

} // namespace

int CompareExportViews(TExportReader& OldReader, const std::string& OldFile, TExportReader& NewReader,
                       const std::string& NewFile, bool Raw, TOutput& Output, const TFailureReport& Fail)
{
    const int Native = CompareExportFiles(OldReader, OldFile, NewReader, NewFile, Raw, Output, Fail);
    if (Native == 2)
        return 2;
    // Then the EC views of ARM64X builds, each line starting with an ec
    // column; with none on either side, nothing more. A build with one
    // against a build without: every export of the one is removed, or
    // added, for the x64 and ARM64EC processes that see it.
    TExportWalk EcWalk = TExportSet::Walk();
    EcWalk.EcView = true;
    const auto HasEcView = [&](TExportReader& Of, const std::string& File, bool& Has) {
        try {
            Has = Of.ReadView(EcWalk);
            return true;
        } catch (const std::exception& Error) {
            Fail(File, Error);
            return false;
        }
    };
    bool OldEc = false;
    bool NewEc = false;
    if (!HasEcView(OldReader, OldFile, OldEc) || !HasEcView(NewReader, NewFile, NewEc))
        return 2;
    constexpr std::string_view kEcColumn = "ec";
    int Ec = 0;
    if (OldEc && NewEc)
        Ec = CompareExportFiles(OldReader, OldFile, NewReader, NewFile, Raw, Output, Fail, kEcColumn);
    else if (OldEc)
        Ec = CompareWithNoView(OldReader, OldFile, true, Raw, Output, Fail, kEcColumn);
    else if (NewEc)
        Ec = CompareWithNoView(NewReader, NewFile, false, Raw, Output, Fail, kEcColumn);
    return Ec == 2 ? 2 : std::max(Native, Ec);
}
