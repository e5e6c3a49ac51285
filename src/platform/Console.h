// Standard output as the command needs it: its bytes written unchanged.
#pragma once

// Stops the C runtime from translating line feeds on stdout.
void SetBinaryStdout();

// Whether the write to stdout that has just failed failed only because
// nothing reads it any more (a pipe whose reader went away), not for a
// real fault such as a full disk. Ask at once, before another call.
bool OutputReaderWentAway();
