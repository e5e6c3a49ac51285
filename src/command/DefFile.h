// A module-definition (.def) file from a DLL's exports, for dlltool,
// llvm-dlltool or lib /def to build an import library from.
#pragma once

#include "DllTools.h"
#include "WordBytes.h"
#include "command/NameSet.h"
#include "command/Output.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the .def grammar reads a name or forwarder back: bare when both
// binutils lexers (dlltool's and ld's) take it as one word that is no
// keyword, else in double quotes, or single ones when it holds a double
// quote. Neither kind of quote escapes anything: a text that holds both,
// a control byte or DEL, or nothing at all, cannot be written.
enum class TDefQuote : std::uint8_t { None, Double, Single, Unwritable };

// A name's quoting (Foo, "with.dot", "DATA", "@1").
TDefQuote DefNameQuote(std::string_view Name);
// A forwarder's: bare when it is bare words joined by single dots
// (NTDLL.RtlAllocateHeap), else quoted as a name is ("OTHER.#27").
TDefQuote DefForwarderQuote(std::string_view Forwarder);

// The file's name without its folders (/ or \\): the library's name when
// the export directory gives none, or none that can be written.
std::string_view FileBaseName(std::string_view Path);

// The library's name, as LIBRARY gives it and an import library holds
// it: the directory's Name field; when that is empty or holds a control
// byte or a double quote, the file's name without those bytes; for
// standard input (-), or a name left empty, unnamed.dll.
std::string DefLibraryName(std::string_view DllName, std::string_view FileName);

// The highest ordinal an import library holds: an import by ordinal
// carries 16 bits.
inline constexpr std::uint32_t kMostImportOrdinal = 65535;

// What one export becomes in a .def file, and so in an import library
// built from it.
struct TDefExport {
    // The name the .def gives, which the importer's symbols are made from
    // (imp_Name); for an ordinal-only export ord_N, with Suffixes times
    // "_noname" should the DLL also export that name.
    std::string_view Name;
    // With a 32-bit stdcall name, the one the DLL exports ("_Foo@8" for
    // Name "Foo@8"): the line says Name == ImportName. Else empty.
    std::string_view ImportName;
    std::string_view Forwarder;
    std::size_t Suffixes = 0;
    std::uint32_t Ordinal = 0;
    // Why the export has no line: it repeats a name an earlier line
    // gives (said nowhere: the library holds it once), or the field named
    // cannot be written.
    enum class TLeftOut : std::uint8_t { None, Repeated, Name, Forwarder, Ordinal } LeftOut = TLeftOut::None;
    TDefQuote NameQuote = TDefQuote::None;
    TDefQuote ImportQuote = TDefQuote::None;
    TDefQuote ForwarderQuote = TDefQuote::None;
    bool Forwarded = false;
    // Imported by ordinal alone: @Ordinal NONAME.
    bool OrdinalOnly = false;
    // Data rather than code: the importer takes its address (DATA).
    bool Data = false;
};

// Tells, export by export in the walk's order, what each becomes: the
// .def writer's rules, for any writer of import libraries to reuse. It
// keeps the names it gave a line in a TNameSet, which tells them by their
// bytes, and only when their order does not tell already: a crafted table
// may repeat a long name thousands of times, or give a hundred thousand
// long names that overlap.
class TDefClassifier {
public:
    // Without KeepHashes, the names that come in a linker's order, each
    // above the one before, are kept nowhere: none can repeat. At the first
    // name that does not, the classifier stops (Stopped()): the walk is to
    // be made again, after ReadAgain(), with the hashes of the names before
    // it noted as they come. For a file that can be read twice; a pipe
    // keeps the hashes from the first name.
    explicit TDefClassifier(bool KeepHashes = true) : FKeepHashes(KeepHashes) {}
    // With the sets' keys drawn from Random: for a test that makes names
    // share their hashes.
    TDefClassifier(bool KeepHashes, std::uint64_t Random)
        : FKeepHashes(KeepHashes), FSeen(Random), FOrdNames(Random)
    {
    }

    void Directory(const TExportDirectoryInfo& Info);
    // The views in the answer are Entry's, or the classifier's own until
    // the next call. Once stopped, the export is to be classified in the
    // walk made again.
    TDefExport Classify(const TExportEntry& Entry);

    bool Stopped() const { return FStopped; }
    // Readies the classifier for the walk made again: the named exports it
    // classified go by, each noted, and the rest are classified.
    void ReadAgain();

private:
    friend class TDefFile;
    // Classify's body, which the .def writer's loop takes in whole.
    inline TDefExport Classified(const TExportEntry& Entry);
    // Whether Name was given a line before; if not, it is from now on.
    inline bool Repeats(std::string_view Name);
    // Repeats, for a name out of a linker's order, and each after it.
    [[gnu::noinline]] bool RepeatsOutOfOrder(std::string_view Name);
    // Line of an ordinal-only export: its name, ord_N; false when it has
    // no line.
    [[gnu::noinline]] bool NameOrdinalOnly(TDefExport& Line);
    // A name of the form ord_N.
    [[gnu::noinline]] void NoteOrdName(std::string_view Name);
    // The quoting of the name Repeats last gave a line.
    inline TDefQuote KeptNameQuote(std::string_view Name);
    // Whether a long name at NameRva came before; if not, it has now.
    [[gnu::noinline]] bool LongNamePlaceSeen(std::uint32_t NameRva);
    const bool FKeepHashes;
    bool FDecorated32 = false;  // i386: stdcall names keep their import name
    std::uint32_t FNumberOfNames = 0;
    // While the names come in a linker's order, each above the one before
    // (FLastName), none can repeat: with FKeepHashes they are only put into
    // FSeen, without a lookup each. From the first that does not, every
    // name is looked up in it.
    std::size_t FCountInOrder = 0;
    TLastName FLastName;
    // Whether all of FLastName's bytes are word bytes, and so how many of
    // the name Repeats last kept are known to be (those it shares).
    bool FLastAllWord = false;
    std::size_t FKnownWordBytes = 0;
    bool FOutOfOrder = false;
    TNameSet FSeen;
    // Without FKeepHashes: stopped at a name out of order; the named
    // exports classified in this walk; those to go by in the walk made
    // again.
    bool FStopped = false;
    std::size_t FNamedCount = 0;
    std::size_t FPassOver = 0;
    // The names of the form ord_N, which an ordinal-only export's must
    // not repeat.
    TNameSet FOrdNames;
    // The places of the long names so far: past this size, a name's bytes
    // cost more to read again than its place to look up.
    static constexpr std::size_t kLongNameSize = 1024;
    TValueSet FLongNamePlaces;
    std::string FOrdName;
};

// The line of an export that has one; Most is its largest size.
std::size_t MostDefLineSize(const TDefExport& Export);
char* PutDefLine(char* Out, const TDefExport& Export);

// Writes LIBRARY and EXPORTS, then one line per export: the named ones in
// name table order, each name once, then the ordinal-only ones as
// ord_N @N NONAME. An export that cannot be written is told to LeftOut as
// it comes, and has no line.
class TDefFile : public TExportVisitor {
public:
    using TLeftOutReport = std::function<void(const TExportEntry& Entry, TDefExport::TLeftOut Why)>;

    // FileName names the library when the directory's Name field is empty
    // or cannot be written. MayReadAgain: the file can be walked twice,
    // and is, should its names not come in a linker's order (Stopped());
    // see TDefClassifier.
    TDefFile(TOutput& Output, std::string_view FileName, TLeftOutReport LeftOut, bool MayReadAgain = false)
        : FOutput(Output), FFileName(FileName), FLeftOut(std::move(LeftOut)), FClassifier(!MayReadAgain)
    {
    }

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;

    // The walk stopped at a name out of order: the file is to be walked
    // again, after ReadAgain(), and what was written is not written twice.
    bool Stopped() const { return FClassifier.Stopped(); }
    void ReadAgain();

    // How many exports were left out as unwritable (a repeated name is not).
    std::size_t LeftOut() const { return FLeftOutCount; }

private:
    bool PutLine(std::string_view Line);
    // The line of an export whose texts pass 64 KiB, in pieces.
    [[gnu::noinline]] bool PutLongLine(const TDefExport& Export);

    TOutput& FOutput;
    std::string_view FFileName;
    TLeftOutReport FLeftOut;
    TDefClassifier FClassifier;
    std::size_t FLeftOutCount = 0;
    bool FReadingAgain = false;
};

// Writes the .def file of the exports that Walk hands a visitor (with
// TExportWalk::All()), through TDefFile; when MayWalkAgain, a walk stopped
// at a name out of order is made again. Answers how many exports were
// left out.
std::size_t WriteDefFile(TOutput& Output, std::string_view FileName, TDefFile::TLeftOutReport LeftOut,
                         const std::function<void(TExportVisitor& Visitor)>& Walk, bool MayWalkAgain);
