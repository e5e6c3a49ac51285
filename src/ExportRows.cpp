#include "ExportRows.h"

#include <algorithm>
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
    char Text[kAddressTextSize];
    return std::string(Text, WriteAddressText(Text, Address));
}

std::string IndexText(std::int32_t Index)
{
    char Text[kMostIndexTextSize];
    return std::string(Text, WriteIndexText(Text, Index));
}

std::size_t Utf8CharLength(std::string_view Rest)
{
    const auto Lead = static_cast<unsigned char>(Rest[0]);
    if (Lead < 0x80)
        return Lead >= 0x20 && Lead != 0x7F ? 1 : 0;
    std::size_t Length = 0;
    std::uint32_t Code = 0;
    std::uint32_t Least = 0;  // the smallest code point of this length
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, Code = Lead & 0x1Fu, Least = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Code = Lead & 0x0Fu, Least = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, Code = Lead & 0x07u, Least = 0x10000;
    } else {
        return 0;
    }
    if (Rest.size() < Length)
        return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        const auto Next = static_cast<unsigned char>(Rest[I]);
        if ((Next & 0xC0) != 0x80)
            return 0;
        Code = Code << 6 | (Next & 0x3Fu);
    }
    const bool Surrogate = Code >= 0xD800 && Code <= 0xDFFF;
    const bool C1Control = Code >= 0x80 && Code <= 0x9F;
    if (Code < Least || Code > 0x10FFFF || Surrogate || C1Control)
        return 0;
    return Length;
}

std::string VisibleName(std::string_view Name, TCharLength CharLength)
{
    Name = Name.substr(0, std::min(Name.size(), kMostShownNameBytes));
    std::string Text;
    Text.reserve(Name.size());
    while (!Name.empty()) {
        if (Name[0] == '\\') {
            Text += "\\\\";
            Name.remove_prefix(1);
            continue;
        }
        if (const std::size_t Length = CharLength(Name)) {
            Text.append(Name.substr(0, Length));
            Name.remove_prefix(Length);
            continue;
        }
        constexpr char Digits[] = "0123456789ABCDEF";
        const auto Byte = static_cast<unsigned char>(Name[0]);
        Text += "\\x";
        Text += Digits[Byte >> 4];
        Text += Digits[Byte & 0xF];
        Name.remove_prefix(1);
    }
    return Text;
}

std::string CopiedRowText(const TExportRows& Rows, std::size_t Row, TCharLength CharLength)
{
    return AddressText(Rows.Address(Row)) + '\t' + IndexText(Rows.Index(Row)) + '\t' +
           VisibleName(Rows.Name(Row), CharLength);
}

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
    return *(After - 1);
}

std::uint32_t TExportRows::StoreName(std::string_view Name)
{
    const std::size_t Needed = Name.size() + 1;
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < Needed) {
        TNameBlock Block;
        Block.Size = std::max(kNameBlockSize, Needed);
        Block.Bytes = BlockMemory::AllocateBlock<char>(Block.Size);
        Block.FirstRow = FCount;
        FBlocks.push_back(std::move(Block));
    }
    TNameBlock& Block = FBlocks.back();
    const std::size_t Offset = Block.Used;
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
    for (std::size_t At = Block.LoweredUsed; At < Block.Used; ++At)
        Block.Lowered[At] = LowerAZByte(Block.Bytes[At]);
    Block.LoweredUsed = Block.Used;
    return Block.Lowered.get();
}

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
        std::size_t Low = Block->FirstRow;
        std::size_t High = (Block + 1 == FBlocks.end()) ? FCount : (Block + 1)->FirstRow;
        while (High - Low > 1) {
            const std::size_t Middle = Low + (High - Low) / 2;
            if (At(Middle).NameOffset <= Offset)
                Low = Middle;
            else
                High = Middle;
        }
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
    FNameLimit = UINT64_MAX;
}
