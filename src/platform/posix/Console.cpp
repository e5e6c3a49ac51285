#include "platform/Console.h"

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

bool OutputReaderWentAway()
{
    // Here SIGPIPE ends the program first, as it ends GNU tools. With the
    // signal ignored, EPIPE is an error that they report, and so does this.
    return false;
}
