// The main form's logic, once for both windows: what Get functions, Find,
// Next, About, Exit and Copy do, the load policy, the captions and the
// messages. No GUI library here. Each window's TForm1 is a TMainFormView:
// it shows what this decides, and hands its commands over to it.
#pragma once

#include "ExportRows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TExportDirectoryInfo;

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
    // The texts of the rows shown changed, not their number.
    virtual void RefreshRows() = 0;
    // The status line under the list.
    virtual void SetStatusText(const std::string& Text) = 0;

    // The selected row; -1 if none.
    virtual long long SelectedRow() const = 0;
    // Scrolls the row to the top of the list, its left edge at the list's,
    // and makes it the only selected row without moving the focus.
    virtual void RevealRow(std::size_t Row) = 0;

    // One choice of the file dialog's filter.
    struct TFilter {
        std::string Name;                   // "DLL files"
        std::vector<std::string> Patterns;  // {"*.dll"}
        // The patterns, Separator between them: "*.dll;*.exe".
        std::string JoinedPatterns(const char* Separator) const;
        // What the dialog shows: "DLL files (*.dll)".
        std::string Text(const char* Separator) const;
    };
    // The file dialog: opens in InitialDir, or on FileName when there is
    // one, with the first of Filters chosen; answers the chosen file, or
    // nothing when cancelled.
    struct TOpenDialog {
        std::string Title;
        std::vector<TFilter> Filters;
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
    // shows (UTF-8 in the Qt window, the ANSI code page on Windows); no
    // invisible character (IsInvisibleCodePoint) is one.
    virtual TCharLength CharLength() const = 0;
    virtual void Close() = 0;
};

// The machine and the format of an image, as the status line gives them:
// "x86 PE32", "x64 PE32+", "ARM64 PE32+", or the machine's number in hex.
std::string MachineText(std::uint16_t Machine, bool Pe32Plus);
// An export directory's time stamp as dumpbin and objdump show it, a date
// and time in UTC ("Tue Apr 24 10:58:43 2018 UTC"), or its raw value in
// hex where it is 0 or is no date from 1990 to Now (seconds since 1970):
// a reproducible build writes a hash there.
std::string TimeStampText(std::uint32_t Stamp, std::int64_t Now);

// What the status line says of an image's two views (Arm64x.h), after its
// machine and format: which one the list shows.
enum class TImageViews {
    Plain,         // no EC view: nothing
    Native,        // an ARM64X image's native view: "ARM64X, native view"
    Ec,            // its EC view: "ARM64X, EC view"
    EcUnreadable,  // the native view; the EC view's way through the load
                   // configuration, or its directory, is damaged: "EC view
                   // cannot be read"
};

// What the status line says of a loaded export directory.
struct TDirectorySummary {
    std::string DllName;  // its bytes, as the directory holds them
    std::uint16_t Machine = 0;
    bool Pe32Plus = false;
    TImageViews Views = TImageViews::Plain;
    std::uint32_t TimeDateStamp = 0;
    std::size_t Named = 0, Forwarded = 0, OrdinalOnly = 0;
};
std::string DirectoryStatusText(const TDirectorySummary& Summary, TCharLength CharLength, std::int64_t Now);
// The status line at start and after a failure: what to do.
inline constexpr char OpenHint[] = "Open a DLL with Get functions... (Alt+G), or drop one on the window.";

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
    // Appends one row for an export the walk reports; Forwarder, the text
    // of a forwarded one (which a damaged file may leave empty), else null.
    void AddExport(std::string_view Name, std::int32_t Index, std::uint32_t Address,
                   const std::string_view* Forwarder);
    // Loads FileName as Get functions does with a chosen file, and the file
    // dialog opens on it next time: a dropped file, or one named at start.
    void OpenFile(const std::string& FileName);
    // Replaces the rows with the exports of FileName and shows its path, or
    // says it cannot open it.
    void OpenDll(const std::string& FileName);
    std::string GetSystemDir() const;

    // The first row from From on whose name, as the Name column shows it
    // unescaped (raw, or undecorated while UndecoratedNames()), holds
    // SearchText; -1 if none.
    long long FindRow(std::size_t From);

    // The rows the list shows: the named exports, then, while
    // OrdinalOnlyShown(), those by ordinal only.
    std::size_t RowCount() const { return FShown; }
    // The context menu's two switches, off at every start: the Name column
    // shows names undecorated (Ctrl+U); the exports by ordinal only follow
    // the named ones.
    void UndecoratedNamesClick();
    void OrdinalOnlyClick();
    bool UndecoratedNames() const { return FUndecorated; }
    bool OrdinalOnlyShown() const { return FOrdinalOnly; }
    // The third switch, off at every start (Ctrl+E): the list shows the EC
    // view of an ARM64X image instead of its native view, read from the
    // file again each time the view shown changes; the switch stays for
    // the next file, as the other two do. It turns on only while the image
    // shown has an EC view (else the menu item is greyed out and Ctrl+E
    // does nothing), and off at any time.
    void EcViewClick();
    bool EcViewOn() const { return FEcViewOn; }
    bool CanSwitchEcView() const { return FEcViewOn || HasEcView(); }
    // Which view the rows are, as the status line says.
    TImageViews Views() const { return FViews; }

    // The list's Copy commands, on the selected row: the row as
    // tab-separated text and its name, both as shown, the name undecorated,
    // or the forwarder text.
    void CopyRowClick();
    void CopyNameClick();
    void CopyUndecoratedNameClick();
    void CopyForwarderClick();
    // Whether the row's name has an undecorated form (Copy undecorated name).
    bool HasUndecoratedName(std::size_t Row) const;
    // Whether the row's export is forwarded (drawn apart; Copy forwarder).
    bool IsForwarded(std::size_t Row) const;

    // What the list shows: a cell's text, and the tip over a name: the
    // other form of the name (undecorated, or raw while the column shows
    // names undecorated), empty for a name that has none.
    std::string CellText(std::size_t Row, int Column) const;
    std::string NameTip(std::size_t Row) const;
    // A forwarded row's forwarder text as shown; empty for another row.
    // (An export whose address lies in the export directory is forwarded,
    // whatever text lies there.)
    std::string ForwarderText(std::size_t Row) const;
    // What a screen reader reads beside a cell: "Forwarded to " and the
    // forwarder text, for each cell of a forwarded row; else empty.
    std::string CellDescription(std::size_t Row) const;
    // The tip over a cell: the name's tip in the Name column, and a
    // forwarded row's description in every column, a line each.
    std::string CellTip(std::size_t Row, int Column) const;
    // The status line: what the loaded export directory holds, or what to
    // do when there is none.
    const std::string& StatusText() const { return FStatusText; }

    const TExportRows& Rows() const { return FRows; }
    const TMainFormView::TOpenDialog& OpenDialog() const { return FOpenDialog; }

private:
    friend class TFormLoader;
    // Empties the list.
    void ClearRows();
    bool HasEcView() const { return FViews == TImageViews::Native || FViews == TImageViews::Ec; }
    void PublishRows();
    bool FindFrom(std::size_t From);
    void ShowStatus(std::string Text);
    // The name the Name column shows, unescaped.
    std::string ShownName(std::size_t Row) const;
    const std::string* Forwarder(std::size_t Row) const;

    TMainFormView& FView;
    // The named exports, then those by ordinal only.
    TExportRows FRows;
    std::size_t FNamed = 0;
    std::size_t FShown = 0;
    // Forwarders, by row, in row order: few DLLs have many.
    std::vector<std::pair<std::size_t, std::string>> FForwarders;
    // The names undecorated, made when a search first needs them.
    std::optional<TExportRows> FUndecoratedRows;
    bool FUndecorated = false;
    bool FOrdinalOnly = false;
    bool FEcViewOn = false;
    // The file the rows come from, and its views; empty after a failure.
    std::string FFileName;
    TImageViews FViews = TImageViews::Plain;
    std::string FStatusText;
    // DLLs first, then every PE file people open here (Node's and Python's
    // modules are DLLs too), then everything.
    TMainFormView::TOpenDialog FOpenDialog{"Select DLL",
                                           {{"DLL files", {"*.dll"}},
                                            {"PE files",
                                             {"*.dll", "*.exe", "*.ocx", "*.sys", "*.cpl", "*.drv", "*.efi", "*.mui",
                                              "*.node", "*.pyd"}},
                                            {"All files", {"*"}}},
                                           {},
                                           {}};
};
