// Byte work eight bytes at a time, on names: a DLL holds up to a million,
// nearly all a few words long, and a library call for each costs more
// than the work.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080u;

// Non-zero when a byte of Word is below Limit (at most 0x80). Only the
// lowest byte flagged is sure to be one: a borrow may flag those above.
constexpr std::uint64_t BytesBelow(std::uint64_t Word, unsigned Limit)
{
    return (Word - kByteOnes * Limit) & ~Word & kByteHighs;
}

// Non-zero when a byte of Word is Byte; as sure as BytesBelow.
constexpr std::uint64_t BytesEqual(std::uint64_t Word, unsigned char Byte)
{
    return BytesBelow(Word ^ (kByteOnes * Byte), 1);
}

// How far the first NUL at or after From lies: the caller knows there is
// one within the bytes it may read, and room for a word past it.
inline std::size_t NulAfter(const char* From)
{
    for (std::size_t At = 0;; At += sizeof(std::uint64_t)) {
        std::uint64_t Word;
        std::memcpy(&Word, From + At, sizeof Word);
        if (const std::uint64_t Zeros = BytesBelow(Word, 1))
            return At + static_cast<std::size_t>(std::countr_zero(Zeros)) / 8;
    }
}

// Each byte from 'A' to 'Z' gains 0x20, every other byte (those from 0x80
// up among them) stays, as LowerAZByte does to one.
constexpr std::uint64_t LowerAZWord(std::uint64_t Word)
{
    // Seven bits per byte, so that no sum carries into the next byte.
    const std::uint64_t Low7 = Word & ~kByteHighs;
    const std::uint64_t FromA = Low7 + kByteOnes * (0x80 - 'A');  // high bit: at least 'A'
    const std::uint64_t PastZ = Low7 + kByteOnes * (0x7F - 'Z');  // high bit: above 'Z'
    const std::uint64_t Upper = (FromA & ~PastZ & ~Word) & kByteHighs;
    return Word | (Upper >> 2);
}

// The first and the last sizeof(THalf) bytes of the Size bytes at From
// (Size from sizeof(THalf) to twice that), side by side in one number.
template <typename THalf>
inline std::uint64_t OverlappingHalves(const char* From, std::size_t Size)
{
    THalf First, Last;
    std::memcpy(&First, From, sizeof First);
    std::memcpy(&Last, From + Size - sizeof Last, sizeof Last);
    return First | std::uint64_t{Last} << 8 * sizeof(THalf);
}

// Whether Flags, which answers non-zero for a word of eight bytes that
// holds a byte it looks for, finds one in Text. The last word overlaps the
// one before rather than being put together byte by byte, and a text under
// eight bytes is read in two overlapping halves, the word's other bytes
// 'a', which no caller looks for.
template <typename TFlags>
inline bool AnyByteFlagged(std::string_view Text, TFlags Flags)
{
    const char* const From = Text.data();
    const std::size_t Size = Text.size();
    std::uint64_t Word = 0x6161616161616161u;
    if (Size >= sizeof Word) {
        for (std::size_t At = 0; At + sizeof Word < Size; At += sizeof Word) {
            std::memcpy(&Word, From + At, sizeof Word);
            if (Flags(Word))
                return true;
        }
        std::memcpy(&Word, From + Size - sizeof Word, sizeof Word);
    } else if (Size >= 4) {
        Word = OverlappingHalves<std::uint32_t>(From, Size);
    } else if (Size >= 2) {
        Word = (Word & ~std::uint64_t{0xFFFFFFFF}) | OverlappingHalves<std::uint16_t>(From, Size);
    } else if (Size == 1) {
        Word = (Word & ~std::uint64_t{0xFF}) | static_cast<unsigned char>(From[0]);
    }
    return Flags(Word) != 0;
}

// Text's bytes at Out, answering the end: most names are 4 to 64 bytes,
// copied here in whole words that overlap at the end, without a library
// call for each.
inline char* PutName(char* Out, std::string_view Name)
{
    const char* From = Name.data();
    const std::size_t Size = Name.size();
    if (Size < 4 || Size > 64) {
        // An empty view may have no address at all, which memcpy must not get.
        if (Size)
            std::memcpy(Out, From, Size);
        return Out + Size;
    }
    if (Size < 8) {
        std::memcpy(Out, From, 4);
        std::memcpy(Out + Size - 4, From + Size - 4, 4);
    } else if (Size < 16) {
        std::memcpy(Out, From, 8);
        std::memcpy(Out + Size - 8, From + Size - 8, 8);
    } else {
        for (std::size_t At = 0; At + 16 < Size; At += 16)
            std::memcpy(Out + At, From + At, 16);
        std::memcpy(Out + Size - 16, From + Size - 16, 16);
    }
    return Out + Size;
}
