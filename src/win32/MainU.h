// The main window on Windows: a toolbar with Get functions, Find, Next,
// About and Exit above an owner-data list of a DLL's named exports. What
// the commands do is the form's logic (MainForm.h); this is the Win32 and
// common controls' wiring for it.
#pragma once

#include "MainForm.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <optional>
#include <string>

class TForm1 : public TMainFormView {
public:
    explicit TForm1(HINSTANCE Instance);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The form's logic, and the rows it holds.
    TMainForm MainForm{*this};

    void FormCreate() { MainForm.FormCreate(); }
    void Button1Click() { MainForm.Button1Click(); }          // Get functions
    void ToolButton6Click() { MainForm.ToolButton6Click(); }  // Find
    void ToolButton8Click() { MainForm.ToolButton8Click(); }  // Next
    void ToolButton2Click() { MainForm.ToolButton2Click(); }  // About
    void ToolButton5Click() { MainForm.ToolButton5Click(); }  // Exit
    void ListViewContextPopup(int X, int Y);
    // A file dropped on the window is loaded as Get functions loads it.
    void FormDropFiles(HDROP Drop);

    // Components.
    HWND Handle = nullptr;
    HWND ToolBar1 = nullptr;
    HWND ListView = nullptr;
    HIMAGELIST ImageList1 = nullptr;

private:
    // TMainFormView
    void SetApplicationTitle(const std::string& Title) override { FApplicationTitle = Title; }
    void SetCaption(const std::string& Caption) override;
    void BeginResetRows() override {}
    void EndResetRows() override { ShowRowCount(); }
    void BeginPublishRows(std::size_t, std::size_t) override {}
    void EndPublishRows() override { ShowRowCount(); }
    long long SelectedRow() const override;
    void RevealRow(std::size_t Row) override;
    std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& Dialog) override;
    std::optional<std::string> InputBox(const std::string& Caption, const std::string& Prompt,
                                        int MaxLength) override;
    void ShowMessage(const std::string& Text) override;
    void ShowInformation(const std::string& Caption, const std::string& Text) override;
    void CopyToClipboard(const std::string& Text) override;
    TCharLength CharLength() const override;
    void Close() override;

    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateToolBar();
    void CreateListView();
    void LayOut();
    void ShowRowCount();
    void ShowCell(NMLVDISPINFOA& Info) const;
    void ShowInfoTip(NMLVGETINFOTIPA& Info) const;

    HINSTANCE FInstance;
    HFONT FFont = nullptr;
    std::string FApplicationTitle;
};
