// Lists DLLs' exports as the window does, one tab-separated line per export:
// address (8 hex digits), index, name (bytes unchanged). Options add columns
// and rows; see Usage below.
#include "DllTools.h"
#include "command/FolderWalk.h"
#include "command/CompareExports.h"
#include "command/DefFile.h"
#include "command/ExportHash.h"
#include "command/JsonListing.h"
#include "command/Output.h"
#include "command/TsvListing.h"
#include "platform/Console.h"
#include "platform/DirectoryList.h"
#include "platform/Startup.h"
#include "platform/Windows.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <getopt.h>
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
    "  -r, --recursive      list every DLL under the folders given (whatever\n"
    "                       its extension); skip the files that are no image\n"
    "                       with exports\n"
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
    "Short options combine (-CH). A FILE of - reads the image from standard input.\n"
    "\n"
    "Exit status: 0 when every file was listed, 1 when one could not be, 2 on a\n"
    "usage error. With --compare: 0 when NEW keeps every name and ordinal of\n"
    "OLD, 1 when it does not, 2 on a usage error or a file that cannot be read.\n";

constexpr char Version[] = "vantrel-exports (Vantrel) 1.0\n";

// What the command line asks for.
struct TOptions {
    TExportWalk Walk;
    bool Demangle = false;
    bool Raw = false;
    // What is written: rows, or one of the other forms.
    enum class TForm { Rows, Json, ExpHash, Def, Compare } Form = TForm::Rows;
    enum class TFileColumn { Auto, Always, Never } FileColumn = TFileColumn::Auto;
    bool Recursive = false;
    std::vector<std::string> Files;
};

// Text on one line: a system's text may hold line breaks.
std::string OneLine(std::string Text)
{
    for (char& Byte : Text)
        if (Byte == '\n' || Byte == '\r')
            Byte = ' ';
    return Text;
}

// The reason for an OS error code: the command's words for what the reader
// finds, the system's text for the rest.
std::string OsReason(DWORD Code)
{
    switch (Code) {
    case ERROR_FILE_NOT_FOUND:
        return "No such file";
    case ERROR_DIRECTORY:
        return "Is a directory";
    case ERROR_NOT_SUPPORTED:
        return "not a regular file";
    case ERROR_BAD_EXE_FORMAT:
        return "not a PE image";
    case ERROR_NOT_FOUND:
        return "no export directory";
    case ERROR_INVALID_ADDRESS:
        return "damaged export directory: it points outside the file";
    case ERROR_INVALID_INDEX:
        return "damaged export directory: an ordinal lies past the address table";
    case ERROR_FILE_TOO_LARGE:
        return "more than 4 GiB, larger than any PE image";
    default:
        return OneLine(SysErrorMessage(Code));
    }
}

// The reason a file could not be listed, in a line's words. The
// exceptions' own texts are the window's; they are not the command's.
std::string Reason(const std::exception& Error)
{
    if (const auto* Missing = dynamic_cast<const DLLToolsError*>(&Error))
        return OsReason(Missing->ErrorCode() ? Missing->ErrorCode() : ERROR_FILE_NOT_FOUND);
    if (const auto* OsError = dynamic_cast<const EWin32Error*>(&Error))
        return OsError->ErrorCode() ? OsReason(OsError->ErrorCode()) : "the system gave no reason";
    return OneLine(Error.what());
}

// Long options with no short one.
enum : int { kForwarders = 256, kAll, kNoFilename, kVersion, kRaw, kJson, kExpHash, kDef, kCompare };

constexpr option LongOptions[] = {
    {"demangle", no_argument, nullptr, 'C'},
    {"forwarders", no_argument, nullptr, kForwarders},
    {"all", no_argument, nullptr, kAll},
    {"with-filename", no_argument, nullptr, 'H'},
    {"recursive", no_argument, nullptr, 'r'},
    {"no-filename", no_argument, nullptr, kNoFilename},
    {"raw", no_argument, nullptr, kRaw},
    {"json", no_argument, nullptr, kJson},
    {"exphash", no_argument, nullptr, kExpHash},
    {"def", no_argument, nullptr, kDef},
    {"compare", no_argument, nullptr, kCompare},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

int UsageError(const std::string& Problem)
{
    std::fprintf(stderr, "vantrel-exports: %s\nTry 'vantrel-exports --help' for more information.\n", Problem.c_str());
    return 2;
}

// Takes one of the forms other than rows, which exclude one another.
bool ChooseForm(TOptions& Options, TOptions::TForm Form)
{
    if (Options.Form != TOptions::TForm::Rows && Options.Form != Form)
        return false;
    Options.Form = Form;
    return true;
}

// The files, once the options are read: how many the form takes.
int TakeFiles(int argc, char** argv, TOptions& Options)
{
    for (int Arg = optind; Arg < argc; ++Arg)
        Options.Files.emplace_back(argv[Arg]);
    if (Options.Files.empty())
        return UsageError("no file given");
    if (Options.Recursive && (Options.Form == TOptions::TForm::Def || Options.Form == TOptions::TForm::Compare))
        return UsageError("--def and --compare take files, not folders (-r)");
    if (Options.Form == TOptions::TForm::Def && Options.Files.size() != 1)
        return UsageError("--def takes one file");
    if (Options.Form == TOptions::TForm::Compare && Options.Files.size() != 2)
        return UsageError("--compare takes two files, OLD and NEW");
    return -1;
}

// Parses the command line as GNU tools do (getopt_long: options anywhere,
// short ones combined, -- ends them); answers the exit code when the
// command ends here (help, version, usage error), else -1.
int ParseOptions(int argc, char** argv, TOptions& Options)
{
    using TForm = TOptions::TForm;
    // The messages are ours.
    opterr = 0;
    for (;;) {
        bool FormTaken = true;
        switch (getopt_long(argc, argv, "CHhr", LongOptions, nullptr)) {
        case -1:
            return TakeFiles(argc, argv, Options);
        case 'h':
            std::fputs(Usage, stdout);
            return 0;
        case kVersion:
            std::fputs(Version, stdout);
            return 0;
        case 'C':
            Options.Demangle = true;
            break;
        case kForwarders:
            Options.Walk.Forwarders = true;
            break;
        case kAll:
            Options.Walk.Unnamed = true;
            break;
        case 'H':
            Options.FileColumn = TOptions::TFileColumn::Always;
            break;
        case kNoFilename:
            Options.FileColumn = TOptions::TFileColumn::Never;
            break;
        case 'r':
            Options.Recursive = true;
            break;
        case kRaw:
            Options.Raw = true;
            break;
        case kJson:
            FormTaken = ChooseForm(Options, TForm::Json);
            break;
        case kExpHash:
            FormTaken = ChooseForm(Options, TForm::ExpHash);
            break;
        case kDef:
            FormTaken = ChooseForm(Options, TForm::Def);
            break;
        case kCompare:
            FormTaken = ChooseForm(Options, TForm::Compare);
            break;
        default:
            // A short option is named by its letter; a long one as written.
            if (optopt > 0 && optopt < 256)
                return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
        if (!FormTaken)
            return UsageError("--json, --exphash, --def and --compare exclude one another");
    }
}

// One walker for the whole run: its buffers serve file after file.
TExportWalker& Walker()
{
    static TExportWalker Walker;
    return Walker;
}

// Walks File's exports; a File of - is the image on standard input.
void Walk(const std::string& File, const TExportWalk& Options, TExportVisitor& Visitor)
{
    if (File == "-")
        Walker().WalkStandardInput(Options, Visitor);
    else
        Walker().Walk(File, Options, Visitor);
}

// What a walk through folders passes over quietly: a file that is no image,
// or an image without exports, is not a DLL to list.
bool IsNoDll(const std::exception& Error)
{
    const auto* OsError = dynamic_cast<const EWin32Error*>(&Error);
    return OsError && (OsError->ErrorCode() == ERROR_BAD_EXE_FORMAT || OsError->ErrorCode() == ERROR_NOT_FOUND);
}

// Lists each file the command line names and, with -r, each file under the
// folders it names (InFolder), until List answers false. Unreadable hears
// of a folder that cannot be read. The next files are opened, and their
// first bytes asked for, while one is listed: with a cold cache their
// reads overlap.
void ForEachFile(const TOptions& Options, const std::function<bool(const std::string& File, bool InFolder)>& List,
                 const std::function<void(const std::string& File, const std::exception& Error)>& Unreadable)
{
    constexpr std::size_t kReadAhead = 16;
    const auto Expect = [](const std::string& File) {
        if (File != "-")
            Walker().Expect(File);
    };
    std::size_t Expected = 0;
    for (std::size_t At = 0; At < Options.Files.size(); ++At) {
        for (; Expected < Options.Files.size() && Expected <= At + kReadAhead; ++Expected)
            Expect(Options.Files[Expected]);
        const std::string& File = Options.Files[At];
        if (Options.Recursive && DirectoryList::IsDirectory(File)) {
            const bool Went = WalkFolder(
                File, [&](const std::string& Found) { return List(Found, true); },
                [&](const std::string& Folder, std::uint32_t Error) { Unreadable(Folder, EWin32Error(Error)); },
                Expect, kReadAhead);
            if (!Went)
                return;
        } else if (!List(File, false)) {
            return;
        }
    }
}

void ReportFailure(TOutput& Output, const std::string& File, const std::exception& Error)
{
    // What was written before the failure goes out before its message.
    Output.Flush();
    std::fprintf(stderr, "vantrel-exports: %s: %s\n", File.c_str(), Reason(Error).c_str());
}

// The plain rows, or --exphash's lines, for each file.
int ListFiles(const TOptions& Options, TOutput& Output)
{
    const bool FileColumn =
        Options.FileColumn == TOptions::TFileColumn::Always ||
        (Options.FileColumn == TOptions::TFileColumn::Auto && (Options.Files.size() > 1 || Options.Recursive));
    const TTsvOptions Tsv{Options.Demangle, Options.Walk.Forwarders, Options.Raw};
    int ExitCode = 0;
    const auto Failed = [&](const std::string& File, const std::exception& Error) {
        ReportFailure(Output, File, Error);
        ExitCode = 1;
    };
    ForEachFile(
        Options,
        [&](const std::string& File, bool InFolder) {
            try {
                if (Options.Form == TOptions::TForm::ExpHash) {
                    TExportHashVisitor Visitor;
                    Walk(File, TExportWalk{}, Visitor);
                    const std::string Line = Visitor.Hasher.Finish() + "  " + File + "\n";
                    if (char* Out = Output.Room(Line.size()))
                        Output.Commit(Put(Out, Line));
                } else {
                    TTsvListing Visitor(Output, Tsv, FileColumn ? std::string_view(File) : std::string_view());
                    Walk(File, Options.Walk, Visitor);
                }
            } catch (const std::exception& Error) {
                if (!InFolder || !IsNoDll(Error))
                    Failed(File, Error);
            }
            // The buffer goes out when it is full, not after each file: a
            // folder of small DLLs would cost a write and a wake-up of the
            // reader each.
            return !Output.Failed();
        },
        Failed);
    return ExitCode;
}

// --json: one line for each file, its error included; nothing else on stdout.
int ListFilesAsJson(const TOptions& Options, TOutput& Output)
{
    int ExitCode = 0;
    ForEachFile(
        Options,
        [&](const std::string& File, bool InFolder) {
            TJsonListing Visitor(Output, File, Options.Demangle);
            try {
                Walk(File, TExportWalk::All(), Visitor);
                Visitor.Finish();
            } catch (const std::exception& Error) {
                if (!InFolder || !IsNoDll(Error)) {
                    Visitor.Fail(Reason(Error));
                    ExitCode = 1;
                }
            }
            return !Output.Failed();
        },
        [&](const std::string& Folder, const std::exception& Error) {
            TJsonListing(Output, Folder, false).Fail(Reason(Error));
            ExitCode = 1;
        });
    return ExitCode;
}

int WriteDefFile(const std::string& File, TOutput& Output)
{
    TDefFile Visitor(Output, File);
    try {
        Walk(File, TExportWalk::All(), Visitor);
    } catch (const std::exception& Error) {
        ReportFailure(Output, File, Error);
        return 1;
    }
    Output.Flush();
    for (const std::string& Name : Visitor.LeftOut())
        std::fprintf(stderr, "vantrel-exports: %s: left out of the .def file, which cannot write its name: %s\n",
                     File.c_str(), RowText(Name).c_str());
    return Visitor.LeftOut().empty() ? 0 : 1;
}

int CompareFiles(const std::string& OldFile, const std::string& NewFile, bool Raw, TOutput& Output)
{
    return CompareExportFiles(OldFile, NewFile, Raw, Output,
                              [&Output](const std::string& File, TExportVisitor& Visitor) {
                                  try {
                                      Walk(File, TExportSet::Walk(), Visitor);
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
    StartProgram();
    TOptions Options;
    if (const int Ended = ParseOptions(argc, argv, Options); Ended >= 0)
        return Ended == 0 && std::fflush(stdout) != 0 ? 1 : Ended;
    // The lines go out in blocks of their own, past stdio (WriteStdout).
    SetBinaryStdout();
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
    if (!Output.Flush()) {
        // Nothing reads the rows any more (a pipe into more or findstr, on
        // Windows, that has taken what it wanted): the listing just ends.
        if (Output.ReaderGone())
            return ExitCode;
        std::fprintf(stderr, "vantrel-exports: write error: %s\n", Output.Error().c_str());
        return 1;
    }
    return ExitCode;
}
