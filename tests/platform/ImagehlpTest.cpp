#include "platform/Imagehlp.h"

#include "PeImageBuilder.h"
#include "platform/Mapped.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TImageSpec OneExport()
{
    TImageSpec Spec;
    Spec.Exports = {{"Only", 0x1000}};
    return Spec;
}

TEST(MapAndLoad, MapsARegularImageAndFindsItsHeaders)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok()) << Mapped.Error();
    EXPECT_EQ(Mapped.Image.SizeOfImage, Built.Bytes.size());
    EXPECT_EQ(reinterpret_cast<PUCHAR>(Mapped.Image.FileHeader), Mapped.Image.MappedAddress + Built.NtHeaders);
    EXPECT_EQ(Mapped.Image.NumberOfSections, 2u);
    ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, Built.Bytes.size()));
    EXPECT_EQ(std::memcmp(Mapped.Image.MappedAddress, Built.Bytes.data(), Built.Bytes.size()), 0);
}

TEST(MapAndLoad, MissingNameFailsWithFileNotFound)
{
    TTempDir Dir;
    TMapped Mapped(Dir / "absent.dll");
    EXPECT_FALSE(Mapped.Ok());
    EXPECT_EQ(Mapped.Error(), ERROR_FILE_NOT_FOUND);
}

TEST(MapAndLoad, DotDllAddsTheExtensionOnlyToANameWithoutOne)
{
    TTempDir Dir;
    BuildImage(OneExport()).WriteTo(Dir / "plain.dll");
    {
        TMapped Mapped(Dir / "plain");
        ASSERT_TRUE(Mapped.Ok());
        EXPECT_EQ(Mapped.Image.ModuleName, (Dir / "plain.dll").string());
    }
    EXPECT_FALSE(TMapped(Dir / "plain", FALSE).Ok());
    EXPECT_FALSE(TMapped(Dir / "plain.x").Ok());
}

// A name announced with MapAndLoadAhead is mapped from the file opened
// then, which the name need no longer lead to; the oldest announcements are
// closed beyond a few dozen, and a name that cannot be opened is left to
// MapAndLoad to report.
TEST(MapAndLoadAhead, MapsTheFileOpenedWhenTheNameWasAnnounced)
{
    TTempDir Dir;
    const std::size_t OpenBefore = OpenHandles();
    const TPeImage Built = BuildImage(OneExport());
    const auto Path = Built.WriteTo(Dir / "announced.dll");
    MapAndLoadAhead(Path.string().c_str());
    // Gone by its name, the file is still open: it maps as it was.
    std::filesystem::remove(Path);
    {
        TMapped Mapped(Path);
        ASSERT_TRUE(Mapped.Ok()) << Mapped.Error();
        ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, Built.Bytes.size()));
        EXPECT_EQ(std::memcmp(Mapped.Image.MappedAddress, Built.Bytes.data(), Built.Bytes.size()), 0);
    }
    EXPECT_EQ(OpenHandles(), OpenBefore);
    EXPECT_EQ(TMapped(Path).Error(), ERROR_FILE_NOT_FOUND);

    std::vector<std::filesystem::path> Paths;
    for (int I = 0; I < 40; ++I)
        Paths.push_back(Built.WriteTo(Dir / ("many" + std::to_string(I) + ".dll")));
    for (const auto& Many : Paths)
        MapAndLoadAhead(Many.string().c_str());
    EXPECT_LT(OpenHandles(), OpenBefore + Paths.size());
    for (const auto& Many : Paths)
        EXPECT_TRUE(TMapped(Many).Ok()) << Many;
    EXPECT_EQ(OpenHandles(), OpenBefore);

    MapAndLoadAhead((Dir / "absent.dll").string().c_str());
    EXPECT_EQ(OpenHandles(), OpenBefore);
    EXPECT_EQ(TMapped(Dir / "absent.dll").Error(), ERROR_FILE_NOT_FOUND);
}

TEST(ImageRvaToVa, TranslatesThroughTheSectionHoldingTheRva)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok());
    PIMAGE_SECTION_HEADER Section = nullptr;
    const auto* At = static_cast<PUCHAR>(
        ImageRvaToVa(Mapped.Image.FileHeader, Mapped.Image.MappedAddress, Built.ExportSectionRva + 0x10, &Section));
    EXPECT_EQ(At, Mapped.Image.MappedAddress + Built.ExportDirectory + 0x10);
    EXPECT_EQ(Section, Mapped.Image.Sections + 1);

    // Headers, the gap between sections, and the space above them are in none.
    for (const ULONG Rva : {0x0u, 0x200u, 0x3000u, 0xFFFFFFFFu}) {
        SetLastError(0);
        EXPECT_EQ(ImageRvaToVa(Mapped.Image.FileHeader, Mapped.Image.MappedAddress, Rva, nullptr), nullptr) << Rva;
        EXPECT_NE(GetLastError(), 0u);
    }
}

TEST(ImageRvaToVa, OverlappingSectionsResolveToTheFirstInTheTable)
{
    TPeImage Built = BuildImage(OneExport());
    // Make .text cover the export section's range too, from another file
    // position: the first section in the table wins.
    Built.PutU32(Built.SectionTable + 8, 0x3000);
    TTempDir Dir;
    TMapped Mapped(Built.WriteTo(Dir / "overlap.dll"));
    ASSERT_TRUE(Mapped.Ok());
    PIMAGE_SECTION_HEADER Section = nullptr;
    const auto* At = static_cast<PUCHAR>(
        ImageRvaToVa(Mapped.Image.FileHeader, Mapped.Image.MappedAddress, 0x1010, &Section));
    EXPECT_EQ(Section, Mapped.Image.Sections);
    EXPECT_EQ(At, Mapped.Image.MappedAddress + Built.GetU32(Built.SectionTable + 20) + 0x10);
    // 0x2010 is in .text's virtual range but past its raw data.
    EXPECT_EQ(ImageRvaToVa(Mapped.Image.FileHeader, Mapped.Image.MappedAddress, 0x2010, nullptr), nullptr);
}

TEST(ImageDirectoryEntryToData, FindsTheExportDirectoryOrAnswersNull)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok());
    ULONG Size = 0;
    EXPECT_EQ(ImageDirectoryEntryToData(Mapped.Image.MappedAddress, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, &Size),
              Mapped.Image.MappedAddress + Built.ExportDirectory);
    EXPECT_EQ(Size, Built.GetU32(Built.DataDirectories + 4));
    // Entry 1 (imports) is empty in the fixture; entry 16 does not exist.
    EXPECT_EQ(ImageDirectoryEntryToData(Mapped.Image.MappedAddress, FALSE, 1, &Size), nullptr);
    EXPECT_EQ(ImageDirectoryEntryToData(Mapped.Image.MappedAddress, FALSE, 16, &Size), nullptr);
}

TEST(ImageEnsureMapped, RefusesRangesOutsideTheMapping)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok());
    PUCHAR Base = Mapped.Image.MappedAddress;
    const ULONGLONG Size = Mapped.Image.SizeOfImage;
    EXPECT_TRUE(ImageEnsureMapped(&Mapped.Image, Base + Size, 0));
    EXPECT_TRUE(ImageEnsureMapped(&Mapped.Image, Base + Size - 1, 1));
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Base + Size - 1, 2));
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Base + Size + 1, 0));
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Base - 1, 1));
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Base, ~0ull));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(ImageEnsureMapped, FailsWhenTheFileShrankBeforeTheBytesWereRead)
{
    TTempDir Dir;
    TImageSpec Spec;
    // Enough names that the export data spans several read chunks.
    for (int I = 0; I < 20000; ++I)
        Spec.Exports.push_back({"Function_" + std::to_string(100000 + I), 0x1000u + I});
    const TPeImage Built = BuildImage(Spec);
    const auto Path = Built.WriteTo(Dir / "big.dll");
    TMapped Mapped(Path);
    ASSERT_TRUE(Mapped.Ok());
    std::filesystem::resize_file(Path, Built.ExportDirectory);
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress + Built.Names.back(), 8));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    // The headers were read at the start and stay readable.
    EXPECT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, 64));
    EXPECT_EQ(Mapped.Image.MappedAddress[0], 'M');
}

} // namespace
