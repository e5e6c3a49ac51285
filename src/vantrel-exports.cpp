// Lists DLLs' exports as the window does, one tab-separated line per export:
// address (8 hex digits), index, name (bytes unchanged). Options add columns
// and rows; see Usage below.
#include "Demangle.h"
#include "DllTools.h"
#include "ExportRows.h"
#include "platform/BlockMemory.h"
#include "platform/Console.h"
#include "platform/Windows.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char Usage[] =
    "usage: vantrel-exports [OPTION]... FILE...\n"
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
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "  --                   end of options\n"
    "\n"
    "Short options combine (-CH). A FILE of - reads the image from standard input.\n"
    "\n"
    "Exit status: 0 when every file was listed, 1 when one could not be, 2 on a\n"
    "usage error.\n";

constexpr char Version[] = "vantrel-exports (Vantrel) 1.0\n";

// What the command line asks for.
struct TOptions {
    TExportWalk Walk;
    bool Demangle = false;
    enum class TFileColumn { Auto, Always, Never } FileColumn = TFileColumn::Auto;
    std::vector<std::string> Files;
};

// Output is assembled in a buffer small enough to stay in the cache and goes
// out in large writes: a DLL may have a million names.
class TOutput {
public:
    // A whole block, where the system may back it with one large page: the
    // buffer's pages would otherwise cost a page fault each.
    TOutput() : FBuffer(BlockMemory::AllocateBlock<char>(BlockMemory::kBlockSize)) {}
    ~TOutput() { Flush(); }

    // Room for Size bytes, to be followed by Commit(); null once output can
    // no longer be written (its reader went away). A line longer than the
    // buffer gets a buffer of its own.
    char* Room(std::size_t Size)
    {
        if (kBufferSize - FUsed < Size) {
            if (!Flush())
                return nullptr;
            if (kBufferSize < Size) {
                // Kept from line to line: a crafted table may repeat a
                // name of megabytes thousands of times.
                if (FLong.size() < Size)
                    FLong.resize(Size);
                FInLong = true;
                return FLong.data();
            }
        }
        return FBuffer.get() + FUsed;
    }

    // Takes what was written from Room() up to End.
    bool Commit(const char* End)
    {
        if (FInLong) {
            const auto Size = static_cast<std::size_t>(End - FLong.data());
            Write(FLong.data(), Size);
            FInLong = false;
            return !FFailed;
        }
        FUsed = static_cast<std::size_t>(End - FBuffer.get());
        return true;
    }

    bool Flush()
    {
        if (FUsed && !FFailed)
            Write(FBuffer.get(), FUsed);
        FUsed = 0;
        return !FFailed;
    }

    // Once a write has failed: whether only its reader went away, and the
    // system's text for the fault.
    bool ReaderGone() const { return FOutcome == TWriteOutcome::ReaderGone; }
    const std::string& Error() const { return FError; }

private:
    static constexpr std::size_t kBufferSize = 128 * 1024;
    static_assert(kBufferSize <= BlockMemory::kBlockSize);

    void Write(const char* Data, std::size_t Size)
    {
        FOutcome = WriteStdout(Data, Size, FError);
        FFailed = FOutcome != TWriteOutcome::Written;
    }

    BlockMemory::TBlock<char> FBuffer;
    std::size_t FUsed = 0;
    std::string FLong;
    bool FInLong = false;
    bool FFailed = false;
    TWriteOutcome FOutcome = TWriteOutcome::Written;
    std::string FError;
};

char* Put(char* Out, std::string_view Text)
{
    // An empty view may have no address at all, which memcpy must not get.
    if (!Text.empty())
        std::memcpy(Out, Text.data(), Text.size());
    return Out + Text.size();
}

// Put for a name: most are 8 to 64 bytes, copied here in whole words that
// overlap at the end, without a library call for each.
char* PutName(char* Out, std::string_view Name)
{
    const char* From = Name.data();
    const std::size_t Size = Name.size();
    if (Size < 8 || Size > 64)
        return Put(Out, Name);
    if (Size < 16) {
        std::memcpy(Out, From, 8);
        std::memcpy(Out + Size - 8, From + Size - 8, 8);
    } else {
        for (std::size_t At = 0; At + 16 < Size; At += 16)
            std::memcpy(Out + At, From + At, 16);
        std::memcpy(Out + Size - 16, From + Size - 16, 16);
    }
    return Out + Size;
}

// Writes one line per export: [file TAB] address TAB index TAB name
// [TAB forwarder].
class TLineVisitor : public TExportVisitor {
public:
    TLineVisitor(TOutput& Output, const TOptions& Options, std::string_view FileColumn)
        : FOutput(Output), FOptions(Options), FFile(FileColumn)
    {
    }

    bool Export(const TExportEntry& Entry) override
    {
        std::string_view Name = Entry.Name;
        if (FOptions.Demangle) {
            FUndecorated = UndecoratedName(Name);
            if (!FUndecorated.empty())
                Name = FUndecorated;
        }
        const std::size_t Size = FFile.size() + 1 + kAddressTextSize + 1 + kMostIndexTextSize + 1 + Name.size() +
                                 1 + Entry.Forwarder.size() + 1;
        char* Out = FOutput.Room(Size);
        if (!Out)
            return false;
        if (!FFile.empty()) {
            Out = Put(Out, FFile);
            *Out++ = '\t';
        }
        Out = WriteAddressText(Out, Entry.Address);
        *Out++ = '\t';
        Out = WriteIndexText(Out, Entry.Index);
        *Out++ = '\t';
        Out = PutName(Out, Name);
        if (FOptions.Walk.Forwarders) {
            *Out++ = '\t';
            Out = Put(Out, Entry.Forwarder);
        }
        *Out++ = '\n';
        return FOutput.Commit(Out);
    }

private:
    TOutput& FOutput;
    const TOptions& FOptions;
    std::string_view FFile;
    std::string FUndecorated;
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
enum : int { kForwarders = 256, kAll, kNoFilename, kVersion };

constexpr option LongOptions[] = {
    {"demangle", no_argument, nullptr, 'C'},
    {"forwarders", no_argument, nullptr, kForwarders},
    {"all", no_argument, nullptr, kAll},
    {"with-filename", no_argument, nullptr, 'H'},
    {"no-filename", no_argument, nullptr, kNoFilename},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

int UsageError(const std::string& Problem)
{
    std::fprintf(stderr, "vantrel-exports: %s\nTry 'vantrel-exports --help' for more information.\n", Problem.c_str());
    return 2;
}

// Parses the command line as GNU tools do (getopt_long: options anywhere,
// short ones combined, -- ends them); answers the exit code when the
// command ends here (help, version, usage error), else -1.
int ParseOptions(int argc, char** argv, TOptions& Options)
{
    // The messages are ours.
    opterr = 0;
    for (;;) {
        switch (getopt_long(argc, argv, "CHh", LongOptions, nullptr)) {
        case -1:
            for (int Arg = optind; Arg < argc; ++Arg)
                Options.Files.emplace_back(argv[Arg]);
            if (Options.Files.empty())
                return UsageError("no file given");
            return -1;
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
        default:
            // A short option is named by its letter; a long one as written.
            if (optopt > 0 && optopt < 256)
                return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    TOptions Options;
    if (const int Ended = ParseOptions(argc, argv, Options); Ended >= 0)
        return Ended == 0 && std::fflush(stdout) != 0 ? 1 : Ended;
    const bool FileColumn = Options.FileColumn == TOptions::TFileColumn::Always ||
                            (Options.FileColumn == TOptions::TFileColumn::Auto && Options.Files.size() > 1);
    // The lines go out in blocks of their own, past stdio (WriteStdout).
    SetBinaryStdout();
    TOutput Output;
    int ExitCode = 0;
    for (const std::string& File : Options.Files) {
        try {
            TLineVisitor Visitor(Output, Options, FileColumn ? std::string_view(File) : std::string_view());
            if (File == "-")
                WalkStandardInputExports(Options.Walk, Visitor);
            else
                WalkDLLExports(File, Options.Walk, Visitor);
        } catch (const std::exception& Error) {
            // The rows listed before the failure go out before its message.
            Output.Flush();
            std::fprintf(stderr, "vantrel-exports: %s: %s\n", File.c_str(), Reason(Error).c_str());
            ExitCode = 1;
        }
        if (!Output.Flush())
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
