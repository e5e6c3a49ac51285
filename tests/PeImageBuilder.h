// Builds small PE32 and PE32+ DLL images byte by byte, and remembers where
// each structure went so that a test can damage exactly one field.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TTestExport {
    std::string Name;        // empty: an ordinal-only export
    std::uint32_t Rva;       // the export address table's entry
    // When set, the export is forwarded: the entry is the RVA of this text,
    // written into the export section, and Rva is not used.
    std::string ForwardTo = {};
};

// A further name for an existing export address table entry.
struct TTestAlias {
    std::string Name;
    std::uint16_t Ordinal;   // index into Exports
};

struct TImageSpec {
    bool Pe32Plus = false;
    std::uint32_t Base = 1;
    // In export address table order; at most 65,536, since the ordinal
    // table holds 16-bit indices.
    std::vector<TTestExport> Exports;
    // More names for the same entries: how a DLL gets past 65,536 names.
    std::vector<TTestAlias> Aliases;
    bool WithExportDirectory = true;
    // The directory's Name field.
    std::string DllName = "test.dll";
    // Section of the export data; the image's other section is .text.
    std::uint32_t ExportSectionRva = 0x2000;
};

struct TPeImage {
    std::vector<std::uint8_t> Bytes;

    // File offsets of the parts a test may damage.
    std::size_t NtHeaders = 0;
    std::size_t OptionalHeader = 0;
    std::size_t DataDirectories = 0;
    std::size_t SectionTable = 0;
    std::size_t ExportSection = 0;   // its section header
    std::size_t ExportDirectory = 0;
    std::size_t Functions = 0;
    std::size_t NamePointers = 0;
    std::size_t Ordinals = 0;
    std::vector<std::size_t> Names;  // each name's first byte, in name table order
    std::vector<std::uint32_t> ForwarderRvas;  // per export: its forwarder text's RVA, or 0

    // RVA of a file offset inside the export section.
    std::uint32_t RvaOf(std::size_t Offset) const;
    std::uint32_t ExportSectionRva = 0;

    void PutU16(std::size_t Offset, std::uint16_t Value);
    void PutU32(std::size_t Offset, std::uint32_t Value);
    std::uint32_t GetU32(std::size_t Offset) const;

    // Writes the image to Path and answers Path.
    std::filesystem::path WriteTo(const std::filesystem::path& Path) const;
};

// Named exports go into the name table sorted by their bytes, as linkers
// write them.
TPeImage BuildImage(const TImageSpec& Spec);

// An image whose name pointers all lead into the bytes of its names: one
// long name of LongName bytes and Pointers - 1 short ones, then every name
// pointer set to the name area's offset PointerAt(i) (relative to the long
// name's first byte). With PointerAt always 0, every name is the long one
// (aliases); with small steps, names overlap one another. Past 65,536
// pointers, the further names are aliases of the entries.
TPeImage BuildSharedNames(std::size_t LongName, std::size_t Pointers,
                          const std::function<std::size_t(std::size_t)>& PointerAt, bool Pe32Plus = false);

// Reorders the name table and the ordinal table alike, from the sorted
// order BuildImage writes: "sorted" (as it is), "reversed" (last name
// first) or "rotated" (the first name moved to the end). False for another
// order.
bool ReorderNames(TPeImage& Image, std::string_view Order);

// The NUL-terminated bytes at Offset of Image: what a name pointer to
// Offset names.
std::string NameAt(const TPeImage& Image, std::size_t Offset);
