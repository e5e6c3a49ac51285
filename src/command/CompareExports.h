// Compares the exports of two builds of one DLL, as a library's maintainer
// does before a release: which names and ordinals the new build no longer
// offers, which it adds, and which forwarders changed.
#pragma once

#include "DllTools.h"
#include "command/BlockStorage.h"
#include "command/Output.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

template <typename TOldNames>
class TNamedDiff;


// One build's exports: the named ones with their forwarders, and which
// ordinals have an export.
//
// Names that come in order, as a linker writes them, are kept as they come,
// each a record of its sizes, ordinal and bytes, one after another: no
// entry a name to sort, whose memory the system would clear and the set
// fill. From the first name out of order, each name is kept with an entry,
// to be sorted.
class TExportSet : public TExportVisitor {
public:
    // The walk that fills a set: every export with its forwarder, and the
    // directory's ordinal base.
    static TExportWalk Walk();

    // At most MostBytes bytes are counted kept, names, forwarders and an
    // entry each, however they are stored: a linker writes each name once,
    // so a real DLL's add up to less than its file, while a crafted table
    // may point at a thousand long names that overlap. A name at a place
    // kept before is not kept again, however many pointers lead there.
    // Past it, Export raises std::length_error.
    explicit TExportSet(std::uint64_t MostBytes) : FMostBytes(MostBytes) {}

    // The named exports go to Diff as they come instead of being kept, for
    // as long as they come in name order; the first that does not stops the
    // walk, and OutOfOrder() turns true. Diff takes each name once.
    class TCursor;
    void StreamTo(TNamedDiff<TCursor>& Diff) { FStream = &Diff; }
    bool OutOfOrder() const { return FOutOfOrder; }

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;
    // Notes what Entry offers, its ordinal, and keeps it when it has no
    // name; answers whether it brings a name to take: one not at the place
    // of the name before. Export takes the names it answers true for;
    // another reader of the file may take them itself.
    bool Note(const TExportEntry& Entry);

    // Named exports sorted by name, each name once (its first entry in name
    // table order).
    void Sort();

    // The named exports in name order, each name once, once sorted.
    class TCursor {
    public:
        explicit TCursor(const TExportSet& Set);
        bool AtEnd() const { return FAtEnd; }
        std::string_view Name() const { return FName; }
        std::uint32_t Ordinal() const { return FOrdinal; }
        std::string_view Forwarder() const { return FForwarder; }
        // The name before Name(), while there was one.
        std::string_view Previous() const { return FPrevious; }
        void Advance();
        // The block of the kept names that holds the next.
        std::size_t Block() const { return FBlock; }

    private:
        void Decode();
        // Past the end of a block of the names kept in order.
        [[gnu::noinline]] void NextBlock();

        const TExportSet& FSet;
        std::string_view FName;
        std::string_view FPrevious;
        std::string_view FForwarder;
        std::uint32_t FOrdinal = 0;
        bool FAtEnd = false;
        // Whole names: the next entry.
        std::size_t FAt = 0;
        // Names kept in order: the next record, in block FBlock, which
        // ends at FBlockEnd.
        std::size_t FBlock = 0;
        const char* FNext = nullptr;
        const char* FBlockEnd = nullptr;
    };

    // The ordinal-only exports, in ordinal order.
    const std::vector<std::uint32_t>& Unnamed() const { return FUnnamed; }
    // Whether any export, named or not, has Ordinal.
    bool Offers(std::uint32_t Ordinal) const
    {
        const std::uint32_t Position = Ordinal - FBase;
        return Position / 64 < FOrdinals.size() && (FOrdinals[Position / 64] >> Position % 64 & 1);
    }

private:
    // A name kept out of order.
    struct TEntry {
        const char* Text;  // the name, a NUL, the forwarder, a NUL
        std::uint32_t NameSize;
        std::uint32_t Ordinal;
    };
    static std::string_view NameOf(const TEntry& Entry) { return {Entry.Text, Entry.NameSize}; }
    // Names and forwarders end at their NUL, as in the file.
    static std::string_view ForwarderOf(const TEntry& Entry) { return Entry.Text + Entry.NameSize + 1; }

    // What a name's place costs where it is kept: a set's node and bucket.
    static constexpr std::size_t kPlaceBytes = 32;
    // Counts Name and Forwarder kept, or raises.
    void Charge(std::string_view Name, std::string_view Forwarder)
    {
        const std::size_t Size = Name.size() + 1 + Forwarder.size() + 1 + sizeof(TEntry) + kPlaceBytes;
        if (Size > FMostBytes - FTaken) [[unlikely]]
            TooLarge();
        FTaken += Size;
    }
    [[noreturn, gnu::noinline, gnu::cold]] void TooLarge() const;
    // Keeps Name after the last kept in order, or passes it over when it
    // is the same name; false when it comes before, all kept whole now.
    bool KeepInOrder(std::string_view Name, std::uint32_t Ordinal, std::string_view Forwarder, std::uint32_t NameRva);
    // The names kept in order, and from now on every name, kept with an
    // entry each.
    [[gnu::noinline]] void KeepWhole();
    const char* Keep(std::string_view Name, std::string_view Forwarder);
    [[gnu::noinline]] void KeepUnnamed(std::uint32_t Ordinal);

    std::uint64_t FMostBytes;
    std::uint64_t FTaken = 0;
    std::uint32_t FBase = 0;
    std::uint32_t FNumberOfNames = 0;
    // The name table's order is a linker's, sorted, until a name comes
    // before the one above it: until then the names are kept in order,
    // from then on whole.
    bool FSorted = true;
    // While sorted: one record a name, its ordinal and forwarder with it,
    // in blocks that never move; the last name.
    TByteBlocks FInOrder;
    std::size_t FInOrderCount = 0;
    std::string_view FLast;
    // Once not: the names and forwarders, and their entries.
    TByteBlocks FTexts;
    std::vector<TEntry, TBlockAllocator<TEntry>> FNamed;
    TNamedDiff<TCursor>* FStream = nullptr;
    bool FOutOfOrder = false;
    std::vector<std::uint32_t> FUnnamed;
    // The places (name RVAs) of the names kept: while sorted, in order; once
    // not, all, where a name at a place kept is passed over.
    std::vector<std::uint32_t> FInOrderPlaces;
    std::unordered_set<std::uint32_t> FPlaces;
    // A bit for each address table position that has an export.
    std::vector<std::uint64_t> FOrdinals;
};

// Writes the differences, one tab-separated line each: removed NAME ORDINAL,
// added NAME ORDINAL, ordinal NAME OLD NEW, forwarder NAME OLD NEW; names in
// byte order, then the ordinal-only exports (empty NAME) in ordinal order.
// Names and forwarders are escaped as rows are, unless Raw. A View not
// empty starts each line, a column of its own (ec TAB removed TAB ...).
// Answers whether New still offers every name and ordinal of Old; Written
// turns false when output can no longer be written.
bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written,
                    std::string_view View = {});

// Tells of File, which could not be read, and why.
using TFailureReport = std::function<void(const std::string& File, const std::exception& Error)>;

// CompareExports on the images open in OldReader and NewReader, opened with
// TExportSet::Walk() from OldFile and NewFile; each is read again, from
// where it is open, as often as needed, and its file never opened again.
// Two whose names come in order, as a linker writes them, are read side by
// side, each name compared as it comes, and nothing of either is kept; else
// Old is kept and New compared with it as it is read, and read again, kept,
// should its names not come in order either. A file that fails is told to
// Fail as it fails, and nothing is written. Answers the exit code: 0 when
// New keeps every name and ordinal of Old, 1 when it does not, 2 when a
// file cannot be read. View starts each line, as CompareExports writes it.
int CompareExportFiles(TExportReader& OldReader, const std::string& OldFile, TExportReader& NewReader,
                       const std::string& NewFile, bool Raw, TOutput& Output, const TFailureReport& Fail,
                       std::string_view View = {});

// CompareExportFiles on the native views, then, should either image be
// ARM64X, on the EC views, whose lines start with a column of their own,
// ec: each export of an EC view only one build has is removed, or added.
// Each reader is left open on its EC view, if any. Answers the exit code:
// 1 when either view lost a name or an ordinal, 2 when a view cannot be
// read.
int CompareExportViews(TExportReader& OldReader, const std::string& OldFile, TExportReader& NewReader,
                       const std::string& NewFile, bool Raw, TOutput& Output, const TFailureReport& Fail);
