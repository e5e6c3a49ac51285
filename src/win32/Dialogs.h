// The window's modal dialogs: the file dialog and Find's input box, a
// dialog resource in dialog units.
#pragma once

#include "MainForm.h"

#include <windows.h>

#include <optional>
#include <string>

// The common file-open dialog, owned by Owner; the chosen file, or nothing.
std::optional<std::string> ExecuteOpenDialog(HWND Owner, const TMainFormView::TOpenDialog& Dialog);
// The input box; the text typed, or nothing when cancelled.
std::optional<std::string> InputBox(HINSTANCE Instance, HWND Owner, const std::string& Caption,
                                    const std::string& Prompt, int MaxLength);
