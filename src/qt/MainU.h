// The main window on Linux: a toolbar with Get functions, Find, Next, About
// and Exit above the list of a DLL's named exports. What the commands do is
// the form's logic (MainForm.h); this is Qt's wiring for it.
#pragma once

#include "ExportRowsModel.h"
#include "MainForm.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QFileDialog;
class TPlainFileIcons;
class QFrame;
class QLabel;
class QMimeData;
class QTableView;
class QToolButton;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget, public TMainFormView {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // The form's logic, and the rows it holds.
    TMainForm MainForm{*this};

    // Components, named as in the stored layout.
    QFrame* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton6;
    QToolButton* ToolButton8;
    QToolButton* ToolButton3;
    QToolButton* ToolButton5;
    QTableView* ListView;
    QLabel* StatusLine;
    // The file dialog, made when first used: a file dialog takes longer to
    // make than the window to show, most of it in looking up its icons.
    QFileDialog* OpenDialog();
    QList<QIcon> ImageList1;
    TExportRowsModel* Rows;
    QAction* CopyRowAction;
    QAction* CopyNameAction;
    QAction* CopyUndecoratedNameAction;
    QAction* CopyForwarderAction;
    // The switches: names undecorated (Ctrl+U), exports by ordinal only, an
    // ARM64X image's EC view (Ctrl+E).
    QAction* UndecoratedNamesAction;
    QAction* OrdinalOnlyAction;
    QAction* EcViewAction;

public slots:
    void FormCreate() { MainForm.FormCreate(); }
    void Button1Click() { MainForm.Button1Click(); }          // Get functions
    void ToolButton6Click() { MainForm.ToolButton6Click(); }  // Find
    void ToolButton8Click() { MainForm.ToolButton8Click(); }  // Next
    void ToolButton2Click() { MainForm.ToolButton2Click(); }  // About
    void ToolButton5Click() { MainForm.ToolButton5Click(); }  // Exit
    void ListViewContextPopup(const QPoint& At);

protected:
    // A file dropped on the window is loaded as Get functions loads it.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // The name column takes what the window gains.
    void resizeEvent(QResizeEvent* Event) override;

private:
    // TMainFormView
    void SetApplicationTitle(const std::string& Title) override;
    void SetCaption(const std::string& Caption) override;
    void BeginResetRows() override { Rows->BeginReset(); }
    void EndResetRows() override { Rows->EndReset(); }
    void BeginPublishRows(std::size_t First, std::size_t Last) override { Rows->BeginAppend(First, Last); }
    void EndPublishRows() override { Rows->EndAppend(); }
    void RefreshRows() override { Rows->Refresh(); }
    void SetStatusText(const std::string& Text) override;
    long long SelectedRow() const override;
    void RevealRow(std::size_t Row) override;
    std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& Dialog) override;
    std::optional<std::string> InputBox(const std::string& Caption, const std::string& Prompt,
                                        int MaxLength) override;
    void ShowMessage(const std::string& Text) override;
    void ShowInformation(const std::string& Caption, const std::string& Text) override;
    void CopyToClipboard(const std::string& Text) override;
    TCharLength CharLength() const override { return Utf8VisibleCharLength; }
    void Close() override { close(); }

    // The one local file a drop carries, or an empty string.
    static QString DroppedFile(const QMimeData* Data);

    std::unique_ptr<Ui::TForm1> FUi;
    QFileDialog* FOpenDialog = nullptr;
    // The dialog's pictures and types, which look no MIME type up, made
    // with it; the dialog holds it without owning it.
    std::unique_ptr<TPlainFileIcons> FFileIcons;
};
