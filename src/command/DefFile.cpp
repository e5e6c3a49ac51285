#include "command/DefFile.h"

#include "ExportRows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr std::uint16_t kMachineI386 = 0x014C;

// The words no name may be bare: dlltool's keywords, ld's (its lower-case
// ones too) and those Microsoft's linker reserves. Matched without regard
// to case, which costs only quotes that a reader drops.
constexpr std::array<std::string_view, 68> kReservedWords = {
    "APPLOADER",     "BASE",          "CODE",         "CONFORMING",      "CONSTANT",     "DATA",
    "DESCRIPTION",   "DEV386",        "DIRECTIVE",    "DISCARDABLE",     "DYNAMIC",      "EXCLUDE_SYMBOLS",
    "EXECUTE",       "EXECUTE-ONLY",  "EXECUTEONLY",  "EXECUTEREAD",     "EXETYPE",      "EXPORTS",
    "FIXED",         "FUNCTIONS",     "HEAPSIZE",     "IMPORTS",         "IMPURE",       "INCLUDE",
    "INITGLOBAL",    "INITINSTANCE",  "IOPL",         "LIBRARY",         "LOADONCALL",   "LONGNAMES",
    "MOVABLE",       "MOVEABLE",      "MULTIPLE",     "NAME",            "NEWFILES",     "NODATA",
    "NOIOPL",        "NONAME",        "NONCONFORMING", "NONDISCARDABLE", "NONE",         "NONSHARED",
    "NOTWINDOWCOMPAT", "OBJECTS",     "OLD",          "PRELOAD",         "PRIVATE",      "PROTMODE",
    "PURE",          "READ",          "READONLY",     "READWRITE",       "REALMODE",     "RESIDENT",
    "RESIDENTNAME",  "SECTIONS",      "SEGMENTS",     "SHARED",          "SINGLE",       "STACKSIZE",
    "STUB",          "TERMGLOBAL",    "TERMINSTANCE", "VERSION",         "WINDOWAPI",    "WINDOWCOMPAT",
    "WINDOWS",       "WRITE"};

constexpr bool IsLetter(int Byte)
{
    return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z');
}

// The bytes both lexers take inside a word: letters, digits and
// $ : - _ ? / @ < >. dlltool takes + as well, ld does not.
constexpr std::array<unsigned char, 256> kWordBytes = [] {
    std::array<unsigned char, 256> Word{};
    for (int Byte = 0; Byte < 256; ++Byte)
        Word[Byte] = IsLetter(Byte) || (Byte >= '0' && Byte <= '9') || Byte == '$' || Byte == ':' || Byte == '-' ||
                     Byte == '_' || Byte == '?' || Byte == '/' || Byte == '@' || Byte == '<' || Byte == '>';
    return Word;
}();

// The bytes a word may start with: letters and $ : - _ ?. An @ may come
// first only before one of them: ld reads @ before a digit or a blank as
// the ordinal's mark, and dlltool takes one @ and then such a byte.
constexpr bool IsWordStart(int Byte)
{
    return IsLetter(Byte) || Byte == '$' || Byte == ':' || Byte == '-' || Byte == '_' || Byte == '?';
}

bool IsReservedWord(std::string_view Word)
{
    constexpr std::size_t kLongest = 15;
    if (Word.size() < 3 || Word.size() > kLongest)
        return false;
    char Upper[kLongest];
    for (std::size_t At = 0; At < Word.size(); ++At)
        Upper[At] = Word[At] >= 'a' && Word[At] <= 'z' ? static_cast<char>(Word[At] - 'a' + 'A') : Word[At];
    return std::find(kReservedWords.begin(), kReservedWords.end(), std::string_view(Upper, Word.size())) !=
           kReservedWords.end();
}

// Whether Word reads back bare as one word of both lexers, no keyword.
bool IsBareWord(std::string_view Word)
{
    if (Word.empty())
        return false;
    const auto Byte = [&](std::size_t At) { return static_cast<unsigned char>(Word[At]); };
    const bool Start = IsWordStart(Byte(0)) || (Byte(0) == '@' && Word.size() > 1 && IsWordStart(Byte(1)));
    if (!Start)
        return false;
    // Every byte looked up, eight at a time, without a branch for each.
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Word.data());
    const std::size_t Size = Word.size();
    std::size_t At = 0;
    for (; At + 8 <= Size; At += 8) {
        const unsigned Plain = kWordBytes[Bytes[At]] & kWordBytes[Bytes[At + 1]] & kWordBytes[Bytes[At + 2]] &
                               kWordBytes[Bytes[At + 3]] & kWordBytes[Bytes[At + 4]] & kWordBytes[Bytes[At + 5]] &
                               kWordBytes[Bytes[At + 6]] & kWordBytes[Bytes[At + 7]];
        if (!Plain)
            return false;
    }
    for (; At < Size; ++At)
        if (!kWordBytes[Bytes[At]])
            return false;
    return !IsReservedWord(Word);
}

// The quotes a text takes that is not bare.
TDefQuote QuotedForm(std::string_view Text)
{
    if (Text.empty() || std::any_of(Text.begin(), Text.end(), [](char Byte) {
            return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F;
        }))
        return TDefQuote::Unwritable;
    if (Text.find('"') == std::string_view::npos)
        return TDefQuote::Double;
    return Text.find('\'') == std::string_view::npos ? TDefQuote::Single : TDefQuote::Unwritable;
}

std::size_t MostDefTextSize(std::string_view Text)
{
    return Text.size() + 2;
}

char* PutDefText(char* Out, std::string_view Text, TDefQuote Quote)
{
    if (Quote == TDefQuote::None)
        return PutName(Out, Text);
    const char Mark = Quote == TDefQuote::Double ? '"' : '\'';
    *Out++ = Mark;
    Out = PutName(Out, Text);
    *Out++ = Mark;
    return Out;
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
            return IsLetter(static_cast<unsigned char>(Byte)) || (Byte >= '0' && Byte <= '9') || Byte == '_';
        }))
        return std::nullopt;
    return Name.substr(Underscore);
}


constexpr std::string_view kNonameSuffix = "_noname";

// The mixing step of a fast hash: a multiply, and its high half folded
// into the low.
std::uint64_t Mix(std::uint64_t A, std::uint64_t K)
{
    A *= K;
    return A ^ (A >> 32);
}

// A name's 64-bit hash, 16 bytes a step in two lanes: a crafted table may
// hand over gigabytes of distinct names. Not 0, which marks a free slot.
std::uint64_t NameHash(std::string_view Name)
{
    constexpr std::uint64_t K0 = 0xA0761D6478BD642Fu, K1 = 0xE7037ED1A0B428DBu, K2 = 0x8EBC6AF09C88C6E3u;
    const char* const From = Name.data();
    const std::size_t Size = Name.size();
    std::uint64_t A = K0 ^ Size, B = K1;
    const auto Word = [From](std::size_t At) {
        std::uint64_t Value;
        std::memcpy(&Value, From + At, sizeof Value);
        return Value;
    };
    if (Size >= 16) {
        for (std::size_t At = 0; At + 16 < Size; At += 16) {
            A = Mix(A ^ Word(At), K1);
            B = Mix(B ^ Word(At + 8), K2);
        }
        // The last 16 bytes, overlapping those before.
        A = Mix(A ^ Word(Size - 16), K1);
        B = Mix(B ^ Word(Size - 8), K2);
    } else {
        char Tail[16] = {};
        if (Size)
            std::memcpy(Tail, From, Size);
        std::uint64_t First, Second;
        std::memcpy(&First, Tail, sizeof First);
        std::memcpy(&Second, Tail + 8, sizeof Second);
        A = Mix(A ^ First, K1);
        B = Mix(B ^ Second, K2);
    }
    const std::uint64_t Hash = Mix(Mix(A ^ (B << 31 | B >> 33), K0) ^ K2, K1);
    return Hash ? Hash : 1;
}

} // namespace

TDefQuote DefNameQuote(std::string_view Name)
{
    return IsBareWord(Name) ? TDefQuote::None : QuotedForm(Name);
}

TDefQuote DefForwarderQuote(std::string_view Forwarder)
{
    // Words joined by single dots: MODULE.Function, a.b.c.
    bool Bare = !Forwarder.empty();
    for (std::size_t From = 0; Bare;) {
        const std::size_t Dot = Forwarder.find('.', From);
        Bare = IsBareWord(Forwarder.substr(From, Dot == std::string_view::npos ? Dot : Dot - From));
        if (Dot == std::string_view::npos)
            break;
        From = Dot + 1;
    }
    return Bare ? TDefQuote::None : QuotedForm(Forwarder);
}

std::string_view FileBaseName(std::string_view Path)
{
    const std::size_t Slash = Path.find_last_of("/\\");
    return Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
}

void TDefClassifier::Directory(const TExportDirectoryInfo& Info)
{
    FDecorated32 = Info.Machine == kMachineI386;
    FNumberOfNames = Info.NumberOfNames;
}

void THashSet::Reserve(std::size_t Count)
{
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> Old(std::max<std::size_t>(16, Count + Count / 4 + 1), 0);
    Old.swap(FSlots);
    FUsed = 0;
    for (const std::uint64_t Hash : Old)
        if (Hash)
            Insert(Hash);
}

bool THashSet::Contains(std::uint64_t Hash) const
{
    if (FSlots.empty())
        return false;
    for (std::size_t Slot = static_cast<std::size_t>(Hash % FSlots.size());;
         Slot = Slot + 1 == FSlots.size() ? 0 : Slot + 1) {
        if (FSlots[Slot] == Hash)
            return true;
        if (FSlots[Slot] == 0)
            return false;
    }
}

void THashSet::Insert(std::uint64_t Hash)
{
    if (FUsed + 1 > FSlots.size() / 5 * 4)
        Reserve(2 * FSlots.size());
    std::size_t Slot = static_cast<std::size_t>(Hash % FSlots.size());
    while (FSlots[Slot] != 0 && FSlots[Slot] != Hash)
        Slot = Slot + 1 == FSlots.size() ? 0 : Slot + 1;
    if (FSlots[Slot] == 0) {
        FSlots[Slot] = Hash;
        ++FUsed;
    }
}

bool TDefClassifier::Repeats(std::string_view Name)
{
    const std::uint64_t Hash = NameHash(Name);
    if (Name.starts_with("ord_") && !FOrdNames.Contains(Hash))
        FOrdNames.Insert(Hash);
    if (!FOutOfOrder) {
        if (FInOrder.empty() || FLastName < Name) {
            // A linker's order: above every name before, none repeated.
            if (FInOrder.empty())
                FInOrder.reserve(FNumberOfNames);
            FInOrder.push_back(Hash);
            FLastName.assign(Name);
            return false;
        }
        // The first name out of order: from here on each is looked up
        // among all before. By now the walk has checked the name table
        // against the file: the set is sized once for all its names.
        FOutOfOrder = true;
        FSeen.Reserve(std::max<std::size_t>(FNumberOfNames, FInOrder.size() + 1));
        for (const std::uint64_t Before : FInOrder)
            FSeen.Insert(Before);
        FInOrder = {};
        FLastName = {};
    }
    if (FSeen.Contains(Hash))
        return true;
    FSeen.Insert(Hash);
    return false;
}

TDefExport TDefClassifier::Classify(const TExportEntry& Entry)
{
    TDefExport Line;
    Line.Forwarded = Entry.Forwarded;
    Line.Ordinal = static_cast<std::uint32_t>(Entry.Index);
    // An MSVC virtual function table (??_7) is data by its name, wherever
    // it lies, as gendef has it; a forwarder's address says nothing of
    // its target.
    Line.Data = Entry.Name.starts_with("??_7") || (!Entry.Forwarded && !Entry.Executable);
    if (Entry.Named) {
        // An alias of the name before, at the same place: no hash needed.
        const bool SameAsLast = FHaveLast && Entry.NameRva == FLastNameRva;
        FHaveLast = true;
        FLastNameRva = Entry.NameRva;
        Line.Name = Entry.Name;
        // dlltool -k would take the decoration off the name imported; the
        // DLL exports it with its decoration, so the import name is given.
        if (FDecorated32 && !Entry.Forwarded)
            if (const std::optional<std::string_view> Stdcall = StdcallName(Entry.Name)) {
                Line.Name = *Stdcall;
                Line.ImportName = Entry.Name;
            }
        // The import library holds each name once: the first line given it
        // stands, whatever it says.
        if (SameAsLast || Repeats(Line.Name)) {
            Line.LeftOut = TDefExport::TLeftOut::Repeated;
            return Line;
        }
        Line.NameQuote = DefNameQuote(Line.Name);
        if (!Line.ImportName.empty())
            Line.ImportQuote = DefNameQuote(Line.ImportName);
        if (Line.NameQuote == TDefQuote::Unwritable || Line.ImportQuote == TDefQuote::Unwritable) {
            Line.LeftOut = TDefExport::TLeftOut::Name;
            return Line;
        }
    } else {
        Line.OrdinalOnly = true;
        if (Line.Ordinal > kMostImportOrdinal) {
            Line.LeftOut = TDefExport::TLeftOut::Ordinal;
            return Line;
        }
        // Imported by ordinal: the name is only the importer's symbol,
        // gendef's ord_N, made unique should the DLL also export that name.
        FOrdName = "ord_" + std::to_string(Line.Ordinal);
        for (; FOrdNames.Contains(NameHash(FOrdName)); ++Line.Suffixes)
            FOrdName += kNonameSuffix;
        FOrdName.resize(FOrdName.size() - Line.Suffixes * kNonameSuffix.size());
        Line.Name = FOrdName;
    }
    if (Entry.Forwarded) {
        Line.Forwarder = Entry.Forwarder;
        Line.ForwarderQuote = DefForwarderQuote(Entry.Forwarder);
        if (Line.ForwarderQuote == TDefQuote::Unwritable)
            Line.LeftOut = TDefExport::TLeftOut::Forwarder;
    }
    return Line;
}

std::size_t MostDefLineSize(const TDefExport& Export)
{
    return MostDefTextSize(Export.Name) + Export.Suffixes * kNonameSuffix.size() + 4 +
           MostDefTextSize(Export.ImportName) + 3 + MostDefTextSize(Export.Forwarder) + 2 + kMostDecimalSize + 7 +
           5 + 1;
}

char* PutDefLine(char* Out, const TDefExport& Export)
{
    if (Export.OrdinalOnly) {
        Out = Put(Out, Export.Name);
        for (std::size_t Suffix = 0; Suffix < Export.Suffixes; ++Suffix)
            Out = Put(Out, kNonameSuffix);
    } else {
        Out = PutDefText(Out, Export.Name, Export.NameQuote);
        if (!Export.ImportName.empty()) {
            Out = Put(Out, " == ");
            Out = PutDefText(Out, Export.ImportName, Export.ImportQuote);
        }
    }
    if (Export.Forwarded) {
        Out = Put(Out, " = ");
        Out = PutDefText(Out, Export.Forwarder, Export.ForwarderQuote);
    }
    if (Export.OrdinalOnly) {
        Out = Put(Out, " @");
        Out = PutDecimal(Out, Export.Ordinal);
        Out = Put(Out, " NONAME");
    }
    if (Export.Data)
        Out = Put(Out, " DATA");
    *Out++ = '\n';
    return Out;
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
    FClassifier.Directory(Info);
    // LIBRARY is always quoted, so only a control byte or a quote keeps
    // the stored name out; a file's name that holds one loses it.
    const auto Writable = [](std::string_view Name) {
        return !Name.empty() && std::none_of(Name.begin(), Name.end(), [](char Byte) {
            return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F || Byte == '"';
        });
    };
    std::string Library(Writable(Info.DllName) ? Info.DllName : FileBaseName(FFileName));
    std::erase_if(Library,
                  [](char Byte) { return static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F || Byte == '"'; });
    if (Library.empty())
        Library = "unnamed.dll";
    return PutLine("LIBRARY \"" + Library + "\"\nEXPORTS");
}

bool TDefFile::Export(const TExportEntry& Entry)
{
    const TDefExport Line = FClassifier.Classify(Entry);
    if (Line.LeftOut != TDefExport::TLeftOut::None) {
        if (Line.LeftOut != TDefExport::TLeftOut::Repeated) {
            ++FLeftOutCount;
            // What was written goes out before the message.
            FOutput.Flush();
            FLeftOut(Entry, Line.LeftOut);
        }
        return true;
    }
    char* Out = FOutput.Room(MostDefLineSize(Line));
    if (!Out)
        return false;
    return FOutput.Commit(PutDefLine(Out, Line));
}
