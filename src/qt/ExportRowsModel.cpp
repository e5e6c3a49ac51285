/*
 * Answers a view's questions about rows, cells and headings by asking the form each time; no row
 * or text is kept here. Row numbers are therefore the form's own, and changes to its rows must be
 * announced through the model for views to follow. Columns and their titles come from the
 * ExportColumns table.
 */
#include "ExportRowsModel.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QVariant Alignment(int Column)
{
    // The range is checked before the table is indexed; a column outside it is aligned left.
    const bool Right = Column >= 0 && Column < kColumnCount && ExportColumns[Column].RightAligned;
    return QVariant::fromValue(Qt::AlignVCenter | (Right ? Qt::AlignRight : Qt::AlignLeft));
}

} // namespace

TExportRowsModel::TExportRowsModel(const TMainForm& Form, QObject* Parent) : QAbstractTableModel(Parent), FForm(Form)
{
}

int TExportRowsModel::rowCount(const QModelIndex& Parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return Parent.isValid() ? 0 : static_cast<int>(FForm.RowCount());
}

int TExportRowsModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : kColumnCount;
}

QVariant TExportRowsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const auto Row = static_cast<std::size_t>(Index.row());
    // The form's texts are UTF-8, Qt's 8-bit encoding on every platform it
    // runs here.
    if (Role == Qt::DisplayRole)
        return QString::fromStdString(FForm.CellText(Row, Index.column()));
    // Empty text becomes an invalid QVariant, which tells the view there is nothing to show for
    // that role.
    const auto Text = [](const std::string& Text) {
        return Text.empty() ? QVariant() : QVariant(QString::fromStdString(Text));
    };
    if (Role == Qt::ToolTipRole)
        return Text(FForm.CellTip(Row, Index.column()));
    if (Role == Qt::AccessibleDescriptionRole)
        return Text(FForm.CellDescription(Row));
    // Other rows fall through to the empty answer, which leaves the view its usual text colour.
    if (Role == Qt::ForegroundRole && FForm.IsForwarded(Row))
        return QGuiApplication::palette().brush(QPalette::PlaceholderText);
    if (Role == Qt::TextAlignmentRole)
        return Alignment(Index.column());
    return {};
}

void TExportRowsModel::Refresh()
{
    // With no rows the last index would be row -1, which is invalid; with five, the range runs
    // from row 0 to row 4.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

QVariant TExportRowsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= kColumnCount)
        return {};
    if (Role == Qt::DisplayRole)
        return QString::fromLatin1(ExportColumns[Section].Title);
    if (Role == Qt::TextAlignmentRole)
        return Alignment(Section);
    return {};
}
