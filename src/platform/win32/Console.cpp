#include "platform/Console.h"

#include "platform/win32/Kernel32.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

void SetBinaryStdout()
{
    // The runtime would write CR LF for every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

// A console shows text, not bytes: the lines go to it as UTF-16, converted
// from the program's code page, a few lines at a time (whole lines: a
// character is never cut in two).
TWriteOutcome WriteToConsole(HANDLE Console, const char* Data, std::size_t Size, std::string& Error)
{
    constexpr std::size_t kPiece = 64 * 1024;
    std::wstring Text;
    while (Size) {
        std::size_t Piece = Size;
        if (Piece > kPiece) {
            const char* Last = Data + kPiece;
            while (Last > Data && Last[-1] != '\n')
                --Last;
            Piece = Last > Data ? static_cast<std::size_t>(Last - Data) : std::min<std::size_t>(Size, 1u << 30);
        }
        Text.resize(Piece);
        const int Length = MultiByteToWideChar(CP_ACP, 0, Data, static_cast<int>(Piece), Text.data(),
                                               static_cast<int>(Text.size()));
        for (int Done = 0; Done < Length;) {
            DWORD Wrote = 0;
            if (!WriteConsoleW(Console, Text.data() + Done, static_cast<DWORD>(Length - Done), &Wrote, nullptr) ||
                Wrote == 0) {
                Error = Kernel32::MessageText(GetLastError());
                return TWriteOutcome::Failed;
            }
            Done += static_cast<int>(Wrote);
        }
        Data += Piece;
        Size -= Piece;
    }
    return TWriteOutcome::Written;
}

} // namespace

bool StdoutIsTerminal()
{
    DWORD Mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &Mode) != 0;
}

TWriteOutcome WriteStdout(const char* Data, std::size_t Size, std::string& Error)
{
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (DWORD Mode = 0; GetConsoleMode(Output, &Mode))
        return WriteToConsole(Output, Data, Size, Error);
    // Anywhere else, the bytes: straight to the system, as the C runtime
    // reports a pipe with no reader as EINVAL, like a real fault.
    while (Size) {
        DWORD Wrote = 0;
        if (!WriteFile(Output, Data, static_cast<DWORD>(std::min<std::size_t>(Size, 1u << 30)), &Wrote, nullptr)) {
            const DWORD Code = GetLastError();
            // The pipe is being closed (Wine: not connected), or gone.
            if (Code == ERROR_NO_DATA || Code == ERROR_PIPE_NOT_CONNECTED || Code == ERROR_BROKEN_PIPE)
                return TWriteOutcome::ReaderGone;
            Error = Kernel32::MessageText(Code);
            return TWriteOutcome::Failed;
        }
        Data += Wrote;
        Size -= Wrote;
    }
    return TWriteOutcome::Written;
}
