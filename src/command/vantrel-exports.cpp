// Lists DLLs' exports as the window does, one tab-separated line per export:
// address (8 hex digits), index, name (bytes unchanged). Options add columns
// and rows; other forms write other things. See Usage below.
#include "CommandLine.h"
#include "DllTools.h"
#include "command/FolderWalk.h"
#include "command/CompareExports.h"
#include "command/DefFile.h"
#include "command/ImportLibrary.h"
#include "command/ExportHash.h"
#include "command/JsonListing.h"
#include "command/Output.h"
#include "command/TsvListing.h"
#include "platform/Console.h"
#include "platform/DirectoryList.h"
#include "platform/ImageFile.h"
#include "platform/Sha256.h"
#include "platform/Startup.h"
#include "platform/WholeFile.h"
#include "platform/Windows.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char Version[] = "vantrel-exports (Vantrel) 1.0\n";

// The options that shape a form's output, one bit each; a form names those
// it honours, and refuses the rest.
enum TModifier : unsigned {
    kDemangle = 1u << 0,
    kForwarders = 1u << 1,
    kAll = 1u << 2,
    kWithFilename = 1u << 3,
    kNoFilename = 1u << 4,
    kRecursive = 1u << 5,
    kRaw = 1u << 6,
    kEc = 1u << 7,
};

struct TModifierOption {
    TModifier Bit;
    const char* Long;
    char Short;  // 0: none
};

constexpr TModifierOption Modifiers[] = {
    {kDemangle, "demangle", 'C'},   {kForwarders, "forwarders", 0}, {kAll, "all", 0},
    {kWithFilename, "with-filename", 'H'}, {kNoFilename, "no-filename", 0}, {kRecursive, "recursive", 'r'},
    {kRaw, "raw", 0}, {kEc, "ec", 0},
};

constexpr char ModifierHelp[] =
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
    "      --ec             list the EC view of an ARM64X DLL, the exports an\n"
    "                       x64 or ARM64EC process sees, instead of the native\n"
    "                       ARM64 one; a file named without one is an error,\n"
    "                       one found with -r is skipped (--json and --compare\n"
    "                       show both views, --exphash the native one)\n";

struct TForm;

// What the command line asks for.
struct TOptions {
    const TForm* Form = nullptr;
    std::string Argument;  // the form's own, where it takes one
    // The modifiers as given, in order, for the message that refuses one.
    std::vector<std::pair<TModifier, std::string>> Spelled;
    TExportWalk Walk;
    bool Demangle = false;
    bool Raw = false;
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
    case ERROR_FILE_TOO_LARGE:
        return "more than 4 GiB, larger than any PE image";
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        return "no EC view: not an ARM64X image";
    case ERROR_INVALID_DATA:
        return "damaged load configuration: it points outside the file";
    case ERROR_BAD_FORMAT:
        return "damaged ARM64X relocations: the dynamic relocation table does not hold together";
    default:
        return OneLine(SysErrorMessage(Code));
    }
}

// The reason a file could not be listed, in a line's words. The
// exceptions' own texts are the window's; they are not the command's.
std::string Reason(const std::exception& Error)
{
    if (const auto* Damage = dynamic_cast<const EExportDamage*>(&Error))
        return "damaged export directory: " + Damage->Reason();
    if (const auto* Missing = dynamic_cast<const DLLToolsError*>(&Error))
        return OsReason(Missing->ErrorCode() ? Missing->ErrorCode() : ERROR_FILE_NOT_FOUND);
    if (const auto* OsError = dynamic_cast<const EWin32Error*>(&Error))
        return OsError->ErrorCode() ? OsReason(OsError->ErrorCode()) : "the system gave no reason";
    return OneLine(Error.what());
}

// One reader for the whole run: its buffers serve file after file.
TExportReader& Reader()
{
    static TExportReader Reader;
    return Reader;
}

// Opens File in the reader. A File of - is the image on standard input; a
// FIFO or a character device (<(...)) is read as standard input is, to its
// end, within the same bound.
void Open(const std::string& File, const TExportWalk& Options)
{
    if (File == "-") {
        Reader().OpenStandardInput(Options);
    } else if (ImageFile::IsStream(File)) {
        ImageFile::THandle Stream = 0;
        std::uint32_t Error = 0;
        if (!ImageFile::OpenStream(File, Stream, Error))
            throw EWin32Error(Error);
        struct TClose {
            ImageFile::THandle Stream;
            ~TClose() { ImageFile::Close(Stream); }
        } Closing{Stream};
        Reader().OpenStream(Stream, Options);
    } else {
        Reader().Open(File, Options);
    }
}

// Walks File's exports.
void Walk(const std::string& File, const TExportWalk& Options, TExportVisitor& Visitor)
{
    Open(File, Options);
    Reader().Walk(Visitor);
}

// Walk, but false for a file found in a folder that is no DLL (IsNoDll),
// which a walk through folders passes over quietly: found without the
// exception, whose unwinding would bring code and tables into memory for
// those files alone.
bool WalkDll(const std::string& File, bool InFolder, const TExportWalk& Options, TExportVisitor& Visitor)
{
    if (InFolder) {
        if (!Reader().OpenIfDll(File, Options))
            return false;
        Reader().Walk(Visitor);
        return true;
    }
    Walk(File, Options, Visitor);
    return true;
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
        if (!ImageFile::IsStreamFile(File))
            Reader().Expect(File);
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

// A form that lists file after file, driven by ListEach's loop.
class TLister {
public:
    virtual ~TLister() = default;
    // Lists File, throwing what the walk throws; false when it was listed
    // but not whole. A file found in a folder (InFolder) that is no DLL may
    // be passed over without a throw.
    virtual bool List(const std::string& File, bool InFolder) = 0;
    // Tells of a file or folder that could not be listed; Listing: the
    // failure broke off List(File).
    virtual void Fail(const std::string& File, const std::exception& Error, bool Listing)
    {
        (void)Listing;
        ReportFailure(FOutput, File, Error);
    }

protected:
    explicit TLister(TOutput& Output) : FOutput(Output) {}
    TOutput& FOutput;
};

// The loop of every form that lists file after file: each file named and,
// with -r, each under the folders named, until output fails.
template <typename TFormLister>
int ListEach(const TOptions& Options, TOutput& Output)
{
    TFormLister Lister(Options, Output);
    int ExitCode = 0;
    ForEachFile(
        Options,
        [&](const std::string& File, bool InFolder) {
            try {
                if (!Lister.List(File, InFolder))
                    ExitCode = 1;
            } catch (const std::exception& Error) {
                if (!InFolder || !IsNoDll(Error)) {
                    Lister.Fail(File, Error, true);
                    ExitCode = 1;
                }
            }
            // The buffer goes out when it is full, not after each file: a
            // folder of small DLLs would cost a write and a wake-up of the
            // reader each.
            return !Output.Failed();
        },
        [&](const std::string& Folder, const std::exception& Error) {
            Lister.Fail(Folder, Error, false);
            ExitCode = 1;
        });
    return ExitCode;
}

// The rows.
class TRowsLister : public TLister {
public:
    TRowsLister(const TOptions& Options, TOutput& Output)
        : TLister(Output), FOptions(Options), FTsv{Options.Demangle, Options.Walk.Forwarders, Options.Raw, StdoutIsTerminal()},
          FFileColumn(Options.FileColumn == TOptions::TFileColumn::Always ||
                      (Options.FileColumn == TOptions::TFileColumn::Auto &&
                       (Options.Files.size() > 1 || Options.Recursive)))
    {
    }
    bool List(const std::string& File, bool InFolder) override
    {
        TTsvListing Visitor(FOutput, FTsv, FFileColumn ? std::string_view(File) : std::string_view());
        WalkDll(File, InFolder, FOptions.Walk, Visitor);
        return true;
    }

private:
    const TOptions& FOptions;
    const TTsvOptions FTsv;
    const bool FFileColumn;
};

// --exphash: a line as sha256sum writes it.
class TExpHashLister : public TLister {
public:
    TExpHashLister(const TOptions&, TOutput& Output) : TLister(Output) {}
    bool List(const std::string& File, bool InFolder) override
    {
        TExportHashVisitor Visitor;
        if (!WalkDll(File, InFolder, TExportWalk{}, Visitor))
            return true;
        const std::string Line = Visitor.Hasher.Finish() + "  " + File + "\n";
        if (char* Out = FOutput.Room(Line.size()))
            FOutput.Commit(Put(Out, Line));
        return true;
    }
};

// --json: one line for each file, its error included; nothing else on stdout.
class TJsonLister : public TLister {
public:
    TJsonLister(const TOptions& Options, TOutput& Output) : TLister(Output), FDemangle(Options.Demangle) {}
    bool List(const std::string& File, bool /*InFolder*/) override
    {
        FLine.emplace(FOutput, File, FDemangle);
        Walk(File, TExportWalk::All(), *FLine);
        FLine->Finish();
        return EcView();
    }
    void Fail(const std::string& File, const std::exception& Error, bool Listing) override
    {
        // A file's line goes on with its error; a folder gets one of its own.
        if (!Listing)
            FLine.emplace(FOutput, File, false);
        FLine->Fail(Reason(Error));
        // A file damaged part-way keeps every key: its image is open.
        if (FLine->Started())
            EcView();
        else
            FLine->Close();
    }

private:
    // The line's "ec" and its end: the EC view of the image open, an object
    // of the same keys but "file", with the same bounds and its failure as
    // --ec tells it; null for an image without one. Answers whether the EC
    // view, if any, was listed whole.
    bool EcView()
    {
        TExportWalk Options = TExportWalk::All();
        Options.EcView = true;
        bool Whole = true;
        std::optional<TJsonListing> View;
        if (char* Out = FOutput.Room(8))
            FOutput.Commit(Put(Out, ",\"ec\":"));
        try {
            if (Reader().ReadView(Options)) {
                View.emplace(FOutput, std::string_view(), FDemangle, true);
                Reader().Walk(*View);
                View->Finish();
            } else if (char* Out = FOutput.Room(4)) {
                FOutput.Commit(Put(Out, "null"));
            }
        } catch (const std::exception& Error) {
            if (!View)
                View.emplace(FOutput, std::string_view(), false, true);
            View->Fail(Reason(Error));
            Whole = false;
        }
        if (View)
            View->Close();
        FLine->Close();
        return Whole;
    }

    const bool FDemangle;
    std::optional<TJsonListing> FLine;
};

// --def: a module-definition file; an export no line can carry is left
// out, and said so with the field at fault.
class TDefLister : public TLister {
public:
    TDefLister(const TOptions& Options, TOutput& Output) : TLister(Output), FWalk(TExportWalk::All())
    {
        FWalk.EcView = Options.Walk.EcView;
    }
    bool List(const std::string& File, bool /*InFolder*/) override
    {
        const auto Report = [&File](const TExportEntry& Entry, TDefExport::TLeftOut Why) {
            // A name may be megabytes long: a message shows its start.
            constexpr std::size_t kShown = 200;
            const auto Shown = [](std::string_view Text) {
                return RowText(Text.substr(0, kShown)) + (Text.size() > kShown ? "..." : "");
            };
            const std::string Export = Entry.Named ? Shown(Entry.Name)
                                                   : "ordinal " + std::to_string(static_cast<std::uint32_t>(Entry.Index));
            std::string Fault;
            if (Why == TDefExport::TLeftOut::Name)
                Fault = "no quoting can carry its name";
            else if (Why == TDefExport::TLeftOut::Forwarder)
                Fault = "no quoting can carry its forwarder " + Shown(Entry.Forwarder);
            else
                Fault = "an import library holds ordinals up to 65535";
            std::fprintf(stderr, "vantrel-exports: %s: %s left out of the .def file: %s\n", File.c_str(),
                         Export.c_str(), Fault.c_str());
        };
        // The image open is read again, should its names come out of
        // order: the file is opened once, standard input read once.
        Open(File, FWalk);
        bool Again = false;
        return WriteDefFile(
                   FOutput, File, Report,
                   [&Again](TExportVisitor& Visitor) {
                       if (Again)
                           Reader().Rewind();
                       Again = true;
                       Reader().Walk(Visitor);
                   },
                   true) == 0;
    }

private:
    TExportWalk FWalk;
};

// --implib OUT.lib: an import library, written whole or not at all.
class TImplibLister : public TLister {
public:
    TImplibLister(const TOptions& Options, TOutput& Output) : TLister(Output), FLibrary(Options.Argument) {}
    bool List(const std::string& File, bool /*InFolder*/) override
    {
        // An ARM64X DLL's library holds both views: the EC view is read
        // from the image open, and a damaged one refuses the library as it
        // refuses --ec. Its EC view may be the only one with exports.
        TImportLibrary Visitor(File);
        TExportWalk Options = TExportWalk::All();
        Options.KeepWithoutExports = true;
        bool NativeExports = true;
        try {
            Open(File, Options);
        } catch (const EWin32Error& Error) {
            if (Error.ErrorCode() != ERROR_NOT_FOUND || !Reader().ReadEcView())
                throw;
            NativeExports = false;
        }
        bool Ec = true;
        if (NativeExports) {
            Reader().Walk(Visitor);
            Ec = Visitor.TakesEcView() && Reader().ReadEcView();
        } else {
            // The EC view alone has exports, and names the library.
            Visitor.Directory(Reader().Directory());
            if (!Visitor.TakesEcView())
                throw EWin32Error(ERROR_NOT_FOUND);
        }
        if (Ec) {
            Visitor.EcView();
            Reader().Walk(Visitor);
        }
        // Counted whole before a byte is written: a library past its bound
        // is refused with nothing written.
        Visitor.Size();
        std::string Error;
        TWholeFileWriter Library(FLibrary);
        if (!Library.Open(Error) ||
            !Visitor.Write([&](std::string_view Piece) { return Library.Write(Piece, Error); }) ||
            !Library.Commit(Error)) {
            std::fprintf(stderr, "vantrel-exports: %s: cannot write it: %s\n", FLibrary.c_str(),
                         OneLine(Error).c_str());
            return false;
        }
        WarnOfLinkers(Visitor.DllName());
        return true;
    }

private:
    // MinGW's ld, and llvm-dlltool's own libraries, import nothing from a
    // DLL whose name does not end in .dll, without an error: the program
    // links and then lacks every import. lld-link and link.exe import it.
    void WarnOfLinkers(const std::string& DllName) const
    {
        const bool Dll = DllName.size() >= 4 && (DllName[DllName.size() - 4] == '.') &&
                         std::tolower(static_cast<unsigned char>(DllName[DllName.size() - 3])) == 'd' &&
                         std::tolower(static_cast<unsigned char>(DllName[DllName.size() - 2])) == 'l' &&
                         std::tolower(static_cast<unsigned char>(DllName.back())) == 'l';
        if (!Dll)
            std::fprintf(stderr,
                         "vantrel-exports: %s: warning: the DLL's name %s does not end in .dll: MinGW's ld links "
                         "against it without an error and the program imports nothing; lld-link and link.exe "
                         "import it\n",
                         FLibrary.c_str(), RowText(DllName.substr(0, 200)).c_str());
    }

    const std::string& FLibrary;
};

int CompareFiles(const TOptions& Options, TOutput& Output)
{
    const std::string& OldFile = Options.Files[0];
    const std::string& NewFile = Options.Files[1];
    const auto Fail = [&Output](const std::string& File, const std::exception& Error) {
        ReportFailure(Output, File, Error);
    };
    // Each file is opened once, and read again from there as the
    // comparison needs.
    TExportReader NewReader;
    try {
        Open(OldFile, TExportSet::Walk());
    } catch (const std::exception& Error) {
        Fail(OldFile, Error);
        return 2;
    }
    try {
        if (NewFile == "-")
            NewReader.OpenStandardInput(TExportSet::Walk());
        else
            NewReader.Open(NewFile, TExportSet::Walk());
    } catch (const std::exception& Error) {
        Fail(NewFile, Error);
        return 2;
    }
    return CompareExportViews(Reader(), OldFile, NewReader, NewFile, Options.Raw, Output, Fail);
}

// One output form: how it is asked for, what it takes, and what it does.
struct TForm {
    const char* Option;     // its long option; null for the rows, the default
    const char* Argument;   // the name of the option's argument; null: none
    const char* Files;      // its files, as the usage shows them
    std::size_t LeastFiles;
    std::size_t MostFiles;
    const char* FileCount;  // the files it takes, in words: needed where their number is bounded
    unsigned Honours;       // TModifier bits; any other is refused
    const char* Help;       // after the option's name in --help, lines of 55 columns at most
    int (*Run)(const TOptions& Options, TOutput& Output);
    // It hashes names (SHA-256), whose library is loaded only for it.
    bool Hashes = false;
};

constexpr std::size_t kAnyFiles = SIZE_MAX;

// Adding a form is adding a line here.
constexpr TForm Forms[] = {
    {nullptr, nullptr, "FILE...", 1, kAnyFiles, nullptr,
     kDemangle | kForwarders | kAll | kWithFilename | kNoFilename | kRecursive | kRaw | kEc, nullptr,
     ListEach<TRowsLister>},
    {"json", nullptr, "FILE...", 1, kAnyFiles, nullptr, kDemangle | kRecursive,
     "one JSON object per file and line: the export\n"
     "directory's fields and every export (-C adds each\n"
     "name undecorated); an ARM64X DLL's EC view the same\n"
     "in \"ec\", null for another",
     ListEach<TJsonLister>, true},
    {"exphash", nullptr, "FILE...", 1, kAnyFiles, nullptr, kRecursive,
     "the export hash of each file (pefile's exphash),\n"
     "as sha256sum prints its lines; of the native view",
     ListEach<TExpHashLister>, true},
    {"def", nullptr, "FILE", 1, 1, "one file", kEc,
     "a module-definition file for dlltool or lib /def\n"
     "(--ec: of the EC view)",
     ListEach<TDefLister>},
    {"implib", "OUT.lib", "FILE", 1, 1, "one file", 0,
     "write an import library for FILE to OUT.lib, for\n"
     "link, lld-link or MinGW's ld to link against it;\n"
     "an ARM64X DLL's with both views, as lld-link's",
     ListEach<TImplibLister>},
    {"compare", nullptr, "OLD NEW", 2, 2, "two files, OLD and NEW", kRaw,
     "the exports OLD offers that NEW no longer does, and\n"
     "those NEW adds: exit 1 when one was removed or moved\n"
     "(--raw: names' bytes unchanged); ARM64X DLLs in both\n"
     "views, the EC view's lines after a column \"ec\"",
     CompareFiles},
};

const TForm& RowsForm()
{
    return Forms[0];
}

std::string Spelling(const TModifierOption& Modifier)
{
    return Modifier.Short ? std::string{'-', Modifier.Short} : std::string("--") + Modifier.Long;
}

// --help: each form's usage line, with the options it takes, comes from
// the table.
std::string Usage()
{
    std::string Text;
    for (const TForm& Form : Forms) {
        Text += &Form == &Forms[0] ? "usage: vantrel-exports" : "       vantrel-exports";
        if (Form.Option)
            Text += std::string(" --") + Form.Option + (Form.Argument ? std::string(" ") + Form.Argument : "");
        if (Form.Honours == RowsForm().Honours) {
            Text += " [OPTION]...";
        } else {
            for (const TModifierOption& Modifier : Modifiers)
                if (Form.Honours & Modifier.Bit)
                    Text += " [" + Spelling(Modifier) + "]";
        }
        Text += std::string(" ") + Form.Files + "\n";
    }
    Text += "Lists the exports of PE/COFF images (DLLs) without loading them, one line\n"
            "each: address (RVA, 8 hex digits), ordinal and name, separated by tabs,\n"
            "in the order of the export name table.\n"
            "\n";
    Text += ModifierHelp;
    Text += "\n"
            "Other forms, each in place of the lines, with only the options its usage\n"
            "line above shows (another is refused):\n";
    for (const TForm& Form : Forms) {
        if (!Form.Option)
            continue;
        std::string Head = std::string("      --") + Form.Option + (Form.Argument ? std::string(" ") + Form.Argument : "");
        std::string_view Help = Form.Help;
        for (bool First = true; !Help.empty(); First = false) {
            const std::size_t Break = std::min(Help.find('\n'), Help.size());
            if (First && Head.size() < 23)
                Text += Head + std::string(23 - Head.size(), ' ');
            else
                Text += (First ? Head + "\n" : std::string()) + std::string(23, ' ');
            Text.append(Help.substr(0, Break)).push_back('\n');
            Help.remove_prefix(std::min(Break + 1, Help.size()));
        }
    }
    Text += "\n"
            "  -h, --help           show this help and exit\n"
            "      --version        show the version and exit\n"
            "  --                   end of options\n"
            "\n"
            "Short options combine (-CH). A FILE of - reads the image from standard input.\n"
            "\n"
            "Exit status: 0 when every file was listed, 1 when one could not be, 2 on a\n"
            "usage error. With --compare: 0 when NEW keeps every name and ordinal of\n"
            "OLD, 1 when it does not, 2 on a usage error or a file that cannot be read.\n";
    return Text;
}

int UsageError(const std::string& Problem)
{
    std::fprintf(stderr, "vantrel-exports: %s\nTry 'vantrel-exports --help' for more information.\n", Problem.c_str());
    return 2;
}

// The long options: the modifiers', the forms', help and version.
enum : int { kModifierOption = 256, kFormOption = 512, kHelpOption = 'h', kVersionOption = 1024 };

std::vector<option> LongOptions()
{
    std::vector<option> Options;
    for (const TModifierOption& Modifier : Modifiers)
        Options.push_back({Modifier.Long, no_argument, nullptr,
                           Modifier.Short ? Modifier.Short : kModifierOption + static_cast<int>(&Modifier - Modifiers)});
    for (const TForm& Form : Forms)
        if (Form.Option)
            Options.push_back({Form.Option, Form.Argument ? required_argument : no_argument, nullptr,
                               kFormOption + static_cast<int>(&Form - Forms)});
    Options.push_back({"help", no_argument, nullptr, kHelpOption});
    Options.push_back({"version", no_argument, nullptr, kVersionOption});
    Options.push_back({nullptr, 0, nullptr, 0});
    return Options;
}

// Whether getopt_long refused Word, the argument it last stepped past, as a
// long option: it says so by the option's value in Optopt, or 0 where it
// found none or several. Word can be an earlier argument while getopt
// reads a cluster of short options, and then Optopt is an unknown letter,
// which is no long option's value: the short options' letters all are known.
bool RefusedLongOption(std::string_view Word, int Optopt, const std::vector<option>& Long)
{
    if (Word.size() < 3 || !Word.starts_with("--"))
        return false;
    return Optopt == 0 || std::any_of(Long.begin(), Long.end(), [Optopt](const option& Option) {
               return Option.name && Option.val == Optopt;
           });
}

std::vector<TLongOption> LongOptionNames(const std::vector<option>& Long)
{
    std::vector<TLongOption> Names;
    for (const option& Option : Long)
        if (Option.name)
            Names.push_back({Option.name, Option.has_arg == required_argument});
    return Names;
}

// "--json, --exphash, --def and --compare"
std::string FormOptionsText()
{
    std::vector<std::string> Names;
    for (const TForm& Form : Forms)
        if (Form.Option)
            Names.push_back(std::string("--") + Form.Option);
    std::string Text;
    for (std::size_t At = 0; At < Names.size(); ++At)
        Text += (At == 0 ? "" : At + 1 == Names.size() ? " and " : ", ") + Names[At];
    return Text;
}

// Takes Modifier: what it sets in Options.
void TakeModifier(TOptions& Options, const TModifierOption& Modifier, int LongIndex)
{
    Options.Spelled.emplace_back(Modifier.Bit, LongIndex >= 0 ? std::string("--") + Modifier.Long : Spelling(Modifier));
    switch (Modifier.Bit) {
    case kDemangle:
        Options.Demangle = true;
        break;
    case kForwarders:
        Options.Walk.Forwarders = true;
        break;
    case kAll:
        Options.Walk.Unnamed = true;
        break;
    case kWithFilename:
        Options.FileColumn = TOptions::TFileColumn::Always;
        break;
    case kNoFilename:
        Options.FileColumn = TOptions::TFileColumn::Never;
        break;
    case kRecursive:
        Options.Recursive = true;
        break;
    case kRaw:
        Options.Raw = true;
        break;
    case kEc:
        Options.Walk.EcView = true;
        break;
    }
}

// The files, once the options are read: what the form takes.
int TakeFiles(int argc, char** argv, TOptions& Options)
{
    for (int Arg = optind; Arg < argc; ++Arg)
        Options.Files.emplace_back(argv[Arg]);
    if (Options.Files.empty())
        return UsageError("no file given");
    const TForm& Form = *Options.Form;
    const std::string Name = std::string("--") + (Form.Option ? Form.Option : "");
    for (const auto& [Bit, Spelled] : Options.Spelled) {
        if (Form.Honours & Bit)
            continue;
        if (Bit == kRecursive)
            return UsageError(Name + " takes files, not folders (" + Spelled + ")");
        return UsageError(Spelled + " has no effect with " + Name);
    }
    if (Options.Files.size() < Form.LeastFiles || Options.Files.size() > Form.MostFiles)
        return UsageError(Name + " takes " + Form.FileCount);
    return -1;
}

// Parses the command line as GNU tools do (getopt_long: options anywhere,
// short ones combined, -- ends them); answers the exit code when the
// command ends here (help, version, usage error), else -1.
int ParseOptions(int argc, char** argv, TOptions& Options)
{
    const std::vector<option> Long = LongOptions();
    // The messages are ours.
    opterr = 0;
    for (;;) {
        int LongIndex = -1;
        // The leading colon: a missing argument is told apart from an unknown option.
        const int Got = getopt_long(argc, argv, ":CHhr", Long.data(), &LongIndex);
        if (Got == -1) {
            if (!Options.Form)
                Options.Form = &RowsForm();
            return TakeFiles(argc, argv, Options);
        }
        if (Got == kHelpOption) {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if (Got == kVersionOption) {
            std::fputs(Version, stdout);
            return 0;
        }
        if (Got >= kFormOption && Got < kFormOption + static_cast<int>(std::size(Forms))) {
            // The forms exclude one another.
            const TForm& Form = Forms[Got - kFormOption];
            if (Options.Form && Options.Form != &Form)
                return UsageError(FormOptionsText() + " exclude one another");
            Options.Form = &Form;
            if (Form.Argument)
                Options.Argument = optarg;
            continue;
        }
        const TModifierOption* Taken = nullptr;
        for (const TModifierOption& Modifier : Modifiers)
            if (Got == (Modifier.Short ? Modifier.Short : kModifierOption + static_cast<int>(&Modifier - Modifiers)))
                Taken = &Modifier;
        if (Taken) {
            TakeModifier(Options, *Taken, LongIndex);
            continue;
        }
        // A long option refused is told by its word; an unknown short one
        // by its letter.
        if (const std::string_view Word = argv[optind - 1]; RefusedLongOption(Word, optopt, Long))
            return UsageError(LongOptionProblem(Word, LongOptionNames(Long)));
        return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    }
}

} // namespace

int main(int argc, char** argv)
{
    StartProgram();
    TOptions Options;
    if (const int Ended = ParseOptions(argc, argv, Options); Ended >= 0)
        return Ended == 0 && std::fflush(stdout) != 0 ? 1 : Ended;
    // The hash's library is loaded only by the forms that hash; without it
    // they say so once, not once for each file.
    if (Options.Form->Hashes) {
        try {
            TSha256 Loaded;
        } catch (const std::exception& Error) {
            std::fprintf(stderr, "vantrel-exports: %s\n", Error.what());
            return 1;
        }
    }
    // The lines go out in blocks of their own, past stdio (WriteStdout).
    SetBinaryStdout();
    TOutput Output;
    const int ExitCode = Options.Form->Run(Options, Output);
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
