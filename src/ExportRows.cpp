#include "ExportRows.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::size_t kNameBlockSize = 1 << 20;

} // namespace

TExportRows::TExportRows(QObject* Parent) : QAbstractTableModel(Parent) {}

const char* TExportRows::StoreName(std::string_view Name)
{
    if (Name.size() > FBlockLeft) {
        const std::size_t Size = std::max(kNameBlockSize, Name.size());
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(Size));
        FBlockNext = FBlocks.back().get();
        FBlockLeft = Size;
    }
    char* Stored = FBlockNext;
    if (!Name.empty())
        std::memcpy(Stored, Name.data(), Name.size());
    FBlockNext += Name.size();
    FBlockLeft -= Name.size();
    return Stored;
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
    FBlockLeft = 0;
    FBlockNext = nullptr;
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
