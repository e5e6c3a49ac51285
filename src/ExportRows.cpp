#include "ExportRows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::size_t kNameBlockSize = 1 << 20;

} // namespace

TExportRows::TExportRows(QObject* Parent) : QAbstractTableModel(Parent) {}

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
        const void* Hit = memmem(Start, static_cast<std::size_t>(End - Start), Needle.data(), Needle.size());
        if (!Hit)
            continue;
        // The row whose name starts last at or before the hit.
        const std::size_t Offset = static_cast<std::size_t>(static_cast<const char*>(Hit) - Block->Lowered.get());
        const char* Original = Block->Bytes.get() + Offset;
        const std::size_t BlockEnd = (Block + 1 == FBlocks.end()) ? FRows.size() : (Block + 1)->FirstRow;
        auto Row = std::upper_bound(FRows.begin() + static_cast<std::ptrdiff_t>(Block->FirstRow),
                                    FRows.begin() + static_cast<std::ptrdiff_t>(BlockEnd), Original,
                                    [](const char* At, const TRow& Candidate) { return At < Candidate.Name; });
        const std::size_t Found = static_cast<std::size_t>(Row - FRows.begin()) - 1;
        return Found < FPublished ? static_cast<long long>(Found) : -1;
    }
    return -1;
}

void TExportRows::Append(std::string_view Name, std::int32_t Index, std::uint32_t Address)
{
    // The view counts rows in an int.
    if (FRows.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        Name.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many export rows");
    FRows.push_back({StoreName(Name), static_cast<std::uint32_t>(Name.size()), Address, Index});
}

void TExportRows::Publish()
{
    if (FPublished == FRows.size())
        return;
    beginInsertRows({}, static_cast<int>(FPublished), static_cast<int>(FRows.size() - 1));
    FPublished = FRows.size();
    endInsertRows();
}

void TExportRows::Clear()
{
    beginResetModel();
    FRows.clear();
    FRows.shrink_to_fit();
    FPublished = 0;
    FBlocks.clear();
    endResetModel();
}

QString TExportRows::AddressText(std::uint32_t Address)
{
    return QStringLiteral("%1").arg(Address, 8, 16, QLatin1Char('0')).toUpper();
}

QString TExportRows::NameText(std::string_view Name)
{
    return QString::fromLocal8Bit(Name.data(), static_cast<qsizetype>(Name.size()));
}

int TExportRows::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FPublished);
}

int TExportRows::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TExportRows::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= static_cast<int>(FPublished))
        return {};
    const std::size_t Row = static_cast<std::size_t>(Index.row());
    if (Role == Qt::DisplayRole) {
        switch (Index.column()) {
        case ColAddress:
            return AddressText(Address(Row));
        case ColIndex:
            return QString::number(this->Index(Row));
        case ColName:
            return NameText(Name(Row));
        default:
            return {};
        }
    }
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (Index.column() == ColIndex ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

QVariant TExportRows::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal)
        return {};
    if (Role == Qt::DisplayRole) {
        switch (Section) {
        case ColAddress:
            return QStringLiteral("Address");
        case ColIndex:
            return QStringLiteral("Index");
        case ColName:
            return QStringLiteral("Name");
        default:
            return {};
        }
    }
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (Section == ColIndex ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}
