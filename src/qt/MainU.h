// The main window: a toolbar with Get functions, Find, Next, About and Exit
// above the list of a DLL's named exports.
#pragma once

#include "ExportRowsModel.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QFileDialog;
class QFrame;
class QMimeData;
class QTableView;
class QToolButton;

namespace Ui {
class TForm1;
}

// The text of the last Find, lower-cased; Next looks for it again. It
// outlives any one DLL's rows.
extern std::string SearchText;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // Matches TExportCallback: appends one row for the export.
    bool AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address);
    // What Get functions does with the chosen file: replaces the rows with
    // its exports and shows its path, or says it cannot open it.
    void OpenDll(const QString& FileName);
    // The first row from From on whose name holds SearchText; -1 if none.
    long long FindRow(std::size_t From) const;
    std::string GetSystemDir() const;

    // Components, named as in the stored layout.
    QFrame* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton6;
    QToolButton* ToolButton8;
    QToolButton* ToolButton3;
    QToolButton* ToolButton5;
    QTableView* ListView;
    QFileDialog* OpenDialog;
    QList<QIcon> ImageList1;
    TExportRowsModel* Rows;
    QAction* CopyRowAction;
    QAction* CopyNameAction;
    QAction* CopyUndecoratedNameAction;

public slots:
    void FormCreate();
    void Button1Click();       // Get functions
    void ToolButton6Click();   // Find
    void ToolButton8Click();   // Next
    void ToolButton2Click();   // About
    void ToolButton5Click();   // Exit
    // The list's Copy commands (Ctrl+C and its context menu), on the
    // selected row: the row as tab-separated text, its name, or the name
    // undecorated.
    void CopyRowClick();
    void CopyNameClick();
    void CopyUndecoratedNameClick();
    void ListViewContextPopup(const QPoint& At);

protected:
    // A file dropped on the window is loaded as Get functions loads it.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowMessage(const QString& Text);
    // Selects the first row from From on whose name holds SearchText.
    bool FindFrom(std::size_t From);
    void RevealRow(std::size_t Row);
    // The selected row; -1 if none.
    long long SelectedRow() const;
    // The one local file a drop carries, or an empty string.
    static QString DroppedFile(const QMimeData* Data);

    std::unique_ptr<Ui::TForm1> FUi;
};
