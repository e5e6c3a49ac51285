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

bool IsPlainNameByte(char Byte, bool First)
{
    return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || Byte == '_' || Byte == '?' ||
           Byte == '$' || Byte == '@' || (!First && Byte >= '0' && Byte <= '9');
}

bool IsReservedWord(std::string_view Name)
{
    std::string Upper(Name);
    for (char& Byte : Upper)
        if (Byte >= 'a' && Byte <= 'z')
            Byte = static_cast<char>(Byte - 'a' + 'A');
    return std::find(kReservedWords.begin(), kReservedWords.end(), Upper) != kReservedWords.end();
}

// Name as the .def grammar reads it back: as it is when it is a plain
// word, else in double quotes, or single ones when it holds a double
// quote. Neither kind of quote escapes anything: a name that holds both,
// or a byte that would end the line, cannot be written (nullopt).
std::optional<std::string> DefName(std::string_view Name)
{
    bool Plain = !Name.empty() && !IsReservedWord(Name);
    for (std::size_t At = 0; At < Name.size(); ++At)
        Plain = Plain && IsPlainNameByte(Name[At], At == 0);
    if (Plain)
        return std::string(Name);
    if (Name.empty() || std::any_of(Name.begin(), Name.end(), [](char Byte) {
            return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F;
        }))
        return std::nullopt;
    const char Quote = Name.find('"') == std::string_view::npos ? '"' : '\'';
    if (Quote == '\'' && Name.find('\'') != std::string_view::npos)
        return std::nullopt;
    return Quote + std::string(Name) + Quote;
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

std::string_view BaseName(std::string_view Path)
{
    const std::size_t Slash = Path.find_last_of("/\\");
    return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

} // namespace

TExportWalk DefWalk()
{
    TExportWalk Walk;
    Walk.Unnamed = true;
    Walk.Forwarders = true;
    Walk.Directory = true;
    Walk.Sections = true;
    return Walk;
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
        Library = BaseName(FFileName);
    FLine = "LIBRARY \"";
    FLine += Library;
    FLine += "\"\nEXPORTS";
    return PutLine(FLine);
}

bool TDefFile::Export(const TExportEntry& Entry)
{
    FLine.clear();
    if (Entry.Named) {
        const std::optional<std::string_view> Stdcall =
            FDecorated32 && !Entry.Forwarded ? StdcallName(Entry.Name) : std::nullopt;
        const std::optional<std::string> Written = DefName(Stdcall ? *Stdcall : Entry.Name);
        const std::optional<std::string> Imported = Stdcall ? DefName(Entry.Name) : Written;
        if (!Written || !Imported) {
            FLeftOut.emplace_back(Entry.Name);
            return true;
        }
        if (Entry.Name.starts_with("ord_"))
            FOrdNames.emplace(Entry.Name);
        FLine = *Written;
        // dlltool -k would take the decoration off the name imported; the
        // DLL exports it with its decoration, so the import name is given.
        if (Stdcall) {
            FLine += " == ";
            FLine += *Imported;
        }
    } else {
        // Imported by ordinal: the name is only the importer's symbol,
        // gendef's ord_N, made unique should the DLL also export that name.
        FLine = "ord_" + std::to_string(static_cast<std::uint32_t>(Entry.Index));
        while (FOrdNames.count(FLine))
            FLine += "_noname";
    }
    if (Entry.Forwarded) {
        // "NTDLL.RtlAllocateHeap" or "OTHER.#27", as written.
        // The grammar reads it as one word: no space, quote or comment.
        if (Entry.Forwarder.empty() || std::any_of(Entry.Forwarder.begin(), Entry.Forwarder.end(), [](char Byte) {
                const auto Code = static_cast<unsigned char>(Byte);
                return Code <= 0x20 || Code >= 0x7F || Byte == '"' || Byte == '\'' || Byte == ';';
            })) {
            FLeftOut.emplace_back(Entry.Name);
            return true;
        }
        FLine += " = ";
        FLine += Entry.Forwarder;
    }
    if (!Entry.Named) {
        FLine += " @";
        FLine += std::to_string(static_cast<std::uint32_t>(Entry.Index));
        FLine += " NONAME";
    }
    // An MSVC virtual function table (??_7) is data by its name, wherever
    // it lies, as gendef has it; a forwarder's address says nothing of
    // its target.
    if (Entry.Name.starts_with("??_7") || (!Entry.Forwarded && !Entry.Executable))
        FLine += " DATA";
    return PutLine(FLine);
}
