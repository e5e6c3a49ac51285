// The rows of the export list and what both windows do with them: the
// store, the search over the names, and the texts of the three cells. Plain
// records in contiguous storage, so that a million rows cost no widget or
// object each. No GUI library here: each window is a skin over this.
#pragma once

#include "EscapedText.h"
#include "platform/BlockMemory.h"

#include <bit>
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

// The same texts written at Out, for listings of a million rows; each
// answers the end of what it wrote.
inline constexpr std::size_t kAddressTextSize = 8;
inline constexpr std::size_t kMostIndexTextSize = 11;  // "-2147483648"

inline char* WriteAddressText(char* Out, std::uint32_t Address)
{
    // Each nibble into a byte of its own, the first digit in the top byte.
    std::uint64_t Nibbles = Address;
    Nibbles = ((Nibbles & 0xFFFF0000u) << 16) | (Nibbles & 0xFFFFu);
    Nibbles = ((Nibbles & 0x0000FF000000FF00u) << 8) | (Nibbles & 0x000000FF000000FFu);
    Nibbles = ((Nibbles & 0x00F000F000F000F0u) << 4) | (Nibbles & 0x000F000F000F000Fu);
    // '0' + n, and 7 more where n is 10 or above, to reach 'A'.
    const std::uint64_t Letters = ((Nibbles + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    std::uint64_t Digits = Nibbles + 0x3030303030303030u + Letters * 7;
    Digits = __builtin_bswap64(Digits);
    std::memcpy(Out, &Digits, sizeof Digits);
    return Out + kAddressTextSize;
}

inline char* WriteIndexText(char* Out, std::int32_t Index)
{
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                             "4041424344454647484950515253545556575859606162636465666768697071727374757677787980"
                             "81828384858687888990919293949596979899";
    auto Value = static_cast<std::uint32_t>(Index);
    if (Index < 0) {
        *Out++ = '-';
        Value = 0u - Value;
    }
    // The number of digits from the number of bits: log10(2) is about
    // 1233 / 4096, and one comparison mends the estimate. Zero counts as
    // one, which has as many digits.
    static constexpr std::uint32_t Powers[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    const std::uint32_t NonZero = Value | 1;
    const auto Estimate = static_cast<std::size_t>(std::bit_width(NonZero) * 1233 >> 12);
    const std::size_t Length = Estimate + (NonZero >= Powers[Estimate]);
    char* const End = Out + Length;
    char* Digit = End;
    for (; Value >= 100; Value /= 100) {
        Digit -= 2;
        std::memcpy(Digit, Pairs + Value % 100 * 2, 2);
    }
    if (Value >= 10)
        std::memcpy(Digit - 2, Pairs + Value * 2, 2);
    else
        Digit[-1] = static_cast<char>('0' + Value);
    return End;
}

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
