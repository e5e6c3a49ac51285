#include "command/ImportLibrary.h"

#include "command/Output.h"

#include <algorithm>
#include <cstdio>

namespace {

// Machine types (IMAGE_FILE_HEADER.Machine) an import library is made for,
// with the relocation each takes for an image-relative 32-bit address.
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineArmNt = 0x01C4;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;

std::uint16_t Addr32NbRelocation(std::uint16_t Machine)
{
    switch (Machine) {
    case kMachineI386:
        return 0x0007;  // IMAGE_REL_I386_DIR32NB
    case kMachineAmd64:
        return 0x0003;  // IMAGE_REL_AMD64_ADDR32NB
    case kMachineArmNt:
    case kMachineArm64:
        return 0x0002;  // IMAGE_REL_ARM_ADDR32NB, IMAGE_REL_ARM64_ADDR32NB
    default:
        return 0;
    }
}

bool Is32Bit(std::uint16_t Machine)
{
    return Machine == kMachineI386 || Machine == kMachineArmNt;
}

// The short import object's Type and Name Type fields.
enum : std::uint8_t { kImportCode = 0, kImportData = 1 };
enum : std::uint8_t { kNameOrdinal = 0, kNameAsSymbol = 1, kNameNoPrefix = 2 };

constexpr std::string_view kImpPrefix = "__imp_";
constexpr std::string_view kNullImportDescriptor = "__NULL_IMPORT_DESCRIPTOR";
constexpr std::size_t kMemberHeaderSize = 60;
constexpr std::size_t kImportHeaderSize = 20;
// An archive member's index in the second linker member is 16-bit.
constexpr std::size_t kMostMembers = 65535;

void Put16(std::string& Out, std::uint16_t Value)
{
    Out += static_cast<char>(Value & 0xFF);
    Out += static_cast<char>(Value >> 8);
}

void Put32(std::string& Out, std::uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out += static_cast<char>((Value >> Shift) & 0xFF);
}

// The first linker member's numbers are big-endian.
void PutBig32(std::string& Out, std::uint32_t Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out += static_cast<char>((Value >> Shift) & 0xFF);
}

void PutString(std::string& Out, std::string_view Text)
{
    Out += Text;
    Out += '\0';
}

// A field of a member header: ASCII, left-aligned, padded with spaces.
void PutField(std::string& Out, std::string_view Text, std::size_t Width)
{
    Out += Text;
    Out.append(Width - Text.size(), ' ');
}

void PutMemberHeader(std::string& Out, std::string_view Name, std::string_view Mode, std::size_t Size)
{
    PutField(Out, Name, 16);
    PutField(Out, "0", 12);  // date: none, so that the same DLL gives the same bytes
    PutField(Out, "0", 6);
    PutField(Out, "0", 6);
    PutField(Out, Mode, 8);
    PutField(Out, std::to_string(Size), 10);
    Out += "`\n";
}

std::size_t Padded(std::size_t Size)
{
    return Size + (Size & 1);
}

// A COFF object of a few sections, as the import descriptor and its two
// terminators are: each section's data then its relocations, then the
// symbol table and its string table.
struct TRelocation {
    std::uint32_t Offset;
    std::uint32_t Symbol;
};
struct TSection {
    std::string_view Name;  // at most 8 bytes
    std::string Data;
    std::uint32_t Characteristics;
    std::vector<TRelocation> Relocations;
};
struct TSymbol {
    std::string Name;
    std::int16_t Section;  // 1-based; 0 undefined
    std::uint8_t StorageClass;
};

constexpr std::uint8_t kClassExternal = 2;
constexpr std::uint8_t kClassStatic = 3;
constexpr std::uint8_t kClassSection = 0x68;
// Initialized data, read and write, aligned to 2, 4 or 8 bytes.
constexpr std::uint32_t kDataAlign2 = 0xC0200040;
constexpr std::uint32_t kDataAlign4 = 0xC0300040;
constexpr std::uint32_t kDataAlign8 = 0xC0400040;

std::string CoffObject(std::uint16_t Machine, const std::vector<TSection>& Sections,
                       const std::vector<TSymbol>& Symbols)
{
    constexpr std::uint32_t kFileHeaderSize = 20;
    constexpr std::uint32_t kSectionHeaderSize = 40;
    constexpr std::uint32_t kRelocationSize = 10;
    auto At = static_cast<std::uint32_t>(kFileHeaderSize + kSectionHeaderSize * Sections.size());
    std::vector<std::uint32_t> DataAt;
    for (const TSection& Section : Sections) {
        DataAt.push_back(At);
        At += static_cast<std::uint32_t>(Section.Data.size() + kRelocationSize * Section.Relocations.size());
    }
    std::string Out;
    Put16(Out, Machine);
    Put16(Out, static_cast<std::uint16_t>(Sections.size()));
    Put32(Out, 0);  // time stamp
    Put32(Out, At);
    Put32(Out, static_cast<std::uint32_t>(Symbols.size()));
    Put16(Out, 0);  // no optional header
    Put16(Out, Is32Bit(Machine) ? 0x0100 : 0);  // IMAGE_FILE_32BIT_MACHINE
    for (std::size_t Index = 0; Index < Sections.size(); ++Index) {
        const TSection& Section = Sections[Index];
        Out += Section.Name;
        Out.append(8 - Section.Name.size(), '\0');
        Put32(Out, 0);  // virtual size
        Put32(Out, 0);  // virtual address
        Put32(Out, static_cast<std::uint32_t>(Section.Data.size()));
        Put32(Out, DataAt[Index]);
        Put32(Out, Section.Relocations.empty() ? 0 : DataAt[Index] + static_cast<std::uint32_t>(Section.Data.size()));
        Put32(Out, 0);  // line numbers
        Put16(Out, static_cast<std::uint16_t>(Section.Relocations.size()));
        Put16(Out, 0);
        Put32(Out, Section.Characteristics);
    }
    for (const TSection& Section : Sections) {
        Out += Section.Data;
        for (const TRelocation& Relocation : Section.Relocations) {
            Put32(Out, Relocation.Offset);
            Put32(Out, Relocation.Symbol);
            Put16(Out, Addr32NbRelocation(Machine));
        }
    }
    std::string Strings;
    for (const TSymbol& Symbol : Symbols) {
        if (Symbol.Name.size() <= 8) {
            Out += Symbol.Name;
            Out.append(8 - Symbol.Name.size(), '\0');
        } else {
            // Its offset in the string table, which starts with its own size.
            Put32(Out, 0);
            Put32(Out, static_cast<std::uint32_t>(4 + Strings.size()));
            PutString(Strings, Symbol.Name);
        }
        Put32(Out, 0);  // value
        Put16(Out, static_cast<std::uint16_t>(Symbol.Section));
        Put16(Out, 0);  // type
        Out += static_cast<char>(Symbol.StorageClass);
        Out += '\0';  // no auxiliary records
    }
    Put32(Out, static_cast<std::uint32_t>(4 + Strings.size()));
    return Out + Strings;
}

// The library's name as symbols take it: the DLL's name without its
// extension.
std::string_view Stem(std::string_view DllName)
{
    const std::size_t Dot = DllName.rfind('.');
    return Dot == std::string_view::npos || Dot == 0 ? DllName : DllName.substr(0, Dot);
}

std::string DescriptorSymbol(std::string_view DllName)
{
    return "__IMPORT_DESCRIPTOR_" + std::string(Stem(DllName));
}

// The null thunk's symbol starts with DEL, as lib.exe writes it: no
// source file's name can refer to it.
std::string NullThunkSymbol(std::string_view DllName)
{
    return '\x7F' + std::string(Stem(DllName)) + "_NULL_THUNK_DATA";
}

// The import descriptor (.idata$2), whose relocations bring in the lookup
// and address tables (.idata$4, .idata$5) and the DLL's name (.idata$6).
std::string ImportDescriptor(std::uint16_t Machine, std::string_view DllName)
{
    // The section's alignment, 2, places whatever follows the name.
    std::string Name(DllName);
    Name += '\0';
    // Offsets into the descriptor: the lookup table, the name, the address
    // table; the symbols after .idata$2 are numbered from 0.
    const std::vector<TSection> Sections = {
        {".idata$2", std::string(20, '\0'), kDataAlign4, {{12, 2}, {0, 3}, {16, 4}}},
        {".idata$6", Name, kDataAlign2, {}},
    };
    const std::vector<TSymbol> Symbols = {
        {DescriptorSymbol(DllName), 1, kClassExternal}, {".idata$2", 1, kClassSection},
        {".idata$6", 2, kClassStatic},                  {".idata$4", 0, kClassSection},
        {".idata$5", 0, kClassSection},                 {std::string(kNullImportDescriptor), 0, kClassExternal},
        {NullThunkSymbol(DllName), 0, kClassExternal},
    };
    return CoffObject(Machine, Sections, Symbols);
}

// The descriptor of zeros that ends the import directory.
std::string NullImportDescriptor(std::uint16_t Machine)
{
    return CoffObject(Machine, {{".idata$3", std::string(20, '\0'), kDataAlign4, {}}},
                      {{std::string(kNullImportDescriptor), 1, kClassExternal}});
}

// The zero entries that end the DLL's lookup and address tables.
std::string NullThunk(std::uint16_t Machine, std::string_view DllName)
{
    const std::size_t Pointer = Is32Bit(Machine) ? 4 : 8;
    const std::uint32_t Align = Is32Bit(Machine) ? kDataAlign4 : kDataAlign8;
    return CoffObject(Machine,
                      {{".idata$5", std::string(Pointer, '\0'), Align, {}},
                       {".idata$4", std::string(Pointer, '\0'), Align, {}}},
                      {{NullThunkSymbol(DllName), 1, kClassExternal}});
}

} // namespace

bool TImportLibrary::Directory(const TExportDirectoryInfo& Info)
{
    if (!Addr32NbRelocation(Info.Machine)) {
        char Machine[8];
        std::snprintf(Machine, sizeof Machine, "0x%04X", Info.Machine);
        throw EImportLibraryError(std::string("no import library for machine type ") + Machine +
                                  " (x86, x64, ARM and ARM64 only)");
    }
    FMachine = Info.Machine;
    FClassifier.Directory(Info);
    FDllName = Info.DllName.empty() ? FileBaseName(FFileName) : Info.DllName;
    // The library's own symbols, which no export's may repeat.
    for (std::string Own : {DescriptorSymbol(FDllName), std::string(kNullImportDescriptor), NullThunkSymbol(FDllName)})
        FSymbols.insert(std::move(Own));
    FSize = 8 + 4 * kMemberHeaderSize + 3 * FDllName.size() + 600;
    return true;
}

void TImportLibrary::Add(TImport Import)
{
    // The same name twice in the table: one import serves both.
    if (!FImported.insert(Import.Symbol).second)
        return;
    const std::string Imp = std::string(kImpPrefix) + Import.Symbol;
    if (FSymbols.count(Imp) || (Import.Type == kImportCode && FSymbols.count(Import.Symbol)))
        throw EImportLibraryError("no import library can hold the export " + RowText(Import.Symbol) +
                                  ": its symbols are another's");
    if (FImports.size() + 3 >= kMostMembers)
        throw EImportLibraryError("more exports than an import library can index (65,532)");
    // Its member, and its symbols in both linker members: no less than
    // they take.
    FSize += kMemberHeaderSize + kImportHeaderSize + FDllName.size() + 5 * Import.Symbol.size() + 64;
    if (FSize > kMostArchiveSize)
        throw EImportLibraryError("the import library would pass " + std::to_string(kMostArchiveSize >> 20) + " MiB");
    FSymbols.insert(Imp);
    if (Import.Type == kImportCode)
        FSymbols.insert(Import.Symbol);
    FImports.push_back(std::move(Import));
}

bool TImportLibrary::Export(const TExportEntry& Entry)
{
    // The .def file's rules: code or DATA, ord_N names, i386 stdcall names,
    // each name once. A text the .def grammar cannot quote is no trouble
    // here: the library holds a name's bytes as they are, and no forwarder.
    const TDefExport Line = FClassifier.Classify(Entry);
    const std::uint8_t Type = Line.Data ? kImportData : kImportCode;
    const bool Decorated = FMachine == kMachineI386;
    if (!Entry.Named) {
        if (Line.LeftOut == TDefExport::TLeftOut::Ordinal)
            throw EImportLibraryError("no import library can hold ordinal " + std::to_string(Line.Ordinal) +
                                      ": imports by ordinal are 16-bit");
        std::string Symbol = Decorated ? "_" : "";
        Symbol += Line.Name;
        for (std::size_t Suffix = 0; Suffix < Line.Suffixes; ++Suffix)
            Symbol += "_noname";
        Add({std::move(Symbol), static_cast<std::uint16_t>(Line.Ordinal), Type, kNameOrdinal});
        return true;
    }
    // The hint: where the name lies in the DLL's name table.
    const std::uint32_t Hint = FNamesSeen <= kMostImportOrdinal ? FNamesSeen : 0;
    ++FNamesSeen;
    if (Entry.Name.empty())
        throw EImportLibraryError("no import library can hold an empty export name");
    if (Line.LeftOut == TDefExport::TLeftOut::Repeated)
        return true;
    if (!Decorated) {
        Add({std::string(Entry.Name), static_cast<std::uint16_t>(Hint), Type, kNameAsSymbol});
        return true;
    }
    // i386: the symbol is the C name with an underscore before it, unless
    // it is a C++ (?) or fastcall (@) name, or a stdcall name the DLL
    // exports with its underscore. The name imported is the DLL's own.
    std::string Symbol = Line.Name.starts_with('?') || Line.Name.starts_with('@') ? "" : "_";
    Symbol += Line.Name;
    const std::uint8_t NameType = Symbol == Entry.Name ? kNameAsSymbol : kNameNoPrefix;
    Add({std::move(Symbol), static_cast<std::uint16_t>(Hint), Type, NameType});
    return true;
}

std::string TImportLibrary::Archive() const
{
    if (FImports.empty())
        throw EImportLibraryError("it exports nothing to import");
    // Every member after the linker members and the long names, with its
    // symbols.
    struct TMember {
        std::string Data;
        std::vector<std::string> Symbols;
    };
    std::vector<TMember> Members;
    Members.reserve(FImports.size() + 3);
    Members.push_back({ImportDescriptor(FMachine, FDllName), {DescriptorSymbol(FDllName)}});
    Members.push_back({NullImportDescriptor(FMachine), {std::string(kNullImportDescriptor)}});
    Members.push_back({NullThunk(FMachine, FDllName), {NullThunkSymbol(FDllName)}});
    for (const TImport& Import : FImports) {
        TMember Member;
        Put16(Member.Data, 0);  // IMAGE_FILE_MACHINE_UNKNOWN
        Put16(Member.Data, 0xFFFF);
        Put16(Member.Data, 0);  // version
        Put16(Member.Data, FMachine);
        Put32(Member.Data, 0);  // time stamp
        Put32(Member.Data, static_cast<std::uint32_t>(Import.Symbol.size() + 1 + FDllName.size() + 1));
        Put16(Member.Data, Import.OrdinalOrHint);
        Put16(Member.Data, static_cast<std::uint16_t>(Import.Type | Import.NameType << 2));
        PutString(Member.Data, Import.Symbol);
        PutString(Member.Data, FDllName);
        Member.Symbols.push_back(std::string(kImpPrefix) + Import.Symbol);
        if (Import.Type == kImportCode)
            Member.Symbols.push_back(Import.Symbol);
        Members.push_back(std::move(Member));
    }

    // Every member is named after the DLL: in its header when the name and
    // the / that ends it fit, else in the long-names member.
    std::string LongNames;
    std::string MemberName = FDllName + "/";
    if (MemberName.size() > 16 || FDllName.find('/') != std::string::npos) {
        PutString(LongNames, FDllName);
        MemberName = "/0";
    }

    std::size_t SymbolCount = 0;
    std::size_t StringsSize = 0;
    for (const TMember& Member : Members)
        for (const std::string& Symbol : Member.Symbols) {
            ++SymbolCount;
            StringsSize += Symbol.size() + 1;
        }
    const std::size_t FirstSize = 4 + 4 * SymbolCount + StringsSize;
    const std::size_t SecondSize = 4 + 4 * Members.size() + 4 + 2 * SymbolCount + StringsSize;
    std::vector<std::uint32_t> Offsets;
    std::size_t At = 8 + kMemberHeaderSize + Padded(FirstSize) + kMemberHeaderSize + Padded(SecondSize) +
                     kMemberHeaderSize + Padded(LongNames.size());
    for (const TMember& Member : Members) {
        Offsets.push_back(static_cast<std::uint32_t>(At));
        At += kMemberHeaderSize + Padded(Member.Data.size());
    }

    std::string Out;
    Out.reserve(At);
    Out += "!<arch>\n";
    // The first linker member: each symbol with its member's offset, in
    // the members' order.
    PutMemberHeader(Out, "/", "0", FirstSize);
    PutBig32(Out, static_cast<std::uint32_t>(SymbolCount));
    for (std::size_t Index = 0; Index < Members.size(); ++Index)
        for (std::size_t Symbol = 0; Symbol < Members[Index].Symbols.size(); ++Symbol)
            PutBig32(Out, Offsets[Index]);
    for (const TMember& Member : Members)
        for (const std::string& Symbol : Member.Symbols)
            PutString(Out, Symbol);
    if (FirstSize & 1)
        Out += '\n';
    // The second: the members' offsets, then the symbols in byte order
    // with their members' numbers (from 1), for a linker to search.
    std::vector<std::pair<std::string_view, std::uint16_t>> Sorted;
    Sorted.reserve(SymbolCount);
    for (std::size_t Index = 0; Index < Members.size(); ++Index)
        for (const std::string& Symbol : Members[Index].Symbols)
            Sorted.emplace_back(Symbol, static_cast<std::uint16_t>(Index + 1));
    std::sort(Sorted.begin(), Sorted.end());
    PutMemberHeader(Out, "/", "0", SecondSize);
    Put32(Out, static_cast<std::uint32_t>(Members.size()));
    for (const std::uint32_t Offset : Offsets)
        Put32(Out, Offset);
    Put32(Out, static_cast<std::uint32_t>(SymbolCount));
    for (const auto& [Symbol, Index] : Sorted)
        Put16(Out, Index);
    for (const auto& [Symbol, Index] : Sorted)
        PutString(Out, Symbol);
    if (SecondSize & 1)
        Out += '\n';
    PutMemberHeader(Out, "//", "0", LongNames.size());
    Out += LongNames;
    if (LongNames.size() & 1)
        Out += '\n';
    for (const TMember& Member : Members) {
        PutMemberHeader(Out, MemberName, "644", Member.Data.size());
        Out += Member.Data;
        if (Member.Data.size() & 1)
            Out += '\n';
    }
    return Out;
}
