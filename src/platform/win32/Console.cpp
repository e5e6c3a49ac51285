#include "platform/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

void SetBinaryStdout()
{
    // The runtime would write CR LF for every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
}

bool OutputReaderWentAway()
{
    // A pipe whose reader has closed it fails WriteFile with ERROR_NO_DATA
    // ("The pipe is being closed"), which the C runtime turns into EINVAL:
    // its own record of the system's code tells them apart.
    const unsigned long Code = static_cast<unsigned long>(_doserrno);
    return errno == EPIPE || Code == ERROR_NO_DATA || Code == ERROR_BROKEN_PIPE;
}
