/*
 * Shows two modal dialogs and hands back their text, or nothing when the user cancels or the
 * dialog fails. The open dialog fills a buffer on the stack. The input box passes a record through
 * the dialog's creation parameter: InputBoxProc fills the controls from it, keeps its address with
 * the dialog, and on OK writes the typed text into it for InputBox to return.
 */
#include "Dialogs.h"

#include "resource.h"

#include <commdlg.h>

namespace {

// The input box's texts going in, and the text typed coming out.
struct TInputBox {
    // References suffice, because InputBox waits until the dialog has ended.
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
            // Room for the text and its closing null, then cut to the length read: with MaxLength
            // 10, 11 bytes, and 3 after "abc".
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

} // namespace

std::optional<std::string> ExecuteOpenDialog(HWND Owner, const TMainFormView::TOpenDialog& Dialog)
{
    char FileName[4096] = {};
    // The last byte stays null, so a longer name is cut at 4095 bytes.
    Dialog.FileName.copy(FileName, sizeof FileName - 1);
    // Name and pattern each end with a null; c_str() adds the second one that closes the list.
    const std::string Filter = Dialog.FilterName + '\0' + Dialog.FilterPattern + '\0';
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
    if (!GetOpenFileNameA(&Box))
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
