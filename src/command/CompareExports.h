// Compares the exports of two builds of one DLL, as a library's maintainer
// does before a release: which names and ordinals the new build no longer
// offers, which it adds, and which forwarders changed.
#pragma once

#include "DllTools.h"
#include "command/Output.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One build's exports, names and forwarders in one arena.
class TExportSet : public TExportVisitor {
public:
    // The walk that fills a set: every export with its forwarder.
    static TExportWalk Walk();

    // At most MostBytes bytes of names and forwarders are kept: a linker
    // writes each name once, so a real DLL's add up to less than its
    // file, while a crafted table may point at one long name a thousand
    // times. Past it, Export raises std::length_error.
    explicit TExportSet(std::uint64_t MostBytes) : FMostBytes(MostBytes) {}

    bool Export(const TExportEntry& Entry) override;

    struct TEntry {
        std::uint64_t Name;       // offset in the arena
        std::uint64_t Forwarder;  // offset in the arena
        std::uint32_t NameSize;
        std::uint32_t ForwarderSize;
        std::uint32_t Ordinal;
    };

    // Named exports sorted by name, each name once (its first entry in name
    // table order); ordinal-only ones in ordinal order.
    void Sort();

    std::string_view NameOf(const TEntry& Entry) const { return {FArena.data() + Entry.Name, Entry.NameSize}; }
    std::string_view ForwarderOf(const TEntry& Entry) const
    {
        return {FArena.data() + Entry.Forwarder, Entry.ForwarderSize};
    }
    const std::vector<TEntry>& Named() const { return FNamed; }
    const std::vector<TEntry>& Unnamed() const { return FUnnamed; }
    // Every ordinal with an export, named or not, sorted.
    const std::vector<std::uint32_t>& Ordinals() const { return FOrdinals; }

private:
    std::uint64_t Keep(std::string_view Text);

    std::uint64_t FMostBytes;
    std::string FArena;
    std::vector<TEntry> FNamed;
    std::vector<TEntry> FUnnamed;
    std::vector<std::uint32_t> FOrdinals;
};

// Writes the differences, one tab-separated line each: removed NAME ORDINAL,
// added NAME ORDINAL, ordinal NAME OLD NEW, forwarder NAME OLD NEW; names in
// byte order, then the ordinal-only exports (empty NAME) in ordinal order.
// Names and forwarders are escaped as rows are, unless Raw. Answers whether
// New still offers every name and ordinal of Old; Written turns false when
// output can no longer be written.
bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written);
