// The main form's logic, once for both windows: what Get functions, Find,
// Next, About, Exit and Copy do, the load policy, the captions and the
// messages. No GUI library here. Each window's TForm1 is a TMainFormView:
// it shows what this decides, and hands its commands over to it.
#pragma once

#include "ExportRows.h"

#include <cstdint>
#include <optional>
#include <string>

// The text of the last Find, lower-cased A to Z; Next looks for it again.
// It outlives any one DLL's rows.
extern std::string SearchText;

// What a window must do for the form's logic: its widgets, dialogs and
// clipboard. Texts come in the window's 8-bit encoding.
class TMainFormView {
public:
    virtual ~TMainFormView() = default;

    // The text of the taskbar button and of plain message boxes.
    virtual void SetApplicationTitle(const std::string& Title) = 0;
    virtual void SetCaption(const std::string& Caption) = 0;

    // The list shows the published rows of the form's TExportRows; these
    // bracket each change to them, so that a view that caches can follow.
    virtual void BeginResetRows() = 0;
    virtual void EndResetRows() = 0;
    virtual void BeginPublishRows(std::size_t First, std::size_t Last) = 0;
    virtual void EndPublishRows() = 0;

    // The selected row; -1 if none.
    virtual long long SelectedRow() const = 0;
    // Scrolls the row to the top of the list, its left edge at the list's,
    // and makes it the only selected row without moving the focus.
    virtual void RevealRow(std::size_t Row) = 0;

    // The file dialog: opens in InitialDir, or on FileName when there is
    // one; answers the chosen file, or nothing when cancelled.
    struct TOpenDialog {
        std::string Title;
        std::string FilterName;     // "DLL files (*.dll)"
        std::string FilterPattern;  // "*.dll"
        std::string InitialDir;
        std::string FileName;
    };
    virtual std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& Dialog) = 0;
    // The modal input box; the text typed, or nothing when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& Caption, const std::string& Prompt,
                                                int MaxLength) = 0;
    // A plain message box: the application's title, no icon, OK.
    virtual void ShowMessage(const std::string& Text) = 0;
    // The information message box: its caption, the information icon, OK.
    virtual void ShowInformation(const std::string& Caption, const std::string& Text) = 0;

    virtual void CopyToClipboard(const std::string& Text) = 0;
    // How many bytes at the start of a name form one character the window
    // shows (UTF-8 in the Qt window, the ANSI code page on Windows).
    virtual TCharLength CharLength() const = 0;
    virtual void Close() = 0;
};

class TMainForm {
public:
    static constexpr const char* AppTitle = "Vantrel - v1.0";
    // Rows reach the view in batches of this many during a load.
    static constexpr std::size_t kPublishEvery = std::size_t{1} << 16;

    explicit TMainForm(TMainFormView& View) : FView(View) {}
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    void FormCreate();
    void Button1Click();      // Get functions
    void ToolButton6Click();  // Find
    void ToolButton8Click();  // Next
    void ToolButton2Click();  // About
    void ToolButton5Click();  // Exit

    // Matches TExportCallback: appends one row for the export.
    bool AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address);
    // Loads FileName as Get functions does with a chosen file, and the file
    // dialog opens on it next time: a dropped file, or one named at start.
    void OpenFile(const std::string& FileName);
    // Replaces the rows with the exports of FileName and shows its path, or
    // says it cannot open it.
    void OpenDll(const std::string& FileName);
    std::string GetSystemDir() const;

    // The first row from From on whose name holds SearchText; -1 if none.
    long long FindRow(std::size_t From) const;

    // The list's Copy commands, on the selected row: the row as
    // tab-separated text, its name, or the name undecorated.
    void CopyRowClick();
    void CopyNameClick();
    void CopyUndecoratedNameClick();
    // Whether the row's name has an undecorated form (Copy undecorated name).
    bool HasUndecoratedName(std::size_t Row) const;

    // What the list shows: a cell's text, and the tip over a name (its
    // undecorated form, empty for a name that has none).
    std::string CellText(std::size_t Row, int Column) const;
    std::string NameTip(std::size_t Row) const;

    const TExportRows& Rows() const { return FRows; }
    const TMainFormView::TOpenDialog& OpenDialog() const { return FOpenDialog; }

private:
    void PublishRows();
    bool FindFrom(std::size_t From);

    TMainFormView& FView;
    TExportRows FRows;
    TMainFormView::TOpenDialog FOpenDialog{"Select DLL", "DLL files (*.dll)", "*.dll", {}, {}};
};
