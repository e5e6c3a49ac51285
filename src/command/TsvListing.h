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
};

// Writes one line per export: [file TAB] address TAB index TAB name
// [TAB forwarder]. Unless Raw, names and forwarders go through
// PutRowText, so that no name can make a row of its own.
class TTsvListing : public TExportVisitor {
public:
    TTsvListing(TOutput& Output, const TTsvOptions& Options, std::string_view FileColumn)
        : FOutput(Output), FOptions(Options), FFile(FileColumn)
    {
    }

    bool Export(const TExportEntry& Entry) override;

private:
    TOutput& FOutput;
    const TTsvOptions& FOptions;
    std::string_view FFile;
    std::string FUndecorated;
};
