#include "command/ImportLibrary.h"

#include "command/Output.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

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
    std::string_view Name;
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
    std::size_t Size = At + 18 * Symbols.size() + 4;
    for (const TSymbol& Symbol : Symbols)
        Size += Symbol.Name.size() > 8 ? Symbol.Name.size() + 1 : 0;
    // Made at its size: the DLL's name may be megabytes.
    std::string Out;
    Out.reserve(Size);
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
    std::size_t StringsSize = 0;
    for (const TSymbol& Symbol : Symbols) {
        if (Symbol.Name.size() <= 8) {
            Out += Symbol.Name;
            Out.append(8 - Symbol.Name.size(), '\0');
        } else {
            // Its offset in the string table, which starts with its own size.
            Put32(Out, 0);
            Put32(Out, static_cast<std::uint32_t>(4 + StringsSize));
            StringsSize += Symbol.Name.size() + 1;
        }
        Put32(Out, 0);  // value
        Put16(Out, static_cast<std::uint16_t>(Symbol.Section));
        Put16(Out, 0);  // type
        Out += static_cast<char>(Symbol.StorageClass);
        Out += '\0';  // no auxiliary records
    }
    Put32(Out, static_cast<std::uint32_t>(4 + StringsSize));
    for (const TSymbol& Symbol : Symbols)
        if (Symbol.Name.size() > 8)
            PutString(Out, Symbol.Name);
    return Out;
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
std::string ImportDescriptor(std::uint16_t Machine, std::string_view DllName, std::string_view Descriptor,
                             std::string_view NullThunk)
{
    // The section's alignment, 2, places whatever follows the name.
    std::string Name;
    Name.reserve(DllName.size() + 1);
    Name += DllName;
    Name += '\0';
    std::vector<TSection> Sections(2);
    Sections[0] = {".idata$2", std::string(20, '\0'), kDataAlign4, {{12, 2}, {0, 3}, {16, 4}}};
    Sections[1] = {".idata$6", std::move(Name), kDataAlign2, {}};
    // Offsets into the descriptor: the lookup table, the name, the address
    // table; the symbols after .idata$2 are numbered from 0.
    const std::vector<TSymbol> Symbols = {
        {Descriptor, 1, kClassExternal}, {".idata$2", 1, kClassSection},
        {".idata$6", 2, kClassStatic},   {".idata$4", 0, kClassSection},
        {".idata$5", 0, kClassSection},  {kNullImportDescriptor, 0, kClassExternal},
        {NullThunk, 0, kClassExternal},
    };
    return CoffObject(Machine, Sections, Symbols);
}

// The descriptor of zeros that ends the import directory.
std::string NullImportDescriptor(std::uint16_t Machine)
{
    return CoffObject(Machine, {{".idata$3", std::string(20, '\0'), kDataAlign4, {}}},
                      {{kNullImportDescriptor, 1, kClassExternal}});
}

// The zero entries that end the DLL's lookup and address tables.
std::string NullThunk(std::uint16_t Machine, std::string_view Symbol)
{
    const std::size_t Pointer = Is32Bit(Machine) ? 4 : 8;
    const std::uint32_t Align = Is32Bit(Machine) ? kDataAlign4 : kDataAlign8;
    return CoffObject(Machine,
                      {{".idata$5", std::string(Pointer, '\0'), Align, {}},
                       {".idata$4", std::string(Pointer, '\0'), Align, {}}},
                      {{Symbol, 1, kClassExternal}});
}

} // namespace

namespace {

// A name in a message: its start, should it be megabytes long.
std::string Shown(std::string_view Name)
{
    constexpr std::size_t kShown = 200;
    return RowText(Name.substr(0, kShown)) + (Name.size() > kShown ? "..." : "");
}

// A short import object's size: its header, the symbol and the DLL's
// name, each with its NUL.
std::uint64_t ImportDataSize(std::size_t Symbol, std::size_t DllName)
{
    return kImportHeaderSize + Symbol + 1 + DllName + 1;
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
    FDllName = DefLibraryName(Info.DllName, FFileName);
    FDescriptorSymbol = DescriptorSymbol(FDllName);
    FNullThunkSymbol = NullThunkSymbol(FDllName);
    // No less than the library's own members and symbols take, each of
    // which holds the DLL's name or its stem.
    FOwnSize = FLeastSize = 8 + 6 * kMemberHeaderSize + 6 * Stem(FDllName).size() + FDllName.size();
    return true;
}

void TImportLibrary::TooLarge(std::uint64_t Bytes, bool Exact, std::size_t Imports) const
{
    std::string Message = Exact ? "the import library would be " + std::to_string(Bytes) + " bytes, past " :
                                  std::string("the import library would pass ");
    Message += std::to_string(kMostArchiveSize >> 20) + " MiB: ";
    // What takes the most: the DLL's name (in the descriptor, the
    // long-names member and each import; its stem in six symbols of the
    // library's own), or the imports' symbols.
    const std::uint64_t DllNameBytes = FDllName.size() * (Imports + 9);
    if (DllNameBytes >= 4 * FSymbolsSize)
        Message += "the DLL's name of " + std::to_string(FDllName.size()) + " bytes, which it holds " +
                   std::to_string(Imports + 9) + " times";
    else
        Message += Imports == 1 ? "an import whose symbol takes " + std::to_string(FSymbolsSize) + " bytes, held 4 times"
                                : std::to_string(Imports) + " imports whose symbols add up to " +
                                      std::to_string(FSymbolsSize) + " bytes, each held 4 times";
    throw EImportLibraryError(Message);
}

void TImportLibrary::Add(std::string_view Symbol, std::uint16_t OrdinalOrHint, std::uint8_t Type,
                         std::uint8_t NameType)
{
    if (FImports.size() + 3 >= kMostMembers)
        throw EImportLibraryError("more exports than an import library can index (65,532)");
    FLeastSize += LeastImportSize(Symbol.size(), Type == kImportCode);
    FSymbolsSize += Symbol.size();
    char* const Imp = FSymbolBytes.Take(kImpPrefix.size() + Symbol.size());
    std::memcpy(Imp, kImpPrefix.data(), kImpPrefix.size());
    std::memcpy(Imp + kImpPrefix.size(), Symbol.data(), Symbol.size());
    FImports.push_back({Imp, static_cast<std::uint32_t>(Symbol.size()), OrdinalOrHint, Type, NameType});
    if (FLeastSize > kMostArchiveSize)
        TooLarge(FLeastSize, false, FImports.size());
}

std::uint64_t TImportLibrary::LeastImportSize(std::size_t Symbol, bool Code) const
{
    // Its member, and its symbols in both linker members.
    return kMemberHeaderSize + ImportDataSize(Symbol, FDllName.size()) + 4 + 2 * (kImpPrefix.size() + Symbol + 1) + 6 +
           (Code ? 2 * (Symbol + 1) + 6 : 0);
}

TImportLibrary::TSortedSymbols TImportLibrary::SortedSymbols() const
{
    // A code import defines its symbol and __imp_ before it, a data one
    // only the latter; the library defines its own three. Sorted, a symbol
    // defined twice lies beside its twin.
    TSortedSymbols Sorted;
    Sorted.reserve(3 + 2 * FImports.size());
    const std::string_view Own[] = {FDescriptorSymbol, kNullImportDescriptor, FNullThunkSymbol};
    for (std::size_t Index = 0; Index < 3; ++Index)
        Sorted.emplace_back(Own[Index], static_cast<std::uint16_t>(Index + 1));
    // The __imp_ symbols, then the code ones, each in the members' order:
    // for names in a linker's order, each run is sorted already, and the
    // three runs are merged in time in proportion to the symbols.
    for (std::size_t Index = 0; Index < FImports.size(); ++Index)
        Sorted.emplace_back(FImports[Index].ImpSymbol(), static_cast<std::uint16_t>(Index + 4));
    const std::size_t CodeFrom = Sorted.size();
    for (std::size_t Index = 0; Index < FImports.size(); ++Index)
        if (FImports[Index].Type == kImportCode)
            Sorted.emplace_back(FImports[Index].Symbol(), static_cast<std::uint16_t>(Index + 4));
    const auto Run = [&Sorted](std::size_t From, std::size_t To) {
        const auto First = Sorted.begin() + static_cast<std::ptrdiff_t>(From);
        const auto Last = Sorted.begin() + static_cast<std::ptrdiff_t>(To);
        if (!std::is_sorted(First, Last))
            std::sort(First, Last);
        return Last;
    };
    const auto OwnEnd = Run(0, 3), ImpEnd = Run(3, CodeFrom), CodeEnd = Run(CodeFrom, Sorted.size());
    std::inplace_merge(Sorted.begin(), OwnEnd, ImpEnd);
    std::inplace_merge(Sorted.begin(), ImpEnd, CodeEnd);
    // No symbol may be another's: the exports' names are told apart by
    // their bytes, so a twin is a name whose symbols another's are.
    for (std::size_t At = 1; At < Sorted.size(); ++At)
        if (Sorted[At].first == Sorted[At - 1].first) {
            const std::uint16_t Member = std::max(Sorted[At].second, Sorted[At - 1].second);
            throw EImportLibraryError("no import library can hold the export " +
                                      Shown(FImports[Member - 4u].Symbol()) + ": its symbols are another's");
        }
    return Sorted;
}

bool TImportLibrary::Export(const TExportEntry& Entry)
{
    // The .def file's rules: code or DATA, ord_N names, i386 stdcall names,
    // each name once. A text the .def grammar cannot quote is no trouble
    // here: the library holds a name's bytes as they are, and no forwarder.
    // A name that alone would take the library past its bound is refused
    // before it is kept anywhere: it may be of megabytes.
    if (Entry.Named && Entry.Name.size() > kLongName &&
        FOwnSize + LeastImportSize(Entry.Name.size() - 1, false) > kMostArchiveSize) {
        FSymbolsSize += Entry.Name.size();
        TooLarge(FOwnSize + LeastImportSize(Entry.Name.size() - 1, false), false, FImports.size() + 1);
    }
    const TDefExport Line = FClassifier.Classify(Entry);
    const std::uint8_t Type = Line.Data ? kImportData : kImportCode;
    const bool Decorated = FMachine == kMachineI386;
    std::string Symbol;
    if (!Entry.Named) {
        if (Line.LeftOut == TDefExport::TLeftOut::Ordinal)
            throw EImportLibraryError("no import library can hold ordinal " + std::to_string(Line.Ordinal) +
                                      ": imports by ordinal are 16-bit");
        Symbol = Decorated ? "_" : "";
        Symbol += Line.Name;
        for (std::size_t Suffix = 0; Suffix < Line.Suffixes; ++Suffix)
            Symbol += "_noname";
        Add(Symbol, static_cast<std::uint16_t>(Line.Ordinal), Type, kNameOrdinal);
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
        Add(Entry.Name, static_cast<std::uint16_t>(Hint), Type, kNameAsSymbol);
        return true;
    }
    // i386: the symbol is the C name with an underscore before it, unless
    // it is a C++ (?) or fastcall (@) name, or a stdcall name the DLL
    // exports with its underscore. The name imported is the DLL's own.
    Symbol = Line.Name.starts_with('?') || Line.Name.starts_with('@') ? "" : "_";
    Symbol += Line.Name;
    const std::uint8_t NameType = Symbol == Entry.Name ? kNameAsSymbol : kNameNoPrefix;
    Add(Symbol, static_cast<std::uint16_t>(Hint), Type, NameType);
    return true;
}

// Where everything lies in the archive, and the library's own members.
struct TImportLibrary::TLayout {
    // The library's own members' sizes: made once to be counted, and again
    // as they are written, so that no two of them, each of which may hold
    // the DLL's name twice, are held at once.
    std::uint64_t OwnSizes[3] = {};
    std::string LongNames;
    std::string MemberName;
    std::size_t SymbolCount = 0;
    std::uint64_t FirstSize = 0, SecondSize = 0;
    std::uint64_t MembersAt = 0;  // the first member's offset
    std::uint64_t Size = 0;
};

TImportLibrary::TLayout TImportLibrary::Layout() const
{
    if (FImports.empty())
        throw EImportLibraryError("it exports nothing to import");
    TLayout Layout;
    for (std::size_t Own = 0; Own < 3; ++Own)
        Layout.OwnSizes[Own] = OwnMember(Own).size();
    // Every member is named after the DLL: in its header when the name and
    // the / that ends it fit, else in the long-names member.
    Layout.MemberName = FDllName + "/";
    if (Layout.MemberName.size() > 16 || FDllName.find('/') != std::string::npos) {
        PutString(Layout.LongNames, FDllName);
        Layout.MemberName = "/0";
    }
    std::uint64_t StringsSize = FDescriptorSymbol.size() + 1 + kNullImportDescriptor.size() + 1 +
                                FNullThunkSymbol.size() + 1;
    Layout.SymbolCount = 3;
    std::uint64_t Members = 0;
    for (const TImport& Import : FImports) {
        const bool Code = Import.Type == kImportCode;
        Layout.SymbolCount += Code ? 2 : 1;
        StringsSize += Import.ImpSymbol().size() + 1 + (Code ? Import.SymbolSize + 1 : 0);
        Members += kMemberHeaderSize + Padded(ImportDataSize(Import.SymbolSize, FDllName.size()));
    }
    const std::size_t MemberCount = FImports.size() + 3;
    Layout.FirstSize = 4 + 4 * Layout.SymbolCount + StringsSize;
    Layout.SecondSize = 4 + 4 * MemberCount + 4 + 2 * Layout.SymbolCount + StringsSize;
    Layout.MembersAt = 8 + kMemberHeaderSize + Padded(Layout.FirstSize) + kMemberHeaderSize +
                       Padded(Layout.SecondSize) + kMemberHeaderSize + Padded(Layout.LongNames.size());
    Layout.Size = Layout.MembersAt + Members;
    for (const std::uint64_t Own : Layout.OwnSizes)
        Layout.Size += kMemberHeaderSize + Padded(Own);
    return Layout;
}

std::string TImportLibrary::OwnMember(std::size_t Own) const
{
    switch (Own) {
    case 0:
        return ImportDescriptor(FMachine, FDllName, FDescriptorSymbol, FNullThunkSymbol);
    case 1:
        return NullImportDescriptor(FMachine);
    default:
        return NullThunk(FMachine, FNullThunkSymbol);
    }
}

std::uint64_t TImportLibrary::Size() const
{
    const std::uint64_t Size = Layout().Size;
    FSorted = SortedSymbols();
    if (Size > kMostArchiveSize)
        TooLarge(Size, true, FImports.size());
    return Size;
}

bool TImportLibrary::Write(const std::function<bool(std::string_view Piece)>& Put) const
{
    const TLayout Layout = this->Layout();
    if (Layout.Size > kMostArchiveSize)
        TooLarge(Layout.Size, true, FImports.size());
    // Small pieces gather in a buffer; a piece larger than it goes as it is.
    constexpr std::size_t kBufferSize = 1 << 20;
    std::string Buffer;
    Buffer.reserve(kBufferSize);
    bool Written = true;
    std::uint64_t Wrote = 0;
    const auto Flush = [&] {
        if (Written && !Buffer.empty())
            Written = Put(Buffer);
        Buffer.clear();
    };
    const auto Out = [&](std::string_view Piece) {
        Wrote += Piece.size();
        if (Buffer.size() + Piece.size() > kBufferSize) {
            Flush();
            if (Piece.size() > kBufferSize) {
                Written = Written && Put(Piece);
                return;
            }
        }
        Buffer += Piece;
    };
    std::string Small;
    const auto Header = [&](std::string_view Name, std::string_view Mode, std::uint64_t Size) {
        Small.clear();
        PutMemberHeader(Small, Name, Mode, static_cast<std::size_t>(Size));
        Out(Small);
    };
    const auto Pad = [&](std::uint64_t Size) {
        if (Size & 1)
            Out("\n");
    };
    const auto String = [&](std::string_view Text) {
        Out(Text);
        Out(std::string_view("", 1));
    };
    const std::string_view OwnSymbols[] = {FDescriptorSymbol, kNullImportDescriptor, FNullThunkSymbol};
    const std::uint64_t DllName = FDllName.size();

    // Each member's offset, in turn, from the first.
    const auto ForEachOffset = [&](const auto& Take) {
        std::uint64_t At = Layout.MembersAt;
        for (const std::uint64_t Own : Layout.OwnSizes) {
            Take(At, nullptr);
            At += kMemberHeaderSize + Padded(Own);
        }
        for (const TImport& Import : FImports) {
            Take(At, &Import);
            At += kMemberHeaderSize + Padded(ImportDataSize(Import.SymbolSize, DllName));
        }
    };

    Out("!<arch>\n");
    // The first linker member: each symbol with its member's offset, in
    // the members' order.
    Header("/", "0", Layout.FirstSize);
    Small.clear();
    PutBig32(Small, static_cast<std::uint32_t>(Layout.SymbolCount));
    Out(Small);
    ForEachOffset([&](std::uint64_t At, const TImport* Import) {
        Small.clear();
        for (int Symbol = Import && Import->Type == kImportCode ? 2 : 1; Symbol > 0; --Symbol)
            PutBig32(Small, static_cast<std::uint32_t>(At));
        Out(Small);
    });
    for (const std::string_view Symbol : OwnSymbols)
        String(Symbol);
    for (const TImport& Import : FImports) {
        String(Import.ImpSymbol());
        if (Import.Type == kImportCode)
            String(Import.Symbol());
    }
    Pad(Layout.FirstSize);

    // The second: the members' offsets, then the symbols in byte order
    // with their members' numbers (from 1), for a linker to search.
    // Sorted once, by Size() when it came first.
    TSortedSymbols Sorted = FSorted.empty() ? SortedSymbols() : std::move(FSorted);
    FSorted = {};
    Header("/", "0", Layout.SecondSize);
    Small.clear();
    Put32(Small, static_cast<std::uint32_t>(FImports.size() + 3));
    Out(Small);
    ForEachOffset([&](std::uint64_t At, const TImport*) {
        Small.clear();
        Put32(Small, static_cast<std::uint32_t>(At));
        Out(Small);
    });
    Small.clear();
    Put32(Small, static_cast<std::uint32_t>(Layout.SymbolCount));
    Out(Small);
    for (const auto& [Symbol, Index] : Sorted) {
        Small.clear();
        Put16(Small, Index);
        Out(Small);
    }
    for (const auto& [Symbol, Index] : Sorted)
        String(Symbol);
    Pad(Layout.SecondSize);
    Sorted = {};

    Header("//", "0", Layout.LongNames.size());
    Out(Layout.LongNames);
    Pad(Layout.LongNames.size());
    for (std::size_t Own = 0; Own < 3; ++Own) {
        const std::string Data = OwnMember(Own);
        Header(Layout.MemberName, "644", Data.size());
        Out(Data);
        Pad(Data.size());
    }
    for (const TImport& Import : FImports) {
        const std::uint64_t Size = ImportDataSize(Import.SymbolSize, DllName);
        Header(Layout.MemberName, "644", Size);
        Small.clear();
        Put16(Small, 0);  // IMAGE_FILE_MACHINE_UNKNOWN
        Put16(Small, 0xFFFF);
        Put16(Small, 0);  // version
        Put16(Small, FMachine);
        Put32(Small, 0);  // time stamp
        Put32(Small, static_cast<std::uint32_t>(Import.SymbolSize + 1 + DllName + 1));
        Put16(Small, Import.OrdinalOrHint);
        Put16(Small, static_cast<std::uint16_t>(Import.Type | Import.NameType << 2));
        Out(Small);
        String(Import.Symbol());
        String(FDllName);
        Pad(Size);
    }
    Flush();
    assert(!Written || Wrote == Layout.Size);
    return Written;
}
