#include "command/ExportHash.h"

#include "ExportRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// LowerAZByte for eight bytes at once: each byte from 'A' to 'Z' gains
// 0x20, every other byte (those from 0x80 up among them) stays.
std::uint64_t LowerAZWord(std::uint64_t Word)
{
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Highs = 0x8080808080808080u;
    // Seven bits per byte, so that no sum carries into the next byte.
    const std::uint64_t Low7 = Word & ~Highs;
    const std::uint64_t FromA = Low7 + Ones * (0x80 - 'A');  // high bit: at least 'A'
    const std::uint64_t PastZ = Low7 + Ones * (0x7F - 'Z');  // high bit: above 'Z'
    const std::uint64_t Upper = (FromA & ~PastZ & ~Word) & Highs;
    return Word | (Upper >> 2);
}

// Text lowered A to Z at Out, a word at a time; a last word overlaps
// the one before, which lowering again leaves as it is.
void PutLowered(char* Out, std::string_view Text)
{
    const char* const From = Text.data();
    const std::size_t Size = Text.size();
    if (Size >= sizeof(std::uint64_t)) {
        const auto PutWord = [&](std::size_t At) {
            std::uint64_t Word;
            std::memcpy(&Word, From + At, sizeof Word);
            Word = LowerAZWord(Word);
            std::memcpy(Out + At, &Word, sizeof Word);
        };
        for (std::size_t At = 0; At + sizeof(std::uint64_t) < Size; At += sizeof(std::uint64_t))
            PutWord(At);
        PutWord(Size - sizeof(std::uint64_t));
    } else if (Size >= sizeof(std::uint32_t)) {
        const auto PutHalf = [&](std::size_t At) {
            std::uint32_t Half;
            std::memcpy(&Half, From + At, sizeof Half);
            Half = static_cast<std::uint32_t>(LowerAZWord(Half));
            std::memcpy(Out + At, &Half, sizeof Half);
        };
        PutHalf(0);
        PutHalf(Size - sizeof(std::uint32_t));
    } else {
        for (std::size_t At = 0; At < Size; ++At)
            Out[At] = LowerAZByte(From[At]);
    }
}

} // namespace

void TExportHasher::Add(std::string_view Name)
{
    // Only A to Z change, as for the window's search: pefile lowers other
    // letters too, but names outside ASCII are not seen in real DLLs.
    if (kBufferSize - FUsed <= Name.size())
        Drain();
    if (FAny)
        FBuffer[FUsed++] = ',';
    FAny = true;
    // Only a name longer than the buffer goes in pieces.
    while (Name.size() > kBufferSize - FUsed) {
        const std::size_t Size = kBufferSize - FUsed;
        PutLowered(FBuffer.get() + FUsed, Name.substr(0, Size));
        FUsed += Size;
        Drain();
        Name.remove_prefix(Size);
    }
    PutLowered(FBuffer.get() + FUsed, Name);
    FUsed += Name.size();
}
void TExportHasher::Drain()
{
    FSha.Update(FBuffer.get(), FUsed);
    FUsed = 0;
}

std::string TExportHasher::Finish()
{
    Drain();
    const bool Any = FAny;
    FAny = false;
    const std::string Hex = Sha256Hex(FSha.Finish());
    return Any ? Hex : std::string();
}
