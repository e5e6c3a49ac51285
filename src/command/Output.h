// What every output format of vantrel-exports writes through: a buffer of
// large writes to stdout, and the texts of names in each format's form.
#pragma once

#include "EscapedText.h"
#include "command/NumberText.h"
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
    // Ordinary pages, touched only as far as the output goes: a run that
    // writes a few lines would otherwise clear a whole large page.
    TOutput() : FBuffer(BlockMemory::AllocateBlock<char>(kBufferSize, BlockMemory::TPages::Small)) {}
    ~TOutput()
    {
        if (!FHolding)
            Flush();
    }

    // Room for Size bytes, to be followed by Commit(); null once output can
    // no longer be written (its reader went away). A line longer than the
    // buffer gets a buffer of its own. Room() again before Commit() drops
    // what was written since the last one.
    char* Room(std::size_t Size)
    {
        if (FCapacity - FUsed < Size) [[unlikely]]
            return RoomAfterFlush(Size);
        return FBuffer.get() + FUsed;
    }

    // Takes what was written from Room() up to End.
    bool Commit(const char* End)
    {
        if (FInLong) [[unlikely]]
            return CommitLong(End);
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
        // Held output fills whole blocks: these may be large pages.
        if (FBuffer.get_deleter().Size < BlockMemory::kBlockSize)
            FBuffer = BlockMemory::AllocateBlock<char>(BlockMemory::kBlockSize);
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

    // Room() once the buffer is full: out of line, so that the lines' own
    // path stays small.
    [[gnu::noinline]] char* RoomAfterFlush(std::size_t Size)
    {
        if (!Flush())
            return nullptr;
        if (FCapacity < Size) {
            // Kept from line to line: a crafted table may repeat a name of
            // megabytes thousands of times.
            if (FLong.size() < Size)
                FLong.resize(Size);
            FInLong = true;
            return FLong.data();
        }
        return FBuffer.get() + FUsed;
    }
    [[gnu::noinline]] bool CommitLong(const char* End)
    {
        FInLong = false;
        return Write(FLong.data(), static_cast<std::size_t>(End - FLong.data()));
    }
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

// A field's text as a row carries it, escaped only when it must be: each
// C0 control and DEL as \xNN, a backslash as \\, every other byte as it
// is. Injective, and the rows of real DLLs stay as they were.
struct TRowText {
    std::string_view Text;
    bool Escaped;
    std::size_t Size;

    explicit TRowText(std::string_view From, bool Raw = false)
        : Text(From), Escaped(!Raw && HasRowBreakingByte(From)), Size(Escaped ? EscapedSize(From, RowEscaping) : From.size())
    {
    }
    char* PutAt(char* Out) const { return Escaped ? PutEscaped(Out, Text, RowEscaping) : PutName(Out, Text); }
};

// Text as a row's field, in a string: for messages that name a name.
inline std::string RowText(std::string_view Text)
{
    return EscapedText(Text, RowEscaping);
}
