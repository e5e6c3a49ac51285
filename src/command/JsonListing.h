// JSON Lines: one object per file, on one line, with the export
// directory's fields and every export.
#pragma once

#include "DllTools.h"
#include "command/ExportHash.h"
#include "command/Output.h"

#include <cstdint>
#include <string>
#include <string_view>

// Text as a JSON string, quotes included. Names are any bytes, and JSON
// holds Unicode: a character of well-formed UTF-8 that is not a control
// character stays as it is, every other byte becomes the four characters
// \xNN (uppercase hex) and a backslash becomes two, as the windows show
// names. So no two texts give the same string, and each byte can be read
// back. Answers the end of what it wrote.
char* PutJsonString(char* Out, std::string_view Text);
// The most bytes PutJsonString writes for Text.
std::size_t MostJsonStringSize(std::string_view Text);

// Writes one file's line. Directory() starts it, Finish() ends it; Fail()
// ends it with the error instead, whenever that comes.
class TJsonListing : public TExportVisitor {
public:
    TJsonListing(TOutput& Output, std::string_view File, bool Demangle)
        : FOutput(Output), FFile(File), FDemangle(Demangle)
    {
    }

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;
    bool Finish();
    // {"file": ..., "error": Reason}, or, after exports were written, the
    // exports so far, "exphash": null and "error".
    bool Fail(std::string_view Reason);

private:
    bool PutText(std::string_view Text);
    // Text as a JSON string, in pieces: a name of megabytes.
    bool PutLongJson(std::string_view Text);
    // An export's object up to its name: the comma before it, its ordinal
    // and RVA; at most 64 + 2 * kMostDecimalSize bytes.
    [[gnu::always_inline]] inline char* PutExportStart(char* Out, const TExportEntry& Entry);
    // The object of an export whose texts are that long.
    [[gnu::noinline]] bool ExportInPieces(const TExportEntry& Entry, std::string_view Undecorated);

    TOutput& FOutput;
    std::string_view FFile;
    bool FDemangle;
    bool FStarted = false;
    bool FFirstExport = true;
    TExportHasher FHash;
    std::string FUndecorated;
};
