// Standard output as the command needs it: its bytes written unchanged.
#pragma once

#include <cstddef>
#include <string>

// Stops the C runtime from translating line feeds on stdout.
void SetBinaryStdout();

// Whether standard output is a terminal (on Windows, a console), where a
// person reads it, rather than a pipe or a file, which a program reads.
bool StdoutIsTerminal();

enum class TWriteOutcome {
    Written,
    // Nothing reads the output any more (a pipe whose reader went away),
    // where the platform's programs then stop quietly.
    ReaderGone,
    // A real fault, such as a full disk.
    Failed,
};

// Writes all Size bytes to standard output, past the C runtime's buffers;
// on a fault, Error is the system's text for it.
TWriteOutcome WriteStdout(const char* Data, std::size_t Size, std::string& Error);
