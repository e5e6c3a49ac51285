#include "command/DefFile.h"

#include "ExportRows.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr std::uint16_t kMachineI386 = 0x014C;

// The words of the .def grammar (binutils' and Microsoft's): a name that
// is one of them must be quoted.
constexpr std::array<std::string_view, 28> kReservedWords = {
    "BASE",       "CODE",          "CONSTANT",     "DATA",      "DESCRIPTION", "DISCARDABLE", "EXECUTE",
    "EXPORTS",    "HEAPSIZE",      "IMPORTS",      "INITGLOBAL", "INITINSTANCE", "LIBRARY",   "MULTIPLE",
    "NAME",       "NONAME",        "NONSHARED",    "PRIVATE",   "READ",        "SECTIONS",    "SEGMENTS",
    "SHARED",     "SINGLE",        "STACKSIZE",    "STUB",      "TERMGLOBAL",  "TERMINSTANCE", "VERSION"};

// The bytes of a plain word of the grammar: letters, _ ? $ @, and digits
// after the first byte.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> Plain{};
    for (int Byte = 0; Byte < 256; ++Byte)
        Plain[Byte] = (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') ||
                      Byte == '_' || Byte == '?' || Byte == '$' || Byte == '@';
    return Plain;
}();

bool IsPlainNameByte(char Byte, bool First)
{
    return kPlainNameBytes[static_cast<unsigned char>(Byte)] && !(First && Byte >= '0' && Byte <= '9');
}

bool IsReservedWord(std::string_view Name)
{
    // The words are 4 to 12 letters long.
    constexpr std::size_t kLongest = 12;
    if (Name.size() < 4 || Name.size() > kLongest)
        return false;
    char Upper[kLongest];
    for (std::size_t At = 0; At < Name.size(); ++At)
        Upper[At] = Name[At] >= 'a' && Name[At] <= 'z' ? static_cast<char>(Name[At] - 'a' + 'A') : Name[At];
    return std::find(kReservedWords.begin(), kReservedWords.end(), std::string_view(Upper, Name.size())) !=
           kReservedWords.end();
}

// How the .def grammar reads a name back: as it is when it is a plain
// word, else in double quotes, or single ones when it holds a double
// quote. Neither kind of quote escapes anything: a name that holds both,
// or a byte that would end the line, cannot be written.
enum class TQuote { None, Double, Single, Unwritable };

TQuote QuoteOf(std::string_view Name)
{
    if (Name.empty())
        return TQuote::Unwritable;
    // Every byte looked up, without a branch for each.
    bool Plain = IsPlainNameByte(Name[0], true);
    for (const char Byte : Name)
        Plain &= kPlainNameBytes[static_cast<unsigned char>(Byte)];
    if (Plain && !IsReservedWord(Name))
        return TQuote::None;
    if (std::any_of(Name.begin(), Name.end(),
                    [](char Byte) { return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F; }))
        return TQuote::Unwritable;
    if (Name.find('"') == std::string_view::npos)
        return TQuote::Double;
    return Name.find('\'') == std::string_view::npos ? TQuote::Single : TQuote::Unwritable;
}

// The longest a name takes: in quotes.
std::size_t MostDefNameSize(std::string_view Name)
{
    return Name.size() + 2;
}

char* PutDefName(char* Out, std::string_view Name, TQuote Quote)
{
    if (Quote == TQuote::None)
        return PutName(Out, Name);
    const char Mark = Quote == TQuote::Double ? '"' : '\'';
    *Out++ = Mark;
    Out = PutName(Out, Name);
    *Out++ = Mark;
    return Out;
}

// A forwarder ("NTDLL.RtlAllocateHeap" or "OTHER.#27") is written as it
// is, and the grammar reads it as one word: no space, quote or comment.
bool IsWritableForwarder(std::string_view Forwarder)
{
    return !Forwarder.empty() && std::none_of(Forwarder.begin(), Forwarder.end(), [](char Byte) {
        const auto Code = static_cast<unsigned char>(Byte);
        return Code <= 0x20 || Code >= 0x7F || Byte == '"' || Byte == '\'' || Byte == ';';
    });
}

// A 32-bit stdcall name as linkers decorate it: "Foo@8" or "_Foo@8".
// Answers "Foo@8", the name a caller's symbol (_Foo@8) is made from.
std::optional<std::string_view> StdcallName(std::string_view Name)
{
    const std::size_t At = Name.rfind('@');
    if (At == std::string_view::npos || At + 1 == Name.size() || (Name[0] >= '0' && Name[0] <= '9'))
        return std::nullopt;
    if (!std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(At) + 1, Name.end(),
                     [](char Byte) { return Byte >= '0' && Byte <= '9'; }))
        return std::nullopt;
    // The function's name before it: a C identifier.
    const std::size_t Underscore = Name[0] == '_' ? 1 : 0;
    if (At <= Underscore || !std::all_of(Name.begin(), Name.begin() + static_cast<std::ptrdiff_t>(At), [](char Byte) {
            return IsPlainNameByte(Byte, false) && Byte != '?' && Byte != '$' && Byte != '@';
        }))
        return std::nullopt;
    return Name.substr(Underscore);
}

} // namespace

std::string_view FileBaseName(std::string_view Path)
{
    const std::size_t Slash = Path.find_last_of("/\\");
    return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

bool TDefFile::PutLine(std::string_view Line)
{
    char* Out = FOutput.Room(Line.size() + 1);
    if (!Out)
        return false;
    Out = Put(Out, Line);
    *Out++ = '\n';
    return FOutput.Commit(Out);
}

bool TDefFile::Directory(const TExportDirectoryInfo& Info)
{
    FDecorated32 = Info.Machine == kMachineI386;
    std::string_view Library = Info.DllName;
    // LIBRARY is always quoted, so only a quote or a control byte keeps the
    // stored name out.
    const auto Writable = [](std::string_view Name) {
        return !Name.empty() && std::none_of(Name.begin(), Name.end(), [](char Byte) {
            return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F || Byte == '"';
        });
    };
    if (!Writable(Library))
        Library = FileBaseName(FFileName);
    FLine = "LIBRARY \"";
    FLine += Library;
    FLine += "\"\nEXPORTS";
    return PutLine(FLine);
}

std::optional<std::string_view> DefStdcallName(const TExportEntry& Entry, bool Decorated32)
{
    // dlltool -k would take the decoration off the name imported; the DLL
    // exports it with its decoration, so the .def line gives the import name.
    if (!Decorated32 || Entry.Forwarded)
        return std::nullopt;
    return StdcallName(Entry.Name);
}

bool IsDataExport(const TExportEntry& Entry)
{
    // An MSVC virtual function table (??_7) is data by its name, wherever
    // it lies, as gendef has it; a forwarder's address says nothing of
    // its target.
    return Entry.Name.starts_with("??_7") || (!Entry.Forwarded && !Entry.Executable);
}

void TOrdinalNames::Taken(std::string_view Name)
{
    if (Name.starts_with("ord_"))
        FOrdNames.emplace(Name);
}

std::string TOrdinalNames::NameOf(std::uint32_t Ordinal) const
{
    std::string Name = "ord_" + std::to_string(Ordinal);
    while (!FOrdNames.empty() && FOrdNames.count(Name))
        Name += kNonameSuffix;
    return Name;
}

bool TDefFile::Export(const TExportEntry& Entry)
{
    const auto Ordinal = static_cast<std::uint32_t>(Entry.Index);
    // The name the .def file gives, and with a stdcall name the one the
    // DLL exports.
    std::string_view Written = Entry.Name;
    std::string_view Imported;
    TQuote WrittenQuote = TQuote::None;
    TQuote ImportedQuote = TQuote::None;
    std::string OrdName;
    if (Entry.Named) {
        if (const std::optional<std::string_view> Stdcall = DefStdcallName(Entry, FDecorated32)) {
            Written = *Stdcall;
            Imported = Entry.Name;
            ImportedQuote = QuoteOf(Imported);
        }
        WrittenQuote = QuoteOf(Written);
        if (WrittenQuote == TQuote::Unwritable || ImportedQuote == TQuote::Unwritable) {
            FLeftOut.emplace_back(Entry.Name);
            return true;
        }
        FOrdinalNames.Taken(Entry.Name);
    } else {
        // Imported by ordinal: the name is only the importer's symbol.
        OrdName = FOrdinalNames.NameOf(Ordinal);
    }
    if (Entry.Forwarded && !IsWritableForwarder(Entry.Forwarder)) {
        FLeftOut.emplace_back(Entry.Name);
        return true;
    }
    const std::size_t Most = MostDefNameSize(Written) + 4 + MostDefNameSize(Imported) + 3 + Entry.Forwarder.size() +
                             OrdName.size() + 2 + kMostDecimalSize + 7 + 5 + 1;
    char* Out = FOutput.Room(Most);
    if (!Out)
        return false;
    if (Entry.Named) {
        Out = PutDefName(Out, Written, WrittenQuote);
        if (!Imported.empty()) {
            Out = Put(Out, " == ");
            Out = PutDefName(Out, Imported, ImportedQuote);
        }
    } else {
        Out = Put(Out, OrdName);
    }
    if (Entry.Forwarded) {
        Out = Put(Out, " = ");
        Out = Put(Out, Entry.Forwarder);
    }
    if (!Entry.Named) {
        Out = Put(Out, " @");
        Out = PutDecimal(Out, Ordinal);
        Out = Put(Out, " NONAME");
    }
    if (IsDataExport(Entry))
        Out = Put(Out, " DATA");
    *Out++ = '\n';
    return FOutput.Commit(Out);
}
