// The export rows as a Qt table model: a thin adapter over the form's rows
// and the texts it gives for their cells, tips and descriptions; forwarded
// rows in the palette's muted text colour.
#pragma once

#include "MainForm.h"

#include <QAbstractTableModel>

class TExportRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TExportRowsModel(const TMainForm& Form, QObject* Parent = nullptr);

    // The form's changes to its rows, for the views.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginAppend(std::size_t First, std::size_t Last)
    {
        beginInsertRows({}, static_cast<int>(First), static_cast<int>(Last) - 1);
    }
    void EndAppend() { endInsertRows(); }
    // Every cell's text may have changed.
    void Refresh();

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    const TMainForm& FForm;
};
