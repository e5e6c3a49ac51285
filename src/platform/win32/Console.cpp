#include "platform/Console.h"

#include "platform/win32/Kernel32.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

void SetBinaryStdout()
{
    // The runtime would write CR LF for every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
}

TWriteOutcome WriteStdout(const char* Data, std::size_t Size, std::string& Error)
{
    // Straight to the system: the C runtime reports a pipe with no reader
    // as EINVAL, like a real fault.
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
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
