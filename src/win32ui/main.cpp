// Start-up: the common controls, the main form, the message loop.
#include "CommandLine.h"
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

// The answer to --help, --version or a usage error. A program of the GUI
// subsystem has no console: started from Explorer, a shortcut or a console
// window, it has no standard output either, and Text shows in a message
// box; where its standard output or error has been sent to a file or a
// pipe (vantrel.exe --version > version.txt, a script), Text goes there, as
// the command's would; where it cannot be written there, it is shown too.
int Answer(DWORD Stream, const std::string& Text, const std::string& Shown, UINT Icon, int Code)
{
    const HANDLE Out = GetStdHandle(Stream);
    DWORD Written = 0;
    if (Out && Out != INVALID_HANDLE_VALUE && GetFileType(Out) != FILE_TYPE_UNKNOWN &&
        WriteFile(Out, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) && Written == Text.size())
        return Code;
    MessageBoxA(nullptr, Shown.c_str(), "Vantrel", MB_OK | Icon);
    return Code;
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE /*Previous*/, LPSTR /*CommandLine*/, int Show)
{
    StartProgram();
    const TWindowCommandLine Line = ReadWindowCommandLine(__argc, __argv);
    switch (Line.Action) {
    case TWindowCommandLine::TAction::Help:
        return Answer(STD_OUTPUT_HANDLE, WindowUsage, WindowUsage, MB_ICONINFORMATION, 0);
    case TWindowCommandLine::TAction::Version:
        return Answer(STD_OUTPUT_HANDLE, WindowVersion, WindowVersion, MB_ICONINFORMATION, 0);
    case TWindowCommandLine::TAction::UsageError:
        return Answer(STD_ERROR_HANDLE, "vantrel: " + Line.Problem + " (vantrel --help lists the options)\n",
                      Line.Problem + ".\n\n" + WindowUsage, MB_ICONERROR, 2);
    case TWindowCommandLine::TAction::Run:
        break;
    }
    SystemLibrary::SetMissingReporter(ReportMissing);
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    DelayLoaded::InitCommonControlsEx(&Controls);
    TForm1 Form1(Instance);
    ShowWindow(Form1.Handle, Show);
    UpdateWindow(Form1.Handle);
    // A file named on the command line (Explorer's "Open with") loads as
    // Get functions would load it.
    if (!Line.File.empty())
        Form1.MainForm.OpenFile(Line.File);
    // The keys of the toolbar's commands (vantrel.rc).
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
