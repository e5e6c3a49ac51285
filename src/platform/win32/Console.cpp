#include "platform/Console.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

void SetBinaryStdout()
{
    // The runtime would write CR LF for every line feed.
    _setmode(_fileno(stdout), _O_BINARY);
}
