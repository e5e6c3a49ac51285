#include "command/DefFile.h"

#include "ExportRows.h"
#include "WordBytes.h"
#include "command/LinkerOrder.h"
#include "command/LongText.h"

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

// For each length, the first and the last bytes (upper case, bits 0-5 of
// each, a bit of a 64-bit mask) that a reserved word of that length has:
// nearly every name fails one, without a look at the list.
constexpr char UpperAZ(char Byte)
{
    return Byte >= 'a' && Byte <= 'z' ? static_cast<char>(Byte - 'a' + 'A') : Byte;
}
constexpr std::uint64_t ShapeBit(char Byte)
{
    return std::uint64_t{1} << (UpperAZ(Byte) & 63);
}
struct TReservedShape {
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
};
constexpr std::size_t kLongestReserved = 15;
constexpr std::array<TReservedShape, kLongestReserved + 1> kReservedShapes = [] {
    std::array<TReservedShape, kLongestReserved + 1> Shapes{};
    for (const std::string_view Word : kReservedWords) {
        Shapes[Word.size()].First |= ShapeBit(Word.front());
        Shapes[Word.size()].Last |= ShapeBit(Word.back());
    }
    return Shapes;
}();

// IsReservedWord's look at the list, for the few names of a reserved
// word's shape: out of the names' own path, with the copy it makes.
[[gnu::noinline]] bool InReservedWords(std::string_view Word)
{
    char Upper[kLongestReserved];
    for (std::size_t At = 0; At < Word.size(); ++At)
        Upper[At] = UpperAZ(Word[At]);
    return std::find(kReservedWords.begin(), kReservedWords.end(), std::string_view(Upper, Word.size())) !=
           kReservedWords.end();
}

inline bool IsReservedWord(std::string_view Word)
{
    if (Word.size() < 3 || Word.size() > kLongestReserved)
        return false;
    const TReservedShape& Shape = kReservedShapes[Word.size()];
    if (!(Shape.First & ShapeBit(Word.front())) || !(Shape.Last & ShapeBit(Word.back())))
        return false;
    return InReservedWords(Word);
}

// Whether each of 16 bytes is a word byte (kWordBytes), as one vector.
TByteVector WordBytes(TByteVector Bytes)
{
    const TByteVector Lower = Bytes | 0x20;
    const auto Letter = TByteVector(TByteVector(Lower - 'a') < 26);
    // '-' to '@', but for '.', ';' and '='.
    const auto Mark = TByteVector(TByteVector(Bytes - '-') < '@' - '-' + 1) & TByteVector(Bytes != '.') &
                      TByteVector(Bytes != ';') & TByteVector(Bytes != '=');
    return Letter | Mark | TByteVector(Bytes == '$') | TByteVector(Bytes == '_');
}

// Whether all Size bytes at From are word bytes: sixteen at a time, the
// last sixteen (or, for a short text, its first and last eight) overlapping
// those before, which a test of every byte does not mind.
inline bool AllWordBytes(const char* From, std::size_t Size)
{
    const auto Load = [From](std::size_t At) {
        TByteVector Bytes;
        std::memcpy(&Bytes, From + At, sizeof Bytes);
        return Bytes;
    };
    const auto All = [](TByteVector Bytes) { return !AnyByteSet(~WordBytes(Bytes)); };
    if (Size >= 16) {
        for (std::size_t At = 0; At + 16 < Size; At += 16)
            if (!All(Load(At)))
                return false;
        return All(Load(Size - 16));
    }
    if (Size >= 8) {
        std::uint64_t Halves[2];
        std::memcpy(&Halves[0], From, 8);
        std::memcpy(&Halves[1], From + Size - 8, 8);
        TByteVector Bytes;
        std::memcpy(&Bytes, Halves, sizeof Bytes);
        return All(Bytes);
    }
    for (std::size_t At = 0; At < Size; ++At)
        if (!kWordBytes[static_cast<unsigned char>(From[At])])
            return false;
    return true;
}

// Whether Word reads back bare as one word of both lexers, no keyword,
// given that its first KnownWordBytes bytes are word bytes; AllWord tells
// whether all its bytes are.
[[gnu::always_inline]] inline bool IsBareWord(std::string_view Word, std::size_t KnownWordBytes, bool& AllWord)
{
    AllWord = AllWordBytes(Word.data() + KnownWordBytes, Word.size() - KnownWordBytes);
    if (!AllWord || Word.empty())
        return false;
    const auto Byte = [&](std::size_t At) { return static_cast<unsigned char>(Word[At]); };
    const bool Start = IsWordStart(Byte(0)) || (Byte(0) == '@' && Word.size() > 1 && IsWordStart(Byte(1)));
    return Start && !IsReservedWord(Word);
}

bool IsBareWord(std::string_view Word)
{
    bool AllWord;
    return IsBareWord(Word, 0, AllWord);
}

// The quotes a text takes that is not bare.
TDefQuote QuotedForm(std::string_view Text)
{
    if (Text.empty() || std::any_of(Text.begin(), Text.end(), [](char Byte) { return IsControlByte(Byte); }))
        return TDefQuote::Unwritable;
    if (Text.find('"') == std::string_view::npos)
        return TDefQuote::Double;
    return Text.find('\'') == std::string_view::npos ? TDefQuote::Single : TDefQuote::Unwritable;
}

std::size_t MostDefTextSize(std::string_view Text)
{
    return Text.size() + 2;
}

[[gnu::always_inline]] inline char* PutDefText(char* Out, std::string_view Text, TDefQuote Quote)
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
    // The digits after the last @, read from the end: a name that ends in
    // anything else, nearly every one, is told at once, however long.
    std::size_t At = Name.size();
    while (At && Name[At - 1] >= '0' && Name[At - 1] <= '9')
        --At;
    if (At == Name.size() || At == 0 || Name[At - 1] != '@' || (Name[0] >= '0' && Name[0] <= '9'))
        return std::nullopt;
    --At;  // the @
    // The function's name before it: a C identifier.
    const std::size_t Underscore = Name[0] == '_' ? 1 : 0;
    if (At <= Underscore || !std::all_of(Name.begin(), Name.begin() + static_cast<std::ptrdiff_t>(At), [](char Byte) {
            return IsLetter(static_cast<unsigned char>(Byte)) || (Byte >= '0' && Byte <= '9') || Byte == '_';
        }))
        return std::nullopt;
    return Name.substr(Underscore);
}

constexpr std::string_view kNonameSuffix = "_noname";

// Whether dlltool -k changes Name where it imports it: binutils drops a
// leading @, and cuts a name at its last @ when a digit follows (twice
// over: "a@1@2" is imported as "a"), so that fastcall names (@Foo@8), and
// MSVC ones with a digit after their last @ (?_BADOFF@std@@3_JB), lose
// their tail.
// The @ of AnyByteFlagged.
struct TAtSign {
    static constexpr unsigned char kBelow = 0;
    static TByteVector Others(TByteVector Bytes) { return TByteVector(Bytes == '@'); }
};
inline bool KillAtChanges(std::string_view Name)
{
    // Most names hold no @: told a vector at a time, without a call.
    if (!AnyByteFlagged<TAtSign>(Name)) [[likely]]
        return false;
    const std::size_t At = Name.rfind('@');
    return Name.front() == '@' || (At + 1 < Name.size() && Name[At + 1] >= '0' && Name[At + 1] <= '9');
}

// An MSVC name's qualified name, read far enough to know where it ends:
// after it a digit is a variable's storage class (0, 1 and 2 a private,
// protected and public static member, 3 a global), a letter a function's
// kind. Its forms read: plain fragments (Name@), back-references (0 to 9),
// anonymous namespaces (?A0x1234@) and templates (?$Name@ARGUMENTS@), whose
// arguments are types and numbers; any other form (an operator's or a
// local scope's name, a function type among the arguments) is not read,
// and the name is not told a variable: its section tells.
class TMicrosoftNameReader {
public:
    explicit TMicrosoftNameReader(std::string_view Name) : FName(Name) {}

    // Whether the name is ?QUALIFIED-NAME then 0 to 3.
    bool Variable()
    {
        FAt = 1;
        return FName.starts_with('?') && QualifiedName() && FAt < FName.size() && FName[FAt] >= '0' &&
               FName[FAt] <= '3';
    }

private:
    // Deep enough for any real name; a crafted one goes no deeper.
    static constexpr int kMostDepth = 24;

    bool Take(char Byte)
    {
        if (FAt < FName.size() && FName[FAt] == Byte) {
            ++FAt;
            return true;
        }
        return false;
    }
    bool PeekDigit() const { return FAt < FName.size() && FName[FAt] >= '0' && FName[FAt] <= '9'; }

    // Bytes up to an @, and the @.
    bool Word()
    {
        const std::size_t End = FName.find('@', FAt);
        if (End == std::string_view::npos || End == FAt)
            return false;
        FAt = End + 1;
        return true;
    }

    // A name's first fragment: Name@ or a template.
    bool Fragment()
    {
        if (Take('?'))
            return Take('$') && Template();
        return !PeekDigit() && Word();
    }

    // Fragments, the first the name itself, up to the @ that ends them.
    bool QualifiedName()
    {
        if (++FDepth > kMostDepth || !Fragment())
            return false;
        while (!Take('@')) {
            if (PeekDigit()) {
                ++FAt;
            } else if (Take('?')) {
                if (!(Take('$') ? Template() : Take('A') && Word()))
                    return false;
            } else if (!Word()) {
                return false;
            }
        }
        --FDepth;
        return true;
    }

    // After ?$: the template's name, its arguments, the @ that ends them.
    bool Template()
    {
        if (!Word())
            return false;
        while (!Take('@'))
            if (!Argument())
                return false;
        return true;
    }

    // A number: 0 to 9 for 1 to 10, else hex digits A to P ended by @; a
    // ? before it for a negative one.
    bool Number()
    {
        Take('?');
        if (PeekDigit()) {
            ++FAt;
            return true;
        }
        const std::size_t From = FAt;
        while (FAt < FName.size() && FName[FAt] >= 'A' && FName[FAt] <= 'P')
            ++FAt;
        return FAt > From && Take('@');
    }

    bool Argument()
    {
        if (Take('$')) {
            if (Take('0'))
                return Number();
            // An rvalue reference or a qualified type; nullptr_t.
            return Take('$') && (Take('T') || ((Take('Q') || Take('R') || Take('C')) && Qualified()));
        }
        return Type();
    }

    // A cv-qualifier, with the pointer's modifiers before it, then a type.
    bool Qualified()
    {
        while (Take('E') || Take('F') || Take('I')) {
        }
        if (FAt >= FName.size() || FName[FAt] < 'A' || FName[FAt] > 'D')
            return false;
        ++FAt;
        return Type();
    }

    bool Type()
    {
        if (FAt >= FName.size() || ++FDepth > kMostDepth)
            return false;
        const char Byte = FName[FAt++];
        bool Read;
        if (std::string_view("CDEFGHIJKMNOX").find(Byte) != std::string_view::npos || (Byte >= '0' && Byte <= '9'))
            Read = true;  // a built-in type, or a back-reference to a type
        else if (Byte == '_')
            Read = FAt < FName.size() && FName[FAt] >= 'D' && FName[FAt] <= 'W' && ++FAt != 0;
        else if (Byte == 'T' || Byte == 'U' || Byte == 'V')
            Read = QualifiedName();  // union, struct, class
        else if (Byte == 'W')
            Read = Take('4') && QualifiedName();  // enum
        else if (Byte == 'P' || Byte == 'Q' || Byte == 'R' || Byte == 'S' || Byte == 'A' || Byte == 'B')
            Read = Qualified();  // pointer, reference
        else
            Read = false;
        --FDepth;
        return Read;
    }

    std::string_view FName;
    std::size_t FAt = 0;
    int FDepth = 0;
};

// Data by its MSVC name (?...), wherever it lies: a virtual function or
// base table (??_7, ??_8), or a variable.
[[gnu::noinline]] bool MicrosoftDataName(std::string_view Name)
{
    return Name.starts_with("??_7") || Name.starts_with("??_8") || TMicrosoftNameReader(Name).Variable();
}

TDefQuote NameQuote(std::string_view Name)
{
    return IsBareWord(Name) ? TDefQuote::None : QuotedForm(Name);
}

} // namespace

TDefQuote DefNameQuote(std::string_view Name)
{
    return NameQuote(Name);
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

std::string DefLibraryName(std::string_view DllName, std::string_view FileName)
{
    // LIBRARY is always quoted, so only a control byte or a quote keeps
    // the stored name out; a file's name that holds one loses it.
    const auto Unwritable = [](char Byte) { return IsControlByte(Byte) || Byte == '"'; };
    if (!DllName.empty() && std::none_of(DllName.begin(), DllName.end(), Unwritable))
        return std::string(DllName);
    // Standard input has no file name to give.
    std::string Library(FileName == "-" ? std::string_view() : FileBaseName(FileName));
    std::erase_if(Library, Unwritable);
    return Library.empty() ? "unnamed.dll" : Library;
}

void TDefClassifier::Directory(const TExportDirectoryInfo& Info)
{
    FDecorated32 = Info.Machine == kMachineI386;
    FNumberOfNames = Info.NumberOfNames;
}

[[gnu::always_inline]] inline bool TDefClassifier::Repeats(std::string_view Name)
{
    if (Name.starts_with("ord_")) [[unlikely]]
        NoteOrdName(Name);
    FKnownWordBytes = 0;
    if (!FOutOfOrder) [[likely]] {
        const TNameStep Step = StepInLinkerOrder(FLastName.View(), Name);
        // The first name comes after none.
        const TLinkerOrder Order = FCountInOrder ? Step.Order : TLinkerOrder::InOrder;
        if (Order == TLinkerOrder::InOrder) [[likely]] {
            // A linker's order: above every name before, none repeated.
            if (FKeepHashes) {
                // Room for all is made at the first: by then the walk has
                // checked the name table against the file.
                if (!FCountInOrder) [[unlikely]]
                    FSeen.Reserve(FNumberOfNames);
                FSeen.Add(Name);
            }
            ++FCountInOrder;
            FLastName.Take(Name, Step.Shared);
            // The bytes it shares with a name of word bytes are some.
            FKnownWordBytes = FLastAllWord ? Step.Shared : 0;
            return false;
        }
        // The name before once more: a repeat, told without a look back.
        if (Order == TLinkerOrder::Again)
            return true;
    }
    return RepeatsOutOfOrder(Name);
}

void TDefClassifier::NoteOrdName(std::string_view Name)
{
    FOrdNames.Insert(Name);
}

bool TDefClassifier::RepeatsOutOfOrder(std::string_view Name)
{
    if (!FOutOfOrder) {
        if (!FKeepHashes) {
            // The names before are kept nowhere: they are read again.
            FStopped = true;
            return true;
        }
        // The first name out of order: from here on each is looked up
        // among all before. By now the walk has checked the name table
        // against the file: the set is sized once for all its names.
        FOutOfOrder = true;
        FSeen.Reserve(FNumberOfNames);
        FLastName.Clear();
    }
    return !FSeen.Insert(Name);
}

bool TDefClassifier::LongNamePlaceSeen(std::uint32_t NameRva)
{
    return !FLongNamePlaces.Insert(NameRva);
}

void TDefClassifier::ReadAgain()
{
    // The name it stopped at is classified again, the ones before noted.
    FStopped = false;
    FPassOver = FNamedCount - 1;
    FNamedCount = 0;
    FOutOfOrder = true;
    FSeen.Reserve(FNumberOfNames);
    FLastName.Clear();
    FLongNamePlaces = {};
}

inline TDefQuote TDefClassifier::KeptNameQuote(std::string_view Name)
{
    bool AllWord;
    const bool Bare = IsBareWord(Name, FKnownWordBytes, AllWord);
    FLastAllWord = AllWord;
    return Bare ? TDefQuote::None : QuotedForm(Name);
}

bool TDefClassifier::NameOrdinalOnly(TDefExport& Line)
{
    Line.OrdinalOnly = true;
    if (Line.Ordinal > kMostImportOrdinal) {
        Line.LeftOut = TDefExport::TLeftOut::Ordinal;
        return false;
    }
    // Imported by ordinal: the name is only the importer's symbol,
    // gendef's ord_N, made unique should the DLL also export that name.
    FOrdName = "ord_" + std::to_string(Line.Ordinal);
    for (; FOrdNames.Contains(FOrdName); ++Line.Suffixes)
        FOrdName += kNonameSuffix;
    FOrdName.resize(FOrdName.size() - Line.Suffixes * kNonameSuffix.size());
    Line.Name = FOrdName;
    return true;
}

TDefExport TDefClassifier::Classify(const TExportEntry& Entry)
{
    return Classified(Entry);
}

[[gnu::always_inline]] inline TDefExport TDefClassifier::Classified(const TExportEntry& Entry)
{
    TDefExport Line;
    Line.Forwarded = Entry.Forwarded;
    Line.Ordinal = static_cast<std::uint32_t>(Entry.Index);
    // A forwarder's address says nothing of its target.
    Line.Data = !Entry.Forwarded && !Entry.Executable;
    if (Entry.Named) {
        // The name at a place told before is that name again, a repeat
        // known without a look at it: an alias of the name before, or of a
        // long name anywhere before, so that a crafted table that points a
        // thousand times at one long name, in any order, has it read once.
        Line.Name = Entry.Name;
        if (Entry.NameAgain || (Entry.Name.size() >= kLongNameSize && LongNamePlaceSeen(Entry.NameRva))) [[unlikely]] {
            if (FPassOver)
                --FPassOver;
            else
                ++FNamedCount;
            Line.LeftOut = TDefExport::TLeftOut::Repeated;
            return Line;
        }
        // dlltool -k would take the decoration off the name imported, or
        // cut another name that holds an @ and a digit after it: the DLL
        // exports it whole, so the import name is given.
        if (FDecorated32 && !Entry.Forwarded) {
            if (const std::optional<std::string_view> Stdcall = StdcallName(Entry.Name)) {
                Line.Name = *Stdcall;
                Line.ImportName = Entry.Name;
            } else if (KillAtChanges(Entry.Name)) [[unlikely]] {
                Line.ImportName = Entry.Name;
            }
        }
        if (FPassOver) [[unlikely]] {
            // Classified in the walk before: only noted.
            --FPassOver;
            FSeen.Insert(Line.Name);
            Line.LeftOut = TDefExport::TLeftOut::Repeated;
            return Line;
        }
        ++FNamedCount;
        // The import library holds each name once: the first line given it
        // stands, whatever it says.
        if (Repeats(Line.Name)) {
            Line.LeftOut = TDefExport::TLeftOut::Repeated;
            return Line;
        }
        // An MSVC variable or virtual table is data by its name, wherever
        // it lies: an x86 runtime may merge its read-only data into its
        // code. Told once a name, as its line is: a crafted table may point
        // a million times at one long name.
        if (!Line.Data && Entry.Name.starts_with('?'))
            Line.Data = MicrosoftDataName(Entry.Name);
        Line.NameQuote = KeptNameQuote(Line.Name);
        if (!Line.ImportName.empty())
            Line.ImportQuote = NameQuote(Line.ImportName);
        if (Line.NameQuote == TDefQuote::Unwritable || Line.ImportQuote == TDefQuote::Unwritable) {
            Line.LeftOut = TDefExport::TLeftOut::Name;
            return Line;
        }
    } else if (!NameOrdinalOnly(Line)) {
        return Line;
    }
    if (Entry.Forwarded) {
        Line.Forwarder = Entry.Forwarder;
        Line.ForwarderQuote = DefForwarderQuote(Entry.Forwarder);
        if (Line.ForwarderQuote == TDefQuote::Unwritable)
            Line.LeftOut = TDefExport::TLeftOut::Forwarder;
    }
    return Line;
}

namespace {

std::size_t MostLineSize(const TDefExport& Export)
{
    return MostDefTextSize(Export.Name) + Export.Suffixes * kNonameSuffix.size() + 4 +
           MostDefTextSize(Export.ImportName) + 3 + MostDefTextSize(Export.Forwarder) + 2 + kMostDecimalSize + 7 +
           5 + 1;
}

// PutLineOf for every line but a named export's plain one.
[[gnu::noinline]] char* PutOtherLine(char* Out, const TDefExport& Export)
{
    if (Export.OrdinalOnly) {
        Out = Put(Out, Export.Name);
        for (std::size_t Suffix = 0; Suffix < Export.Suffixes; ++Suffix)
            Out = Put(Out, kNonameSuffix);
    } else {
        Out = PutDefText(Out, Export.Name, Export.NameQuote);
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
    // After the attributes: binutils' grammar takes == name only last
    // (Data@4 DATA == Data@4), LLVM's anywhere after the name.
    if (!Export.ImportName.empty()) {
        Out = Put(Out, " == ");
        Out = PutDefText(Out, Export.ImportName, Export.ImportQuote);
    }
    *Out++ = '\n';
    return Out;
}

inline char* PutLineOf(char* Out, const TDefExport& Export)
{
    // Nearly every line: a name, and DATA for data.
    if (Export.OrdinalOnly || Export.Forwarded || !Export.ImportName.empty()) [[unlikely]]
        return PutOtherLine(Out, Export);
    Out = PutDefText(Out, Export.Name, Export.NameQuote);
    if (Export.Data)
        Out = Put(Out, " DATA");
    *Out++ = '\n';
    return Out;
}

} // namespace

std::size_t MostDefLineSize(const TDefExport& Export)
{
    return MostLineSize(Export);
}

char* PutDefLine(char* Out, const TDefExport& Export)
{
    return PutLineOf(Out, Export);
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
    if (FReadingAgain)
        return true;
    return PutLine("LIBRARY \"" + DefLibraryName(Info.DllName, FFileName) + "\"\nEXPORTS");
}

bool TDefFile::Export(const TExportEntry& Entry)
{
    const TDefExport Line = FClassifier.Classified(Entry);
    if (Line.LeftOut != TDefExport::TLeftOut::None) {
        if (Line.LeftOut != TDefExport::TLeftOut::Repeated) {
            ++FLeftOutCount;
            // What was written goes out before the message.
            FOutput.Flush();
            FLeftOut(Entry, Line.LeftOut);
        }
        return !FClassifier.Stopped();
    }
    if (Line.Name.size() + Line.ImportName.size() + Line.Forwarder.size() > kLongText) [[unlikely]]
        return PutLongLine(Line);
    char* Out = FOutput.Room(MostLineSize(Line));
    if (!Out)
        return false;
    return FOutput.Commit(PutLineOf(Out, Line));
}

bool TDefFile::PutLongLine(const TDefExport& Export)
{
    // PutOtherLine's parts, the texts in pieces between them.
    const auto Short = [this](std::string_view Text) {
        char* Out = FOutput.Room(Text.size());
        return Out && FOutput.Commit(Put(Out, Text));
    };
    const auto Text = [&](std::string_view Text, TDefQuote Quote) {
        const std::string_view Mark = Quote == TDefQuote::None ? "" : Quote == TDefQuote::Double ? "\"" : "'";
        return Short(Mark) && PutInPieces(FOutput, Text, nullptr) && Short(Mark);
    };
    bool Written = Text(Export.Name, Export.OrdinalOnly ? TDefQuote::None : Export.NameQuote);
    for (std::size_t Suffix = 0; Written && Suffix < Export.Suffixes; ++Suffix)
        Written = Short(kNonameSuffix);
    if (Written && Export.Forwarded)
        Written = Short(" = ") && Text(Export.Forwarder, Export.ForwarderQuote);
    if (Written && Export.OrdinalOnly) {
        char Ordinal[kMostDecimalSize + 10] = " @";
        const char* const End = Put(PutDecimal(Ordinal + 2, Export.Ordinal), " NONAME");
        Written = Short({Ordinal, static_cast<std::size_t>(End - Ordinal)});
    }
    if (Written && Export.Data)
        Written = Short(" DATA");
    if (Written && !Export.ImportName.empty())
        Written = Short(" == ") && Text(Export.ImportName, Export.ImportQuote);
    return Written && Short("\n");
}

void TDefFile::ReadAgain()
{
    FClassifier.ReadAgain();
    FReadingAgain = true;
}

std::size_t WriteDefFile(TOutput& Output, std::string_view FileName, TDefFile::TLeftOutReport LeftOut,
                         const std::function<void(TExportVisitor& Visitor)>& Walk, bool MayWalkAgain)
{
    TDefFile Def(Output, FileName, std::move(LeftOut), MayWalkAgain);
    Walk(Def);
    if (Def.Stopped()) {
        Def.ReadAgain();
        Walk(Def);
    }
    return Def.LeftOut();
}
