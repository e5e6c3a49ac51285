// The window's modal dialogs: the file dialog, Find's input box, a dialog
// resource in dialog units, and message boxes.
#pragma once

#include "MainForm.h"

#include <windows.h>

#include <optional>
#include <string>

// The dialog's filters as OPENFILENAME's lpstrFilter holds them: each
// choice's text and patterns, each ending in a NUL (a second NUL ends the
// list, the string's own).
std::string OpenDialogFilter(const TMainFormView::TOpenDialog& Dialog);
// The common file-open dialog, owned by Owner; the chosen file, or nothing.
std::optional<std::string> ExecuteOpenDialog(HWND Owner, const TMainFormView::TOpenDialog& Dialog);
// The input box; the text typed, or nothing when cancelled.
std::optional<std::string> InputBox(HINSTANCE Instance, HWND Owner, const std::string& Caption,
                                    const std::string& Prompt, int MaxLength);
// MessageBoxA, made wide enough for its whole caption: the system sizes a
// box to its text alone, and cuts a longer caption short.
int ShowMessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type);
