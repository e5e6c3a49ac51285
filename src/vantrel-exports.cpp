// Lists DLLs' exports as the window does, one tab-separated line per export:
// address (8 hex digits), index, name (bytes unchanged). Options add columns
// and rows; see Usage below.
#include "Demangle.h"
#include "DllTools.h"
#include "ExportRows.h"
#include "FolderWalk.h"
#include "platform/BlockMemory.h"
#include "platform/Console.h"
#include "platform/DirectoryList.h"
#include "platform/Windows.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    "  -r, --recursive      list every DLL under the folders given (whatever\n"
    "                       its extension); skip the files that are no image\n"
    "                       with exports\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "  --                   end of options\n"
    "\n"
    "Exit status: 0 when every file was listed, 1 when one could not be, 2 on a\n"
    "usage error.\n";

constexpr char Version[] = "vantrel-exports (Vantrel) 1.0\n";

// What the command line asks for.
struct TOptions {
    TExportWalk Walk;
    bool Demangle = false;
    enum class TFileColumn { Auto, Always, Never } FileColumn = TFileColumn::Auto;
    bool Recursive = false;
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
            FFailed = std::fwrite(FLong.data(), 1, Size, stdout) != Size;
            FInLong = false;
            return !FFailed;
        }
        FUsed = static_cast<std::size_t>(End - FBuffer.get());
        return true;
    }

    // True once output can no longer be written.
    bool Failed() const { return FFailed; }

    bool Flush()
    {
        if (FUsed && !FFailed)
            FFailed = std::fwrite(FBuffer.get(), 1, FUsed, stdout) != FUsed;
        FUsed = 0;
        return !FFailed;
    }

private:
    static constexpr std::size_t kBufferSize = 128 * 1024;
    static_assert(kBufferSize <= BlockMemory::kBlockSize);

    BlockMemory::TBlock<char> FBuffer;
    std::size_t FUsed = 0;
    std::string FLong;
    bool FInLong = false;
    bool FFailed = false;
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

// The reason a file could not be listed, in a line's words.
std::string Reason(const std::exception& Error)
{
    if (dynamic_cast<const DLLToolsError*>(&Error))
        return "No such file";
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

// What a walk through folders passes over quietly: a file that is no image,
// or an image without exports, is not a DLL to list.
bool IsNoDll(const std::exception& Error)
{
    const auto* OsError = dynamic_cast<const EWin32Error*>(&Error);
    return OsError && (OsError->ErrorCode() == ERROR_BAD_EXE_FORMAT || OsError->ErrorCode() == ERROR_NOT_FOUND);
}

// Parses the command line; answers the exit code when the command ends here
// (help, version, usage error), else -1.
int ParseOptions(int argc, char** argv, TOptions& Options)
{
    bool OptionsEnded = false;
    for (int Arg = 1; Arg < argc; ++Arg) {
        const std::string_view Text = argv[Arg];
        if (OptionsEnded || Text.size() < 2 || Text[0] != '-') {
            Options.Files.emplace_back(Text);
        } else if (Text == "--") {
            OptionsEnded = true;
        } else if (Text == "-h" || Text == "--help") {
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
        } else if (Text == "-r" || Text == "--recursive") {
            Options.Recursive = true;
        } else {
            std::fprintf(stderr, "vantrel-exports: unknown option '%s'\n"
                                 "Try 'vantrel-exports --help' for more information.\n",
                         argv[Arg]);
            return 2;
        }
    }
    if (Options.Files.empty()) {
        std::fputs("vantrel-exports: no file given\n"
                   "Try 'vantrel-exports --help' for more information.\n",
                   stderr);
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    TOptions Options;
    if (const int Ended = ParseOptions(argc, argv, Options); Ended >= 0)
        return Ended == 0 && std::fflush(stdout) != 0 ? 1 : Ended;
    const bool FileColumn =
        Options.FileColumn == TOptions::TFileColumn::Always ||
        (Options.FileColumn == TOptions::TFileColumn::Auto && (Options.Files.size() > 1 || Options.Recursive));
    SetBinaryStdout();
    // The lines go out in blocks of their own; a stdio buffer would only
    // split them.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    TOutput Output;
    TExportWalker Walker;
    int ExitCode = 0;
    auto Failed = [&](const std::string& File, const std::exception& Error) {
        // The rows listed before the failure go out before its message.
        Output.Flush();
        std::fflush(stdout);
        std::fprintf(stderr, "vantrel-exports: %s: %s\n", File.c_str(), Reason(Error).c_str());
        ExitCode = 1;
    };
    // InFolder: reached by -r, where what is no DLL is passed over.
    auto List = [&](const std::string& File, bool InFolder) {
        try {
            TLineVisitor Visitor(Output, Options, FileColumn ? std::string_view(File) : std::string_view());
            Walker.Walk(File, Options.Walk, Visitor);
        } catch (const std::exception& Error) {
            if (!InFolder || !IsNoDll(Error))
                Failed(File, Error);
        }
        // The buffer goes out when it is full, not after each file: a folder
        // of small DLLs would cost a write and a wake-up of the reader each.
        return !Output.Failed();
    };
    // The next files are opened, and their first bytes asked for, while
    // this one is listed: with a cold cache their reads overlap.
    constexpr std::size_t kReadAhead = 16;
    auto Expect = [&](const std::string& File) { Walker.Expect(File); };
    std::size_t Expected = 0;
    for (std::size_t At = 0; At < Options.Files.size(); ++At) {
        for (; Expected < Options.Files.size() && Expected <= At + kReadAhead; ++Expected)
            Walker.Expect(Options.Files[Expected]);
        const std::string& File = Options.Files[At];
        if (Options.Recursive && DirectoryList::IsDirectory(File)) {
            WalkFolder(
                File, [&](const std::string& Found) { return List(Found, true); },
                [&](const std::string& Folder, std::uint32_t Error) { Failed(Folder, EWin32Error(Error)); }, Expect,
                kReadAhead);
        } else {
            List(File, false);
        }
        if (Output.Failed())
            break;
    }
    if (!Output.Flush() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vantrel-exports: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return ExitCode;
}
