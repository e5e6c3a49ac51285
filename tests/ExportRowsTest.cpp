#include "ExportRows.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Rows whose names fill several storage blocks, so that searches cross
// block boundaries.
class ManyRows : public testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t Row = 0; Row < kRows; ++Row)
            Rows.Append(NameOf(Row), static_cast<std::int32_t>(Row), 0x1000);
        Rows.Publish();
    }

    static std::string NameOf(std::size_t Row)
    {
        // Long names, so that a few thousand fill more than one block.
        return std::string(300, Row % 2 ? 'X' : 'y') + "_Row" + std::to_string(Row) + "_";
    }

    static constexpr std::size_t kRows = 20000;
    TExportRows Rows;
};

TEST_F(ManyRows, KeepsEveryNameAsAppended)
{
    ASSERT_EQ(Rows.Count(), kRows);
    for (const std::size_t Row : {std::size_t{0}, std::size_t{1}, std::size_t{3494}, std::size_t{3495}, std::size_t{3496}, kRows - 1})
        EXPECT_EQ(Rows.Name(Row), NameOf(Row)) << Row;
}

TEST_F(ManyRows, FindsEachRowFromAnyStartAcrossBlocks)
{
    for (const std::size_t Row : {std::size_t{0}, std::size_t{7}, std::size_t{3495}, std::size_t{3496}, std::size_t{10000}, kRows - 1}) {
        const std::string Needle = "_row" + std::to_string(Row) + "_";
        EXPECT_EQ(Rows.FindLowered(Needle, 0), static_cast<long long>(Row)) << Needle;
        EXPECT_EQ(Rows.FindLowered(Needle, Row), static_cast<long long>(Row)) << Needle;
        EXPECT_EQ(Rows.FindLowered(Needle, Row + 1), -1) << Needle;
    }
    // Every odd row holds "xxx": from each start the next odd row is found.
    for (std::size_t From = 0; From < kRows - 1; From += 997)
        EXPECT_EQ(Rows.FindLowered("xxx", From), static_cast<long long>(From | 1)) << From;
}

TEST_F(ManyRows, AMatchNeverSpansTwoNames)
{
    // Row 4's name ends "_Row4_"; row 5's starts with "X": "4_x" is in no name.
    EXPECT_EQ(Rows.FindLowered("_row4_x", 0), -1);
    EXPECT_EQ(Rows.FindLowered(std::string("_\0x", 3), 0), -1);
    EXPECT_EQ(Rows.FindLowered("_row1", kRows), -1);
}

TEST(ExportRows, OnlyPublishedRowsAreSearchedAndShown)
{
    TExportRows Rows;
    Rows.Append("First", 1, 0x10);
    Rows.Publish();
    Rows.Append("Second", 2, 0x20);
    EXPECT_EQ(Rows.Published(), 1u);
    EXPECT_EQ(Rows.FindLowered("second", 0), -1);
    Rows.Publish();
    EXPECT_EQ(Rows.FindLowered("second", 0), 1);
    Rows.Clear();
    EXPECT_EQ(Rows.Published(), 0u);
    EXPECT_EQ(Rows.Count(), 0u);
    EXPECT_EQ(Rows.FindLowered("first", 0), -1);
}

TEST(ExportRows, EmptyAndHighByteNamesAreKept)
{
    TExportRows Rows;
    Rows.Append("", 1, 0x10);
    Rows.Append("\xC9t\xE9", 2, 0x20);
    Rows.Publish();
    EXPECT_EQ(Rows.Name(0), "");
    EXPECT_EQ(Rows.Name(1), "\xC9t\xE9");
    EXPECT_EQ(Rows.FindLowered("\xC9t", 0), 1);
    EXPECT_EQ(Rows.FindLowered("\xE9t", 0), -1);  // only A to Z fold
}

TEST(ExportRows, NamesStopAtTheirLimitAndKeepTheRowsBefore)
{
    TExportRows Rows;
    Rows.LimitNames(12);  // "Alpha", "Beta" and their NULs take 11 bytes
    Rows.Append("Alpha", 1, 0x10);
    Rows.Append("Beta", 2, 0x20);
    EXPECT_THROW(Rows.Append("Gamma", 3, 0x30), std::length_error);
    Rows.Append("", 4, 0x40);  // one byte still fits
    EXPECT_THROW(Rows.Append("", 5, 0x50), std::length_error);
    ASSERT_EQ(Rows.Count(), 3u);
    EXPECT_EQ(Rows.Name(1), "Beta");
    // A new load starts without a limit of its own.
    Rows.Clear();
    Rows.Append(std::string(1 << 20, 'x'), 1, 0x10);
    EXPECT_EQ(Rows.Count(), 1u);
}

TEST(ExportRows, CellTexts)
{
    EXPECT_EQ(AddressText(0x1A2B0), "0001A2B0");
    EXPECT_EQ(AddressText(0), "00000000");
    EXPECT_EQ(AddressText(0xFFFFFFFF), "FFFFFFFF");
    EXPECT_EQ(IndexText(7), "7");
    EXPECT_EQ(IndexText(-2147483647 - 1), "-2147483648");
    // Only A to Z fold: the bytes just outside them and above 127 stay.
    EXPECT_EQ(LowerAZ("GetProcADDRESS@[Z]`{\xC9"), "getprocaddress@[z]`{\xC9");
}

TEST(ExportRows, VisibleNameShowsEveryByteAndNoTwoNamesAlike)
{
    struct TCase {
        std::string Name;
        std::string Shown;
    };
    const TCase Cases[] = {
        {"GetProcAddress", "GetProcAddress"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                      // UTF-8 stays
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"},              // four bytes
        {"caf\xE9", "caf\\xE9"},                              // Latin-1 byte
        {"a\x01\x7F", "a\\x01\\x7F"},                        // control characters
        {"\xC2\x85", "\\xC2\\x85"},                          // a C1 control in UTF-8
        {"\xC0\xAF", "\\xC0\\xAF"},                          // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},        // past U+10FFFF
        {"\xE2\x82", "\\xE2\\x82"},                          // cut short
        {"a\\xE9", "a\\\\xE9"},                              // the text of an escape
        {"a\\b", "a\\\\b"},
    };
    std::vector<std::string> Shown;
    for (const TCase& Case : Cases) {
        EXPECT_EQ(VisibleName(Case.Name, Utf8CharLength), Case.Shown) << Case.Name;
        Shown.push_back(VisibleName(Case.Name, Utf8CharLength));
    }
    // Every pair of different names shows differently.
    for (std::size_t A = 0; A < Shown.size(); ++A)
        for (std::size_t B = A + 1; B < Shown.size(); ++B)
            EXPECT_NE(Shown[A], Shown[B]) << Cases[A].Name << " / " << Cases[B].Name;
    // A name of megabytes shows its start only.
    EXPECT_EQ(VisibleName(std::string(1 << 20, '\xFF'), Utf8CharLength).size(), 4 * kMostShownNameBytes);
}

// The windows' form also writes, byte by byte, the characters that draw
// nothing or turn the text around; the rows' and JSON's forms keep them.
// The edges of the table's ranges, and the characters around them.
TEST(ExportRows, InvisibleCharactersShowAsBytesInTheWindowsOnly)
{
    const struct {
        std::uint32_t Code;
        bool Invisible;
    } Cases[] = {
        {0x41, false},     {0xA0, false},    {0xAC, false},    {0xAD, true},     {0xAE, false},
        {0x05FF, false},   {0x0600, true},   {0x0605, true},   {0x0606, false},  {0x200A, false},
        {0x200B, true},    {0x200F, true},   {0x2010, false},  {0x2027, false},  {0x2028, true},
        {0x2029, true},    {0x202A, true},   {0x202E, true},   {0x202F, false},  {0x2060, true},
        {0x2064, true},    {0x2065, false},  {0x2066, true},   {0x2069, true},   {0x206F, true},
        {0x2070, false},   {0xFEFE, false},  {0xFEFF, true},   {0xFF00, false},  {0xFFFB, true},
        {0xFFFC, false},   {0x1D173, true},  {0xE0001, true},  {0xE0002, false}, {0xE001F, false},
        {0xE0020, true},   {0xE007F, true},  {0xE0080, false}, {0x10FFFF, false},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(IsInvisibleCodePoint(Case.Code), Case.Invisible) << std::hex << Case.Code;
        // The character's UTF-8.
        std::string Bytes;
        const std::uint32_t Code = Case.Code;
        if (Code < 0x80) {
            Bytes = {static_cast<char>(Code)};
        } else if (Code < 0x800) {
            Bytes = {static_cast<char>(0xC0 | Code >> 6), static_cast<char>(0x80 | (Code & 0x3F))};
        } else if (Code < 0x10000) {
            Bytes = {static_cast<char>(0xE0 | Code >> 12), static_cast<char>(0x80 | (Code >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (Code & 0x3F))};
        } else {
            Bytes = {static_cast<char>(0xF0 | Code >> 18), static_cast<char>(0x80 | (Code >> 12 & 0x3F)),
                     static_cast<char>(0x80 | (Code >> 6 & 0x3F)), static_cast<char>(0x80 | (Code & 0x3F))};
        }
        EXPECT_EQ(Utf8CharLength(Bytes), Bytes.size()) << std::hex << Case.Code;
        EXPECT_EQ(Utf8VisibleCharLength(Bytes), Case.Invisible ? 0u : Bytes.size()) << std::hex << Case.Code;
    }
    EXPECT_EQ(VisibleName("evil\xE2\x80\xAEgnp.exe", Utf8VisibleCharLength), "evil\\xE2\\x80\\xAEgnp.exe");
    EXPECT_EQ(VisibleName("evil\xE2\x80\xAEgnp.exe", Utf8CharLength), "evil\xE2\x80\xAEgnp.exe");
    // Control characters, as bytes and as characters.
    for (unsigned char Byte : {'\0', '\t', '\n', '\x1F', '\x7F'})
        EXPECT_TRUE(IsControlByte(Byte)) << int(Byte);
    for (unsigned char Byte : {' ', '~', '\\', '\x80', '\xFF'})
        EXPECT_FALSE(IsControlByte(Byte)) << int(Byte);
    EXPECT_TRUE(IsControlCodePoint(0x85));
    EXPECT_TRUE(IsControlCodePoint(0x9F));
    EXPECT_FALSE(IsControlCodePoint(0xA0));
}

TEST(ExportRows, CopiedRowTextIsTheThreeCellsTabSeparated)
{
    EXPECT_EQ(CopiedRowText(0x1A2B0, 7, "Plain"), "0001A2B0\t7\tPlain");
    EXPECT_EQ(CopiedRowText(0, -1, VisibleName("caf\xE9", Utf8CharLength)), "00000000\t-1\tcaf\\xE9");
}

TEST(ExportRows, ColumnWidthsScaleWithThePixelDensity)
{
    struct {
        int Dpi, EightDigits, WindowGain;
        int Address, Name;
    } const Cases[] = {
        {96, 40, 0, 60, 435},     // the font's digits fit in 60 pixels
        {96, 50, 100, 62, 535},   // a wider font widens the address column
        {120, 50, 0, 75, 544},    // 125 %
        {144, 60, 30, 90, 683},   // 150 %: 652.5 rounds up
        {144, 80, 0, 98, 653},    // 12 pixels of margin become 18
        {192, 80, -5, 120, 870},  // a window never narrower than its minimum
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(AddressColumnWidth(Case.EightDigits, Case.Dpi), Case.Address) << Case.Dpi << " " << Case.EightDigits;
        EXPECT_EQ(NameColumnWidth(Case.WindowGain, Case.Dpi), Case.Name) << Case.Dpi << " " << Case.WindowGain;
    }
    EXPECT_EQ(ScaledPixels(437, 144), 656);
    EXPECT_EQ(ScaledPixels(8, 168), 14);
}

TEST(ExportRows, NextStartsAfterTheSelectionOrAtTheTop)
{
    EXPECT_EQ(NextSearchStart(-1), 0u);
    EXPECT_EQ(NextSearchStart(0), 1u);
    EXPECT_EQ(NextSearchStart(19), 20u);
}

} // namespace
