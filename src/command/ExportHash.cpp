#include "command/ExportHash.h"

#include "ExportRows.h"
#include "command/Output.h"

#include <cstdint>
#include <cstring>

namespace {

// Lowers Size bytes at Bytes A to Z, a word at a time: a buffer of names
// at once.
void LowerAZInPlace(char* Bytes, std::size_t Size)
{
    std::size_t At = 0;
    for (; At + sizeof(std::uint64_t) <= Size; At += sizeof(std::uint64_t)) {
        std::uint64_t Word;
        std::memcpy(&Word, Bytes + At, sizeof Word);
        Word = LowerAZWord(Word);
        std::memcpy(Bytes + At, &Word, sizeof Word);
    }
    for (; At < Size; ++At)
        Bytes[At] = LowerAZByte(Bytes[At]);
}

} // namespace

void TExportHasher::AddAfterDrain(std::string_view Name)
{
    // Only A to Z change, as for the window's search: pefile lowers other
    // letters too, but names outside ASCII are not seen in real DLLs.
    Drain();
    if (FAny)
        FBuffer[FUsed++] = ',';
    FAny = true;
    // Only a name longer than the buffer goes in pieces.
    while (Name.size() > kBufferSize - FUsed) {
        const std::size_t Size = kBufferSize - FUsed;
        PutName(FBuffer.get() + FUsed, Name.substr(0, Size));
        FUsed += Size;
        Drain();
        Name.remove_prefix(Size);
    }
    PutName(FBuffer.get() + FUsed, Name);
    FUsed += Name.size();
}

void TExportHasher::Drain()
{
    LowerAZInPlace(FBuffer.get(), FUsed);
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
