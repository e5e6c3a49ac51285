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

} // namespace

void TExportHasher::Add(std::string_view Name)
{
    // Only A to Z change, as for the window's search: pefile lowers other
    // letters too, but names outside ASCII are not seen in real DLLs.
    if (FAny) {
        if (FUsed == kBufferSize)
            Drain();
        FBuffer[FUsed++] = ',';
    }
    FAny = true;
    while (!Name.empty()) {
        if (FUsed == kBufferSize)
            Drain();
        const std::size_t Size = std::min(Name.size(), kBufferSize - FUsed);
        char* Out = FBuffer.get() + FUsed;
        std::size_t At = 0;
        for (; At + sizeof(std::uint64_t) <= Size; At += sizeof(std::uint64_t)) {
            std::uint64_t Word;
            std::memcpy(&Word, Name.data() + At, sizeof Word);
            Word = LowerAZWord(Word);
            std::memcpy(Out + At, &Word, sizeof Word);
        }
        for (; At < Size; ++At)
            Out[At] = LowerAZByte(Name[At]);
        FUsed += Size;
        Name.remove_prefix(Size);
    }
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
