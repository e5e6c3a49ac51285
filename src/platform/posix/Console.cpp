#include "platform/Console.h"

void SetBinaryStdout()
{
    // Output is never translated here.
}
