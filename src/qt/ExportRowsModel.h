// The export rows as a Qt table model: a thin adapter over TExportRows.
#pragma once

#include "ExportRows.h"

#include <QAbstractTableModel>

class TExportRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColAddress = 0, ColIndex = 1, ColName = 2, ColumnCount = 3 };

    explicit TExportRowsModel(QObject* Parent = nullptr);

    // Appends a row; the view hears of it at the next Publish().
    void Append(std::string_view Name, std::int32_t Index, std::uint32_t Address) { FRows.Append(Name, Index, Address); }
    void LimitNames(std::uint64_t Bytes) { FRows.LimitNames(Bytes); }
    // Tells the view of the rows appended since the last call.
    void Publish();
    void Clear();

    const TExportRows& Rows() const { return FRows; }
    std::size_t Count() const { return FRows.Count(); }
    std::string_view Name(std::size_t Row) const { return FRows.Name(Row); }

    // A name as the list shows it (VisibleName).
    static QString NameText(std::string_view Name);
    // Its undecorated form as the list shows it; empty when it has none.
    static QString UndecoratedText(std::string_view Name);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    TExportRows FRows;
};
