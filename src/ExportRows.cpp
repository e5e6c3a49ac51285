#include "ExportRows.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::size_t kNameBlockSize = 1 << 20;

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

std::size_t NextSearchStart(long long Selected)
{
    return Selected < 0 ? 0 : static_cast<std::size_t>(Selected) + 1;
}

const char* TExportRows::StoreName(std::string_view Name)
{
    const std::size_t Needed = Name.size() + 1;
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < Needed) {
        TNameBlock Block;
        Block.Size = std::max(kNameBlockSize, Needed);
        Block.Bytes = std::make_unique_for_overwrite<char[]>(Block.Size);
        Block.Lowered = std::make_unique_for_overwrite<char[]>(Block.Size);
        Block.FirstRow = FRows.size();
        FBlocks.push_back(std::move(Block));
    }
    TNameBlock& Block = FBlocks.back();
    char* Stored = Block.Bytes.get() + Block.Used;
    char* Lowered = Block.Lowered.get() + Block.Used;
    for (std::size_t I = 0; I < Name.size(); ++I) {
        const char Byte = Name[I];
        Stored[I] = Byte;
        Lowered[I] = LowerAZByte(Byte);
    }
    Stored[Name.size()] = Lowered[Name.size()] = '\0';
    Block.Used += Needed;
    return Stored;
}

long long TExportRows::FindLowered(std::string_view Needle, std::size_t From) const
{
    // Names hold no NUL, so a text with one is in none of them.
    if (From >= FPublished || Needle.find('\0') != std::string_view::npos)
        return -1;
    auto InBlock = std::upper_bound(FBlocks.begin(), FBlocks.end(), From,
                                    [](std::size_t Row, const TNameBlock& Block) { return Row < Block.FirstRow; });
    for (auto Block = InBlock - 1; Block != FBlocks.end(); ++Block) {
        const char* Start = Block->Lowered.get();
        if (Block == InBlock - 1)
            Start += FRows[From].Name - Block->Bytes.get();
        const char* End = Block->Lowered.get() + Block->Used;
        const std::string_view Haystack(Start, static_cast<std::size_t>(End - Start));
        const std::size_t At = Haystack.find(Needle);
        if (At == std::string_view::npos)
            continue;
        // The row whose name starts last at or before the hit.
        const std::size_t Offset = static_cast<std::size_t>(Start + At - Block->Lowered.get());
        const char* Original = Block->Bytes.get() + Offset;
        const std::size_t BlockEnd = (Block + 1 == FBlocks.end()) ? FRows.size() : (Block + 1)->FirstRow;
        auto Row = std::upper_bound(FRows.begin() + static_cast<std::ptrdiff_t>(Block->FirstRow),
                                    FRows.begin() + static_cast<std::ptrdiff_t>(BlockEnd), Original,
                                    [](const char* Hit, const TRow& Candidate) { return Hit < Candidate.Name; });
        const std::size_t Found = static_cast<std::size_t>(Row - FRows.begin()) - 1;
        return Found < FPublished ? static_cast<long long>(Found) : -1;
    }
    return -1;
}

void TExportRows::Append(std::string_view Name, std::int32_t Index, std::uint32_t Address)
{
    // List views count rows in an int.
    if (FRows.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        Name.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many export rows");
    if (Name.size() + 1 > FNameLimit - std::min(FNameLimit, FNameBytes))
        throw std::length_error("the names add up to more than the file");
    FNameBytes += Name.size() + 1;
    FRows.push_back({StoreName(Name), static_cast<std::uint32_t>(Name.size()), Address, Index});
}

void TExportRows::Clear()
{
    FRows.clear();
    FRows.shrink_to_fit();
    FPublished = 0;
    FBlocks.clear();
    FNameBytes = 0;
    FNameLimit = UINT64_MAX;
}
