// The command's output pieces that work a word or a buffer at a time, against
// the byte-at-a-time reading of what they must do.
#include "ExportRows.h"
#include "command/ExportHash.h"
#include "command/JsonListing.h"
#include "command/LinkerOrder.h"
#include "command/Output.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The export hash, its names joined and lowered byte by byte and hashed in
// one piece.
std::string HashOfJoined(const std::vector<std::string>& Names)
{
    if (Names.empty())
        return "";
    std::string Joined;
    for (const std::string& Name : Names) {
        if (!Joined.empty() || &Name != &Names.front())
            Joined += ',';
        Joined += LowerAZ(Name);
    }
    TSha256 Sha;
    Sha.Update(Joined.data(), Joined.size());
    return Sha256Hex(Sha.Finish());
}

std::string HashOfAdded(TExportHasher& Hasher, const std::vector<std::string>& Names)
{
    for (const std::string& Name : Names)
        Hasher.Add(Name);
    return Hasher.Finish();
}

// Names of every length up to 40 from every byte, the letters' neighbours
// ('@', '[', '`', '{') and the letters with their high bit set among them.
std::vector<std::string> RandomNames(std::size_t Count, unsigned Seed)
{
    std::mt19937 Random(Seed);
    const std::string Edges = "@AZ[`az{\xC1\xDA\xE1\xFA";
    std::vector<std::string> Names;
    for (std::size_t I = 0; I < Count; ++I) {
        std::string Name(Random() % 41, '\0');
        for (char& Byte : Name)
            Byte = Random() % 2 ? Edges[Random() % Edges.size()] : static_cast<char>(Random() % 256);
        Names.push_back(Name);
    }
    return Names;
}

// A case's names are made when its test runs, not when the table is: each
// test runs in a process of its own, which would make every case's names.
struct THashCase {
    const char* Name;
    std::vector<std::string> (*Names)();
};

void PrintTo(const THashCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class ExportHasher : public testing::TestWithParam<THashCase> {};

TEST_P(ExportHasher, HashesTheNamesLoweredAndJoinedAsOnePiece)
{
    const std::vector<std::string> Names = GetParam().Names();
    TExportHasher Hasher;
    const std::string Expected = HashOfJoined(Names);
    EXPECT_EQ(HashOfAdded(Hasher, Names), Expected);
    // Finish starts over: the same names again give the same hash.
    EXPECT_EQ(HashOfAdded(Hasher, Names), Expected);
}

std::vector<std::string> WithHugeNames()
{
    // Names longer than one buffer and than all of them, among short ones.
    std::vector<std::string> Names = RandomNames(3000, 7);
    Names.insert(Names.begin() + 100, std::string(300 * 1024, 'Q'));
    Names.insert(Names.begin() + 2000, std::string(3 * 1024 * 1024 + 5, 'r'));
    return Names;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportHasher,
    testing::Values(
        THashCase{"NoNames", [] { return std::vector<std::string>{}; }},
        THashCase{"OneEmptyName", [] { return std::vector<std::string>{""}; }},
        THashCase{"EmptyNamesBetween", [] { return std::vector<std::string>{"", "A", "", ""}; }},
        THashCase{"Letters",
                  [] { return std::vector<std::string>{"GetProcAddress", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "x"}; }},
        THashCase{"UnderABuffer", [] { return RandomNames(500, 1); }},
        // Some megabytes of names: many buffers' worth.
        THashCase{"ManyBuffers", [] { return RandomNames(200000, 2); }}, THashCase{"HugeNames", WithHugeNames}),
    [](const testing::TestParamInfo<THashCase>& Info) { return std::string(Info.param.Name); });

TEST(ExportHasher, EmptyWhenNoNameCameEvenAfterAHash)
{
    TExportHasher Hasher;
    Hasher.Add("A");
    EXPECT_FALSE(Hasher.Finish().empty());
    EXPECT_EQ(Hasher.Finish(), "");
}

// Each byte value at each place of texts from 0 to 33 bytes, and of long
// ones, the rest plain: the checks read vectors and words, their last ones
// overlapping.
TEST(RowText, EscapesExactlyTheBytesThatBreakARow)
{
    for (const std::size_t Size : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 65, 80}) {
        EXPECT_FALSE(HasRowBreakingByte(std::string(Size, 'a'))) << Size;
        for (std::size_t At = 0; At < Size; ++At)
            for (int Byte = 0; Byte < 256; ++Byte) {
                std::string Text(Size, 'a');
                Text[At] = static_cast<char>(Byte);
                const bool Breaks = Byte < 0x20 || Byte == 0x7F || Byte == '\\';
                ASSERT_EQ(HasRowBreakingByte(Text), Breaks) << "size " << Size << ", byte " << Byte << " at " << At;
                ASSERT_EQ(TRowText(Text).Escaped, Breaks);
                ASSERT_FALSE(TRowText(Text, true).Escaped);
                // The rows' copy that checks as it goes.
                char Copy[96];
                bool Flagged = !Breaks;
                ASSERT_EQ(std::string(Copy, PutNameFlagged<TRowBreakingBytes>(Copy, Text, Flagged)), Text);
                ASSERT_EQ(Flagged, Breaks);
                // A line's name and forwarder share one scan, either
                // after the other.
                for (const bool TextFirst : {false, true}) {
                    TFoundBytes Found;
                    const std::string Plain(Size, 'b');
                    PutNameFlagging<TRowBreakingBytes>(Copy, TextFirst ? Text : Plain, Found);
                    PutNameFlagging<TRowBreakingBytes>(Copy, TextFirst ? Plain : Text, Found);
                    ASSERT_EQ(AnyFound<TRowBreakingBytes>(Found), Breaks) << "size " << Size << ", byte " << Byte;
                }
            }
    }
}

TEST(JsonString, ChangesExactlyTheTextsThatHoldAByteJsonCannotCarry)
{
    std::vector<char> Out;
    for (std::size_t Size = 1; Size <= 24; ++Size)
        for (std::size_t At = 0; At < Size; ++At)
            for (int Byte = 0; Byte < 256; ++Byte) {
                std::string Text(Size, 'a');
                Text[At] = static_cast<char>(Byte);
                Out.resize(MostJsonStringSize(Text));
                const std::string Written(Out.data(), PutJsonString(Out.data(), Text));
                // A lone byte from 0x80 up is no UTF-8 character.
                const bool Special = Byte < 0x20 || Byte >= 0x7F || Byte == '"' || Byte == '\\';
                ASSERT_EQ(Written != '"' + Text + '"', Special)
                    << "size " << Size << ", byte " << Byte << " at " << At << ": " << Written;
            }
}

// The rows' number writers against printf, at every digit boundary and for
// every hex digit in every place.
TEST(NumberText, RowsNumbersMatchPrintf)
{
    std::vector<std::uint32_t> Addresses = {0, 0xFFFFFFFF, 0x01234567, 0x89ABCDEF, 0xA0000009, 0x9000000A};
    for (std::uint32_t Place = 0; Place < 32; Place += 4)
        for (std::uint32_t Digit = 0; Digit < 16; ++Digit)
            Addresses.push_back(Digit << Place);
    for (const std::uint32_t Address : Addresses) {
        char Expected[16];
        std::snprintf(Expected, sizeof Expected, "%08X", Address);
        char Text[kAddressTextSize];
        EXPECT_EQ(std::string(Text, WriteAddressText(Text, Address)), Expected);
    }
    std::vector<std::int32_t> Indexes = {0, 1, -1, 2147483647, -2147483647 - 1};
    for (std::int64_t Power = 1; Power <= 1000000000; Power *= 10)
        for (const std::int64_t Near : {Power - 1, Power, Power + 1})
            for (const std::int64_t Sign : {1, -1})
                Indexes.push_back(static_cast<std::int32_t>(Sign * Near));
    // The digit count is estimated from the bit count: every width too.
    for (int Bit = 1; Bit < 31; ++Bit)
        for (const std::int32_t Near : {(1 << Bit) - 1, 1 << Bit})
            Indexes.insert(Indexes.end(), {Near, -Near});
    for (const std::int32_t Index : Indexes) {
        char Expected[16];
        std::snprintf(Expected, sizeof Expected, "%d", Index);
        char Text[kMostIndexTextSize];
        EXPECT_EQ(std::string(Text, WriteIndexText(Text, Index)), Expected);
    }
}

TEST(NumberText, DecimalWritesWhatToStringWrites)
{
    char Text[kMostDecimalSize];
    std::vector<std::uint32_t> Values = {0, 9, 10, 99, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (std::uint64_t Power = 1; Power <= 1000000000; Power *= 10)
        for (const std::uint64_t Near : {Power - 1, Power, Power + 1, Power * 4 + 3})
            Values.push_back(static_cast<std::uint32_t>(Near));
    for (const std::uint32_t Value : Values)
        EXPECT_EQ(std::string(Text, PutDecimal(Text, Value)), std::to_string(Value));
}

// Names in linker order, as strcmp has them, told a word at a time: each
// name against the one before it, and the bytes the two share.
TEST(LinkerOrder, TellsEachNameAgainstTheOneBeforeAsStrcmpOrdersThem)
{
    using enum TLinkerOrder;
    struct TCase {
        std::string_view Before, Name;
        TLinkerOrder Order;
        std::size_t Shared;
    };
    const TCase Cases[] = {
        // Sorted neighbours, and unsorted ones.
        {"CloseBuffer000001", "CloseBuffer000002", InOrder, 16},
        {"CloseBuffer000002", "CloseBuffer000001", OutOfOrder, 16},
        {"GetProcAddress", "LoadLibraryW", InOrder, 0},
        {"b", "a", OutOfOrder, 0},
        // Upper case sorts before lower case, _ between them.
        {"Zeta", "_Alpha", InOrder, 0},
        {"_Alpha", "alpha", InOrder, 0},
        // Equal neighbours: short, a word long, longer than a vector.
        {"a", "a", Again, 1},
        {"", "", Again, 0},
        {"ABCDEFGH", "ABCDEFGH", Again, 8},
        {"?_BADOFF@std@@3_JB_and_more_than_sixteen", "?_BADOFF@std@@3_JB_and_more_than_sixteen", Again, 40},
        // A name before the longer ones it starts.
        {"Foo", "FooBar", InOrder, 3},
        {"FooBar", "Foo", OutOfOrder, 3},
        {"", "A", InOrder, 0},
        {"A", "", OutOfOrder, 0},
        {"CloseBuffer", "CloseBuffer000001", InOrder, 11},
        {"CloseBuffer000001", "CloseBuffer", OutOfOrder, 11},
        // The first byte that differs decides, not the bytes after it in
        // the same word (G < H though A < H).
        {"ABCDEFGH", "ABCDEFHA", InOrder, 6},
        {"ABCDEFHA", "ABCDEFGH", OutOfOrder, 6},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQSAA", InOrder, 17},
        // Bytes from 0x80 up are unsigned: above every ASCII byte.
        {"Name\x7F", "Name\x80", InOrder, 4},
        {"Name\x80", "Name\x7F", OutOfOrder, 4},
        {"zzz", "\xC3\xA9t\xC3\xA9", InOrder, 0},
        {"\xC3\xA9t\xC3\xA9", "zzz", OutOfOrder, 0},
        {"Caf\xC3\xA9", "Caf\xC3\xA9s", InOrder, 5},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", InOrder, 7},
    };
    for (const TCase& Case : Cases) {
        const TNameStep Step = StepInLinkerOrder(Case.Before, Case.Name);
        EXPECT_EQ(Step.Order, Case.Order) << '"' << Case.Before << "\" then \"" << Case.Name << '"';
        EXPECT_EQ(Step.Shared, Case.Shared) << '"' << Case.Before << "\" then \"" << Case.Name << '"';
    }
    // One byte apart at every place of names up to three vectors long,
    // lower or higher, ASCII or not: the words' boundaries and the last
    // word's overlap with those before.
    for (std::size_t Size = 1; Size <= 48; ++Size)
        for (std::size_t At = 0; At < Size; ++At)
            for (const auto& [Low, High] : {std::pair<char, char>{'A', 'B'}, {'\x7F', '\x80'}, {'z', '\xE9'}}) {
                std::string Before(Size, 'x'), Name(Size, 'x');
                Before[At] = Low;
                Name[At] = High;
                EXPECT_EQ(StepInLinkerOrder(Before, Name).Order, InOrder) << Size << ' ' << At;
                EXPECT_EQ(StepInLinkerOrder(Name, Before).Order, OutOfOrder) << Size << ' ' << At;
                EXPECT_EQ(StepInLinkerOrder(Before, Name).Shared, At) << Size << ' ' << At;
                // Bytes after the first that differs, the other way round.
                if (At + 1 < Size) {
                    Before[At + 1] = High;
                    Name[At + 1] = Low;
                    EXPECT_EQ(StepInLinkerOrder(Before, Name).Order, InOrder) << Size << ' ' << At;
                }
            }
}

// The room the output gives, checked in the debug, sanitizer and fuzz
// builds: a writer that commits past it ends the program, and under
// AddressSanitizer so does one that only writes there. Each case asks for
// Asked bytes (Again: and then for other bytes, which is the room), writes
// Written bytes and commits Committed; in the buffer, in a line of its
// own, and in held output (that stays in memory, whose buffer is a block).
struct TRoomCase {
    const char* Name;
    bool Held;
    std::size_t Before;  // bytes committed first
    std::size_t Asked;
    std::size_t Again;  // 0: no second Room()
    std::size_t Written;
    std::size_t Committed;
};

void PrintTo(const TRoomCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class OutputRoom : public testing::TestWithParam<TRoomCase> {};

[[maybe_unused]] void WriteCase(const TRoomCase& Case)
{
    TOutput Output;
    if (Case.Held)
        Output.Hold();
    if (Case.Before) {
        char* const Out = Output.Room(Case.Before);
        std::memset(Out, 'b', Case.Before);
        Output.Commit(Out + Case.Before);
    }
    char* Out = Output.Room(Case.Asked);
    if (Case.Again)
        Out = Output.Room(Case.Again);
    std::memset(Out, 'x', Case.Written);
    Output.Commit(Out + Case.Committed);
    // Nothing reaches the test's own output.
    Output.Discard();
}

TEST_P(OutputRoom, WritesWithinTheRoomAndIsStoppedPastIt)
{
#ifndef VANTREL_CHECK_ROOM
    GTEST_SKIP() << "the room is checked in the debug, sanitizer and fuzz builds";
#else
    const TRoomCase& Case = GetParam();
    const std::size_t Room = Case.Again ? Case.Again : Case.Asked;
    if (Case.Committed > Room) {
        EXPECT_DEATH(WriteCase(Case), "were asked for|use-after-poison");
    } else if (Case.Written > Room) {
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_DEATH(WriteCase(Case), "use-after-poison");
#else
        GTEST_SKIP() << "a write past the room that is not committed is seen by AddressSanitizer only";
#endif
    } else {
        WriteCase(Case);
    }
#endif
}

constexpr std::size_t kBlock = BlockMemory::kBlockSize;  // held output's buffer
constexpr std::size_t kLongLine = kBlock + 1;             // more than it holds

INSTANTIATE_TEST_SUITE_P(
    Table, OutputRoom,
    testing::Values(TRoomCase{"ExactlyTheRoom", false, 0, 40, 0, 40, 40},
                    TRoomCase{"AfterALine", false, 13, 40, 0, 40, 40},
                    TRoomCase{"CommittedOnePast", false, 13, 40, 0, 41, 41},
                    TRoomCase{"WrittenOnePastCommittedWithin", false, 13, 40, 0, 41, 40},
                    TRoomCase{"AskedAgainForLessWrittenPast", false, 13, 40, 10, 11, 10},
                    TRoomCase{"AskedAgainForMore", false, 13, 10, 40, 40, 40},
                    TRoomCase{"ALongLine", true, 0, kLongLine, 0, kLongLine, kLongLine},
                    TRoomCase{"ALongLineCommittedOnePast", true, 0, kLongLine, 0, kLongLine, kLongLine + 1},
                    TRoomCase{"HeldAtTheBuffersEnd", true, kBlock - 40, 40, 0, 40, 40},
                    TRoomCase{"HeldInANewBuffer", true, kBlock - 40, 50, 0, 50, 50},
                    TRoomCase{"HeldInANewBufferWrittenPast", true, kBlock - 40, 50, 0, 51, 50},
                    TRoomCase{"HeldInANewBufferCommittedPast", true, kBlock - 40, 50, 0, 51, 51}),
    [](const testing::TestParamInfo<TRoomCase>& Info) { return std::string(Info.param.Name); });

} // namespace
