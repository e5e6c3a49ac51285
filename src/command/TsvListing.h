// The plain listing: one tab-separated line per export.
#pragma once

#include "DllTools.h"
#include "command/Output.h"

#include <string>
#include <string_view>

struct TTsvOptions {
    bool Demangle = false;
    bool Forwarders = false;  // a fourth column
    bool Raw = false;         // names' bytes unchanged, even those that break a row
    // Standard output is a terminal: unless Raw, names and forwarders are
    // written as the windows show them (ShownEscaping), so that on a screen no
    // name passes for another; a pipe or a file gets the rows' bytes.
    bool Terminal = false;
};

// Writes one line per export: [file TAB] address TAB index TAB name
// [TAB forwarder]. Unless Raw, names and forwarders are escaped as rows
// escape them (TRowText), so that no name can make a row of its own.
class TTsvListing : public TExportVisitor {
public:
    TTsvListing(TOutput& Output, const TTsvOptions& Options, std::string_view FileColumn)
        : FOutput(Output), FOptions(Options), FFile(FileColumn)
    {
    }

    bool Export(const TExportEntry& Entry) override;

private:
    // One line: the per-export path, kept free of anything the rare lines
    // need (a string, a call, a stack buffer), which would cost every line.
    template <bool Plain>
    [[gnu::always_inline]] inline bool PutLine(const TExportEntry& Entry, std::string_view Name);
    // The line when an option changes it: the undecorated name, a
    // forwarder column, the raw bytes.
    [[gnu::noinline]] bool ExportWithOptions(const TExportEntry& Entry);
    std::size_t LineSize(std::size_t NameSize, std::size_t ForwarderSize) const
    {
        return FFile.size() + 1 + kAddressTextSize + 1 + kMostIndexTextSize + 1 + NameSize + 1 + ForwarderSize + 1;
    }
    // The file's name, the address and the index, each with its tab.
    [[gnu::always_inline]] inline char* PutLineStart(char* Out, const TExportEntry& Entry) const;
    // The rare line whose name or forwarder needs escaping, as a row
    // escapes it, or as the windows show it (on a terminal).
    [[gnu::noinline]] bool ExportEscaped(const TExportEntry& Entry, std::string_view Name, std::string_view Forwarder,
                                         const TEscaping& Escaping = RowEscaping);
    // The line of a name or forwarder of megabytes: its texts in pieces.
    [[gnu::noinline]] bool ExportInPieces(const TExportEntry& Entry, std::string_view Name,
                                          std::string_view Forwarder);

    TOutput& FOutput;
    // A copy: read once a line, where a reference would be read again
    // after each write to the output.
    const TTsvOptions FOptions;
    std::string_view FFile;
    std::string FUndecorated;
};
