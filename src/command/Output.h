// What every output format of vantrel-exports writes through: a buffer of
// large writes to stdout, and the texts of names in each format's form.
#pragma once

#include "ExportRows.h"
#include "platform/BlockMemory.h"
#include "platform/Console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Output is assembled in a buffer small enough to stay in the cache and goes
// out in large writes: a DLL may have a million names.
class TOutput {
public:
    // A whole block, where the system may back it with one large page: the
    // buffer's pages would otherwise cost a page fault each.
    TOutput() : FBuffer(BlockMemory::AllocateBlock<char>(BlockMemory::kBlockSize)) {}
    ~TOutput()
    {
        if (!FHolding)
            Flush();
    }

    // Room for Size bytes, to be followed by Commit(); null once output can
    // no longer be written (its reader went away). A line longer than the
    // buffer gets a buffer of its own.
    char* Room(std::size_t Size)
    {
        if (FCapacity - FUsed < Size) {
            if (!Flush())
                return nullptr;
            if (FCapacity < Size) {
                // Kept from line to line: a crafted table may repeat a
                // name of megabytes thousands of times.
                if (FLong.size() < Size)
                    FLong.resize(Size);
                FInLong = true;
                return FLong.data();
            }
        }
        return FBuffer.get() + FUsed;
    }

    // Takes what was written from Room() up to End.
    bool Commit(const char* End)
    {
        if (FInLong) {
            FInLong = false;
            return Write(FLong.data(), static_cast<std::size_t>(End - FLong.data()));
        }
        FUsed = static_cast<std::size_t>(End - FBuffer.get());
        return true;
    }

    // True once output can no longer be written.
    bool Failed() const { return FFailed; }

    bool Flush()
    {
        if (FUsed && FHolding) {
            FHeld.push_back({std::move(FBuffer), FUsed});
            FBuffer = BlockMemory::AllocateBlock<char>(BlockMemory::kBlockSize);
        } else if (FUsed) {
            Write(FBuffer.get(), FUsed);
        }
        FUsed = 0;
        return !FFailed;
    }

    // Once a write has failed: whether only its reader went away, and the
    // system's text for the fault.
    bool ReaderGone() const { return FOutcome == TWriteOutcome::ReaderGone; }
    const std::string& Error() const { return FError; }

    // From here on, what is written stays in memory, in whole blocks, until
    // Release() writes it out or Discard() drops it: lines that may yet
    // prove wrong.
    void Hold()
    {
        Flush();
        FHolding = true;
        FCapacity = BlockMemory::kBlockSize;
    }
    bool Release()
    {
        FHolding = false;
        FCapacity = kBufferSize;
        for (const THeld& Piece : FHeld)
            Write(Piece.Bytes.get(), Piece.Size);
        FHeld.clear();
        return Flush();
    }
    void Discard()
    {
        FHolding = false;
        FCapacity = kBufferSize;
        FHeld.clear();
        FUsed = 0;
    }

private:
    static constexpr std::size_t kBufferSize = 128 * 1024;
    static_assert(kBufferSize <= BlockMemory::kBlockSize);

    bool Write(const char* Bytes, std::size_t Size)
    {
        if (FHolding) {
            FHeld.push_back({BlockMemory::AllocateBlock<char>(Size), Size});
            std::memcpy(FHeld.back().Bytes.get(), Bytes, Size);
        } else if (!FFailed) {
            FOutcome = WriteStdout(Bytes, Size, FError);
            FFailed = FOutcome != TWriteOutcome::Written;
        }
        return !FFailed;
    }

    struct THeld {
        BlockMemory::TBlock<char> Bytes;
        std::size_t Size;
    };

    BlockMemory::TBlock<char> FBuffer;
    std::size_t FCapacity = kBufferSize;
    std::size_t FUsed = 0;
    std::string FLong;
    bool FInLong = false;
    bool FFailed = false;
    TWriteOutcome FOutcome = TWriteOutcome::Written;
    std::string FError;
    bool FHolding = false;
    std::vector<THeld> FHeld;
};

inline char* Put(char* Out, std::string_view Text)
{
    // An empty view may have no address at all, which memcpy must not get.
    if (!Text.empty())
        std::memcpy(Out, Text.data(), Text.size());
    return Out + Text.size();
}

// Value in decimal, by the rows' own writer of indices.
inline constexpr std::size_t kMostDecimalSize = 10;
inline char* PutDecimal(char* Out, std::uint32_t Value)
{
    if (Value <= INT32_MAX)
        return WriteIndexText(Out, static_cast<std::int32_t>(Value));
    Out = WriteIndexText(Out, static_cast<std::int32_t>(Value / 10));
    *Out++ = static_cast<char>('0' + Value % 10);
    return Out;
}

// Put for a name: most are 4 to 64 bytes, copied here in whole words that
// overlap at the end, without a library call for each.
inline char* PutName(char* Out, std::string_view Name)
{
    const char* From = Name.data();
    const std::size_t Size = Name.size();
    if (Size < 4 || Size > 64)
        return Put(Out, Name);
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

// Whether Flags, which answers non-zero for a word of eight bytes that
// holds a byte it looks for, finds one in Text. A name is a few words
// long: its last word overlaps the one before rather than being put
// together byte by byte, and a name under eight bytes is read in two
// overlapping halves, the word's other bytes 'a', which no caller looks
// for.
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
        std::uint32_t First, Last;
        std::memcpy(&First, From, sizeof First);
        std::memcpy(&Last, From + Size - sizeof Last, sizeof Last);
        Word = First | std::uint64_t{Last} << 32;
    } else if (Size >= 2) {
        std::uint16_t First, Last;
        std::memcpy(&First, From, sizeof First);
        std::memcpy(&Last, From + Size - sizeof Last, sizeof Last);
        Word = (Word & ~std::uint64_t{0xFFFFFFFF}) | First | std::uint32_t{Last} << 16;
    } else if (Size == 1) {
        Word = (Word & ~std::uint64_t{0xFF}) | static_cast<unsigned char>(From[0]);
    }
    return Flags(Word) != 0;
}

// The bytes a row of tab-separated text must not carry as they are: the C0
// controls (tab and line feed among them) and DEL break a line or a field,
// and the backslash escapes them. Eight bytes at a time: a listing holds a
// million names, nearly all without one.
inline bool HasRowBreakingByte(std::string_view Text)
{
    return AnyByteFlagged(Text, [](std::uint64_t Word) {
        constexpr std::uint64_t Ones = 0x0101010101010101u;
        constexpr std::uint64_t Highs = 0x8080808080808080u;
        const std::uint64_t Del = Word ^ (Ones * 0x7F);
        const std::uint64_t Backslash = Word ^ (Ones * '\\');
        // Per byte: below 0x20, or equal to DEL or to the backslash.
        return (((Word - Ones * 0x20) & ~Word) | ((Del - Ones) & ~Del) | ((Backslash - Ones) & ~Backslash)) & Highs;
    });
}

// What PutEscapedRowText writes for Text: its size.
inline std::size_t EscapedRowTextSize(std::string_view Text)
{
    std::size_t Size = 0;
    for (const char Char : Text) {
        const auto Byte = static_cast<unsigned char>(Char);
        Size += Byte == '\\' ? 2 : Byte < 0x20 || Byte == 0x7F ? 4 : 1;
    }
    return Size;
}

// Text as a field of a row: each C0 control and DEL as \xNN (uppercase
// hex, as the windows show odd bytes), a backslash as \\, every other byte
// as it is. Injective, and the rows of real DLLs stay as they were.
inline char* PutEscapedRowText(char* Out, std::string_view Text)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    for (const char Char : Text) {
        const auto Byte = static_cast<unsigned char>(Char);
        if (Byte == '\\') {
            *Out++ = '\\';
            *Out++ = '\\';
        } else if (Byte < 0x20 || Byte == 0x7F) {
            *Out++ = '\\';
            *Out++ = 'x';
            *Out++ = Digits[Byte >> 4];
            *Out++ = Digits[Byte & 0xF];
        } else {
            *Out++ = Char;
        }
    }
    return Out;
}

// A field's text as a row carries it, escaped only when it must be.
struct TRowText {
    std::string_view Text;
    bool Escaped;
    std::size_t Size;

    explicit TRowText(std::string_view From, bool Raw = false)
        : Text(From), Escaped(!Raw && HasRowBreakingByte(From)), Size(Escaped ? EscapedRowTextSize(From) : From.size())
    {
    }
    char* PutAt(char* Out) const { return Escaped ? PutEscapedRowText(Out, Text) : PutName(Out, Text); }
};

// Text as a row's field, in a string: for messages that name a name.
inline std::string RowText(std::string_view Text)
{
    const TRowText Row(Text);
    std::string Written(Row.Size, '\0');
    Row.PutAt(Written.data());
    return Written;
}
