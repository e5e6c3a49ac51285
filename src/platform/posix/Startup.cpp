#include "platform/Startup.h"

void StartProgram()
{
    // Libraries are found by the loader's own paths, and a terminal takes
    // the bytes as they are.
}
