// What every output format of vantrel-exports writes through: a buffer of
// large writes to stdout, and the texts of names in each format's form.
#pragma once

#include "EscapedText.h"
#include "command/NumberText.h"
#include "platform/BlockMemory.h"
#include "platform/Console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Output is assembled in a buffer small enough to stay in the cache and goes
// out in large writes: a DLL may have a million names.
//
// The writers count the room they ask for by hand. In the debug, sanitizer
// and fuzz builds (VANTREL_CHECK_ROOM), the room is checked: Commit() past
// what Room() gave ends the program with a message, and under
// AddressSanitizer every byte of the buffer past the room given is
// forbidden, so that a write there is reported where it happens.
class TOutput {
public:
    // Its pages touched only as far as the output goes.
    TOutput() { NewBuffer(kBufferSize); }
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
        return Given(FBuffer.get() + FUsed, Size);
    }

    // Takes what was written from Room() up to End.
    bool Commit(const char* End)
    {
        if (FInLong) [[unlikely]]
            return CommitLong(End);
        CheckWritten(End);
        FUsed = static_cast<std::size_t>(End - FBuffer.get());
        Reopen(FUsed);
        return true;
    }

    // True once output can no longer be written.
    bool Failed() const { return FFailed; }

    bool Flush()
    {
        if (FUsed && FHolding) {
            FHeld.push_back({std::move(FBuffer), FUsed});
            NewBuffer(BlockMemory::kBlockSize);
        } else if (FUsed) {
            Write(FBuffer.get(), FUsed);
        }
        FUsed = 0;
        Reopen(0);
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
        if (FBuffer.get_deleter().Size < BlockMemory::kBlockSize)
            NewBuffer(BlockMemory::kBlockSize);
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
        Reopen(0);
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
            return Given(FLong.data(), Size);
        }
        return Given(FBuffer.get() + FUsed, Size);
    }
    [[gnu::noinline]] bool CommitLong(const char* End)
    {
        CheckWritten(End);
        FInLong = false;
        return Write(FLong.data(), static_cast<std::size_t>(End - FLong.data()));
    }
    static_assert(kBufferSize <= BlockMemory::kBlockSize);

    void NewBuffer(std::size_t Size)
    {
        FBuffer = BlockMemory::AllocateBlock<char>(Size);
#ifdef VANTREL_CHECK_ROOM
        BlockMemory::Forbid(FBuffer.get(), Size);
        FOpen = 0;
#endif
    }

    // Out, the room Room() gives for Size bytes, recorded where the room is
    // checked: the buffer's bytes past it are forbidden.
    char* Given(char* Out, std::size_t Size)
    {
#ifdef VANTREL_CHECK_ROOM
        FRoom = Out;
        FAsked = Size;
        if (!FInLong)
            Reopen(FUsed + Size);
#else
        (void)Size;
#endif
        return Out;
    }
    // Where the room is checked: the buffer's first End bytes may be
    // touched, the rest may not.
    void Reopen([[maybe_unused]] std::size_t End)
    {
#ifdef VANTREL_CHECK_ROOM
        if (End > FOpen)
            BlockMemory::Allow(FBuffer.get() + FOpen, End - FOpen);
        else if (End < FOpen)
            BlockMemory::Forbid(FBuffer.get() + End, FOpen - End);
        FOpen = End;
#endif
    }
    void CheckWritten([[maybe_unused]] const char* End) const
    {
#ifdef VANTREL_CHECK_ROOM
        if (End < FRoom || static_cast<std::size_t>(End - FRoom) > FAsked) {
            std::fprintf(stderr, "TOutput: %td bytes written where %zu were asked for\n", End - FRoom, FAsked);
            std::abort();
        }
#endif
    }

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
#ifdef VANTREL_CHECK_ROOM
    // The room last given, and how far the buffer's bytes may be touched.
    const char* FRoom = nullptr;
    std::size_t FAsked = 0;
    std::size_t FOpen = 0;
#endif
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
