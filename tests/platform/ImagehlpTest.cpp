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

// The name is opened as given: its caller has asked whether it exists, so
// DotDll tries no other.
TEST(MapAndLoad, OpensTheNameAsGivenEvenWithDotDll)
{
    TTempDir Dir;
    BuildImage(OneExport()).WriteTo(Dir / "plain.dll");
    EXPECT_TRUE(TMapped(Dir / "plain.dll").Ok());
    EXPECT_EQ(TMapped(Dir / "plain", TRUE).Error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TMapped(Dir / "plain", FALSE).Error(), ERROR_FILE_NOT_FOUND);
}

// A name announced with MapAndLoadAhead is mapped, with the same
// TMappingReuse, from the file opened then, which the name need no longer
// lead to; a MapAndLoad without it opens the name itself and leaves the
// announcement. The oldest
// announcements are closed beyond a few dozen, the rest when the
// TMappingReuse goes, and a name that cannot be opened is left to
// MapAndLoad to report.
TEST(MapAndLoadAhead, MapsTheFileOpenedWhenTheNameWasAnnounced)
{
    TTempDir Dir;
    const std::size_t OpenBefore = OpenHandles();
    const TPeImage Built = BuildImage(OneExport());
    const auto Path = Built.WriteTo(Dir / "announced.dll");
    {
        TMappingReuse Reuse;
        MapAndLoadAhead(Reuse, Path.string().c_str());
        EXPECT_TRUE(TMapped(Path).Ok());
        EXPECT_EQ(Reuse.OpenedAhead.size(), 1u);
        // Gone by its name, the file is still open: it maps as it was.
        std::filesystem::remove(Path);
        {
            TMapped Mapped(Path, TRUE, &Reuse);
            ASSERT_TRUE(Mapped.Ok()) << Mapped.Error();
            ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, Built.Bytes.size()));
            EXPECT_EQ(std::memcmp(Mapped.Image.MappedAddress, Built.Bytes.data(), Built.Bytes.size()), 0);
        }
        EXPECT_TRUE(Reuse.OpenedAhead.empty());
        EXPECT_EQ(OpenHandles(), OpenBefore);
        EXPECT_EQ(TMapped(Path, TRUE, &Reuse).Error(), ERROR_FILE_NOT_FOUND);

        std::vector<std::filesystem::path> Paths;
        for (int I = 0; I < 40; ++I)
            Paths.push_back(Built.WriteTo(Dir / ("many" + std::to_string(I) + ".dll")));
        for (const auto& Many : Paths)
            MapAndLoadAhead(Reuse, Many.string().c_str());
        EXPECT_LT(OpenHandles(), OpenBefore + Paths.size());
        for (const auto& Many : Paths)
            EXPECT_TRUE(TMapped(Many, TRUE, &Reuse).Ok()) << Many;
        EXPECT_EQ(OpenHandles(), OpenBefore);

        MapAndLoadAhead(Reuse, (Dir / "absent.dll").string().c_str());
        EXPECT_EQ(OpenHandles(), OpenBefore);
        EXPECT_EQ(TMapped(Dir / "absent.dll", TRUE, &Reuse).Error(), ERROR_FILE_NOT_FOUND);

        MapAndLoadAhead(Reuse, Paths.front().string().c_str());
        EXPECT_EQ(Reuse.OpenedAhead.size(), 1u);
    }
    EXPECT_EQ(OpenHandles(), OpenBefore);
}

// With a TMappingReuse, the next mapping takes the region the last one
// left, and holds only its own file's bytes; without, each mapping has a
// region of its own.
TEST(MapAndLoad, ReuseHandsTheRegionOnAndNothingOfItsBytes)
{
    TTempDir Dir;
    TImageSpec Long;
    Long.Exports = {{std::string(6000, 'L'), 0x1000}};
    const TPeImage First = BuildImage(Long);
    const TPeImage Second = BuildImage(OneExport());
    ASSERT_GT(First.Bytes.size(), Second.Bytes.size());
    const auto FirstPath = First.WriteTo(Dir / "first.dll");
    const auto SecondPath = Second.WriteTo(Dir / "second.dll");

    TMappingReuse Reuse;
    PUCHAR Region = nullptr;
    {
        TMapped Mapped(FirstPath, TRUE, &Reuse);
        ASSERT_TRUE(Mapped.Ok());
        ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, First.Bytes.size()));
        Region = Mapped.Image.MappedAddress;
    }
    EXPECT_EQ(Reuse.SpareRegion, Region);
    {
        TMapped Mapped(SecondPath, TRUE, &Reuse);
        ASSERT_TRUE(Mapped.Ok());
        EXPECT_EQ(Mapped.Image.MappedAddress, Region);
        EXPECT_EQ(Reuse.SpareRegion, nullptr);
        EXPECT_EQ(Mapped.Image.SizeOfImage, Second.Bytes.size());
        // The first file's bytes past the second's end are out of reach.
        EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, First.Bytes.size()));
        ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, Second.Bytes.size()));
        EXPECT_EQ(std::memcmp(Mapped.Image.MappedAddress, Second.Bytes.data(), Second.Bytes.size()), 0);
    }

    // Without: the spare region stays where it is.
    TMapped Alone(SecondPath);
    ASSERT_TRUE(Alone.Ok());
    EXPECT_NE(Alone.Image.MappedAddress, Reuse.SpareRegion);
}

TEST(ImageRvaToVa, TranslatesThroughTheSectionHoldingTheRva)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok());
    PIMAGE_SECTION_HEADER Section = nullptr;
    const auto* At = static_cast<PUCHAR>(
        ImageRvaToVa(&Mapped.Image, Built.ExportSectionRva + 0x10, &Section));
    EXPECT_EQ(At, Mapped.Image.MappedAddress + Built.ExportDirectory + 0x10);
    EXPECT_EQ(Section, Mapped.Image.Sections + 1);

    // Headers, the gap between sections, and the space above them are in none.
    for (const ULONG Rva : {0x0u, 0x200u, 0x3000u, 0xFFFFFFFFu}) {
        SetLastError(0);
        EXPECT_EQ(ImageRvaToVa(&Mapped.Image, Rva, nullptr), nullptr) << Rva;
        EXPECT_NE(GetLastError(), 0u);
    }
}

// .text's virtual size against its 0x200 bytes of raw data at 0x1000.
// Overlapping sections: the first in the table wins, even past its raw
// data, where the RVA then has no bytes in the file. A short virtual size:
// the file's bytes reach over the raw data all the same; the loader would
// not map them, which is what telling code from data goes by (DllToolsTest's
// ExportKind).
TEST(ImageRvaToVa, TheFirstSectionThatReachesTheRvaHoldsIt)
{
    const struct {
        const char* Name;
        std::uint32_t TextVirtualSize;
        ULONG Rva;
        bool InText;  // else in no section's bytes
    } Cases[] = {
        {"overlap, in .text's raw data", 0x3000, 0x1010, true},
        {"overlap, past .text's raw data, in .edata's", 0x3000, 0x2010, false},
        {"short virtual size, in the raw data past it", 0x10, 0x1100, true},
    };
    for (const auto& Case : Cases) {
        TPeImage Built = BuildImage(OneExport());
        Built.PutU32(Built.SectionTable + 8, Case.TextVirtualSize);
        TTempDir Dir;
        TMapped Mapped(Built.WriteTo(Dir / "sections.dll"));
        ASSERT_TRUE(Mapped.Ok()) << Case.Name;
        PIMAGE_SECTION_HEADER Section = nullptr;
        const auto* At = static_cast<PUCHAR>(ImageRvaToVa(&Mapped.Image, Case.Rva, &Section));
        if (!Case.InText) {
            EXPECT_EQ(At, nullptr) << Case.Name;
            continue;
        }
        EXPECT_EQ(Section, Mapped.Image.Sections) << Case.Name;
        EXPECT_EQ(At, Mapped.Image.MappedAddress + Built.GetU32(Built.SectionTable + 20) + (Case.Rva - 0x1000))
            << Case.Name;
    }
}

TEST(ImageDirectoryEntryToData, FindsTheExportDirectoryOrAnswersNull)
{
    TTempDir Dir;
    const TPeImage Built = BuildImage(OneExport());
    TMapped Mapped(Built.WriteTo(Dir / "one.dll"));
    ASSERT_TRUE(Mapped.Ok());
    ULONG Size = 0;
    EXPECT_EQ(ImageDirectoryEntryToData(&Mapped.Image, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, &Size),
              Mapped.Image.MappedAddress + Built.ExportDirectory);
    EXPECT_EQ(Size, Built.GetU32(Built.DataDirectories + 4));
    // Entry 1 (imports) is empty in the fixture; entry 16 does not exist.
    EXPECT_EQ(ImageDirectoryEntryToData(&Mapped.Image, FALSE, 1, &Size), nullptr);
    EXPECT_EQ(ImageDirectoryEntryToData(&Mapped.Image, FALSE, 16, &Size), nullptr);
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
