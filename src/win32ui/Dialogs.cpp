#include "Dialogs.h"

#include "DelayLoaded.h"
#include "Dpi.h"
#include "resource.h"

#include <commdlg.h>

#include <cstring>
#include <string>

namespace {

// The input box's texts going in, and the text typed coming out.
struct TInputBox {
    const std::string& Caption;
    const std::string& Prompt;
    int MaxLength;
    std::string Text;
};

INT_PTR CALLBACK InputBoxProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_INITDIALOG: {
        const auto& Box = *reinterpret_cast<TInputBox*>(LParam);
        SetWindowLongPtrA(Dialog, DWLP_USER, LParam);
        SetWindowTextA(Dialog, Box.Caption.c_str());
        SetDlgItemTextA(Dialog, IDC_INPUTPROMPT, Box.Prompt.c_str());
        SendDlgItemMessageA(Dialog, IDC_INPUTEDIT, EM_LIMITTEXT, static_cast<WPARAM>(Box.MaxLength), 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(WParam) == IDOK) {
            auto& Box = *reinterpret_cast<TInputBox*>(GetWindowLongPtrA(Dialog, DWLP_USER));
            Box.Text.resize(static_cast<std::size_t>(Box.MaxLength) + 1);
            Box.Text.resize(GetDlgItemTextA(Dialog, IDC_INPUTEDIT, Box.Text.data(), Box.MaxLength + 1));
            EndDialog(Dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(WParam) == IDCANCEL) {
            EndDialog(Dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The message box being shown on this thread is watched as it starts.
thread_local HHOOK MessageBoxHook = nullptr;

// Widens Box, keeping its centre and its contents centred, to what its
// caption needs: the frame, the title bar's icon, the text in the caption
// font and the close button. Under Wine a window manager may draw the title
// bar instead, with three buttons, its own font and wider margins (openbox
// needs half the text's width again): room for those too.
void FitCaption(HWND Box)
{
    const int Length = GetWindowTextLengthW(Box);
    std::wstring Caption(static_cast<std::size_t>(Length) + 1, L'\0');
    Caption.resize(static_cast<std::size_t>(GetWindowTextW(Box, Caption.data(), Length + 1)));
    const UINT Dpi = WindowDpi(Box);
    NONCLIENTMETRICSW Metrics = NonClientMetrics(Dpi);
    SIZE Text{};
    if (HDC Screen = GetDC(Box)) {
        if (HFONT Font = CreateFontIndirectW(&Metrics.lfCaptionFont)) {
            const HGDIOBJ Old = SelectObject(Screen, Font);
            GetTextExtentPoint32W(Screen, Caption.c_str(), static_cast<int>(Caption.size()), &Text);
            SelectObject(Screen, Old);
            DeleteObject(Font);
        }
        ReleaseDC(Box, Screen);
    }
    RECT Outer{}, Client{};
    GetWindowRect(Box, &Outer);
    GetClientRect(Box, &Client);
    const int Frame = (Outer.right - Outer.left) - Client.right;
    const int Needed = Frame + SystemMetric(SM_CXSMICON, Dpi) + Text.cx * 3 / 2 + 3 * Metrics.iCaptionWidth +
                       MulDiv(16, static_cast<int>(Dpi), kDefaultDpi);
    const int Gain = Needed - (Outer.right - Outer.left);
    if (Gain <= 0)
        return;
    SetWindowPos(Box, nullptr, Outer.left - Gain / 2, Outer.top, Needed, Outer.bottom - Outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND Child = GetWindow(Box, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
        RECT Place{};
        GetWindowRect(Child, &Place);
        MapWindowPoints(nullptr, Box, reinterpret_cast<POINT*>(&Place), 2);
        SetWindowPos(Child, nullptr, Place.left + Gain / 2, Place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The box lays itself out as it starts (WM_INITDIALOG); it is widened once
// that is done. Wine activates the box before it places its contents, so
// the usual moment, its activation, comes too early there.
LRESULT CALLBACK WatchMessageBox(int Code, WPARAM WParam, LPARAM LParam)
{
    if (Code == HC_ACTION) {
        const auto& Call = *reinterpret_cast<const CWPRETSTRUCT*>(LParam);
        char Class[16] = {};
        if (Call.message == WM_INITDIALOG && GetClassNameA(Call.hwnd, Class, sizeof Class) &&
            std::strcmp(Class, "#32770") == 0)
            FitCaption(Call.hwnd);
    }
    return CallNextHookEx(MessageBoxHook, Code, WParam, LParam);
}

} // namespace

std::string OpenDialogFilter(const TMainFormView::TOpenDialog& Dialog)
{
    std::string Filter;
    for (const TMainFormView::TFilter& Choice : Dialog.Filters)
        Filter += Choice.Text(";") + '\0' + Choice.JoinedPatterns(";") + '\0';
    return Filter;
}

std::optional<std::string> ExecuteOpenDialog(HWND Owner, const TMainFormView::TOpenDialog& Dialog)
{
    char FileName[4096] = {};
    Dialog.FileName.copy(FileName, sizeof FileName - 1);
    const std::string Filter = OpenDialogFilter(Dialog);
    OPENFILENAMEA Box{};
    Box.lStructSize = sizeof Box;
    Box.hwndOwner = Owner;
    Box.lpstrFilter = Filter.c_str();
    Box.nFilterIndex = 1;
    Box.lpstrFile = FileName;
    Box.nMaxFile = sizeof FileName;
    Box.lpstrInitialDir = Dialog.InitialDir.c_str();
    Box.lpstrTitle = Dialog.Title.c_str();
    // The typed name need not exist: a missing file is the load's to report.
    Box.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!DelayLoaded::GetOpenFileNameA(&Box))
        return std::nullopt;
    return std::string(FileName);
}

std::optional<std::string> InputBox(HINSTANCE Instance, HWND Owner, const std::string& Caption,
                                    const std::string& Prompt, int MaxLength)
{
    TInputBox Box{Caption, Prompt, MaxLength, {}};
    if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_INPUTBOX), Owner, InputBoxProc,
                        reinterpret_cast<LPARAM>(&Box)) != IDOK)
        return std::nullopt;
    return Box.Text;
}

int ShowMessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type)
{
    const HHOOK Outer = MessageBoxHook;
    MessageBoxHook = SetWindowsHookExA(WH_CALLWNDPROCRET, WatchMessageBox, nullptr, GetCurrentThreadId());
    const int Answer = MessageBoxA(Owner, Text.c_str(), Caption.c_str(), Type);
    if (MessageBoxHook)
        UnhookWindowsHookEx(MessageBoxHook);
    MessageBoxHook = Outer;
    return Answer;
}
