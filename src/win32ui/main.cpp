// Start-up: the common controls, the main form, the message loop.
#include "DelayLoaded.h"
#include "MainU.h"

#include "resource.h"

#include "platform/Startup.h"
#include "platform/win32/SystemLibrary.h"

#include <cstdlib>
#include <string>

namespace {

std::string MissingLine;

void CALLBACK ShowMissing(HWND, UINT, UINT_PTR Timer, DWORD)
{
    KillTimer(nullptr, Timer);
    MessageBoxA(GetActiveWindow(), MissingLine.c_str(), "Vantrel", MB_OK | MB_ICONWARNING);
}

// A system DLL a feature needs is missing: said in a message box once the
// message at hand is handled (a list asking for a cell must not meet a
// modal box halfway).
void ReportMissing(const std::string& Line)
{
    MissingLine = Line;
    SetTimer(nullptr, 0, 0, ShowMissing);
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE /*Previous*/, LPSTR /*CommandLine*/, int Show)
{
    StartProgram();
    SystemLibrary::SetMissingReporter(ReportMissing);
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    DelayLoaded::InitCommonControlsEx(&Controls);
    TForm1 Form1(Instance);
    ShowWindow(Form1.Handle, Show);
    UpdateWindow(Form1.Handle);
    // A file named on the command line (Explorer's "Open with") loads as
    // Get functions would load it.
    if (__argc > 1)
        Form1.MainForm.OpenFile(__argv[1]);
    // Alt with a button's underlined letter clicks it.
    HACCEL Keys = LoadAcceleratorsA(Instance, MAKEINTRESOURCEA(IDA_MAIN));
    MSG Message{};
    while (GetMessageA(&Message, nullptr, 0, 0) > 0) {
        if (Form1.Handle && TranslateAcceleratorA(Form1.Handle, Keys, &Message))
            continue;
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
    return static_cast<int>(Message.wParam);
}
