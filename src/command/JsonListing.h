// JSON Lines: one object per file, on one line, with the export
// directory's fields and every export.
#pragma once

#include "DllTools.h"
#include "command/ExportHash.h"
#include "command/Output.h"

#include <cstdint>
#include <optional>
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

// Writes one view's object: a file's line, or (View) the object of an
// ARM64X image's EC view within it, the same but for "file". Directory()
// starts it, Finish() writes its hash; Fail() writes the error instead,
// whenever that comes; Close() ends it, after either. What a file's line
// holds besides goes between the two.
class TJsonListing : public TExportVisitor {
public:
    TJsonListing(TOutput& Output, std::string_view File, bool Demangle, bool View = false)
        : FOutput(Output), FFile(File), FDemangle(Demangle), FView(View)
    {
    }

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;
    bool Finish();
    // {"file": ..., "error": Reason} ({"error": Reason} for a view), or,
    // once started, the exports so far, "exphash": null, and "error" last,
    // at Close().
    bool Fail(std::string_view Reason);
    // Directory() came: the object has every key of a view.
    bool Started() const { return FStarted; }
    bool Close();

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
    bool FView;
    bool FStarted = false;
    // Fail()'s reason, once started.
    std::optional<std::string> FPartError;
    bool FFirstExport = true;
    TExportHasher FHash;
    std::string FUndecorated;
};
