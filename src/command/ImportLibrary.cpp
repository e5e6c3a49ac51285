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
constexpr std::uint16_t kMachineArm64ec = 0xA641;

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
// kNameExportAs: the name imported follows the DLL's name, for a symbol
// that is not the name (an ARM64EC one).
enum : std::uint8_t { kNameOrdinal = 0, kNameAsSymbol = 1, kNameNoPrefix = 2, kNameExportAs = 4 };

constexpr std::string_view kImpPrefix = "__imp_";
constexpr std::string_view kAuxImpPrefix = "__imp_aux_";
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

// Where the qualified name of an MSVC name ends, read as far as an ARM64EC
// symbol needs it: its own name (a name fragment, a back reference, an
// operator, a template), its scopes, and the @ that ends them. The
// template arguments read are the types and numbers C++ libraries export
// most; the rest (function types, pointers to members, nested names of
// local scopes) make the name unreadable. Each step answers where it ends,
// or kUnread.
class TMsvcName {
public:
    static constexpr std::size_t kUnread = std::string_view::npos;

    explicit TMsvcName(std::string_view Name) : FName(Name) {}

    std::size_t QualifiedName(std::size_t At, int Depth) const
    {
        if (Depth > kMostDepth)
            return kUnread;
        At = OwnName(At, Depth);
        while (At != kUnread && At < FName.size() && FName[At] != '@')
            At = Scope(At, Depth);
        return At == kUnread || At >= FName.size() ? kUnread : At + 1;
    }

private:
    // Templates within templates: deeper than any real name's.
    static constexpr int kMostDepth = 16;

    bool Is(std::size_t At, char Byte) const { return At < FName.size() && FName[At] == Byte; }
    bool IsDigit(std::size_t At) const { return At < FName.size() && FName[At] >= '0' && FName[At] <= '9'; }

    // Up to the @ that ends it, and past it; a fragment has a byte at least.
    std::size_t Fragment(std::size_t At) const
    {
        const std::size_t End = FName.find('@', At);
        return End == std::string_view::npos || End == At ? kUnread : End + 1;
    }
    // ?0 (a constructor), ?_G, ?__F...: the code after the ?.
    std::size_t Operator(std::size_t At) const
    {
        std::size_t Size = Is(At, '_') ? (Is(At + 1, '_') ? 3 : 2) : 1;
        return At + Size <= FName.size() ? At + Size : kUnread;
    }
    std::size_t OwnName(std::size_t At, int Depth) const
    {
        if (IsDigit(At))
            return At + 1;
        if (Is(At, '?'))
            return Is(At + 1, '$') ? Template(At + 2, Depth) : Operator(At + 1);
        return Fragment(At);
    }
    std::size_t Scope(std::size_t At, int Depth) const
    {
        if (IsDigit(At))
            return At + 1;
        if (Is(At, '?')) {
            if (Is(At + 1, '$'))
                return Template(At + 2, Depth);
            if (Is(At + 1, 'A'))  // an anonymous namespace, ?A0x1234abcd@
                return Fragment(At + 2);
            return kUnread;
        }
        return Fragment(At);
    }
    // After ?$: the template's name, then its arguments up to their @.
    std::size_t Template(std::size_t At, int Depth) const
    {
        At = Is(At, '?') ? Operator(At + 1) : Fragment(At);
        while (At != kUnread && At < FName.size() && FName[At] != '@')
            At = Argument(At, Depth + 1);
        return At == kUnread || At >= FName.size() ? kUnread : At + 1;
    }
    std::size_t Argument(std::size_t At, int Depth) const
    {
        if (Depth > kMostDepth)
            return kUnread;
        if (Is(At, '$')) {
            if (Is(At + 1, '0'))
                return Number(At + 2);
            if (Is(At + 1, '$') && At + 2 < FName.size()) {
                switch (FName[At + 2]) {
                case 'Q':  // an rvalue reference
                case 'R':
                    return Pointer(At + 3, Depth);
                case 'V':  // an empty pack
                case 'Z':
                case 'T':  // std::nullptr_t
                    return At + 3;
                default:
                    return kUnread;
                }
            }
            return kUnread;
        }
        return Type(At, Depth);
    }
    std::size_t Type(std::size_t At, int Depth) const
    {
        if (At >= FName.size() || Depth > kMostDepth)
            return kUnread;
        const char Code = FName[At];
        if (Code >= '0' && Code <= '9')
            return At + 1;
        if ((Code >= 'C' && Code <= 'K') || Code == 'M' || Code == 'N' || Code == 'O' || Code == 'X')
            return At + 1;
        if (Code == '_')
            return At + 1 < FName.size() && FName[At + 1] && std::strchr("DEFGHIJKLMNSUWQ", FName[At + 1]) ?
                       At + 2 : kUnread;
        if (Code == 'P' || Code == 'Q' || Code == 'R' || Code == 'S' || Code == 'A' || Code == 'B')
            return Pointer(At + 1, Depth);
        if (Code == 'T' || Code == 'U' || Code == 'V')
            return QualifiedName(At + 1, Depth + 1);
        if (Code == 'W' && Is(At + 1, '4'))
            return QualifiedName(At + 2, Depth + 1);
        return kUnread;
    }
    // What a pointer or reference's code is followed by: __ptr64, its
    // const and volatile, and the type it points to.
    std::size_t Pointer(std::size_t At, int Depth) const
    {
        if (Is(At, 'E'))
            ++At;
        if (At >= FName.size() || FName[At] < 'A' || FName[At] > 'D')
            return kUnread;
        return Type(At + 1, Depth + 1);
    }
    // A digit (the number less 1), or hexadecimal digits A to P up to @;
    // ? before it for a negative one.
    std::size_t Number(std::size_t At) const
    {
        if (Is(At, '?'))
            ++At;
        if (IsDigit(At))
            return At + 1;
        std::size_t End = At;
        while (End < FName.size() && FName[End] >= 'A' && FName[End] <= 'P')
            ++End;
        return Is(End, '@') ? End + 1 : kUnread;
    }

    std::string_view FName;
};

// The ARM64EC symbol of code exported as Name, or empty where none can be
// made: # before a C name; in a C++ name, $$h between its qualified name
// and its type. A name that is such a symbol already has none.
std::string Arm64ecSymbol(std::string_view Name)
{
    if (Name.empty() || Name[0] == '#')
        return {};
    if (Name[0] != '?')
        return '#' + std::string(Name);
    if (Name.find("$$h") != std::string_view::npos)
        return {};
    const std::size_t At = TMsvcName(Name).QualifiedName(1, 0);
    if (At == TMsvcName::kUnread || At >= Name.size())
        return {};
    std::string Symbol;
    Symbol.reserve(Name.size() + 3);
    Symbol += Name.substr(0, At);
    Symbol += "$$h";
    Symbol += Name.substr(At);
    return Symbol;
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
    if (FEcClassifier) {
        // The EC view's: the library is named after the native one's.
        FEcClassifier->Directory(Info);
        return true;
    }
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

bool TImportLibrary::TakesEcView() const
{
    return FMachine == kMachineArm64 && !FEcClassifier;
}

void TImportLibrary::EcView()
{
    FEcClassifier.emplace();
    FEcFrom = FImports.size();
    FNamesSeen = 0;
    // The EC symbol map, and the library's own symbols in it.
    const std::uint64_t Own = kMemberHeaderSize + 4 + 3 * 2 + 2 * Stem(FDllName).size() + 60;
    FOwnSize += Own;
    FLeastSize += Own;
}

std::uint16_t TImportLibrary::MemberNumber(std::size_t Index) const
{
    return static_cast<std::uint16_t>(IsEc(Index) ? Index - FEcFrom + 4 : Index + EcCount() + 4);
}

const TImportLibrary::TImport& TImportLibrary::MemberImport(std::uint16_t Member) const
{
    const std::size_t Index = Member - 4u;
    return FImports[Index < EcCount() ? FEcFrom + Index : Index - EcCount()];
}

std::string_view TImportLibrary::AuxImpSymbol(std::size_t Index) const
{
    return {FEcSymbols[Index - FEcFrom], kAuxImpPrefix.size() + FImports[Index].SymbolSize};
}

std::string_view TImportLibrary::EcSymbol(std::size_t Index) const
{
    const TImport& Import = FImports[Index];
    const std::size_t Added = Import.Symbol().starts_with('?') ? 3 : 1;
    return {FEcSymbols[Index - FEcFrom] + kAuxImpPrefix.size() + Import.SymbolSize, Import.SymbolSize + Added};
}

std::uint64_t TImportLibrary::ImportDataSize(std::size_t Index) const
{
    const TImport& Import = FImports[Index];
    if (!IsEc(Index) || Import.Type != kImportCode)
        return ::ImportDataSize(Import.SymbolSize, FDllName.size());
    // The ARM64EC symbol, then the name after the DLL's.
    const std::uint64_t Size = ::ImportDataSize(EcSymbol(Index).size(), FDllName.size());
    return Import.NameType == kNameExportAs ? Size + Import.SymbolSize + 1 : Size;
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
        // An EC view's code holds its name 7 times: in its member twice,
        // and as four symbols of the EC symbol map.
        Message += (Imports == 1 ? "an import whose symbol takes " + std::to_string(FSymbolsSize) + " bytes, held "
                                 : std::to_string(Imports) + " imports whose symbols add up to " +
                                       std::to_string(FSymbolsSize) + " bytes, each held ") +
                   (FEcClassifier ? "4 to 7 times" : "4 times");
    throw EImportLibraryError(Message);
}

void TImportLibrary::Add(std::string_view Symbol, std::uint16_t OrdinalOrHint, std::uint8_t Type,
                         std::uint8_t NameType)
{
    if (FImports.size() + 3 >= kMostMembers)
        throw EImportLibraryError("more exports than an import library can index (65,532)");
    const bool Ec = FEcClassifier.has_value();
    FLeastSize += LeastImportSize(Symbol.size(), Type == kImportCode, Ec);
    FSymbolsSize += Symbol.size();
    if (FLeastSize > kMostArchiveSize)
        TooLarge(FLeastSize, false, FImports.size() + 1);
    std::string EcCode;
    if (Ec && Type == kImportCode) {
        EcCode = Arm64ecSymbol(Symbol);
        if (EcCode.empty())
            throw EImportLibraryError("no import library can hold the EC export " + Shown(Symbol) +
                                      ": no ARM64EC symbol can be made from its name");
        if (NameType != kNameOrdinal)
            NameType = kNameExportAs;
    }
    char* const Imp = FSymbolBytes.Take(kImpPrefix.size() + Symbol.size());
    std::memcpy(Imp, kImpPrefix.data(), kImpPrefix.size());
    std::memcpy(Imp + kImpPrefix.size(), Symbol.data(), Symbol.size());
    FImports.push_back({Imp, static_cast<std::uint32_t>(Symbol.size()), OrdinalOrHint, Type, NameType});
    if (Ec) {
        char* AuxImp = nullptr;
        if (!EcCode.empty()) {
            AuxImp = FSymbolBytes.Take(kAuxImpPrefix.size() + Symbol.size() + EcCode.size());
            std::memcpy(AuxImp, kAuxImpPrefix.data(), kAuxImpPrefix.size());
            std::memcpy(AuxImp + kAuxImpPrefix.size(), Symbol.data(), Symbol.size());
            std::memcpy(AuxImp + kAuxImpPrefix.size() + Symbol.size(), EcCode.data(), EcCode.size());
        }
        FEcSymbols.push_back(AuxImp);
    }
}

std::uint64_t TImportLibrary::LeastImportSize(std::size_t Symbol, bool Code, bool Ec) const
{
    // Its member and its offset in the second linker member; the native
    // view's symbols in both linker members, the EC view's in the EC
    // symbol map, where code has four: #Name, Name, __imp_ and __imp_aux_.
    const std::uint64_t Member = kMemberHeaderSize + ::ImportDataSize(Symbol, FDllName.size()) + 4;
    if (Ec)
        return Member + (Code ? Symbol + 2 + 8 + 4 * Symbol + 2 + 1 + 7 + 11 : 2 + kImpPrefix.size() + Symbol + 1);
    return Member + 2 * (kImpPrefix.size() + Symbol + 1) + 6 + (Code ? 2 * (Symbol + 1) + 6 : 0);
}

TImportLibrary::TSortedSymbols TImportLibrary::SortedSymbols() const
{
    // A code import defines its symbol and __imp_ before it, a data one
    // only the latter; the library defines its own three. Sorted, a symbol
    // defined twice lies beside its twin.
    // The EC view's imports are in the EC symbol map alone.
    const std::size_t Native = FImports.size() - EcCount();
    TSortedSymbols Sorted;
    Sorted.reserve(3 + 2 * Native);
    const std::string_view Own[] = {FDescriptorSymbol, kNullImportDescriptor, FNullThunkSymbol};
    for (std::size_t Index = 0; Index < 3; ++Index)
        Sorted.emplace_back(Own[Index], static_cast<std::uint16_t>(Index + 1));
    // The __imp_ symbols, then the code ones, each in the members' order:
    // for names in a linker's order, each run is sorted already, and the
    // three runs are merged in time in proportion to the symbols.
    for (std::size_t Index = 0; Index < Native; ++Index)
        Sorted.emplace_back(FImports[Index].ImpSymbol(), MemberNumber(Index));
    const std::size_t CodeFrom = Sorted.size();
    for (std::size_t Index = 0; Index < Native; ++Index)
        if (FImports[Index].Type == kImportCode)
            Sorted.emplace_back(FImports[Index].Symbol(), MemberNumber(Index));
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
    RefuseTwins(Sorted, "export ");
    return Sorted;
}

void TImportLibrary::RefuseTwins(const TSortedSymbols& Sorted, const char* What) const
{
    for (std::size_t At = 1; At < Sorted.size(); ++At)
        if (Sorted[At].first == Sorted[At - 1].first) {
            const std::uint16_t Member = std::max(Sorted[At].second, Sorted[At - 1].second);
            throw EImportLibraryError(std::string("no import library can hold the ") + What +
                                      Shown(MemberImport(Member).Symbol()) + ": its symbols are another's");
        }
}

TImportLibrary::TSortedSymbols TImportLibrary::SortedEcSymbols() const
{
    TSortedSymbols Sorted;
    Sorted.reserve(3 + 4 * EcCount());
    const std::string_view Own[] = {FDescriptorSymbol, kNullImportDescriptor, FNullThunkSymbol};
    for (std::size_t Index = 0; Index < 3; ++Index)
        Sorted.emplace_back(Own[Index], static_cast<std::uint16_t>(Index + 1));
    for (std::size_t Index = FEcFrom; Index < FImports.size(); ++Index) {
        const TImport& Import = FImports[Index];
        const std::uint16_t Member = MemberNumber(Index);
        Sorted.emplace_back(Import.ImpSymbol(), Member);
        if (Import.Type == kImportCode) {
            Sorted.emplace_back(Import.Symbol(), Member);
            Sorted.emplace_back(AuxImpSymbol(Index), Member);
            Sorted.emplace_back(EcSymbol(Index), Member);
        }
    }
    std::sort(Sorted.begin(), Sorted.end());
    RefuseTwins(Sorted, "EC export ");
    return Sorted;
}

bool TImportLibrary::Export(const TExportEntry& Entry)
{
    // The .def file's rules: code or DATA, ord_N names, i386 stdcall names,
    // each name once. A text the .def grammar cannot quote is no trouble
    // here: the library holds a name's bytes as they are, and no forwarder.
    // A name that alone would take the library past its bound is refused
    // before it is kept anywhere: it may be of megabytes.
    const bool Ec = FEcClassifier.has_value();
    if (Entry.Named && Entry.Name.size() > kLongName &&
        FOwnSize + LeastImportSize(Entry.Name.size() - 1, false, Ec) > kMostArchiveSize) {
        FSymbolsSize += Entry.Name.size();
        TooLarge(FOwnSize + LeastImportSize(Entry.Name.size() - 1, false, Ec), false, FImports.size() + 1);
    }
    const TDefExport Line = (Ec ? *FEcClassifier : FClassifier).Classify(Entry);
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
    // The EC symbol map's, when there is one; a NUL after it, within it,
    // makes its size even, as lld-link writes it.
    std::size_t EcSymbolCount = 0;
    std::uint64_t EcSize = 0;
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
    std::uint64_t EcStringsSize = StringsSize;
    Layout.EcSymbolCount = 3;
    std::uint64_t Members = 0;
    for (std::size_t Index = 0; Index < FImports.size(); ++Index) {
        const TImport& Import = FImports[Index];
        const bool Code = Import.Type == kImportCode;
        if (IsEc(Index)) {
            Layout.EcSymbolCount += Code ? 4 : 1;
            EcStringsSize += Import.ImpSymbol().size() + 1;
            if (Code)
                EcStringsSize += Import.SymbolSize + 1 + AuxImpSymbol(Index).size() + 1 + EcSymbol(Index).size() + 1;
        } else {
            Layout.SymbolCount += Code ? 2 : 1;
            StringsSize += Import.ImpSymbol().size() + 1 + (Code ? Import.SymbolSize + 1 : 0);
        }
        Members += kMemberHeaderSize + Padded(ImportDataSize(Index));
    }
    const std::size_t MemberCount = FImports.size() + 3;
    Layout.FirstSize = 4 + 4 * Layout.SymbolCount + StringsSize;
    Layout.SecondSize = 4 + 4 * MemberCount + 4 + 2 * Layout.SymbolCount + StringsSize;
    Layout.MembersAt = 8 + kMemberHeaderSize + Padded(Layout.FirstSize) + kMemberHeaderSize +
                       Padded(Layout.SecondSize) + kMemberHeaderSize + Padded(Layout.LongNames.size());
    if (EcCount()) {
        Layout.EcSize = 4 + 2 * Layout.EcSymbolCount + EcStringsSize;
        Layout.MembersAt += kMemberHeaderSize + Padded(Layout.EcSize);
    }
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
    const std::size_t Native = FImports.size() - EcCount();

    // Each import in the members' order: the EC view's, then the native's.
    const auto ForEachImport = [&](const auto& Take) {
        for (std::size_t Index = Native; Index < FImports.size(); ++Index)
            Take(Index);
        for (std::size_t Index = 0; Index < Native; ++Index)
            Take(Index);
    };
    // Each member's offset, in turn, from the first, with its import's
    // number in FImports (SIZE_MAX for the library's own).
    const auto ForEachOffset = [&](const auto& Take) {
        std::uint64_t At = Layout.MembersAt;
        for (const std::uint64_t Own : Layout.OwnSizes) {
            Take(At, SIZE_MAX);
            At += kMemberHeaderSize + Padded(Own);
        }
        ForEachImport([&](std::size_t Index) {
            Take(At, Index);
            At += kMemberHeaderSize + Padded(ImportDataSize(Index));
        });
    };

    Out("!<arch>\n");
    // The first linker member: each symbol with its member's offset, in
    // the members' order; the native view's alone.
    Header("/", "0", Layout.FirstSize);
    Small.clear();
    PutBig32(Small, static_cast<std::uint32_t>(Layout.SymbolCount));
    Out(Small);
    ForEachOffset([&](std::uint64_t At, std::size_t Index) {
        if (Index != SIZE_MAX && IsEc(Index))
            return;
        Small.clear();
        for (int Symbol = Index != SIZE_MAX && FImports[Index].Type == kImportCode ? 2 : 1; Symbol > 0; --Symbol)
            PutBig32(Small, static_cast<std::uint32_t>(At));
        Out(Small);
    });
    for (const std::string_view Symbol : OwnSymbols)
        String(Symbol);
    for (std::size_t Index = 0; Index < Native; ++Index) {
        String(FImports[Index].ImpSymbol());
        if (FImports[Index].Type == kImportCode)
            String(FImports[Index].Symbol());
    }
    Pad(Layout.FirstSize);

    // The second: the members' offsets, then the symbols in byte order
    // with their members' numbers (from 1), for a linker to search.
    // Sorted once, by Size() when it came first.
    const auto PutSorted = [&](const TSortedSymbols& Sorted) {
        Small.clear();
        Put32(Small, static_cast<std::uint32_t>(Sorted.size()));
        Out(Small);
        for (const auto& [Symbol, Member] : Sorted) {
            Small.clear();
            Put16(Small, Member);
            Out(Small);
        }
        for (const auto& [Symbol, Member] : Sorted)
            String(Symbol);
    };
    TSortedSymbols Sorted = FSorted.empty() ? SortedSymbols() : std::move(FSorted);
    FSorted = {};
    Header("/", "0", Layout.SecondSize);
    Small.clear();
    Put32(Small, static_cast<std::uint32_t>(FImports.size() + 3));
    Out(Small);
    ForEachOffset([&](std::uint64_t At, std::size_t) {
        Small.clear();
        Put32(Small, static_cast<std::uint32_t>(At));
        Out(Small);
    });
    PutSorted(Sorted);
    Pad(Layout.SecondSize);
    Sorted = {};

    Header("//", "0", Layout.LongNames.size());
    Out(Layout.LongNames);
    Pad(Layout.LongNames.size());
    // The EC symbol map: the second member's numbers for the EC view's
    // symbols, as that member gives them for the native view's.
    if (EcCount()) {
        Header("/<ECSYMBOLS>/", "0", Padded(Layout.EcSize));
        Sorted = SortedEcSymbols();
        PutSorted(Sorted);
        Sorted = {};
        if (Layout.EcSize & 1)
            Out(std::string_view("", 1));
    }
    for (std::size_t Own = 0; Own < 3; ++Own) {
        const std::string Data = OwnMember(Own);
        Header(Layout.MemberName, "644", Data.size());
        Out(Data);
        Pad(Data.size());
    }
    ForEachImport([&](std::size_t Index) {
        const TImport& Import = FImports[Index];
        const bool EcCode = IsEc(Index) && Import.Type == kImportCode;
        const std::uint64_t Size = ImportDataSize(Index);
        Header(Layout.MemberName, "644", Size);
        Small.clear();
        Put16(Small, 0);  // IMAGE_FILE_MACHINE_UNKNOWN
        Put16(Small, 0xFFFF);
        Put16(Small, 0);  // version
        Put16(Small, IsEc(Index) ? kMachineArm64ec : FMachine);
        Put32(Small, 0);  // time stamp
        Put32(Small, static_cast<std::uint32_t>(Size - kImportHeaderSize));
        Put16(Small, Import.OrdinalOrHint);
        Put16(Small, static_cast<std::uint16_t>(Import.Type | Import.NameType << 2));
        Out(Small);
        String(EcCode ? EcSymbol(Index) : Import.Symbol());
        String(FDllName);
        if (Import.NameType == kNameExportAs)
            String(Import.Symbol());
        Pad(Size);
    });
    Flush();
    assert(!Written || Wrote == Layout.Size);
    return Written;
}
