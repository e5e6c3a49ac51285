// The programs' command lines, as GNU tools read theirs: what is said of a
// long option that cannot be taken, and the windows' own short command line
// (vantrel [FILE], --help, --version), read before any window shows.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct TLongOption {
    std::string_view Name;  // without its dashes: "demangle"
    bool TakesArgument;
};

// What is wrong with Word, a long option as typed ("--demangle=yes",
// "--d"), said as getopt-style tools say it: "option '--demangle' doesn't
// allow an argument", "option '--d' is ambiguous; possibilities: '--def'
// '--demangle'", "--implib needs an argument", or "unknown
// option '--x'". A prefix of one option's name stands for that option; an
// exact name wins over the options it is a prefix of.
std::string LongOptionProblem(std::string_view Word, std::span<const TLongOption> Options);

// What a window program's command line asks for.
struct TWindowCommandLine {
    enum class TAction { Run, Help, Version, UsageError } Action = TAction::Run;
    std::string File;     // Run: the file to open at start; empty for none
    std::string Problem;  // UsageError: what is wrong, without the program's name
};

// Reads vantrel [--help | --version | [--] FILE]: -h and --help, --version
// (long options may be abbreviated), -- before a FILE that starts with -;
// at most one FILE. Arguments are argv[1] on.
TWindowCommandLine ReadWindowCommandLine(int argc, const char* const* argv);

// The window's --help and --version, as they are printed.
extern const char WindowUsage[];
extern const char WindowVersion[];
