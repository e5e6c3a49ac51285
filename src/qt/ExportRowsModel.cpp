#include "ExportRowsModel.h"

#include "Demangle.h"

#include <algorithm>

namespace {

QVariant Alignment(int Column)
{
    const bool Right = Column >= 0 && Column < TExportRowsModel::ColumnCount && ExportColumns[Column].RightAligned;
    return QVariant::fromValue(Qt::AlignVCenter | (Right ? Qt::AlignRight : Qt::AlignLeft));
}

} // namespace

TExportRowsModel::TExportRowsModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TExportRowsModel::Publish()
{
    if (FRows.Published() == FRows.Count())
        return;
    beginInsertRows({}, static_cast<int>(FRows.Published()), static_cast<int>(FRows.Count() - 1));
    FRows.Publish();
    endInsertRows();
}

void TExportRowsModel::Clear()
{
    beginResetModel();
    FRows.Clear();
    endResetModel();
}

QString TExportRowsModel::NameText(std::string_view Name)
{
    // Qt's 8-bit encoding is UTF-8 on every platform it runs here.
    return QString::fromStdString(VisibleName(Name, Utf8CharLength));
}

QString TExportRowsModel::UndecoratedText(std::string_view Name)
{
    const std::string Undecorated = UndecoratedName(Name);
    return Undecorated.empty() ? QString() : NameText(Undecorated);
}

int TExportRowsModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FRows.Published());
}

int TExportRowsModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TExportRowsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const std::size_t Row = static_cast<std::size_t>(Index.row());
    if (Role == Qt::DisplayRole) {
        switch (Index.column()) {
        case ColAddress:
            return QString::fromLatin1(AddressText(FRows.Address(Row)));
        case ColIndex:
            return QString::fromLatin1(IndexText(FRows.Index(Row)));
        case ColName:
            return NameText(FRows.Name(Row));
        default:
            return {};
        }
    }
    if (Role == Qt::ToolTipRole && Index.column() == ColName) {
        const QString Undecorated = UndecoratedText(FRows.Name(Row));
        return Undecorated.isEmpty() ? QVariant() : QVariant(Undecorated);
    }
    if (Role == Qt::TextAlignmentRole)
        return Alignment(Index.column());
    return {};
}

QVariant TExportRowsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal)
        return {};
    if (Section < 0 || Section >= ColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return QString::fromLatin1(ExportColumns[Section].Title);
    if (Role == Qt::TextAlignmentRole)
        return Alignment(Section);
    return {};
}
