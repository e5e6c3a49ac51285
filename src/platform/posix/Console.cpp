#include "platform/Console.h"

#include "platform/Windows.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void SetBinaryStdout()
{
    // Output is never translated here. A pipe is widened, when the system
    // lets it, so that a listing of megabytes passes in fewer hand-overs
    // between writer and reader.
    if (fcntl(STDOUT_FILENO, F_GETPIPE_SZ) > 0)
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

TWriteOutcome WriteStdout(const char* Data, std::size_t Size, std::string& Error)
{
    while (Size) {
        const ssize_t Wrote = write(STDOUT_FILENO, Data, Size);
        if (Wrote < 0 && errno == EINTR)
            continue;
        if (Wrote <= 0) {
            // A pipe's reader that went away ends the program by SIGPIPE
            // before this, as it ends GNU tools. With the signal ignored,
            // EPIPE is a write error that they report, and so does this.
            Error = SysErrorMessage(Wrote < 0 ? static_cast<DWORD>(errno) : EIO);
            return TWriteOutcome::Failed;
        }
        Data += Wrote;
        Size -= static_cast<std::size_t>(Wrote);
    }
    return TWriteOutcome::Written;
}
