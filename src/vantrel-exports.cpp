// Lists DLLs' exports as the window does, one tab-separated line per export:
// address (8 hex digits), index, name (bytes unchanged). Options add columns
// and rows; see Usage below.
#include "DllTools.h"
#include "command/CompareExports.h"
#include "command/DefFile.h"
#include "command/ExportHash.h"
#include "command/JsonListing.h"
#include "command/Output.h"
#include "command/TsvListing.h"
#include "platform/Console.h"
#include "platform/Windows.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char Usage[] =
    "usage: vantrel-exports [OPTION]... FILE...\n"
    "       vantrel-exports --json|--exphash [-C] FILE...\n"
    "       vantrel-exports --def FILE\n"
    "       vantrel-exports --compare [--raw] OLD NEW\n"
    "Lists the exports of PE/COFF images (DLLs) without loading them, one line\n"
    "each: address (RVA, 8 hex digits), ordinal and name, separated by tabs,\n"
    "in the order of the export name table.\n"
    "\n"
    "  -C, --demangle       show C++ names (MSVC and Itanium) undecorated\n"
    "      --forwarders     add a column: where a forwarded export goes\n"
    "      --all            after the named exports, list those with only an\n"
    "                       ordinal, with an empty name\n"
    "  -H, --with-filename  start each line with the file's name and a tab\n"
    "                       (the default when several files are given)\n"
    "      --no-filename    never start a line with the file's name\n"
    "      --raw            write names' bytes unchanged; by default a control\n"
    "                       byte or DEL is written \\xNN and a backslash \\\\\n"
    "      --json           one JSON object per file and line: the export\n"
    "                       directory's fields and every export\n"
    "      --exphash        the export hash of each file (pefile's exphash),\n"
    "                       as sha256sum prints its lines\n"
    "      --def            a module-definition file for dlltool or lib /def\n"
    "      --compare        the exports OLD offers that NEW no longer does, and\n"
    "                       those NEW adds: exit 1 when one was removed or moved\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "  --                   end of options\n"
    "\n"
    "Exit status: 0 when every file was listed, 1 when one could not be, 2 on a\n"
    "usage error. With --compare: 0 when NEW keeps every name and ordinal of\n"
    "OLD, 1 when it does not, 2 on a usage error or a file that cannot be read.\n";

constexpr char Version[] = "vantrel-exports (Vantrel) 1.0\n";

// What the command line asks for.
struct TOptions {
    // Which exports and fields the plain rows ask the walk for, set by --all and --forwarders; the
    // other forms pass a walk of their own.
    TExportWalk Walk;
    bool Demangle = false;
    bool Raw = false;
    // What is written: rows, or one of the other forms.
    enum class TForm { Rows, Json, ExpHash, Def, Compare } Form = TForm::Rows;
    // Auto shows the file's name only when several files are listed. Of -H and --no-filename, the
    // last one given wins.
    enum class TFileColumn { Auto, Always, Never } FileColumn = TFileColumn::Auto;
    std::vector<std::string> Files;
};

// The reason a file could not be listed, in a line's words.
std::string Reason(const std::exception& Error)
{
    if (dynamic_cast<const DLLToolsError*>(&Error))
        return "No such file";
    // Codes that have a plainer wording for this command; any other code, like any other
    // exception, falls through to what().
    if (const auto* OsError = dynamic_cast<const EWin32Error*>(&Error)) {
        switch (OsError->ErrorCode()) {
        case ERROR_BAD_EXE_FORMAT:
            return "not a PE image";
        case ERROR_NOT_FOUND:
            return "no export directory";
        case ERROR_INVALID_ADDRESS:
            return "damaged export directory: it points outside the file";
        case ERROR_INVALID_INDEX:
            return "damaged export directory: an ordinal lies past the address table";
        default:
            break;
        }
    }
    return Error.what();
}

// Rows also stands for "not a form option": ParseOptions then takes the text for an unknown
// option, so a new form must be named here to be accepted.
TOptions::TForm FormOption(std::string_view Text)
{
    using TForm = TOptions::TForm;
    return Text == "--json"      ? TForm::Json
           : Text == "--exphash" ? TForm::ExpHash
           : Text == "--def"     ? TForm::Def
           : Text == "--compare" ? TForm::Compare
                                 : TForm::Rows;
}

int UsageError(const char* What)
{
    std::fprintf(stderr, "vantrel-exports: %s\n"
                         "Try 'vantrel-exports --help' for more information.\n",
                 What);
    return 2;
}

// Parses the command line; answers the exit code when the command ends here
// (help, version, usage error), else -1.
int ParseOptions(int argc, char** argv, TOptions& Options)
{
    bool OptionsEnded = false;
    for (int Arg = 1; Arg < argc; ++Arg) {
        const std::string_view Text = argv[Arg];
        // The size test comes before the indexing, so an empty argument is not indexed; it also
        // makes a lone "-" a file name. After "--", even "--json" is a file.
        if (OptionsEnded || Text.size() < 2 || Text[0] != '-') {
            Options.Files.emplace_back(Text);
        } else if (Text == "--") {
            OptionsEnded = true;
        } else if (Text == "-h" || Text == "--help") {
            // Parsing stops here, so order counts: "--help --bogus" shows the help and exits 0,
            // while "--bogus --help" is a usage error.
            std::fputs(Usage, stdout);
            return 0;
        } else if (Text == "--version") {
            std::fputs(Version, stdout);
            return 0;
        } else if (Text == "-C" || Text == "--demangle") {
            Options.Demangle = true;
        } else if (Text == "--forwarders") {
            Options.Walk.Forwarders = true;
        } else if (Text == "--all") {
            Options.Walk.Unnamed = true;
        } else if (Text == "-H" || Text == "--with-filename") {
            Options.FileColumn = TOptions::TFileColumn::Always;
        } else if (Text == "--no-filename") {
            Options.FileColumn = TOptions::TFileColumn::Never;
        } else if (Text == "--raw") {
            Options.Raw = true;
        } else if (const TOptions::TForm Form = FormOption(Text); Form != TOptions::TForm::Rows) {
            // Rows here means that no form was chosen yet. The same form twice is accepted
            // ("--json --json"); two different ones are not, in either order.
            if (Options.Form != TOptions::TForm::Rows && Options.Form != Form)
                return UsageError("--json, --exphash, --def and --compare exclude one another");
            Options.Form = Form;
        } else {
            std::fprintf(stderr, "vantrel-exports: unknown option '%s'\n"
                                 "Try 'vantrel-exports --help' for more information.\n",
                         argv[Arg]);
            return 2;
        }
    }
    // Checked once every argument is read, since options may follow the files. Past these checks
    // Files holds at least one name, exactly one for --def and two for --compare, which main
    // relies on when it indexes Files.
    if (Options.Files.empty()) {
        std::fputs("vantrel-exports: no file given\n"
                   "Try 'vantrel-exports --help' for more information.\n",
                   stderr);
        return 2;
    }
    if (Options.Form == TOptions::TForm::Def && Options.Files.size() != 1)
        return UsageError("--def takes one file");
    if (Options.Form == TOptions::TForm::Compare && Options.Files.size() != 2)
        return UsageError("--compare takes two files, OLD and NEW");
    return -1;
}

void ReportFailure(TOutput& Output, const std::string& File, const std::exception& Error)
{
    // What was written before the failure goes out before its message.
    Output.Flush();
    std::fflush(stdout);
    std::fprintf(stderr, "vantrel-exports: %s: %s\n", File.c_str(), Reason(Error).c_str());
}

// The plain rows, or --exphash's lines, for each file.
int ListFiles(const TOptions& Options, TOutput& Output)
{
    const bool FileColumn = Options.FileColumn == TOptions::TFileColumn::Always ||
                            (Options.FileColumn == TOptions::TFileColumn::Auto && Options.Files.size() > 1);
    // The listing is told of --forwarders as well as the walk, both from the same option, so that
    // the column asked for and the walk agree.
    const TTsvOptions Tsv{Options.Demangle, Options.Walk.Forwarders, Options.Raw};
    int ExitCode = 0;
    for (const std::string& File : Options.Files) {
        try {
            if (Options.Form == TOptions::TForm::ExpHash) {
                // A fresh visitor for each file keeps one file's hash out of the next. The default
                // walk replaces Options.Walk, so --all and --forwarders do not change the hash.
                TExportHashVisitor Visitor;
                WalkDLLExports(File, TExportWalk{}, Visitor);
                const std::string Line = Visitor.Hasher.Finish() + "  " + File + "\n";
                // Room may answer null; the line is then dropped, and the flush below decides
                // whether the loop goes on.
                if (char* Out = Output.Room(Line.size()))
                    Output.Commit(Put(Out, Line));
            } else {
                TTsvListing Visitor(Output, Tsv, FileColumn ? std::string_view(File) : std::string_view());
                WalkDLLExports(File, Options.Walk, Visitor);
            }
        } catch (const std::exception& Error) {
            // A failed file does not end the run: those after it are still listed, and the exit
            // code stays 1 even when they succeed.
            ReportFailure(Output, File, Error);
            ExitCode = 1;
        }
        // Once a flush fails, the remaining files are not read; a write error is reported by main,
        // after its own flush.
        if (!Output.Flush())
            break;
    }
    return ExitCode;
}

// --json: one line for each file, its error included; nothing else on stdout.
int ListFilesAsJson(const TOptions& Options, TOutput& Output)
{
    int ExitCode = 0;
    for (const std::string& File : Options.Files) {
        // Made outside the try block because the catch block needs it too: the reason for a
        // failure goes out through the same visitor, not to stderr as ReportFailure sends it.
        // Finish is reached only when the walk threw nothing.
        TJsonListing Visitor(Output, File, Options.Demangle);
        try {
            WalkDLLExports(File, JsonWalk(), Visitor);
            Visitor.Finish();
        } catch (const std::exception& Error) {
            Visitor.Fail(Reason(Error));
            ExitCode = 1;
        }
        if (!Output.Flush())
            break;
    }
    return ExitCode;
}

// Names that the format cannot hold do not stop the writing: the visitor collects them, and
// afterwards each is named on stderr and the exit code is 1, although the rest was written.
int WriteDefFile(const std::string& File, TOutput& Output)
{
    TDefFile Visitor(Output, File);
    try {
        WalkDLLExports(File, DefWalk(), Visitor);
    } catch (const std::exception& Error) {
        ReportFailure(Output, File, Error);
        return 1;
    }
    // The definitions go out before the warnings about them. The result is not looked at here,
    // because main flushes again and checks.
    Output.Flush();
    for (const std::string& Name : Visitor.LeftOut())
        std::fprintf(stderr, "vantrel-exports: %s: left out of the .def file, which cannot write its name: %s\n",
                     File.c_str(), RowText(Name).c_str());
    return Visitor.LeftOut().empty() ? 0 : 1;
}

// Hands CompareExportFiles the way to read a file: the callback walks it into the visitor given,
// and turns a std::exception into a message on stderr and the answer false. The exit code is
// CompareExportFiles' to decide.
int CompareFiles(const std::string& OldFile, const std::string& NewFile, bool Raw, TOutput& Output)
{
    return CompareExportFiles(OldFile, NewFile, Raw, Output,
                              [&Output](const std::string& File, TExportVisitor& Visitor) {
                                  try {
                                      WalkDLLExports(File, TExportSet::Walk(), Visitor);
                                      return true;
                                  } catch (const std::exception& Error) {
                                      ReportFailure(Output, File, Error);
                                      return false;
                                  }
                              });
}

} // namespace

int main(int argc, char** argv)
{
    TOptions Options;
    // -1 means go on. Help or a version that could not be written out turns 0 into 1; a usage
    // error stays 2, as the flush is tried only after a 0.
    if (const int Ended = ParseOptions(argc, argv, Options); Ended >= 0)
        return Ended == 0 && std::fflush(stdout) != 0 ? 1 : Ended;
    // Reached with nothing written to stdout yet, since ParseOptions prints there only when it
    // ends the command; setvbuf below has to come before a stream's first output.
    SetBinaryStdout();
    // The lines go out in blocks of their own; a stdio buffer would only
    // split them.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    TOutput Output;
    int ExitCode = 0;
    switch (Options.Form) {
    case TOptions::TForm::Rows:
    case TOptions::TForm::ExpHash:
        ExitCode = ListFiles(Options, Output);
        break;
    case TOptions::TForm::Json:
        ExitCode = ListFilesAsJson(Options, Output);
        break;
    case TOptions::TForm::Def:
        ExitCode = WriteDefFile(Options.Files[0], Output);
        break;
    case TOptions::TForm::Compare:
        ExitCode = CompareFiles(Options.Files[0], Options.Files[1], Options.Raw, Output);
        break;
    }
    // What is still held back goes out here. A failed write outranks the form's own exit code, so
    // a listing cut short ends with 1 even where the form answered 0.
    if (!Output.Flush() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vantrel-exports: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return ExitCode;
}
