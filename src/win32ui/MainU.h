// The main window on Windows: a toolbar with Get functions, Find, Next,
// About and Exit above an owner-data list of a DLL's named exports. What
// the commands do is the form's logic (MainForm.h); this is the Win32 and
// common controls' wiring for it.
#pragma once

#include "Dialogs.h"
#include "Dpi.h"
#include "MainForm.h"
#include "WindowPlacement.h"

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

    // The toolbar's commands go to the form's handlers (HandleMessage).
    void ListViewContextPopup(int X, int Y);
    // A file dropped on the window is loaded as Get functions loads it.
    void FormDropFiles(HDROP Drop);

    // Components.
    HWND Handle = nullptr;
    HWND ToolBar1 = nullptr;
    HWND ListView = nullptr;
    HWND StatusBar = nullptr;
    HIMAGELIST ImageList1 = nullptr;

private:
    // TMainFormView: the window.
    void SetApplicationTitle(const std::string& Title) override { FApplicationTitle = Title; }
    void SetCaption(const std::string& Caption) override { SetWindowTextA(Handle, Caption.c_str()); }
    void Close() override { SendMessageA(Handle, WM_CLOSE, 0, 0); }
    void CopyToClipboard(const std::string& Text) override;
    TCharLength CharLength() const override;
    // The list: an owner-data list holds only the rows' count.
    void BeginResetRows() override {}
    void EndResetRows() override { ShowRowCount(); }
    void BeginPublishRows(std::size_t, std::size_t) override {}
    void EndPublishRows() override { ShowRowCount(); }
    void RefreshRows() override { InvalidateRect(ListView, nullptr, TRUE); }
    void SetStatusText(const std::string& Text) override;
    long long SelectedRow() const override;
    void RevealRow(std::size_t Row) override;
    // Dialogs and message boxes.
    std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& Dialog) override
    {
        return ::ExecuteOpenDialog(Handle, Dialog);
    }
    std::optional<std::string> InputBox(const std::string& Caption, const std::string& Prompt, int MaxLength) override
    {
        return ::InputBox(FInstance, Handle, Caption, Prompt, MaxLength);
    }
    void ShowMessage(const std::string& Text) override
    {
        ShowMessageBox(Handle, Text, FApplicationTitle, MB_OK);
    }
    void ShowInformation(const std::string& Caption, const std::string& Text) override
    {
        ShowMessageBox(Handle, Text, Caption, MB_OK | MB_ICONINFORMATION);
    }

    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateToolBar();
    void CreateListView();
    void CreateStatusBar();
    void LayOut();
    int EightDigitsWidth() const;
    // Sizes, font and pictures at a new pixel density; the window takes the
    // place the system suggests.
    void DpiChanged(UINT Dpi, const RECT& Suggested);
    int Scaled(int Pixels) const { return ScaledPixels(Pixels, static_cast<int>(FDpi)); }
    // Wanted and the scaled minimum where the monitor's work area holds
    // them, else within it.
    TWindowPlacement Placement(const TWindowRect& Wanted) const;
    void ShowRowCount();
    void ShowCell(NMLVDISPINFOA& Info) const;
    void ShowInfoTip(NMLVGETINFOTIPA& Info) const;
    // Forwarded rows in the system's muted text colour.
    LRESULT DrawRow(NMLVCUSTOMDRAW& Draw) const;

    HINSTANCE FInstance;
    // The pixels per inch the window is shown at.
    UINT FDpi = kDefaultDpi;
    HFONT FFont = nullptr;
    std::string FApplicationTitle;
};
