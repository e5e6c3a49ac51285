// The .def writer's classifier: a name's quoting, told from the bytes it
// shares with the name before, against the quoting of the whole name; and a
// walk stopped at a name out of order and made again, against one walk that
// keeps every name's hash.
#include "DllTools.h"
#include "command/DefFile.h"
#include "platform/RandomKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kI386 = 0x014C;
constexpr std::uint16_t kAmd64 = 0x8664;

struct TTable {
    std::uint16_t Machine = kAmd64;
    std::vector<std::string> Names;
    // Each named export's place in the name table, as its NameRva: two
    // entries with one place have one name.
    std::vector<std::uint32_t> Places;
    std::size_t OrdinalOnly = 0;
};

TExportEntry Named(const TTable& Table, std::size_t At)
{
    TExportEntry Entry{};
    Entry.Name = Table.Names[At];
    Entry.Index = static_cast<std::int32_t>(At + 1);
    Entry.Address = 0x1000;
    Entry.Named = true;
    Entry.NameRva = Table.Places[At];
    // As the reader tells it.
    Entry.NameAgain = At > 0 && Table.Places[At] == Table.Places[At - 1];
    Entry.Executable = At % 3 != 0;
    return Entry;
}

TExportEntry Unnamed(const TTable& Table, std::size_t At)
{
    TExportEntry Entry{};
    Entry.Index = static_cast<std::int32_t>(Table.Names.size() + At + 1);
    Entry.Address = 0x2000;
    Entry.Executable = true;
    return Entry;
}

std::size_t Entries(const TTable& Table)
{
    return Table.Names.size() + Table.OrdinalOnly;
}

TExportEntry EntryAt(const TTable& Table, std::size_t At)
{
    return At < Table.Names.size() ? Named(Table, At) : Unnamed(Table, At - Table.Names.size());
}

// What the classifier made of an export: its line as the .def writes it,
// or why it has none.
std::string Outcome(const TDefExport& Export)
{
    if (Export.LeftOut != TDefExport::TLeftOut::None)
        return "left out " + std::to_string(static_cast<int>(Export.LeftOut));
    std::string Line(MostDefLineSize(Export), '\0');
    Line.resize(static_cast<std::size_t>(PutDefLine(Line.data(), Export) - Line.data()));
    return Line;
}

void Start(TDefClassifier& Classifier, const TTable& Table)
{
    TExportDirectoryInfo Info{};
    Info.NumberOfNames = static_cast<std::uint32_t>(Table.Names.size());
    Info.NumberOfFunctions = static_cast<std::uint32_t>(Entries(Table));
    Info.OrdinalBase = 1;
    Info.Machine = Table.Machine;
    Info.Pe32Plus = Table.Machine != kI386;
    Classifier.Directory(Info);
}

std::vector<std::string> OneWalk(const TTable& Table)
{
    TDefClassifier Classifier;
    Start(Classifier, Table);
    std::vector<std::string> Outcomes;
    for (std::size_t At = 0; At < Entries(Table); ++At) {
        Outcomes.push_back(Outcome(Classifier.Classify(EntryAt(Table, At))));
        EXPECT_FALSE(Classifier.Stopped());
    }
    return Outcomes;
}

// Each export's outcome from the walk that told it: the first walk up to
// where it stopped, the walk made again from there on.
std::vector<std::string> WalkedAgainAsNeeded(const TTable& Table, std::size_t& Walks, std::size_t& StoppedAt)
{
    TDefClassifier Classifier(false);
    std::vector<std::string> Outcomes;
    Walks = 1;
    StoppedAt = Entries(Table);
    Start(Classifier, Table);
    for (std::size_t At = 0; At < Entries(Table); ++At) {
        const std::string Told = Outcome(Classifier.Classify(EntryAt(Table, At)));
        if (Classifier.Stopped()) {
            StoppedAt = At;
            break;
        }
        Outcomes.push_back(Told);
    }
    if (StoppedAt == Entries(Table))
        return Outcomes;
    Walks = 2;
    Classifier.ReadAgain();
    Start(Classifier, Table);
    for (std::size_t At = 0; At < Entries(Table); ++At) {
        const std::string Told = Outcome(Classifier.Classify(EntryAt(Table, At)));
        EXPECT_FALSE(Classifier.Stopped());
        if (At < StoppedAt)
            EXPECT_EQ(Told, "left out " + std::to_string(static_cast<int>(TDefExport::TLeftOut::Repeated)));
        else
            Outcomes.push_back(Told);
    }
    return Outcomes;
}

// Names that share their starts, repeat, and hold bytes that need quotes
// or none can carry; ord_N among them, and 32-bit stdcall names.
std::string RandomName(std::mt19937& Random)
{
    static const std::vector<std::string> Pieces = {"A",  "Get", "GetValue", "D", "DATA", "ord_", "3", "@",  "_",
                                                    "@8", ".",   "-",        "?", "\"",   "'",    " ", "\x01", "Z"};
    std::string Name;
    for (std::size_t Count = Random() % 5; Count; --Count)
        Name += Pieces[Random() % Pieces.size()];
    return Name;
}

TTable RandomTable(std::mt19937& Random)
{
    TTable Table;
    Table.Machine = Random() % 3 ? kAmd64 : kI386;
    std::vector<std::string> Pool;
    for (std::size_t Count = 1 + Random() % 12; Count; --Count)
        Pool.push_back(RandomName(Random));
    for (std::size_t Count = Random() % 40; Count; --Count)
        Table.Names.push_back(Pool[Random() % Pool.size()]);
    // Mostly a linker's order, sorted with each name once; else one name
    // moved, or none sorted at all.
    const unsigned Order = Random() % 4;
    if (Order < 3) {
        std::sort(Table.Names.begin(), Table.Names.end());
        if (Order == 0)
            Table.Names.erase(std::unique(Table.Names.begin(), Table.Names.end()), Table.Names.end());
        if (Order == 2 && Table.Names.size() > 1)
            std::swap(Table.Names[Random() % Table.Names.size()], Table.Names[Random() % Table.Names.size()]);
    }
    // A name's place, shared with the entry before now and then.
    std::uint32_t Place = 0x5000;
    for (std::size_t At = 0; At < Table.Names.size(); ++At) {
        const bool Alias = At && Table.Names[At] == Table.Names[At - 1] && Random() % 2;
        Table.Places.push_back(Alias ? Place : ++Place);
    }
    Table.OrdinalOnly = Random() % 4;
    return Table;
}

// Each export alone, in code unless said, as its .def line: MSVC names of
// data marked DATA by their mangling wherever they lie, and on i386 the
// names dlltool -k would cut given whole as the name imported, and only
// those.
TEST(DefClassifier, WritesWhatTheNameSaysOfDataAndWhatDlltoolKWouldCut)
{
    struct TCase {
        std::uint16_t Machine;
        std::string_view Name;
        std::string_view Line;
        bool Executable = true;
    };
    const TCase Cases[] = {
        // Variables: a global (3), static members (public 2, protected 1,
        // private 0), of a template class, in an anonymous namespace.
        {kAmd64, "?_BADOFF@std@@3_JB", "?_BADOFF@std@@3_JB DATA\n"},
        {kAmd64, "?v@@3HA", "?v@@3HA DATA\n"},
        {kAmd64, "?npos@?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@2IB",
         "?npos@?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@2IB DATA\n"},
        {kAmd64, "?id@?$codecvt@DDU_Mbstatet@@@std@@2V0locale@2@A",
         "?id@?$codecvt@DDU_Mbstatet@@@std@@2V0locale@2@A DATA\n"},
        {kAmd64, "?q@C@@1HA", "?q@C@@1HA DATA\n"},
        {kAmd64, "?_Id_cnt@id@locale@std@@0HA", "?_Id_cnt@id@locale@std@@0HA DATA\n"},
        {kAmd64, "?x@?A0x1a2b3c4d@@3PEAXEA", "?x@?A0x1a2b3c4d@@3PEAXEA DATA\n"},
        {kAmd64, "?value@?$integral_constant@_N$0A@@std@@2_NB", "?value@?$integral_constant@_N$0A@@std@@2_NB DATA\n"},
        {kAmd64, "??$v@$$QEAH@@3HA", "??$v@$$QEAH@@3HA DATA\n"},
        // Virtual tables, by their names too.
        {kAmd64, "??_7C@@6B@", "??_7C@@6B@ DATA\n"},
        {kAmd64, "??_8?$basic_iostream@DU?$char_traits@D@std@@@std@@7B?$basic_istream@DU?$char_traits@D@std@@@1@@",
         "??_8?$basic_iostream@DU?$char_traits@D@std@@@std@@7B?$basic_istream@DU?$char_traits@D@std@@@1@@ DATA\n"},
        // Functions, a digit after @@ among their arguments (a back-reference
        // to the fourth); a data export stays data whatever its name.
        {kAmd64, "?f@@YAXVA@@VB@@VC@@VD@@3@Z", "?f@@YAXVA@@VB@@VC@@VD@@3@Z\n"},
        {kAmd64, "?f@@YAXXZ", "?f@@YAXXZ\n"},
        {kAmd64, "??0C@@QEAA@XZ", "??0C@@QEAA@XZ\n"},
        {kAmd64, "?f@@YAXXZ", "?f@@YAXXZ DATA\n", false},
        // Forms not read, told by their section: a local static, a string
        // literal, RTTI, a name cut short, a crafted depth.
        {kAmd64, "?l@?1??f@@YAXXZ@4HA", "?l@?1??f@@YAXXZ@4HA\n"},
        {kAmd64, "??_C@_03ABCD@abc?$AA@", "??_C@_03ABCD@abc?$AA@\n"},
        {kAmd64, "??_R4C@@6B@", "??_R4C@@6B@\n"},
        {kAmd64, "?v@@", "?v@@\n"},
        {kAmd64, "?v@?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@H@@@@@@@@@@@@@@@@@@@@@@@@@@3HA",
         "?v@?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@V?$a@H@@@@@@@@@@@@@@@@@@@@@@@@@@3HA\n"},
        // i386: stdcall names as before; the others dlltool -k would cut
        // (a digit after the last @, a leading @) given whole.
        {kI386, "Mul@8", "Mul@8 == Mul@8\n"},
        {kI386, "_Mul@8", "Mul@8 == _Mul@8\n"},
        {kI386, "?_BADOFF@std@@3_JB", "?_BADOFF@std@@3_JB DATA == ?_BADOFF@std@@3_JB\n"},
        {kI386, "?s@C@@2HA", "?s@C@@2HA DATA == ?s@C@@2HA\n"},
        {kI386, "@Fast@8", "@Fast@8 == @Fast@8\n"},
        {kI386, "@Lead", "@Lead == @Lead\n"},
        {kI386, "b@x@1y", "b@x@1y == b@x@1y\n"},
        {kI386, "a@1@2", "a@1@2 == a@1@2\n"},
        // Kept whole by -k: no digit after the last @.
        {kI386, "?f@@YGXH@Z", "?f@@YGXH@Z\n"},
        {kI386, "m@1@x", "m@1@x\n"},
        {kI386, "trail@", "trail@\n"},
        {kI386, "plain", "plain\n"},
        // Not i386: no line needs it.
        {kAmd64, "@Fast@8", "@Fast@8\n"},
    };
    for (const TCase& Case : Cases) {
        TTable Table;
        Table.Machine = Case.Machine;
        Table.Names = {std::string(Case.Name)};
        Table.Places = {0x5000};
        TDefClassifier Classifier;
        Start(Classifier, Table);
        TExportEntry Entry = Named(Table, 0);
        Entry.Executable = Case.Executable;
        EXPECT_EQ(Outcome(Classifier.Classify(Entry)), Case.Line) << Case.Name;
    }
}

TEST(DefClassifier, ReadingAgainTellsEachExportAsOneWalkThatKeepsEveryHash)
{
    std::mt19937 Random(20261216);
    std::size_t ReadAgain = 0, Sorted = 0;
    for (int Case = 0; Case < 3000; ++Case) {
        const TTable Table = RandomTable(Random);
        std::size_t Walks = 0, StoppedAt = 0;
        const std::vector<std::string> Again = WalkedAgainAsNeeded(Table, Walks, StoppedAt);
        ASSERT_EQ(Again, OneWalk(Table)) << "case " << Case;
        // It stops only at a name below the one before (stdcall names are
        // compared without their decoration, so only those are told).
        if (Table.Machine == kAmd64) {
            const bool InOrder = std::is_sorted(Table.Names.begin(), Table.Names.end());
            ASSERT_EQ(Walks, InOrder ? 1u : 2u) << "case " << Case;
            if (!InOrder) {
                ASSERT_LT(Table.Names[StoppedAt], Table.Names[StoppedAt - 1]) << "case " << Case;
            }
            ReadAgain += !InOrder;
            Sorted += InOrder;
        }
    }
    // Both ways were taken, many times.
    EXPECT_GT(ReadAgain, 300u);
    EXPECT_GT(Sorted, 1000u);
}

// The key of a classifier's name hashes is drawn for it: one that stayed the
// same from run to run would let a file be made whose names all collide.
// (The test above compares classifiers with keys of their own.)
TEST(RandomKey, EachDrawIsNew)
{
    std::vector<std::uint64_t> Keys;
    for (int Draw = 0; Draw < 8; ++Draw)
        Keys.push_back(RandomKey());
    std::sort(Keys.begin(), Keys.end());
    EXPECT_EQ(std::adjacent_find(Keys.begin(), Keys.end()), Keys.end());
}

// A name's quoting, told from the bytes it shares with the name before,
// is that of the whole name, whatever the name before held.
TEST(DefClassifier, QuotesEachNameInOrderAsItsWholeBytesAsk)
{
    const std::vector<std::vector<std::string>> Orders = {
        {"DAT", "DATA", "DATAX", "DATA_", "DATB"},       // a reserved word after a bare one
        {"a.b", "a.c", "a.cd", "ab"},                    // after a name that is not bare
        {"ab", "ab.c", "ab.cd", "abc"},                  // what it adds is not bare
        {"@", "@1", "@A", "@A1", "A"},                   // @ first, and a lone @
        {"A", "A\"", "A\"'", "A'", "AB"},                // quotes of either kind, and both
        {"X", "X\x01", "X\x01Y", "XY", "XYZ"},           // a control byte
        {"", "-", "-A", "?A", "A B", "A$", "A+", "A/"},  // the empty name, other marks
    };
    for (const bool KeepHashes : {true, false})
        for (const std::vector<std::string>& Names : Orders) {
            TTable Table;
            Table.Names = Names;
            for (std::size_t At = 0; At < Names.size(); ++At)
                Table.Places.push_back(static_cast<std::uint32_t>(0x5000 + At));
            TDefClassifier Classifier(KeepHashes);
            Start(Classifier, Table);
            for (std::size_t At = 0; At < Names.size(); ++At) {
                const TDefExport Line = Classifier.Classify(Named(Table, At));
                ASSERT_FALSE(Classifier.Stopped());
                ASSERT_NE(Line.LeftOut, TDefExport::TLeftOut::Repeated) << Names[At];
                EXPECT_EQ(Line.NameQuote, DefNameQuote(Names[At])) << '"' << Names[At] << '"';
            }
        }
}

// A long name at a place told before is a repeat wherever it comes, as
// hashing every name would tell it, in one walk or two; on i386 too, where
// stdcall names lose their decoration. A crafted table may point a thousand
// times at one long name.
TEST(DefClassifier, LongNamesAtOnePlaceAreToldAsHashingTellsThem)
{
    const std::string LongA = std::string(1500, 'A') + "@8", LongB(1200, 'B'), LongC(1100, 'C');
    // (name, place): LongA and LongB repeat at one place each, apart; LongC,
    // and LongA at last, repeat at another place. In order up to Abc, so
    // that the walk made again passes over repeats at one place.
    const std::vector<std::pair<std::string, std::uint32_t>> Rows = {
        {LongA, 0x100}, {LongB, 0x300}, {LongA, 0x100}, {"Cat", 0x200},  {LongB, 0x300}, {"Abc", 0x400},
        {LongC, 0x500}, {LongA, 0x100}, {LongC, 0x600}, {"Cat", 0x700}, {LongB, 0x300}, {LongA, 0x800}};
    for (const std::uint16_t Machine : {kAmd64, kI386}) {
        TTable AtPlaces, Apart;
        AtPlaces.Machine = Apart.Machine = Machine;
        for (const auto& [Name, Place] : Rows) {
            AtPlaces.Names.push_back(Name);
            AtPlaces.Places.push_back(Place);
            Apart.Names.push_back(Name);
            Apart.Places.push_back(static_cast<std::uint32_t>(0x1000 + Apart.Places.size()));
        }
        const std::vector<std::string> Hashed = OneWalk(Apart);
        ASSERT_EQ(std::count(Hashed.begin(), Hashed.end(), Hashed[2]), 7) << "seven repeats";
        EXPECT_EQ(OneWalk(AtPlaces), Hashed);
        std::size_t Walks = 0, StoppedAt = 0;
        EXPECT_EQ(WalkedAgainAsNeeded(AtPlaces, Walks, StoppedAt), Hashed);
        EXPECT_EQ(Walks, 2u);
        EXPECT_EQ(StoppedAt, 5u);
    }
}

// That repeat is told by its place alone: the name is not read again (here
// another name lies at the place, which a file cannot do).
TEST(DefClassifier, ALongNameAtAPlaceToldBeforeIsNotReadAgain)
{
    TTable Table;
    Table.Names = {std::string(2000, 'A'), "Between", std::string(2000, 'Z')};
    Table.Places = {0x100, 0x200, 0x100};
    const std::vector<std::string> Told = OneWalk(Table);
    EXPECT_EQ(Told[2], "left out " + std::to_string(static_cast<int>(TDefExport::TLeftOut::Repeated)));
    // A short name is read each time.
    Table.Names = {"A", "Between", "Z"};
    EXPECT_NE(OneWalk(Table)[2], Told[2]);
}

} // namespace

namespace {

// Names that a file which knew a hash's key could make share it: in
// NameHash, a 16-byte block whose first word XORed with the key's word is
// 1 gives the same step whatever came before, and blocks where it is 0
// commute. Both shapes, from BlockWord (the key's word, or NameHash's
// constant for a file made against it): 100 names of 48 bytes whose second
// block starts with BlockWord ^ 1, and two names of blocks (W, X)(W, Y)
// and (W, Y)(W, X); two plain names, and all out of name order.
std::vector<std::string> CollidingNames(std::uint64_t BlockWord)
{
    const auto Word = [](std::uint64_t Value) {
        std::string Bytes(8, '\0');
        std::memcpy(Bytes.data(), &Value, 8);
        return Bytes;
    };
    const std::string Tail = "same last 16 by.";
    std::vector<std::string> Names;
    for (int At = 0; At < 100; ++At) {
        char Front[17];
        std::snprintf(Front, sizeof Front, "name%04dXXXXXXXX", 9999 - At);
        Names.push_back(std::string(Front) + Word(BlockWord ^ 1) + "these 8." + Tail);
    }
    const std::string X = "blockXXX", Y = "blockYYY";
    Names.push_back(Word(BlockWord) + X + Word(BlockWord) + Y + Tail);
    Names.push_back(Word(BlockWord) + Y + Word(BlockWord) + X + Tail);
    Names.push_back("Zebra");
    Names.push_back("Aardvark");
    return Names;
}

} // namespace

// A distinct name is never taken for a repeat, whatever its hash: names
// made to share one under the classifier's own key, and those a file made
// against NameHash's constant, each get a line, in one walk and in a walk
// stopped and made again.
TEST(DefClassifier, NamesThatShareAHashAreToldApartByTheirBytes)
{
    constexpr std::uint64_t kRandom = 0x0123456789ABCDEFu;
    const TNameKey Key = NameKey(kRandom);
    const std::vector<std::string> Crafted = CollidingNames(Key.Block);
    // The premise: under that key the names share their hashes.
    for (std::size_t At = 1; At < 100; ++At)
        ASSERT_EQ(NameHash(Crafted[At], Key), NameHash(Crafted[0], Key)) << At;
    ASSERT_EQ(NameHash(Crafted[100], Key), NameHash(Crafted[101], Key));
    ASSERT_NE(Crafted[100], Crafted[101]);

    for (const std::vector<std::string>& Names : {Crafted, CollidingNames(kNameHashBlock)}) {
        TTable Table;
        Table.Names = Names;
        for (std::size_t At = 0; At < Names.size(); ++At)
            Table.Places.push_back(static_cast<std::uint32_t>(0x5000 + 64 * At));
        ASSERT_FALSE(std::is_sorted(Names.begin(), Names.end()));
        for (const bool KeepHashes : {true, false}) {
            TDefClassifier Classifier(KeepHashes, kRandom);
            Start(Classifier, Table);
            std::size_t Lines = 0;
            for (int Walk = 0; Walk < 2 && Lines < Names.size(); ++Walk) {
                for (std::size_t At = 0; At < Names.size(); ++At) {
                    const TDefExport Line = Classifier.Classify(Named(Table, At));
                    if (Classifier.Stopped())
                        break;
                    // A byte of the key's word may be one no quoting carries.
                    Lines += Line.LeftOut != TDefExport::TLeftOut::Repeated;
                }
                if (Classifier.Stopped())
                    Classifier.ReadAgain();
            }
            EXPECT_EQ(Lines, Names.size()) << "keeping hashes: " << KeepHashes;
        }
    }
}

// The set itself: past the bytes it copies, further names are kept as
// hashes, and each name is in once, whichever way it was kept.
TEST(NameSet, KeepsEachNameOnceCopiedOrHashed)
{
    TNameSet Set;
    const std::string Big(TNameSet::kMostCopied - 10, 'B');
    ASSERT_TRUE(Set.Insert(Big));
    std::vector<std::string> Names;
    for (int At = 0; At < 20000; ++At)
        Names.push_back("name" + std::to_string(At));
    for (const std::string& Name : Names)
        ASSERT_TRUE(Set.Insert(Name)) << Name;
    EXPECT_LE(Set.CopiedBytes(), TNameSet::kMostCopied);
    for (const std::string& Name : Names) {
        ASSERT_TRUE(Set.Contains(Name)) << Name;
        ASSERT_FALSE(Set.Insert(Name)) << Name;
    }
    EXPECT_FALSE(Set.Insert(Big));
    EXPECT_FALSE(Set.Contains("name20000"));
    EXPECT_TRUE(Set.Insert("name20000"));

    // Added without a lookup, then looked up: each in, once.
    TNameSet Added;
    Added.Reserve(Names.size());
    for (const std::string& Name : Names)
        Added.Add(Name);
    for (const std::string& Name : Names)
        ASSERT_FALSE(Added.Insert(Name)) << Name;
    EXPECT_TRUE(Added.Insert("name20000"));
    EXPECT_TRUE(Added.Contains("name20000"));
}
