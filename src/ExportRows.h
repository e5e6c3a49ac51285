// The rows of the export list and what both windows do with them: the
// store, the search over the names, and the texts of the three cells. Plain
// records in contiguous storage, so that a million rows cost no widget or
// object each. No GUI library here: each window is a skin over this.
#pragma once

#include "EscapedText.h"
#include "platform/BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Lower-cases the letters A to Z only; every other byte stays as it is.
inline char LowerAZByte(char Byte)
{
    return Byte >= 'A' && Byte <= 'Z' ? static_cast<char>(Byte - 'A' + 'a') : Byte;
}

std::string LowerAZ(std::string Text);

// The cells as the list shows them: the address as 8 uppercase hex digits,
// the index in decimal. The name is shown as its bytes.
std::string AddressText(std::uint32_t Address);
std::string IndexText(std::int32_t Index);

// The list's columns, left to right.
enum : int { kAddressColumn = 0, kIndexColumn = 1, kNameColumn = 2, kColumnCount = 3 };
struct TExportColumn {
    const char* Title;
    int Width;  // pixels
    bool RightAligned;
};
inline constexpr TExportColumn ExportColumns[] = {
    {"Address", 60, false},
    {"Index", 50, true},
    {"Name", 435, false},
};

// The widths above are pixels at 96 pixels per inch; a screen of Dpi
// pixels per inch needs Pixels * Dpi / 96, rounded to the nearest.
inline int ScaledPixels(int Pixels, int Dpi)
{
    return (Pixels * Dpi + 48) / 96;
}

// The address column's width: its 60 pixels hold eight digits in 8-point
// MS Sans Serif; a font that stands in for it may be wider, and the address
// must never be cut short. EightDigitsWidth is what "DDDDDDDD" takes in the
// list's font, on a screen of Dpi pixels per inch.
int AddressColumnWidth(int EightDigitsWidth, int Dpi = 96);
// The name column's width when the window is WindowGain pixels wider than
// its smallest size: the column's own width, and all that the window gains,
// so that long names show whole where there is room.
int NameColumnWidth(int WindowGain, int Dpi = 96);

class TExportRows {
public:
    // Appends a row; a view hears of it at the next Publish(). Throws
    // std::length_error past what a list view can count (an int), and when
    // the names would pass the limit below.
    void Append(std::string_view Name, std::int32_t Index, std::uint32_t Address);
    // Caps the bytes of all names held, a NUL counted after each, until the
    // next Clear(). A window sets it to the size of the file it loads: a
    // linker writes each name once, so the names of a real DLL never add up
    // to more than the file, while a crafted table that points many times
    // into one long name would hold the square of the file's size.
    void LimitNames(std::uint64_t Bytes) { FNameLimit = Bytes; }
    // Makes the rows appended so far visible to views and searches.
    void Publish() { FPublished = FCount; }
    void Clear();

    std::size_t Count() const { return FCount; }
    std::size_t Published() const { return FPublished; }

    // The row's fields as the reader gave them.
    std::string_view Name(std::size_t Row) const
    {
        const TRow& R = At(Row);
        return {BlockOf(Row).Bytes.get() + R.NameOffset, R.NameLength};
    }
    std::int32_t Index(std::size_t Row) const { return At(Row).Index; }
    std::uint32_t Address(std::size_t Row) const { return At(Row).Address; }

    // The first published row from From on whose name, lower-cased A to Z,
    // holds Needle (lower-cased already); -1 if none.
    long long FindLowered(std::string_view Needle, std::size_t From) const;

private:
    // 16 bytes a row; the name's block follows from the row's number.
    struct TRow {
        std::uint32_t NameOffset;  // in its block
        std::uint32_t NameLength;
        std::uint32_t Address;
        std::int32_t Index;
    };

    // Rows live in chunks that never move, so that a million rows are never
    // copied to grow.
    static constexpr std::size_t kRowsPerChunkBits = 17;  // 2 MiB
    static constexpr std::size_t kRowsPerChunk = std::size_t{1} << kRowsPerChunkBits;

    const TRow& At(std::size_t Row) const { return FRowChunks[Row >> kRowsPerChunkBits][Row & (kRowsPerChunk - 1)]; }

    // Name bytes, each name followed by a NUL, in blocks that never move once
    // written. Beside each, once a search needs it, the same bytes
    // lower-cased A to Z at the same offsets, so that a search runs over
    // whole blocks at once; a text without NUL cannot match across two
    // names.
    struct TNameBlock {
        BlockMemory::TBlock<char> Bytes;
        BlockMemory::TBlock<char> Lowered;
        std::size_t Size = 0;
        std::size_t Used = 0;
        std::size_t LoweredUsed = 0;
        std::size_t FirstRow = 0;
    };

    const TNameBlock& BlockOf(std::size_t Row) const;
    std::uint32_t StoreName(std::string_view Name);
    // The block's lowered bytes, brought up to all its names.
    const char* Lowered(TNameBlock& Block) const;

    std::vector<BlockMemory::TBlock<TRow>> FRowChunks;
    std::size_t FCount = 0;
    std::size_t FPublished = 0;
    // Mutable: the lowered copies are made by searches.
    mutable std::vector<TNameBlock> FBlocks;
    std::uint64_t FNameBytes = 0;
    std::uint64_t FNameLimit = UINT64_MAX;
};

// How many bytes of a name a cell converts for display at most: wider than
// any screen shows, and a name of megabytes still paints at once.
inline constexpr std::size_t kMostShownNameBytes = 4096;

// A name as a window shows it: its first kMostShownNameBytes bytes
// escaped, the characters of the display's encoding (CharLength) shown as
// they are.
std::string VisibleName(std::string_view Name, TCharLength CharLength);

// What Copy puts on the clipboard for a row: its address and index as the
// cells show them, and the name as its cell shows it, separated by tabs.
std::string CopiedRowText(std::uint32_t Address, std::int32_t Index, std::string_view ShownName);

// Where Next starts: the row after the selected one, or the first row when
// no row is selected (Selected < 0).
std::size_t NextSearchStart(long long Selected);
