#include "platform/Startup.h"

#include "platform/win32/SystemLibrary.h"

#include <cstdlib>
#include <windows.h>

namespace {

UINT ConsoleCodePage = 0;

void RestoreConsoleCodePage()
{
    if (ConsoleCodePage)
        SetConsoleOutputCP(ConsoleCodePage);
}

BOOL WINAPI RestoreOnBreak(DWORD /*Event*/)
{
    RestoreConsoleCodePage();
    // The usual handling follows: the program ends.
    return FALSE;
}

} // namespace

void StartProgram()
{
    SystemLibrary::RestrictDllSearch();
    // Standard error's lines come from the C runtime as bytes in the
    // program's code page (UTF-8 where the manifest takes effect); a console
    // shows bytes in its own, an OEM page. It shows them in the program's
    // for the run, and gets its own back at the end.
    const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (Error && Error != INVALID_HANDLE_VALUE && GetConsoleMode(Error, &Mode) && GetConsoleOutputCP() != GetACP()) {
        ConsoleCodePage = GetConsoleOutputCP();
        if (SetConsoleOutputCP(GetACP())) {
            std::atexit(RestoreConsoleCodePage);
            SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
        } else {
            ConsoleCodePage = 0;
        }
    }
}
