// The main window on Windows: a toolbar with Get functions, Find, Next,
// About and Exit above an owner-data list of a DLL's named exports. The
// rows, the search and the cells' texts are the shared core's.
#pragma once

#include "ExportRows.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

// The text of the last Find, lower-cased; Next looks for it again. It
// outlives any one DLL's rows.
extern std::string SearchText;

class TForm1 {
public:
    explicit TForm1(HINSTANCE Instance);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Matches TExportCallback: appends one row for the export.
    bool AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address);
    // What Get functions does with the chosen file: replaces the rows with
    // its exports and shows its path, or says it cannot open it.
    void OpenDll(const std::string& FileName);
    std::string GetSystemDir() const;

    void FormCreate();
    void Button1Click();      // Get functions
    void ToolButton6Click();  // Find
    void ToolButton8Click();  // Next
    void ToolButton2Click();  // About
    void ToolButton5Click();  // Exit
    // The list's Copy commands (Ctrl+C and its context menu), on the
    // selected row: the row as tab-separated text, its name, or the name
    // undecorated.
    void CopyRowClick();
    void CopyNameClick();
    void CopyUndecoratedNameClick();
    void ListViewContextPopup(int X, int Y);
    // A file dropped on the window is loaded as Get functions loads it.
    void FormDropFiles(HDROP Drop);

    // Components.
    HWND Handle = nullptr;
    HWND ToolBar1 = nullptr;
    HWND ListView = nullptr;
    HIMAGELIST ImageList1 = nullptr;
    TExportRows Rows;

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateToolBar();
    void CreateListView();
    void LayOut();
    void ShowCell(NMLVDISPINFOA& Info) const;
    void ShowInfoTip(NMLVGETINFOTIPA& Info) const;
    // The selected row; -1 if none.
    long long SelectedRow() const;
    void CopyText(const std::string& Text);
    void ShowMessage(const char* Text);
    // Selects the first row from From on whose name holds SearchText.
    bool FindFrom(std::size_t From);
    void RevealRow(std::size_t Row);

    HINSTANCE FInstance;
    HFONT FFont = nullptr;
    // The file dialog's state between uses: its last file and first folder.
    std::string FOpenDialogFileName;
    std::string FOpenDialogInitialDir;
};
