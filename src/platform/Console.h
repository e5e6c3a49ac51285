// Standard output as the command needs it: its bytes written unchanged.
#pragma once

// Stops the C runtime from translating line feeds on stdout.
void SetBinaryStdout();
