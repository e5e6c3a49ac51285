// Byte work eight bytes at a time, on names: a DLL holds up to a million,
// nearly all a few words long, and a library call for each costs more
// than the work.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080u;

// Non-zero when a byte of Word is below Limit (at most 0x80). Only the
// lowest byte flagged is sure to be one: a borrow may flag those above.
constexpr std::uint64_t BytesBelow(std::uint64_t Word, unsigned Limit)
{
    return (Word - kByteOnes * Limit) & ~Word & kByteHighs;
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

// How many bytes A and B share at their start, a word at a time.
inline std::size_t SharedStartSize(std::string_view A, std::string_view B)
{
    const std::size_t Common = std::min(A.size(), B.size());
    // Where the first byte that differs lies in two words that do.
    const auto Parting = [](std::uint64_t X, std::uint64_t Y) {
        const std::uint64_t Differ = X ^ Y;
        return static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(Differ)
                                                                                   : std::countl_zero(Differ)) /
               8;
    };
    std::uint64_t X, Y;
    if (Common >= sizeof X) {
        for (std::size_t At = 0; At + sizeof X < Common; At += sizeof X) {
            std::memcpy(&X, A.data() + At, sizeof X);
            std::memcpy(&Y, B.data() + At, sizeof Y);
            if (X != Y)
                return At + Parting(X, Y);
        }
        // The last word overlaps bytes found equal already.
        std::memcpy(&X, A.data() + Common - sizeof X, sizeof X);
        std::memcpy(&Y, B.data() + Common - sizeof Y, sizeof Y);
        return X != Y ? Common - sizeof X + Parting(X, Y) : Common;
    }
    for (std::size_t At = 0; At < Common; ++At)
        if (A[At] != B[At])
            return At;
    return Common;
}

// The order of string_view::compare, as -1, 0 or 1, for A and B that
// share their first Shared bytes and no more.
inline int CompareFrom(std::string_view A, std::string_view B, std::size_t Shared)
{
    if (Shared < A.size() && Shared < B.size())
        return static_cast<unsigned char>(A[Shared]) < static_cast<unsigned char>(B[Shared]) ? -1 : 1;
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

// The order of string_view::compare, from SharedStartSize: names that
// match for most of their bytes (those of one library) compare in a few
// steps, without a library call each.
inline int CompareNames(std::string_view A, std::string_view B)
{
    return CompareFrom(A, B, SharedStartSize(A, B));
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

// Sixteen bytes at once: the compiler's vectors, which become one
// register where the processor has them (SSE2 on x86-64).
using TByteVector = unsigned char __attribute__((vector_size(16)));

// Whether a test of TByteVector (an element -1 where a byte is one it looks
// for) found one. Its two halves as elements, not through an array in
// memory: the names' path keeps no array on the stack (and so no stack
// guard in a hardened build).
inline bool AnyByteSet(TByteVector Found)
{
#if defined(__SSE2__)
    // One instruction gathers the bytes' high bits; the halves take four.
    using TChars = char __attribute__((vector_size(16)));
    return __builtin_ia32_pmovmskb128(TChars(Found)) != 0;
#else
    using TWords = std::uint64_t __attribute__((vector_size(16)));
    const TWords Words = TWords(Found);
    return (Words[0] | Words[1]) != 0;
#endif
}

// The first and the last sizeof(THalf) bytes of the Size at From
// (sizeof(THalf) to twice that) to Out, and side by side in one number, as
// they were read: built in registers, not in memory, where a vector read
// over two smaller writes would wait for them.
template <typename THalf>
inline std::uint64_t CopyHalves(char* Out, const char* From, std::size_t Size)
{
    THalf First, Last;
    std::memcpy(&First, From, sizeof First);
    std::memcpy(&Last, From + Size - sizeof Last, sizeof Last);
    std::memcpy(Out, &First, sizeof First);
    std::memcpy(Out + Size - sizeof Last, &Last, sizeof Last);
    return First | std::uint64_t{Last} << 8 * sizeof(THalf);
}

// What a scan of names looks for, as a type with
//   static constexpr unsigned char kBelow;  // every byte below it
//   static TByteVector Others(TByteVector); // and those it flags (-1)
// The bytes below kBelow are found from the least byte of all the vectors
// scanned, one instruction a vector, and tested once at the end.
struct TNoBytes {
    static constexpr unsigned char kBelow = 0;
    static TByteVector Others(TByteVector) { return TByteVector{}; }
};

// What a scan found so far, for AnyFound: the least byte in each position,
// and the other bytes flagged.
struct TFoundBytes {
    TByteVector Least = ~TByteVector{};
    TByteVector Others{};
};

template <typename TTest>
inline void Scan(TFoundBytes& Found, TByteVector Vector)
{
    Found.Least = Found.Least < Vector ? Found.Least : Vector;
    Found.Others |= TTest::Others(Vector);
}

template <typename TTest>
inline bool AnyFound(const TFoundBytes& Found)
{
    return AnyByteSet(TByteVector(Found.Least < TTest::kBelow) | Found.Others);
}

// Name's bytes at Out, answering the end, and in Found what TTest finds in
// them, in the same pass: a name is a few words long, read in vectors that
// overlap at the end, or for one under sixteen bytes, in two overlapping
// halves with 'a' after them, which no test looks for; without a library
// call for each. Found gathers the scans of several names, to be looked at
// once.
template <typename TTest>
[[gnu::always_inline]] inline char* PutNameFlagging(char* Out, std::string_view Name, TFoundBytes& Found)
{
    const char* const From = Name.data();
    const std::size_t Size = Name.size();
    TByteVector Vector;
    if (Size >= sizeof Vector) {
        // The first vector, then those between it and the last: none for
        // most names, which are at most two vectors long.
        std::memcpy(&Vector, From, sizeof Vector);
        std::memcpy(Out, &Vector, sizeof Vector);
        Scan<TTest>(Found, Vector);
        for (std::size_t At = sizeof Vector; At + sizeof Vector < Size; At += sizeof Vector) {
            std::memcpy(&Vector, From + At, sizeof Vector);
            std::memcpy(Out + At, &Vector, sizeof Vector);
            Scan<TTest>(Found, Vector);
        }
        std::memcpy(&Vector, From + Size - sizeof Vector, sizeof Vector);
        std::memcpy(Out + Size - sizeof Vector, &Vector, sizeof Vector);
    } else {
        using TWords = std::uint64_t __attribute__((vector_size(16)));
        constexpr std::uint64_t Plain = 0x6161616161616161u;
        TWords Words;
        if (Size >= 8) {
            std::uint64_t First, Last;
            std::memcpy(&First, From, 8);
            std::memcpy(&Last, From + Size - 8, 8);
            std::memcpy(Out, &First, 8);
            std::memcpy(Out + Size - 8, &Last, 8);
            Words = TWords{First, Last};
        } else if (Size >= 4) {
            Words = TWords{CopyHalves<std::uint32_t>(Out, From, Size), Plain};
        } else if (Size >= 2) {
            Words = TWords{(Plain << 32) | CopyHalves<std::uint16_t>(Out, From, Size), Plain};
        } else if (Size == 1) {
            *Out = From[0];
            Words = TWords{(Plain << 8) | static_cast<unsigned char>(From[0]), Plain};
        } else {
            Words = TWords{Plain, Plain};
        }
        Vector = TByteVector(Words);
    }
    Scan<TTest>(Found, Vector);
    return Out + Size;
}

// Name's bytes at Out, answering the end, and whether TTest finds a byte in
// them; see PutNameFlagging.
template <typename TTest>
inline char* PutNameFlagged(char* Out, std::string_view Name, bool& Flagged)
{
    TFoundBytes Found;
    Out = PutNameFlagging<TTest>(Out, Name, Found);
    Flagged = AnyFound<TTest>(Found);
    return Out;
}

// Whether TTest finds a byte in Text; see PutNameFlagging.
template <typename TTest>
inline bool AnyByteFlagged(std::string_view Text)
{
    if (Text.size() > 64) {
        // Long texts, not worth a copy.
        const char* const From = Text.data();
        TByteVector Vector;
        for (std::size_t At = 0; At + sizeof Vector < Text.size(); At += sizeof Vector) {
            std::memcpy(&Vector, From + At, sizeof Vector);
            TFoundBytes Found;
            Scan<TTest>(Found, Vector);
            if (AnyFound<TTest>(Found))
                return true;
        }
        std::memcpy(&Vector, From + Text.size() - sizeof Vector, sizeof Vector);
        TFoundBytes Found;
        Scan<TTest>(Found, Vector);
        return AnyFound<TTest>(Found);
    }
    char Copy[64];
    bool Flagged;
    PutNameFlagged<TTest>(Copy, Text, Flagged);
    return Flagged;
}

inline char* PutName(char* Out, std::string_view Name)
{
    if (Name.size() > 64) {
        std::memcpy(Out, Name.data(), Name.size());
        return Out + Name.size();
    }
    bool Flagged;
    return PutNameFlagged<TNoBytes>(Out, Name, Flagged);
}

// The last of a run of names, each written over the one before from where
// the two part: a few bytes a name for those of one library, where a copy
// of each whole would cost a library call.
class TLastName {
public:
    std::string_view View() const { return {FBytes.data(), FSize}; }
    // Name becomes the last; it shares its first Shared bytes with View().
    [[gnu::always_inline]] void Take(std::string_view Name, std::size_t Shared)
    {
        // Room grown only for a longer name.
        if (Name.size() > FBytes.size()) [[unlikely]]
            FBytes.resize(std::max(Name.size(), 2 * FBytes.size()));
        PutName(FBytes.data() + Shared, Name.substr(Shared));
        FSize = Name.size();
    }
    void Clear()
    {
        FBytes.clear();
        FBytes.shrink_to_fit();
        FSize = 0;
    }

private:
    std::string FBytes;  // its first FSize bytes
    std::size_t FSize = 0;
};
