// The EC view of ARM64X images built byte by byte: the load configuration,
// its CHPE metadata and dynamic value relocation table, and the ARM64X
// relocations that put the EC view's export directory in place of the
// native one, each damaged in turn.
#include "DllTools.h"

#include "Arm64xImage.h"
#include "Listing.h"
#include "PeImageBuilder.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::vector<TRow> kNativeRows = {{"AddAtomA", 3, 0x1A2B0}, {"GetProcAddress", 1, 0x1000}, {"Zeta", 4, 0x1020}};
const std::vector<TRow> kEcRows = {{"GetProcAddress", 100, 0x1000}, {"Zeta", 103, 0x1020}};

class TRowsVisitor : public TExportVisitor {
public:
    bool Export(const TExportEntry& Entry) override
    {
        Rows.push_back({std::string(Entry.Name), Entry.Index, Entry.Address});
        return true;
    }
    std::vector<TRow> Rows;
};

// The EC view's rows, or the error code the walk of it raised.
struct TEcListing {
    std::vector<TRow> Rows;
    std::uint32_t ErrorCode = 0;
};

TEcListing ListEcView(const std::filesystem::path& Path)
{
    TEcListing Listing;
    TRowsVisitor Visitor;
    try {
        WalkDLLExports(Path.string(), TExportWalk{.EcView = true}, Visitor);
    } catch (const EWin32Error& Error) {
        Listing.ErrorCode = Error.ErrorCode();
    }
    Listing.Rows = Visitor.Rows;
    return Listing;
}

// The EC view read from the image open after its native view's walk, as
// --implib reads both: false (no rows, no error) where ReadEcView finds
// none to read.
struct TEcAfterNative {
    bool Read = false;
    TEcListing Listing;
};

TEcAfterNative ReadEcViewAfterNative(const std::filesystem::path& Path)
{
    TEcAfterNative After;
    TRowsVisitor Native, Ec;
    TExportReader Reader;
    try {
        Reader.Open(Path.string(), TExportWalk{});
        Reader.Walk(Native);
        After.Read = Reader.ReadEcView();
        if (After.Read)
            Reader.Walk(Ec);
    } catch (const EWin32Error& Error) {
        After.Listing.ErrorCode = Error.ErrorCode();
    }
    After.Listing.Rows = Ec.Rows;
    return After;
}

struct TEcCase {
    const char* What;
    std::function<void(TArm64xImage&)> Change;
    // 0: the EC view is listed, as Rows; else the error the walk raises.
    std::uint32_t ErrorCode;
    std::vector<TRow> Rows = {};
};

void PrintTo(const TEcCase& Case, std::ostream* Out)
{
    *Out << Case.What;
}

// ERROR_EXE_MACHINE_TYPE_MISMATCH: no EC view. ERROR_INVALID_DATA: the load
// configuration or its CHPE metadata points outside the file.
// ERROR_BAD_FORMAT: the relocation table does not hold together.
const TEcCase kCases[] = {
    {"a well-formed ARM64X image", [](TArm64xImage&) {}, 0, kEcRows},
    {"a delta record moves the RVA, a value record the size",
     [](TArm64xImage& A) {
         // DELTA, scale 4, negative (bit 14): the 8 bytes there, the RVA
         // first, shrink by 4 * the value.
         const std::uint32_t Native = A.Image.GetU32(A.Image.DataDirectories);
         const std::uint16_t Offset = A.Image.GetU32(A.FirstRecord()) & 0xFFF;
         A.Image.PutU16(A.FirstRecord(), static_cast<std::uint16_t>(0x6000 | Offset));
         A.Image.PutU32(A.FirstRecord() + 2, (Native - kEcDirectory) / 4);
     },
     0, kEcRows},
    {"a zero fill record that clears the entry: an EC view without exports",
     [](TArm64xImage& A) {
         // One record of 8 bytes of zeros (meta 3), no data.
         const std::uint16_t Offset = A.Image.GetU32(A.FirstRecord()) & 0xFFF;
         A.Image.PutU16(A.FirstRecord(), static_cast<std::uint16_t>(0xC000 | Offset));
         A.Image.PutU32(A.BlockSize(), 10);
         A.Image.PutU32(A.EntrySize(), 10);
         A.Image.PutU32(A.TableSize(), 22);
     },
     ERROR_NOT_FOUND},
    {"a version 2 table",
     [](TArm64xImage& A) {
         // Its entry: HeaderSize, FixupInfoSize, Symbol, SymbolGroup, Flags,
         // then the same block; the table moves up to make room.
         std::vector<std::uint8_t> Block(A.Image.Bytes.begin() + A.BlockPage(),
                                         A.Image.Bytes.begin() + A.BlockPage() + 20);
         A.Image.PutU32(A.TableVersion(), 2);
         A.Image.PutU32(A.TableSize(), 24 + 20);
         const std::size_t Entry = A.At(kTable + 8);
         A.Image.PutU32(Entry, 24);
         A.Image.PutU32(Entry + 4, 20);
         A.Image.PutU32(Entry + 8, 6);
         A.Image.PutU32(Entry + 12, 0);
         A.Image.PutU32(Entry + 16, 0);
         A.Image.PutU32(Entry + 20, 0);
         std::copy(Block.begin(), Block.end(), A.Image.Bytes.begin() + static_cast<std::ptrdiff_t>(Entry + 24));
     },
     0, kEcRows},
    {"no load configuration", [](TArm64xImage& A) { A.Image.PutU32(A.Image.DataDirectories + 80, 0); },
     ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"a load configuration too old to place a table",
     [](TArm64xImage& A) { A.Image.PutU32(A.LoadConfigSize(), 0x94); }, ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"no CHPE metadata", [](TArm64xImage& A) { A.Image.PutU32(A.ChpePointer(), 0); },
     ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"no relocation table", [](TArm64xImage& A) { A.Image.PutU16(A.TableSection(), 0); },
     ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"no ARM64X entry in the table", [](TArm64xImage& A) { A.Image.PutU32(A.EntrySymbol(), 2); },
     ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"ARM64X records that write elsewhere",
     [](TArm64xImage& A) { A.Image.PutU32(A.BlockPage(), 0x3000); }, ERROR_EXE_MACHINE_TYPE_MISMATCH},
    {"the load configuration outside the file",
     [](TArm64xImage& A) { A.Image.PutU32(A.Image.DataDirectories + 80, 0x90000); }, ERROR_INVALID_DATA},
    {"the load configuration's fields running past its section",
     [](TArm64xImage& A) {
         A.Image.PutU32(A.Image.DataDirectories + 80, kText + 0x1F0);
         A.Image.PutU32(A.At(kText + 0x1F0), 0x140);
     },
     ERROR_INVALID_DATA},
    {"CHPE metadata outside the file", [](TArm64xImage& A) { A.Image.PutU32(A.ChpePointer(), 0x90000); },
     ERROR_INVALID_DATA},
    {"the table's section past the section table", [](TArm64xImage& A) { A.Image.PutU16(A.TableSection(), 3); },
     ERROR_INVALID_DATA},
    {"the table's offset past 4 GiB", [](TArm64xImage& A) { A.Image.PutU32(A.TableOffset(), 0xFFFFFFF8u); },
     ERROR_INVALID_DATA},
    {"the table past its section", [](TArm64xImage& A) { A.Image.PutU32(A.TableSize(), 0x200); },
     ERROR_BAD_FORMAT},
    {"the table's size wrapping past 4 GiB", [](TArm64xImage& A) { A.Image.PutU32(A.TableSize(), 0xFFFFFFFFu); },
     ERROR_BAD_FORMAT},
    {"a table of an unknown version", [](TArm64xImage& A) { A.Image.PutU32(A.TableVersion(), 3); },
     ERROR_BAD_FORMAT},
    {"an entry's header cut by the table's end", [](TArm64xImage& A) { A.Image.PutU32(A.TableSize(), 8); },
     ERROR_BAD_FORMAT},
    {"an entry's blocks past the table", [](TArm64xImage& A) { A.Image.PutU32(A.EntrySize(), 21); },
     ERROR_BAD_FORMAT},
    {"a block of size 0", [](TArm64xImage& A) { A.Image.PutU32(A.BlockSize(), 0); }, ERROR_BAD_FORMAT},
    {"a block past its entry", [](TArm64xImage& A) { A.Image.PutU32(A.BlockSize(), 24); }, ERROR_BAD_FORMAT},
    {"a record's value cut by its block's end",
     [](TArm64xImage& A) {
         A.Image.PutU32(A.BlockSize(), 18);
         A.Image.PutU32(A.EntrySize(), 18);
         A.Image.PutU32(A.TableSize(), 30);
     },
     ERROR_BAD_FORMAT},
    {"a record of an unknown type",
     [](TArm64xImage& A) { A.Image.PutU16(A.SecondRecord(), static_cast<std::uint16_t>(0x3000)); },
     ERROR_BAD_FORMAT},
    {"an EC export directory outside the file",
     [](TArm64xImage& A) { A.Image.PutU32(A.FirstRecord() + 2, 0x90000); }, ERROR_INVALID_ADDRESS},
};

class EcView : public testing::TestWithParam<TEcCase> {
protected:
    TTempDir Dir;
};

TEST_P(EcView, ListsTheEcViewOrFailsAsTheTableSaysAndTheNativeViewStays)
{
    TArm64xImage Built = BuildArm64x();
    GetParam().Change(Built);
    const auto Path = Built.Image.WriteTo(Dir / "arm64x.dll");
    const TEcListing Ec = ListEcView(Path);
    EXPECT_EQ(Ec.ErrorCode, GetParam().ErrorCode);
    EXPECT_EQ(Ec.Rows, GetParam().Rows);
    // Read after the native view, from the image open: the same.
    const TEcAfterNative After = ReadEcViewAfterNative(Path);
    const bool None = GetParam().ErrorCode == ERROR_NOT_FOUND || GetParam().ErrorCode == ERROR_EXE_MACHINE_TYPE_MISMATCH;
    EXPECT_EQ(After.Read, !None && After.Listing.ErrorCode == 0);
    EXPECT_EQ(After.Listing.ErrorCode, None ? 0u : GetParam().ErrorCode);
    EXPECT_EQ(After.Listing.Rows, GetParam().Rows);
    // The plain listing never reads the load configuration.
    const TListing Native = List(Path);
    ASSERT_EQ(Native.Outcome, TOutcome::Listed) << Native.Message;
    EXPECT_EQ(Native.Rows, kNativeRows);

    // The window's question, on the native view's mapping: whether there is
    // an EC view, with the errors on the way to its directory entry; the
    // native walk goes on after it.
    TExportReader Reader;
    Reader.Open(Path.string(), TExportWalk{});
    const std::uint32_t Code = GetParam().ErrorCode;
    if (Code == ERROR_INVALID_DATA || Code == ERROR_BAD_FORMAT) {
        EXPECT_THROW(Reader.HasEcView(), EWin32Error);
    } else {
        EXPECT_EQ(Reader.HasEcView(), Code != ERROR_EXE_MACHINE_TYPE_MISMATCH);
    }
    std::vector<TRow> Rows;
    for (TExportEntry Entry; Reader.Next(Entry);)
        Rows.push_back({std::string(Entry.Name), Entry.Index, Entry.Address});
    EXPECT_EQ(Rows, kNativeRows);
}

INSTANTIATE_TEST_SUITE_P(Arm64x, EcView, testing::ValuesIn(kCases), [](const auto& Info) {
    std::string Name;
    for (const char* At = Info.param.What; *At; ++At)
        if (std::isalnum(static_cast<unsigned char>(*At)))
            Name += *At;
    return Name;
});

TEST(EcViewOfOtherImages, APe32ImageOrOneWithoutExportsHasNone)
{
    TTempDir Dir;
    TImageSpec Spec = ThreeNamedExports(false, 1);
    EXPECT_EQ(ListEcView(BuildImage(Spec).WriteTo(Dir / "pe32.dll")).ErrorCode, ERROR_EXE_MACHINE_TYPE_MISMATCH);
    Spec.Pe32Plus = true;
    EXPECT_EQ(ListEcView(BuildImage(Spec).WriteTo(Dir / "pe32plus.dll")).ErrorCode, ERROR_EXE_MACHINE_TYPE_MISMATCH);
    const TEcAfterNative After = ReadEcViewAfterNative(Dir / "pe32plus.dll");
    EXPECT_FALSE(After.Read);
    EXPECT_EQ(After.Listing.ErrorCode, 0u);
    // A walk through folders passes over it as over a file without exports.
    TExportReader Reader;
    EXPECT_FALSE(Reader.OpenIfDll((Dir / "pe32plus.dll").string(), TExportWalk{.EcView = true}));
}

TEST(EcViewOfOtherImages, TheReaderHandsItOverAnEntryAtATime)
{
    TTempDir Dir;
    const auto Path = BuildArm64x().Image.WriteTo(Dir / "arm64x.dll");
    TExportReader Reader;
    Reader.Open(Path.string(), TExportWalk{.EcView = true});
    EXPECT_EQ(Reader.Directory().OrdinalBase, 100u);
    std::vector<TRow> Rows;
    for (TExportEntry Entry; Reader.Next(Entry);)
        Rows.push_back({std::string(Entry.Name), Entry.Index, Entry.Address});
    EXPECT_EQ(Rows, kEcRows);
}

// ReadView: the image open read again in the other view, from its one
// opening (standard input cannot be read twice), and back; an image
// without an EC view answers false.
TEST(EcViewOfOtherImages, TheImageOpenIsReadAgainInEitherView)
{
    TTempDir Dir;
    const auto Path = BuildArm64x().Image.WriteTo(Dir / "arm64x.dll");
    TExportReader Reader;
    const auto Rows = [&Reader] {
        std::vector<TRow> Read;
        for (TExportEntry Entry; Reader.Next(Entry);)
            Read.push_back({std::string(Entry.Name), Entry.Index, Entry.Address});
        return Read;
    };
    Reader.Open(Path.string(), TExportWalk{.Directory = true});
    EXPECT_EQ(Rows(), kNativeRows);
    ASSERT_TRUE(Reader.ReadView(TExportWalk{.Directory = true, .EcView = true}));
    EXPECT_EQ(Reader.Directory().OrdinalBase, 100u);
    EXPECT_EQ(Rows(), kEcRows);
    ASSERT_TRUE(Reader.ReadView(TExportWalk{.Directory = true}));
    EXPECT_EQ(Reader.Directory().OrdinalBase, 1u);
    EXPECT_EQ(Rows(), kNativeRows);

    TImageSpec Spec = ThreeNamedExports(true, 1);
    Reader.Open(BuildImage(Spec).WriteTo(Dir / "pe32plus.dll").string(), TExportWalk{});
    EXPECT_FALSE(Reader.ReadView(TExportWalk{.EcView = true}));
}

} // namespace
