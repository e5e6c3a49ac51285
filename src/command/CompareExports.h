// Compares the exports of two builds of one DLL, as a library's maintainer
// does before a release: which names and ordinals the new build no longer
// offers, which it adds, and which forwarders changed.
#pragma once

#include "DllTools.h"
#include "command/Output.h"
#include "platform/BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Memory for large arrays straight from BlockMemory, which the system may
// back with large pages: a million entries in pages of their own would
// cost a page fault each thousand.
template <typename T>
struct TBlockAllocator {
    using value_type = T;
    TBlockAllocator() = default;
    template <typename U>
    TBlockAllocator(const TBlockAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t Count) { return static_cast<T*>(BlockMemory::Allocate(Count * sizeof(T))); }
    void deallocate(T* Items, std::size_t Count) noexcept { BlockMemory::Free(Items, Count * sizeof(T)); }
    template <typename U>
    bool operator==(const TBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

class TNamedDiff;

// One build's exports: the named ones with their forwarders, their texts in
// blocks that never move, and which ordinals have an export.
class TExportSet : public TExportVisitor {
public:
    // The walk that fills a set: every export with its forwarder, and the
    // directory's ordinal base.
    static TExportWalk Walk();

    // At most MostBytes bytes are kept, names, forwarders and their
    // entries: a linker writes each name once, so a real DLL's add up to
    // less than its file, while a crafted table may point at a thousand
    // long names that overlap. A name that repeats the one before is not
    // kept again. Past it, Export raises std::length_error.
    explicit TExportSet(std::uint64_t MostBytes) : FMostBytes(MostBytes) {}

    // The named exports go to Diff as they come instead of being kept, for
    // as long as they come in name order; the first that does not stops the
    // walk, and OutOfOrder() turns true. Diff takes each name once.
    void StreamTo(TNamedDiff& Diff) { FStream = &Diff; }
    bool OutOfOrder() const { return FOutOfOrder; }

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;

    struct TEntry {
        const char* Text;  // the name, a NUL, the forwarder, a NUL
        std::uint32_t NameSize;
        std::uint32_t Ordinal;
    };

    // Named exports sorted by name, each name once (its first entry in name
    // table order).
    void Sort();

    static std::string_view NameOf(const TEntry& Entry) { return {Entry.Text, Entry.NameSize}; }
    // Names and forwarders end at their NUL, as in the file.
    static std::string_view ForwarderOf(const TEntry& Entry) { return Entry.Text + Entry.NameSize + 1; }
    const std::vector<TEntry, TBlockAllocator<TEntry>>& Named() const { return FNamed; }
    // The ordinal-only exports, in ordinal order.
    const std::vector<std::uint32_t>& Unnamed() const { return FUnnamed; }
    // Whether any export, named or not, has Ordinal.
    bool Offers(std::uint32_t Ordinal) const
    {
        const std::uint32_t Position = Ordinal - FBase;
        return Position / 64 < FOrdinals.size() && (FOrdinals[Position / 64] >> Position % 64 & 1);
    }

private:
    const char* Keep(std::string_view Name, std::string_view Forwarder);

    std::uint64_t FMostBytes;
    std::uint64_t FTaken = 0;
    std::uint32_t FBase = 0;
    std::uint32_t FNumberOfNames = 0;
    // Texts, each block filled before the next is taken.
    std::vector<BlockMemory::TBlock<char>> FBlocks;
    char* FFree = nullptr;
    std::size_t FFreeSize = 0;
    std::vector<TEntry, TBlockAllocator<TEntry>> FNamed;
    // The name table's order is a linker's, sorted, until a name comes
    // before the one above it.
    bool FSorted = true;
    TNamedDiff* FStream = nullptr;
    bool FOutOfOrder = false;
    std::vector<std::uint32_t> FUnnamed;
    // The name table entry before: a name at the same RVA is the same name.
    bool FHaveLast = false;
    std::uint32_t FLastNameRva = 0;
    // A bit for each address table position that has an export.
    std::vector<std::uint64_t> FOrdinals;
};

// Writes the differences, one tab-separated line each: removed NAME ORDINAL,
// added NAME ORDINAL, ordinal NAME OLD NEW, forwarder NAME OLD NEW; names in
// byte order, then the ordinal-only exports (empty NAME) in ordinal order.
// Names and forwarders are escaped as rows are, unless Raw. Answers whether
// New still offers every name and ordinal of Old; Written turns false when
// output can no longer be written.
bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written);

// Reads File's exports into Visitor with TExportSet::Walk(); answers false,
// having said why, when the file cannot be read.
using TWalkFile = std::function<bool(const std::string& File, TExportVisitor& Visitor)>;

// CompareExports on two files, New compared with Old as its walk goes
// (read again should its names not come in order). Answers the exit code:
// 0 when New keeps every name and ordinal of Old, 1 when it does not, 2
// when a file cannot be read.
int CompareExportFiles(const std::string& OldFile, const std::string& NewFile, bool Raw, TOutput& Output,
                       const TWalkFile& Walk);
