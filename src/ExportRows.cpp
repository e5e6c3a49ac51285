/*
 * Keeps export rows in chunks and their names in append-only blocks, and searches the names a
 * block at a time. Append checks the limits, stores the name, then the row; searches see the row
 * once Publish has copied FCount to FPublished. A row holds just its name's offset, so the block
 * is found again from the row number through FirstRow. The free functions make the cell texts, the
 * clipboard text and the column widths.
 */
#include "ExportRows.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::size_t kNameBlockSize = BlockMemory::kBlockSize;

} // namespace

std::string LowerAZ(std::string Text)
{
    for (char& Byte : Text)
        Byte = LowerAZByte(Byte);
    return Text;
}

std::string AddressText(std::uint32_t Address)
{
    char Text[9];
    std::snprintf(Text, sizeof Text, "%08" PRIX32, Address);
    return Text;
}

std::string IndexText(std::int32_t Index)
{
    return std::to_string(Index);
}

std::string VisibleName(std::string_view Name, TCharLength CharLength)
{
    return EscapedText(Name.substr(0, std::min(Name.size(), kMostShownNameBytes)), TEscaping{CharLength});
}

std::string CopiedRowText(std::uint32_t Address, std::int32_t Index, std::string_view ShownName)
{
    return AddressText(Address) + '\t' + IndexText(Index) + '\t' + std::string(ShownName);
}

// At 96 dpi, digits 48 pixels wide give max(60, 48 + 12) = 60, and digits 56 wide give 68.
int AddressColumnWidth(int EightDigitsWidth, int Dpi)
{
    return std::max(ScaledPixels(ExportColumns[kAddressColumn].Width, Dpi), EightDigitsWidth + ScaledPixels(12, Dpi));
}

int NameColumnWidth(int WindowGain, int Dpi)
{
    return ScaledPixels(ExportColumns[kNameColumn].Width, Dpi) + std::max(0, WindowGain);
}

std::size_t NextSearchStart(long long Selected)
{
    return Selected < 0 ? 0 : static_cast<std::size_t>(Selected) + 1;
}

const TExportRows::TNameBlock& TExportRows::BlockOf(std::size_t Row) const
{
    // The last block that starts at or before Row; the blocks of a load are
    // few, a megabyte of names each.
    auto After = std::upper_bound(FBlocks.begin(), FBlocks.end(), Row,
                                  [](std::size_t Wanted, const TNameBlock& Block) { return Wanted < Block.FirstRow; });
    // The first block starts at row 0, so for a stored row After lies past begin() and the step
    // back is valid.
    return *(After - 1);
}

std::uint32_t TExportRows::StoreName(std::string_view Name)
{
    const std::size_t Needed = Name.size() + 1;
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < Needed) {
        TNameBlock Block;
        // A name too long for a usual block gets a block of exactly its size, so no name is split.
        Block.Size = std::max(kNameBlockSize, Needed);
        Block.Bytes = BlockMemory::AllocateBlock<char>(Block.Size);
        // Append raises FCount later, so here it is still the number of the row whose name opens
        // the block.
        Block.FirstRow = FCount;
        FBlocks.push_back(std::move(Block));
    }
    TNameBlock& Block = FBlocks.back();
    const std::size_t Offset = Block.Used;
    // An empty view may hold a null pointer, which memcpy must not get even for 0 bytes.
    if (!Name.empty())
        std::memcpy(Block.Bytes.get() + Offset, Name.data(), Name.size());
    Block.Bytes[Offset + Name.size()] = '\0';
    Block.Used += Needed;
    return static_cast<std::uint32_t>(Offset);
}

const char* TExportRows::Lowered(TNameBlock& Block) const
{
    if (!Block.Lowered)
        Block.Lowered = BlockMemory::AllocateBlock<char>(Block.Size);
    // Starts where the last call stopped, so each name byte is lowered once.
    for (std::size_t At = Block.LoweredUsed; At < Block.Used; ++At)
        Block.Lowered[At] = LowerAZByte(Block.Bytes[At]);
    Block.LoweredUsed = Block.Used;
    return Block.Lowered.get();
}

// Looks through From's block from that row's name on, then through later blocks whole. The check
// on From also turns away an empty store, which has no block to step back to.
long long TExportRows::FindLowered(std::string_view Needle, std::size_t From) const
{
    // Names hold no NUL, so a text with one is in none of them.
    if (From >= FPublished || Needle.find('\0') != std::string_view::npos)
        return -1;
    auto InBlock = std::upper_bound(FBlocks.begin(), FBlocks.end(), From,
                                    [](std::size_t Row, const TNameBlock& Block) { return Row < Block.FirstRow; });
    for (auto Block = InBlock - 1; Block != FBlocks.end(); ++Block) {
        const char* Bytes = Lowered(*Block);
        const std::size_t Start = Block == InBlock - 1 ? At(From).NameOffset : 0;
        const std::string_view Haystack(Bytes + Start, Block->Used - Start);
        const std::size_t Hit = Haystack.find(Needle);
        if (Hit == std::string_view::npos)
            continue;
        // The row of the block whose name starts last at or before the hit.
        const std::size_t Offset = Start + Hit;
        // Low's name starts at or before the hit, High's after it. With names at 0, 4 and 9 and a
        // hit at 6, Low ends on the second.
        std::size_t Low = Block->FirstRow;
        std::size_t High = (Block + 1 == FBlocks.end()) ? FCount : (Block + 1)->FirstRow;
        while (High - Low > 1) {
            const std::size_t Middle = Low + (High - Low) / 2;
            if (At(Middle).NameOffset <= Offset)
                Low = Middle;
            else
                High = Middle;
        }
        // Hits come in row order, so when the first is unpublished no published row matches.
        return Low < FPublished ? static_cast<long long>(Low) : -1;
    }
    return -1;
}

void TExportRows::Append(std::string_view Name, std::int32_t Index, std::uint32_t Address)
{
    // List views count rows in an int.
    if (FCount >= static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        Name.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many export rows");
    // With a limit of 10 and 6 bytes held, a 3-byte name and its NUL still fit. The min keeps the
    // unsigned difference from wrapping when the limit is set below what is held.
    if (Name.size() + 1 > FNameLimit - std::min(FNameLimit, FNameBytes))
        throw std::length_error("the names add up to more than the file");
    if ((FCount & (kRowsPerChunk - 1)) == 0 && (FCount >> kRowsPerChunkBits) == FRowChunks.size())
        FRowChunks.push_back(BlockMemory::AllocateBlock<TRow>(kRowsPerChunk));
    FNameBytes += Name.size() + 1;
    const std::uint32_t Offset = StoreName(Name);
    FRowChunks[FCount >> kRowsPerChunkBits][FCount & (kRowsPerChunk - 1)] = {
        Offset, static_cast<std::uint32_t>(Name.size()), Address, Index};
    ++FCount;
}

void TExportRows::Clear()
{
    FRowChunks.clear();
    FRowChunks.shrink_to_fit();
    FCount = 0;
    FPublished = 0;
    FBlocks.clear();
    FNameBytes = 0;
    // Lifts the limit, so LimitNames must be called after Clear.
    FNameLimit = UINT64_MAX;
}
