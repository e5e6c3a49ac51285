#include "DllTools.h"

#include "Listing.h"
#include "PeImageBuilder.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

class WellFormedImage : public testing::TestWithParam<bool> {
protected:
    TTempDir Dir;
};

TEST_P(WellFormedImage, ListsNamedExportsInNameTableOrderWithOrdinalAndRawRva)
{
    const auto Path = BuildImage(ThreeNamedExports(GetParam(), 1)).WriteTo(Dir / "three.dll");
    const TListing Listing = List(Path);
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_EQ(Listing.Rows, (std::vector<TRow>{
                                {"AddAtomA", 3, 0x1A2B0},
                                {"GetProcAddress", 1, 0x1000},
                                {"Zeta", 4, 0x1020},
                            }));
}

TEST_P(WellFormedImage, OrdinalBaseIsAddedToTheTableIndex)
{
    for (const std::uint32_t Base : {1u, 5u, 0x80000000u}) {
        const auto Path = BuildImage(ThreeNamedExports(GetParam(), Base)).WriteTo(Dir / "base.dll");
        const TListing Listing = List(Path);
        ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
        ASSERT_EQ(Listing.Rows.size(), 3u);
        EXPECT_EQ(Listing.Rows[1].Name, "GetProcAddress");
        // GetProcAddress is entry 0 of the export address table.
        EXPECT_EQ(Listing.Rows[1].Index, static_cast<std::int32_t>(Base)) << "base " << Base;
        EXPECT_EQ(Listing.Rows[0].Index, static_cast<std::int32_t>(Base + 2)) << "base " << Base;
    }
}

TEST_P(WellFormedImage, OrdinalOnlyExportsAreNotListed)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"", 0x1000}, {"", 0x1004}, {"OnlyName", 0x1008}, {"", 0x100C}};
    const TListing Listing = List(BuildImage(Spec).WriteTo(Dir / "mostlyordinals.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_EQ(Listing.Rows, (std::vector<TRow>{{"OnlyName", 3, 0x1008}}));
}

TEST_P(WellFormedImage, NoNamesListsNothingAndSucceeds)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"", 0x1000}, {"", 0x1004}};
    TPeImage Image = BuildImage(Spec);
    // Some linkers leave the empty name tables at RVA 0.
    Image.PutU32(Image.ExportDirectory + 32, 0);
    Image.PutU32(Image.ExportDirectory + 36, 0);
    const TListing Listing = List(Image.WriteTo(Dir / "nonames.dll"));
    EXPECT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_TRUE(Listing.Rows.empty());
}

// What WalkDLLExports reports, copied out of its views.
struct TWalked {
    std::string Name;
    std::int32_t Index;
    std::uint32_t Address;
    bool Named;
    std::string Forwarder;
    bool operator==(const TWalked&) const = default;
};

void PrintTo(const TWalked& Entry, std::ostream* Out)
{
    *Out << "{\"" << Entry.Name << "\", " << Entry.Index << ", 0x" << std::hex << Entry.Address << std::dec
         << (Entry.Named ? ", named" : ", unnamed") << ", \"" << Entry.Forwarder << "\"}";
}

class TCollector : public TExportVisitor {
public:
    std::vector<TWalked> Entries;
    std::size_t StopAfter = SIZE_MAX;
    bool Export(const TExportEntry& Entry) override
    {
        Entries.push_back({std::string(Entry.Name), Entry.Index, Entry.Address, Entry.Named,
                           std::string(Entry.Forwarder)});
        return Entries.size() < StopAfter;
    }
};

std::vector<TWalked> Walk(const std::filesystem::path& Path, TExportWalk Options, std::size_t StopAfter = SIZE_MAX)
{
    TCollector Collector;
    Collector.StopAfter = StopAfter;
    WalkDLLExports(Path.string(), Options, Collector);
    return Collector.Entries;
}

// Named, aliased, forwarded, ordinal-only and empty address table entries.
TImageSpec EveryKindOfEntry(bool Pe32Plus)
{
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    Spec.Base = 7;
    Spec.Exports = {
        {"", 0x1030},                              // 7: ordinal only
        {"Beta", 0x1000},                          // 8
        {"", 0},                                   // 9: no export at all
        {"Fwd", 0, "NTDLL.RtlAllocateHeap"},       // 10: forwarded
        {"", 0, "OTHER.#27"},                      // 11: forwarded, ordinal only
        {"Alpha", 0x1010},                         // 12
    };
    Spec.Aliases = {{"AlsoBeta", 1}};
    return Spec;
}

TEST_P(WellFormedImage, WalkAddsOrdinalOnlyEntriesAndForwarderTexts)
{
    const TPeImage Image = BuildImage(EveryKindOfEntry(GetParam()));
    const auto Path = Image.WriteTo(Dir / "every.dll");
    const std::uint32_t ToNtdll = Image.ForwarderRvas[3];
    const std::uint32_t ToOther = Image.ForwarderRvas[4];
    ASSERT_NE(ToNtdll, 0u);
    ASSERT_NE(ToOther, 0u);
    // Named rows in name table order, then the entries no name refers to,
    // in ordinal order, without the empty one.
    EXPECT_EQ(Walk(Path, {.Unnamed = true, .Forwarders = true}),
              (std::vector<TWalked>{{"Alpha", 12, 0x1010, true, ""},
                                    {"AlsoBeta", 8, 0x1000, true, ""},
                                    {"Beta", 8, 0x1000, true, ""},
                                    {"Fwd", 10, ToNtdll, true, "NTDLL.RtlAllocateHeap"},
                                    {"", 7, 0x1030, false, ""},
                                    {"", 11, ToOther, false, "OTHER.#27"}}));
    // Each addition alone.
    EXPECT_EQ(Walk(Path, {.Unnamed = false, .Forwarders = true}).size(), 4u);
    const auto Unnamed = Walk(Path, {.Unnamed = true, .Forwarders = false});
    ASSERT_EQ(Unnamed.size(), 6u);
    EXPECT_EQ(Unnamed[5], (TWalked{"", 11, ToOther, false, ""}));
    // Without options it is exactly the named listing.
    std::vector<TRow> Plain;
    for (const TWalked& Entry : Walk(Path, {}))
        Plain.push_back({Entry.Name, Entry.Index, Entry.Address});
    EXPECT_EQ(Plain, List(Path).Rows);
    // A visitor that answers false stops it, among the unnamed too.
    EXPECT_EQ(Walk(Path, {.Unnamed = true, .Forwarders = true}, 5).size(), 5u);
}

// What a reader hands over from where it is, copied out of its views.
std::vector<TWalked> ReadOn(TExportReader& Reader, std::size_t Most = SIZE_MAX)
{
    std::vector<TWalked> Entries;
    TExportEntry Entry{};
    while (Entries.size() < Most && Reader.Next(Entry))
        Entries.push_back({std::string(Entry.Name), Entry.Index, Entry.Address, Entry.Named,
                           std::string(Entry.Forwarder)});
    return Entries;
}

// One reader, opened on file after file and rewound part-way, hands over
// each file's entries whole and from the first, as a reader of its own
// does: in a directory read at once and in one whose names stream through
// the window, with aliases, forwarders, ordinal-only entries and an empty
// address table entry; and the directory's fields, its DLL name with them.
TEST_P(WellFormedImage, ReopenedAndRewoundReaderHandsOverEachFileWhole)
{
    TImageSpec Large;
    Large.Pe32Plus = GetParam();
    Large.Base = 3;
    // Over a megabyte of names: more than the directory read at once.
    for (int I = 0; I < 40000; ++I) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "Library_Function_With_A_Long_Name_%06d", I);
        Large.Exports.push_back({I % 7 == 3 ? std::string() : Name, 0x1000u + 4u * static_cast<std::uint32_t>(I),
                                 I % 11 == 5 ? "OTHER.Function" : ""});
    }
    Large.Aliases = {{"AAA_First", 40}, {"zzz_Last", 41}};
    const auto Every = BuildImage(EveryKindOfEntry(GetParam())).WriteTo(Dir / "every.dll");
    const auto Many = BuildImage(Large).WriteTo(Dir / "many.dll");
    TExportReader Reader;
    for (const TExportWalk Options :
         {TExportWalk{}, TExportWalk{.Unnamed = true}, TExportWalk::All(),
          TExportWalk{.Unnamed = true, .Forwarders = true, .Directory = true, .AsFarAsReadable = true}}) {
        for (const auto& Path : {Many, Every, Many}) {
            const std::vector<TWalked> Whole = Walk(Path, Options);
            ASSERT_GT(Whole.size(), 3u);
            Reader.Open(Path.string(), Options);
            const std::vector<TWalked> Start = ReadOn(Reader, 3);
            EXPECT_TRUE(std::equal(Start.begin(), Start.end(), Whole.begin()));
            Reader.Rewind();
            EXPECT_EQ(ReadOn(Reader), Whole) << Path << " unnamed " << Options.Unnamed;
            // Past the last, it stays there; rewound, it starts again.
            TExportEntry Entry{};
            EXPECT_FALSE(Reader.Next(Entry));
            Reader.Rewind();
            EXPECT_EQ(ReadOn(Reader), Whole);
        }
    }
    struct TDirectoryCopy : TExportVisitor {
        int Told = 0;
        TExportDirectoryInfo Info{};
        std::string DllName;
        bool Directory(const TExportDirectoryInfo& Given) override
        {
            ++Told;
            Info = Given;
            DllName = Given.DllName;
            return true;
        }
        bool Export(const TExportEntry&) override { return true; }
    } Walked;
    Reader.Open(Many.string(), {.Directory = true});
    Reader.Walk(Walked);
    Reader.Rewind();
    Reader.Walk(Walked);
    EXPECT_EQ(Walked.Told, 2);
    EXPECT_EQ(Walked.DllName, "test.dll");
    EXPECT_EQ(Walked.Info.OrdinalBase, 3u);
    EXPECT_EQ(Walked.Info.NumberOfNames, 40000u - 40000u / 7 + 2u);
    EXPECT_EQ(Walked.Info.FileSize, std::filesystem::file_size(Many));
    // Without the option, no DLL name is read.
    Reader.Open(Many.string(), {});
    EXPECT_TRUE(Reader.Directory().DllName.empty());
}

TEST_P(WellFormedImage, WalkListsOrdinalOnlyDllWhoseNameTablesAreAtZero)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"", 0x1000}, {"", 0}, {"", 0x1004}};
    TPeImage Image = BuildImage(Spec);
    Image.PutU32(Image.ExportDirectory + 32, 0);
    Image.PutU32(Image.ExportDirectory + 36, 0);
    const auto Path = Image.WriteTo(Dir / "ordinalsonly.dll");
    EXPECT_EQ(Walk(Path, {.Unnamed = true, .Forwarders = true}),
              (std::vector<TWalked>{{"", 1, 0x1000, false, ""}, {"", 3, 0x1004, false, ""}}));
}

std::string Hex8(std::uint32_t Value)
{
    char Text[9];
    std::snprintf(Text, sizeof Text, "%08X", Value);
    return Text;
}

// The damage a walk with Options raises on Path, with where and why.
struct TRaised {
    TExportFault Fault;
    TExportPlace Place;
    std::string Reason;
    std::size_t Before;  // entries handed over before it
};

std::optional<TRaised> DamageOf(const std::filesystem::path& Path, const TExportWalk& Options)
{
    TCollector Collector;
    try {
        WalkDLLExports(Path.string(), Options, Collector);
    } catch (const EExportDamage& Damage) {
        return TRaised{Damage.Fault(), Damage.Place(), Damage.Reason(), Collector.Entries.size()};
    }
    return std::nullopt;
}

// What only a walk of forwarders or of the whole address table reads fails
// that walk, and the comparison's, which reads it: never the plain listing.
TEST_P(WellFormedImage, DamageOfWhatOnlyTheFullWalkReadsFailsOnlyIt)
{
    // A directory said to reach to the end of the address space makes every
    // address above it a forwarder; Alpha's then lies in no section.
    TPeImage Image = BuildImage(EveryKindOfEntry(GetParam()));
    Image.PutU32(Image.DataDirectories + 4, 0xFFFFFFFF);
    Image.PutU32(Image.Functions + 5 * 4, 0x7FFFFFF0);
    const auto Far = Image.WriteTo(Dir / "farforwarder.dll");
    auto Raised = DamageOf(Far, {.Forwarders = true});
    ASSERT_TRUE(Raised);
    EXPECT_EQ(Raised->Fault, TExportFault::OutsideFile);
    EXPECT_EQ(Raised->Place, TExportPlace::Forwarder);
    EXPECT_EQ(Raised->Reason, "the forwarder of export 12 (RVA 7FFFFFF0) lies outside the file");
    EXPECT_EQ(Raised->Before, 0u);
    EXPECT_EQ(Walk(Far, {}).front(), (TWalked{"Alpha", 12, 0x7FFFFFF0, true, ""}));

    // A forwarder that no NUL ends.
    Image = BuildImage(EveryKindOfEntry(GetParam()));
    const std::size_t Last = Image.Bytes.size() - 8;
    std::fill(Image.Bytes.begin() + static_cast<std::ptrdiff_t>(Last), Image.Bytes.end(), 'Z');
    Image.PutU32(Image.DataDirectories + 4, 0xFFFFFFFF);
    Image.PutU32(Image.Functions + 3 * 4, Image.RvaOf(Last));
    const auto Unended = Image.WriteTo(Dir / "unended.dll");
    Raised = DamageOf(Unended, TExportWalk::All());
    ASSERT_TRUE(Raised);
    EXPECT_EQ(Raised->Fault, TExportFault::NoNul);
    EXPECT_EQ(Raised->Reason,
              "the forwarder of export 10 (RVA " + Hex8(Image.RvaOf(Last)) + ") has no NUL before the end of the file");
    EXPECT_EQ(Walk(Unended, {}).size(), 4u);

    // No names and an address table that runs past the end of the file.
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"", 0x1000}, {"", 0x1004}};
    Image = BuildImage(Spec);
    Image.PutU32(Image.ExportDirectory + 20, 0x7FFFFFFF);
    const auto Long = Image.WriteTo(Dir / "longtable.dll");
    Raised = DamageOf(Long, {.Unnamed = true});
    ASSERT_TRUE(Raised);
    EXPECT_EQ(Raised->Fault, TExportFault::RunsPastTheEnd);
    EXPECT_EQ(Raised->Place, TExportPlace::AddressTable);
    const std::size_t Inside = (Image.Bytes.size() - Image.Functions) / 4;
    EXPECT_EQ(Raised->Reason, "the address table runs past the end of the file at entry " + std::to_string(Inside) +
                                  " (RVA " + Hex8(Image.RvaOf(Image.Functions + 4 * Inside)) + ")");
    EXPECT_TRUE(Walk(Long, {}).empty());
}

// The window's walk reads forwarders and the whole address table, and
// fails only where the plain listing does.
TEST_P(WellFormedImage, AsFarAsReadableTakesWhatThePlainListingTakes)
{
    constexpr TExportWalk Readable{.Unnamed = true, .Forwarders = true, .AsFarAsReadable = true};
    TPeImage Image = BuildImage(EveryKindOfEntry(GetParam()));
    // A forwarder whose text lies in no section is given empty, as the
    // plain listing passes over its address.
    Image.PutU32(Image.DataDirectories + 4, 0xFFFFFFFF);
    Image.PutU32(Image.Functions + 5 * 4, 0x7FFFFFF0);
    const auto Far = Image.WriteTo(Dir / "farforwarder.dll");
    EXPECT_EQ(Walk(Far, Readable).front(), (TWalked{"Alpha", 12, 0x7FFFFFF0, true, ""}));

    // A forwarder that no NUL ends: its bytes to the end of the file.
    Image = BuildImage(EveryKindOfEntry(GetParam()));
    const std::size_t Last = Image.Bytes.size() - 8;
    std::fill(Image.Bytes.begin() + static_cast<std::ptrdiff_t>(Last), Image.Bytes.end(), 'Z');
    Image.PutU32(Image.DataDirectories + 4, 0xFFFFFFFF);
    Image.PutU32(Image.Functions + 3 * 4, Image.RvaOf(Last));
    const auto Unended = Image.WriteTo(Dir / "unended.dll");
    EXPECT_THROW(Walk(Unended, {.Forwarders = true}), EWin32Error);
    const auto Entries = Walk(Unended, Readable);
    const auto Fwd = std::find_if(Entries.begin(), Entries.end(), [](const TWalked& E) { return E.Name == "Fwd"; });
    ASSERT_NE(Fwd, Entries.end());
    EXPECT_EQ(Fwd->Forwarder, "ZZZZZZZZ");

    // No names and an address table that runs past the end of the file:
    // the entries inside it.
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"", 0x1000}, {"", 0x1004}};
    Image = BuildImage(Spec);
    Image.PutU32(Image.ExportDirectory + 20, 0x7FFFFFFF);
    const auto Long = Image.WriteTo(Dir / "longtable.dll");
    EXPECT_THROW(Walk(Long, {.Unnamed = true}), EWin32Error);
    const auto Inside = Walk(Long, Readable);
    ASSERT_GE(Inside.size(), 2u);
    EXPECT_EQ(Inside[0], (TWalked{"", 1, 0x1000, false, ""}));
    EXPECT_EQ(Inside[1], (TWalked{"", 2, 0x1004, false, ""}));
    EXPECT_LE(Inside.size(), Image.Bytes.size() / 4);
}

TEST_P(WellFormedImage, ForwardedExportIsListedWithTheRvaOfItsForwarderText)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Exports = {{"Forwarded", 0, "KERNEL32.GetTickCount"}, {"Local", 0x1000}};
    const TPeImage Image = BuildImage(Spec);
    const std::uint32_t ForwarderRva = Image.ForwarderRvas[0];
    ASSERT_NE(ForwarderRva, 0u);
    const TListing Listing = List(Image.WriteTo(Dir / "forward.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_EQ(Listing.Rows, (std::vector<TRow>{{"Forwarded", 1, ForwarderRva}, {"Local", 2, 0x1000}}));
}

TEST_P(WellFormedImage, NamesMayShareAnOrdinal)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    Spec.Base = 3;
    Spec.Exports = {{"Original", 0x1000}, {"", 0x2000}};
    Spec.Aliases = {{"Alias", 0}, {"Other", 1}};
    const TListing Listing = List(BuildImage(Spec).WriteTo(Dir / "alias.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_EQ(Listing.Rows, (std::vector<TRow>{{"Alias", 3, 0x1000}, {"Original", 3, 0x1000}, {"Other", 4, 0x2000}}));
}

TEST_P(WellFormedImage, NamesArePassedOnAsBytes)
{
    TImageSpec Spec;
    Spec.Pe32Plus = GetParam();
    const std::string Latin1 = "Gr\xFC\xDF" "e";          // not valid UTF-8
    const std::string Spaced = " padded name\t";
    Spec.Exports = {{Latin1, 0x1000}, {Spaced, 0x1004}};
    const TListing Listing = List(BuildImage(Spec).WriteTo(Dir / "bytes.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    EXPECT_EQ(Listing.Rows, (std::vector<TRow>{{Spaced, 2, 0x1004}, {Latin1, 1, 0x1000}}));
}

TEST_P(WellFormedImage, CallbackAnsweringFalseEndsTheListing)
{
    const auto Path = BuildImage(ThreeNamedExports(GetParam(), 1)).WriteTo(Dir / "stop.dll");
    for (const std::size_t StopAfter : {1u, 2u}) {
        const TListing Listing = List(Path, StopAfter);
        EXPECT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
        EXPECT_EQ(Listing.Rows.size(), StopAfter);
    }
}

TEST_P(WellFormedImage, NameOutsideEverySectionRaisesAfterTheEarlierNames)
{
    for (const std::size_t BadEntry : {0u, 1u, 2u}) {
        TPeImage Image = BuildImage(ThreeNamedExports(GetParam(), 1));
        Image.PutU32(Image.NamePointers + 4 * BadEntry, 0x00F00000);
        const TListing Listing = List(Image.WriteTo(Dir / "badname.dll"));
        EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error);
        EXPECT_EQ(Listing.Rows.size(), BadEntry) << "bad entry " << BadEntry;
    }
}

// The directory's fields as a walk with TExportWalk::Directory reports them,
// copied out of their view, and the number of exports reported after.
struct TDirectoryWalked {
    std::string DllName;
    std::uint32_t TimeDateStamp;
    std::uint32_t OrdinalBase;
    std::uint32_t NumberOfFunctions;
    std::uint32_t NumberOfNames;
    std::uint16_t Machine;
    bool Pe32Plus;
    std::size_t Directories = 0;
    std::size_t Exports = 0;
};

TDirectoryWalked WalkDirectory(const std::filesystem::path& Path, TExportWalk Options = {.Directory = true})
{
    class TDirectoryCollector : public TExportVisitor {
    public:
        TDirectoryWalked Walked{};
        bool Directory(const TExportDirectoryInfo& Info) override
        {
            Walked = {std::string(Info.DllName), Info.TimeDateStamp, Info.OrdinalBase, Info.NumberOfFunctions,
                      Info.NumberOfNames, Info.Machine, Info.Pe32Plus, Walked.Directories + 1, Walked.Exports};
            return true;
        }
        bool Export(const TExportEntry&) override
        {
            ++Walked.Exports;
            return true;
        }
    } Collector;
    WalkDLLExports(Path.string(), Options, Collector);
    return Collector.Walked;
}

TEST_P(WellFormedImage, DirectoryReportsItsFieldsAndTheImagesBeforeTheExports)
{
    TImageSpec Spec = EveryKindOfEntry(GetParam());
    Spec.Base = 0x80000001;
    TPeImage Image = BuildImage(Spec);
    Image.PutU32(Image.ExportDirectory + 4, 0x6543210F);  // TimeDateStamp
    const auto Path = Image.WriteTo(Dir / "fields.dll");
    const TDirectoryWalked Walked = WalkDirectory(Path, {.Unnamed = true, .Directory = true});
    EXPECT_EQ(Walked.Directories, 1u);
    EXPECT_EQ(Walked.DllName, "test.dll");
    EXPECT_EQ(Walked.TimeDateStamp, 0x6543210Fu);
    EXPECT_EQ(Walked.OrdinalBase, 0x80000001u);
    EXPECT_EQ(Walked.NumberOfFunctions, 6u);
    EXPECT_EQ(Walked.NumberOfNames, 4u);  // three names and an alias
    EXPECT_EQ(Walked.Machine, GetParam() ? 0x8664 : 0x014C);
    EXPECT_EQ(Walked.Pe32Plus, GetParam());
    EXPECT_EQ(Walked.Exports, 6u);
    // The machine is the file header's, whatever the optional header's kind.
    Image.PutU16(Image.NtHeaders + 4, 0xAA64);
    EXPECT_EQ(WalkDirectory(Image.WriteTo(Dir / "arm64.dll")).Machine, 0xAA64);
    // Without the option, no call.
    EXPECT_EQ(WalkDirectory(Path, {}).Directories, 0u);
}

TEST_P(WellFormedImage, DirectoryAnsweringFalseStopsTheWalkBeforeTheFirstExport)
{
    class TStopper : public TExportVisitor {
    public:
        std::size_t Exports = 0;
        bool Directory(const TExportDirectoryInfo&) override { return false; }
        bool Export(const TExportEntry&) override { return ++Exports, true; }
    } Stopper;
    const auto Path = BuildImage(EveryKindOfEntry(GetParam())).WriteTo(Dir / "stop.dll");
    WalkDLLExports(Path.string(), {.Unnamed = true, .Directory = true}, Stopper);
    EXPECT_EQ(Stopper.Exports, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, WellFormedImage, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) { return Info.param ? "PE32plus" : "PE32"; });

// A field of the export section's header.
std::size_t SectionField(const TPeImage& Image, std::size_t Field)
{
    return Image.ExportSection + Field;
}

// Where the directory's Name field leads, and the text the walk gives.
struct TNameCase {
    const char* Name;
    std::function<void(TPeImage&)> Apply;
    std::string Expected;
};

void PrintTo(const TNameCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class DirectoryName : public testing::TestWithParam<std::tuple<TNameCase, bool>> {};

TEST_P(DirectoryName, IsTheTextAtItsRvaOrEmptyWithoutAnError)
{
    const auto& [Case, Pe32Plus] = GetParam();
    TImageSpec Spec = ThreeNamedExports(Pe32Plus, 1);
    // A name longer than the pieces the text is read in.
    Spec.Exports.push_back({std::string(300, 'N'), 0x1040});
    TPeImage Image = BuildImage(Spec);
    Case.Apply(Image);
    TTempDir Dir;
    const TDirectoryWalked Walked = WalkDirectory(Image.WriteTo(Dir / "name.dll"));
    EXPECT_EQ(Walked.DllName, Case.Expected);
    // The exports are walked all the same.
    EXPECT_EQ(Walked.Exports, 4u);
}

constexpr std::size_t kNameField = 12;

const TNameCase NameCases[] = {
    {"Present", [](TPeImage&) {}, "test.dll"},
    {"Empty", [](TPeImage& I) { I.Bytes[I.Ordinals + 2 * I.Names.size()] = 0; }, ""},
    {"RvaZero", [](TPeImage& I) { I.PutU32(I.ExportDirectory + kNameField, 0); }, ""},
    {"LongerThanAPieceRead",
     [](TPeImage& I) {
         for (const std::size_t Name : I.Names)
             if (NameAt(I, Name).size() == 300)
                 I.PutU32(I.ExportDirectory + kNameField, I.RvaOf(Name));
     },
     std::string(300, 'N')},
    {"AnExportsNameFromItsMiddle",
     [](TPeImage& I) { I.PutU32(I.ExportDirectory + kNameField, I.RvaOf(I.Names.front() + 3)); }, "AtomA"},
    {"InNoSection", [](TPeImage& I) { I.PutU32(I.ExportDirectory + kNameField, 0x00F00000); }, ""},
    {"InTheHeaders", [](TPeImage& I) { I.PutU32(I.ExportDirectory + kNameField, 0x40); }, ""},
    {"AtTheTopOfTheAddressSpace", [](TPeImage& I) { I.PutU32(I.ExportDirectory + kNameField, 0xFFFFFFFF); }, ""},
    {"InItsSectionPastTheEndOfTheFile",
     [](TPeImage& I) {
         // The section reaches far beyond its bytes in the file.
         I.PutU32(SectionField(I, 8), 0x00100000);
         I.PutU32(I.ExportDirectory + kNameField, I.ExportSectionRva + 0x00080000);
     },
     ""},
    {"WithoutNulBeforeTheEndOfTheFile",
     [](TPeImage& I) {
         // The file ends 700 bytes after the name's first byte, none of them a NUL.
         const std::size_t First = I.Bytes.size();
         I.Bytes.resize(First + 700, 'x');
         I.PutU32(SectionField(I, 16), static_cast<std::uint32_t>(I.Bytes.size() - I.GetU32(SectionField(I, 20))));
         I.PutU32(SectionField(I, 8), I.GetU32(SectionField(I, 16)));
         I.PutU32(I.ExportDirectory + kNameField, I.RvaOf(First));
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, DirectoryName, testing::Combine(testing::ValuesIn(NameCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TNameCase, bool>>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_PE32plus" : "_PE32");
                         });

// Each export's kind, as --def and --json tell code from data: by the flags
// of the section that holds its address.
enum class TKind { Code, Data, Forwarder };

void PrintTo(TKind Kind, std::ostream* Out)
{
    *Out << (Kind == TKind::Code ? "code" : Kind == TKind::Data ? "data" : "forwarder");
}

struct TKindCase {
    const char* Name;
    std::uint32_t TextFlags;        // .text's Characteristics
    std::uint32_t TextVirtualSize;  // 0: it spans its raw data, 0x200 bytes
    // For the exports at 0x1010, 0x11F0 (.text's last bytes), 0x1400 (past
    // .text's 0x200 raw bytes), in .edata past the directory, forwarded.
    std::vector<TKind> Expected;
};

void PrintTo(const TKindCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class ExportKind : public testing::TestWithParam<std::tuple<TKindCase, bool>> {};

TEST_P(ExportKind, FollowsTheFlagsOfTheSectionThatHoldsTheAddress)
{
    const auto& [Case, Pe32Plus] = GetParam();
    constexpr std::uint32_t kDataOffset = 0xF00;
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    Spec.Exports = {{"A", 0x1010},
                    {"B", 0x11F0},
                    {"C", 0x1400},
                    {"D", Spec.ExportSectionRva + kDataOffset},
                    {"E", 0, "OTHER.Function"}};
    TPeImage Image = BuildImage(Spec);
    ASSERT_LT(Image.GetU32(Image.ExportSection + 8), kDataOffset);
    Image.PutU32(Image.SectionTable + 8, Case.TextVirtualSize);
    Image.PutU32(Image.SectionTable + 36, Case.TextFlags);
    // .edata: a page of initialized data, the directory at its start.
    Image.PutU32(Image.ExportSection + 8, 0x1000);
    Image.PutU32(Image.ExportSection + 36, 0x40000040);
    TTempDir Dir;
    const auto Path = Image.WriteTo(Dir / "kinds.dll");

    class TKinds : public TExportVisitor {
    public:
        std::vector<TKind> Kinds;
        bool Export(const TExportEntry& Entry) override
        {
            Kinds.push_back(Entry.Forwarded ? TKind::Forwarder : Entry.Executable ? TKind::Code : TKind::Data);
            return true;
        }
    } Kinds;
    WalkDLLExports(Path.string(), {.Sections = true}, Kinds);
    EXPECT_EQ(Kinds.Kinds, Case.Expected);

    // Without TExportWalk::Sections nothing is told executable.
    TKinds Untold;
    WalkDLLExports(Path.string(), {}, Untold);
    EXPECT_EQ(Untold.Kinds, (std::vector<TKind>{TKind::Data, TKind::Data, TKind::Data, TKind::Data,
                                                TKind::Forwarder}));
}

constexpr TKind kCode = TKind::Code;
constexpr TKind kData = TKind::Data;
constexpr TKind kFwd = TKind::Forwarder;

const TKindCase KindCases[] = {
    {"CodeExecutableReadable", 0x60000020, 0x200, {kCode, kCode, kData, kData, kFwd}},
    {"ExecutableOnly", 0x20000000, 0x200, {kCode, kCode, kData, kData, kFwd}},
    {"CodeOnly", 0x00000020, 0x200, {kCode, kCode, kData, kData, kFwd}},
    {"InitializedData", 0x40000040, 0x200, {kData, kData, kData, kData, kFwd}},
    {"NoFlags", 0, 0x200, {kData, kData, kData, kData, kFwd}},
    {"NoVirtualSizeSpansRawData", 0x60000020, 0, {kCode, kCode, kData, kData, kFwd}},
    {"VirtualSizePastRawData", 0x60000020, 0x800, {kCode, kCode, kCode, kData, kFwd}},
    // Raw bytes past the virtual size are padding, never loaded: not code.
    {"VirtualSizeShortOfRawData", 0x60000020, 0x100, {kCode, kData, kData, kData, kFwd}},
};

INSTANTIATE_TEST_SUITE_P(Table, ExportKind, testing::Combine(testing::ValuesIn(KindCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TKindCase, bool>>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_PE32plus" : "_PE32");
                         });


// Name pointers that share bytes: the same name again and again, names
// inside other names, in any order. Every row is exact, with a long name
// that fits the reader's read window and one that spans two windows.
struct TNameArea {
    std::size_t LongName;  // bytes; then Pointers - 1 short names of 7 bytes
    std::size_t Pointers;
    std::size_t Size() const { return LongName + 1 + (Pointers - 1) * 8; }
};

struct TSharedNames {
    const char* Name;
    std::function<std::size_t(std::size_t Pointer, const TNameArea& Area)> PointerAt;
};

class SharedNames : public testing::TestWithParam<std::tuple<TSharedNames, TNameArea>> {};

TEST_P(SharedNames, EveryRowIsTheNameAtItsPointer)
{
    const auto& [Shape, Area] = GetParam();
    const TPeImage Image =
        BuildSharedNames(Area.LongName, Area.Pointers, [&](std::size_t I) { return Shape.PointerAt(I, Area); });
    ASSERT_EQ(Image.Names.back() + 8, Image.Names.front() + Area.Size());
    TTempDir Dir;
    const TListing Listing = List(Image.WriteTo(Dir / "shared.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
    ASSERT_EQ(Listing.Rows.size(), Area.Pointers);
    for (std::size_t I = 0; I < Area.Pointers; ++I) {
        const TRow Expected{NameAt(Image, Image.Names.front() + Shape.PointerAt(I, Area)),
                            static_cast<std::int32_t>(I + 1), 0x1000 + I};
        ASSERT_EQ(Listing.Rows[I], Expected) << "row " << I;
    }
}

const TSharedNames SharedNameShapes[] = {
    {"AllOneName", [](std::size_t, const TNameArea&) -> std::size_t { return 0; }},
    {"InsideOneNameForwards", [](std::size_t I, const TNameArea& A) { return I * (A.LongName / A.Pointers); }},
    {"InsideOneNameBackwards",
     [](std::size_t I, const TNameArea& A) { return (A.Pointers - 1 - I) * (A.LongName / A.Pointers); }},
    {"TwoPlacesInTurn", [](std::size_t I, const TNameArea& A) -> std::size_t { return I % 2 ? A.LongName / 2 : 7; }},
    {"AnywhereInAnyOrder", [](std::size_t I, const TNameArea& A) { return (I * 7919 + 13) % A.Size(); }},
    // Every other short name, then those between, each right after a NUL
    // read before.
    {"RightAfterNamesReadBefore",
     [](std::size_t I, const TNameArea& A) {
         const std::size_t Half = A.Pointers / 2;
         return A.LongName + 1 + 8 * (I < Half ? 2 * I : 2 * (I - Half) + 1) % (8 * (A.Pointers - 1));
     }},
    {"ShortNamesThenIntoTheLongOne",
     [](std::size_t I, const TNameArea& A) {
         return I < A.Pointers / 2 ? A.Size() - 8 * (I + 1) : (I * 7919) % A.LongName;
     }},
};

INSTANTIATE_TEST_SUITE_P(
    Shapes, SharedNames,
    testing::Combine(testing::ValuesIn(SharedNameShapes),
                     testing::Values(TNameArea{4096, 600}, TNameArea{300 * 1024, 120})),
    [](const testing::TestParamInfo<std::tuple<TSharedNames, TNameArea>>& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::to_string(std::get<1>(Info.param).LongName);
    });

TEST(ListDLLExports, MissingFileOrDirectoryRaisesDllToolsErrorWithTheNameAsGiven)
{
    TTempDir Dir;
    // With the OS error that says why, for the command's error line.
    const struct {
        std::string Name;
        DWORD Error;  // 0: the platform's own code for a missing folder
    } Cases[] = {
        {(Dir / "absent.dll").string(), ERROR_FILE_NOT_FOUND},
        {Dir.Path().string(), ERROR_DIRECTORY},
        {"rel/100%s.dll", 0},
    };
    for (const auto& Case : Cases) {
        const TListing Listing = List(Case.Name);
        EXPECT_EQ(Listing.Outcome, TOutcome::DllToolsError) << Case.Name;
        EXPECT_EQ(Listing.Message, "ListDLLExports: DLL " + Case.Name + " does not exist!");
        if (Case.Error)
            EXPECT_EQ(Listing.ErrorCode, Case.Error) << Case.Name;
        else
            EXPECT_NE(Listing.ErrorCode, 0u) << Case.Name;
    }
}

TEST(ListDLLExports, UnassignedCallbackIsAnAssertionFailure)
{
    TTempDir Dir;
    const auto Path = BuildImage(ThreeNamedExports(false, 1)).WriteTo(Dir / "a.dll");
    try {
        ListDLLExports(Path.string(), TExportCallback{});
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& Error) {
        EXPECT_EQ(Error.Message(), "Assertion failure");
    }
}

TEST(ListDLLExports, OsErrorCarriesTheCodeAndItsText)
{
    TTempDir Dir;
    TImageSpec Spec = ThreeNamedExports(false, 1);
    Spec.WithExportDirectory = false;
    const TListing Listing = List(BuildImage(Spec).WriteTo(Dir / "noexports.dll"));
    ASSERT_EQ(Listing.Outcome, TOutcome::Win32Error);
    EXPECT_NE(Listing.ErrorCode, 0u);
    EXPECT_EQ(Listing.Message, "Win32 Error.  Code: " + std::to_string(Listing.ErrorCode) + ".\n" +
                                   SysErrorMessage(Listing.ErrorCode));
    EXPECT_TRUE(Listing.Rows.empty());
}

// A broken image: how to break it, how many rows come before the error,
// and the error: the OS error code of a file that is no image or has no
// export directory, or, for a damaged export directory, the reader's own
// fault, its place and the line that tells where, from the image.
struct TDamage {
    const char* Name;
    std::function<void(TPeImage&)> Apply;
    std::size_t RowsBefore;
    std::uint32_t Code;
    std::optional<TExportFault> Fault = std::nullopt;
    TExportPlace Place = TExportPlace::Directory;
    std::function<std::string(const TPeImage&)> Reason = {};
};

void PrintTo(const TDamage& Damage, std::ostream* Out)
{
    *Out << Damage.Name;
}

class DamagedImage : public testing::TestWithParam<std::tuple<TDamage, bool>> {};

TEST_P(DamagedImage, RaisesItsReasonWithoutReadingOutsideTheFile)
{
    const auto& [Damage, Pe32Plus] = GetParam();
    TPeImage Image = BuildImage(ThreeNamedExports(Pe32Plus, 1));
    Damage.Apply(Image);
    TTempDir Dir;
    const auto Path = Image.WriteTo(Dir / "damaged.dll");
    const TListing Listing = List(Path);
    EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error) << Listing.Message;
    EXPECT_EQ(Listing.ErrorCode, Damage.Code) << SysErrorMessage(Listing.ErrorCode);
    EXPECT_EQ(Listing.Rows.size(), Damage.RowsBefore);

    // Whatever the walk reads, the same reason.
    for (const TExportWalk Options : {TExportWalk{}, TExportWalk::All()}) {
        TCollector Collector;
        try {
            WalkDLLExports(Path.string(), Options, Collector);
            ADD_FAILURE() << "the walk raised nothing";
        } catch (const EExportDamage& Error) {
            ASSERT_TRUE(Damage.Fault) << "a damage where an OS error was due: " << Error.Reason();
            EXPECT_EQ(Error.Fault(), *Damage.Fault);
            EXPECT_EQ(Error.Place(), Damage.Place);
            EXPECT_EQ(Error.Reason(), Damage.Reason(Image));
            EXPECT_EQ(Error.ErrorCode(), Damage.Code);
        } catch (const EWin32Error& Error) {
            EXPECT_FALSE(Damage.Fault) << "an OS error where a damage was due: " << Error.Message();
            EXPECT_EQ(Error.ErrorCode(), Damage.Code);
        }
        EXPECT_EQ(Collector.Entries.size(), Damage.RowsBefore);
    }
}

std::string RvaText(const TPeImage& I, std::size_t Offset)
{
    return "(RVA " + Hex8(I.RvaOf(Offset)) + ")";
}

// Where a table of Count entries of Size bytes at Table, Count past the end
// of the file, leaves it: its first entry outside.
std::string PastTheEnd(const TPeImage& I, const char* Table, std::size_t At, std::size_t Size)
{
    const std::size_t Inside = (I.Bytes.size() - At) / Size;
    return std::string("the ") + Table + " runs past the end of the file at entry " + std::to_string(Inside) + " " +
           RvaText(I, At + Inside * Size);
}

constexpr std::uint32_t kOutside = ERROR_INVALID_ADDRESS;
constexpr std::uint32_t kNoImage = ERROR_BAD_EXE_FORMAT;
constexpr std::uint32_t kNoExports = ERROR_NOT_FOUND;
using enum TExportFault;
using enum TExportPlace;

const TDamage Damages[] = {
    {"NoExportDirectory", [](TPeImage& I) { I.PutU32(I.DataDirectories, 0); }, 0, kNoExports},
    {"NumberOfRvaAndSizesZero", [](TPeImage& I) { I.PutU32(I.DataDirectories - 4, 0); }, 0, kNoExports},
    {"NumberOfRvaAndSizesPastOptionalHeader", [](TPeImage& I) { I.PutU32(I.DataDirectories - 4, 17); }, 0, kNoImage},
    {"EmptyFile", [](TPeImage& I) { I.Bytes.clear(); }, 0, kNoImage},
    {"NotMz", [](TPeImage& I) { I.PutU16(0, 0x4D5A); }, 0, kNoImage},
    {"LfanewPastTheEnd", [](TPeImage& I) { I.PutU32(0x3C, static_cast<std::uint32_t>(I.Bytes.size())); }, 0, kNoImage},
    {"LfanewNegative", [](TPeImage& I) { I.PutU32(0x3C, 0xFFFFFF00); }, 0, kNoImage},
    {"NotPe", [](TPeImage& I) { I.PutU32(I.NtHeaders, 0x00004551); }, 0, kNoImage},
    {"TruncatedNtHeaders", [](TPeImage& I) { I.Bytes.resize(I.NtHeaders + 30); }, 0, kNoImage},
    {"UnknownOptionalMagic", [](TPeImage& I) { I.PutU16(I.OptionalHeader, 0x107); }, 0, kNoImage},
    {"NumberOfSections65535", [](TPeImage& I) { I.PutU16(I.NtHeaders + 6, 0xFFFF); }, 0, kNoImage},
    {"OptionalHeaderSizePushesSectionsPastTheEnd", [](TPeImage& I) { I.PutU16(I.NtHeaders + 20, 0xFFF0); }, 0,
     kNoImage},
    {"OptionalHeaderTooSmallForItsMagic", [](TPeImage& I) { I.PutU16(I.NtHeaders + 20, 90); }, 0, kNoImage},
    {"ExportDirectoryInNoSection", [](TPeImage& I) { I.PutU32(I.DataDirectories, 0x00800000); }, 0, kOutside,
     OutsideFile, Directory, [](const TPeImage&) { return std::string("the export directory (RVA 00800000) lies outside the file"); }},
    {"ExportDirectoryInZeroFilledTail",
     [](TPeImage& I) { I.PutU32(I.DataDirectories, I.ExportSectionRva + 0x800); I.PutU32(SectionField(I, 8), 0x1000); }, 0,
     kOutside, OutsideFile, Directory,
     [](const TPeImage& I) { return "the export directory (RVA " + Hex8(I.ExportSectionRva + 0x800) + ") lies outside the file"; }},
    {"SectionRawDataPastTheEnd",
     [](TPeImage& I) {
         I.PutU32(SectionField(I, 20), static_cast<std::uint32_t>(I.Bytes.size()));
     }, 0, kOutside, OutsideFile, Directory,
     [](const TPeImage& I) { return "the export directory (RVA " + Hex8(I.GetU32(I.DataDirectories)) + ") lies outside the file"; }},
    {"DirectoryRunsPastTheEnd",
     [](TPeImage& I) {
         // The directory starts in the file's last bytes.
         const std::uint32_t Tail = static_cast<std::uint32_t>(I.Bytes.size() - 8);
         I.PutU32(I.DataDirectories, I.RvaOf(Tail));
     }, 0, kOutside, RunsPastTheEnd, Directory,
     [](const TPeImage& I) { return "the export directory " + RvaText(I, I.Bytes.size() - 8) + " runs past the end of the file"; }},
    {"NameTableInNoSection", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 32, 0x00900000); }, 0, kOutside,
     OutsideFile, NamePointerTable,
     [](const TPeImage&) { return std::string("the name pointer table (RVA 00900000) lies outside the file"); }},
    {"FunctionTableInNoSection", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 28, 0x00900000); }, 0, kOutside,
     OutsideFile, AddressTable,
     [](const TPeImage&) { return std::string("the address table (RVA 00900000) lies outside the file"); }},
    {"OrdinalTableInNoSection", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 36, 0x00900000); }, 0, kOutside,
     OutsideFile, OrdinalTable,
     [](const TPeImage&) { return std::string("the ordinal table (RVA 00900000) lies outside the file"); }},
    {"NumberOfNamesAllOnes", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 24, 0xFFFFFFFF); }, 0, kOutside,
     RunsPastTheEnd, NamePointerTable,
     [](const TPeImage& I) { return PastTheEnd(I, "name pointer table", I.NamePointers, 4); }},
    {"NumberOfFunctionsRunsPastTheEnd", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 20, 0x40000000); }, 0,
     kOutside, RunsPastTheEnd, AddressTable,
     [](const TPeImage& I) { return PastTheEnd(I, "address table", I.Functions, 4); }},
    {"RvaArithmeticOverflows32Bits",
     [](TPeImage& I) {
         // A section at the top of the address space holds the name table.
         I.PutU32(SectionField(I, 8), 0xFFFFFFFF);
         I.PutU32(SectionField(I, 12), 0xFFFFF000);
         I.PutU32(I.DataDirectories, 0xFFFFF000);
         I.PutU32(I.ExportDirectory + 32, 0xFFFFFFFC);
     }, 0, kOutside, OutsideFile, NamePointerTable,
     [](const TPeImage&) { return std::string("the name pointer table (RVA FFFFFFFC) lies outside the file"); }},
    {"NamePointerOutsideTheFile", [](TPeImage& I) { I.PutU32(I.NamePointers + 4, 0x7FFF0000); }, 1, kOutside,
     OutsideFile, NamePointer,
     [](const TPeImage&) { return std::string("name pointer 1 (RVA 7FFF0000) lies outside the file"); }},
    {"OrdinalNotBelowNumberOfFunctions", [](TPeImage& I) { I.PutU16(I.Ordinals + 2, 4); }, 1, ERROR_INVALID_INDEX,
     PastAddressTable, OrdinalEntry,
     [](const TPeImage& I) { return "ordinal table entry 1 " + RvaText(I, I.Ordinals + 2) + " holds 4, past the address table's 4 entries"; }},
    {"OrdinalFarPastTheTable", [](TPeImage& I) { I.PutU16(I.Ordinals + 4, 0xFFFF); }, 2, ERROR_INVALID_INDEX,
     PastAddressTable, OrdinalEntry,
     [](const TPeImage& I) { return "ordinal table entry 2 " + RvaText(I, I.Ordinals + 4) + " holds 65535, past the address table's 4 entries"; }},
    {"NameWithoutNulAtTheEndOfTheFile",
     [](TPeImage& I) {
         const std::size_t Last = I.Names.back();
         I.Bytes.resize(Last + 2);  // "Ze" and no NUL
     }, 2, kOutside, NoNul, Name,
     [](const TPeImage& I) { return "the name of name pointer 2 " + RvaText(I, I.Names.back()) + " has no NUL before the end of the file"; }},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedImage, testing::Combine(testing::ValuesIn(Damages), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TDamage, bool>>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_PE32plus" : "_PE32");
                         });

// One reader lists file after file with the same buffers and region: no
// hostile file, whatever it left in them or however it failed, changes a
// single entry of the real file listed after it.
TEST(TExportReader, NoHostileFileChangesTheRowsOfTheFileAfterIt)
{
    TTempDir Dir;
    const TExportWalk Everything{.Unnamed = true, .Forwarders = true};
    std::vector<std::filesystem::path> Hostile;
    for (const bool Pe32Plus : {false, true}) {
        for (const TDamage& Damage : Damages) {
            TPeImage Image = BuildImage(ThreeNamedExports(Pe32Plus, 1));
            Damage.Apply(Image);
            Hostile.push_back(Image.WriteTo(Dir / (std::string(Damage.Name) + (Pe32Plus ? "64" : "32") + ".dll")));
        }
        // Names longer than the real file's whole directory, so that its
        // bytes lie where the real file's end: pointers into one long name,
        // and every kind of entry under long names.
        Hostile.push_back(BuildSharedNames(300000, 40, [](std::size_t I) { return I * 997; }, Pe32Plus)
                              .WriteTo(Dir / (Pe32Plus ? "overlapping64.dll" : "overlapping32.dll")));
        TImageSpec Long = EveryKindOfEntry(Pe32Plus);
        for (TTestExport& Export : Long.Exports)
            if (!Export.Name.empty())
                Export.Name += std::string(5000, 'X');
        for (TTestExport& Export : Long.Exports)
            if (!Export.ForwardTo.empty())
                Export.ForwardTo += std::string(5000, 'Y');
        Hostile.push_back(BuildImage(Long).WriteTo(Dir / (Pe32Plus ? "long64.dll" : "long32.dll")));
    }

    for (const bool Pe32Plus : {false, true}) {
        TPeImage Real = BuildImage(EveryKindOfEntry(Pe32Plus));
        // The directory's size as given ends 12 bytes short of the end of
        // its last text, whose rest must then come from the file.
        Real.PutU32(Real.DataDirectories + 4, Real.GetU32(Real.DataDirectories + 4) - 12);
        const auto RealPath = Real.WriteTo(Dir / (Pe32Plus ? "real64.dll" : "real32.dll"));
        const std::vector<TWalked> Expected = Walk(RealPath, Everything);
        ASSERT_EQ(Expected.size(), 6u);
        ASSERT_EQ(Expected[3].Forwarder, "NTDLL.RtlAllocateHeap");

        TExportReader Reader;
        std::size_t Failed = 0;
        for (const auto& Path : Hostile) {
            TCollector Collector;
            try {
                Reader.Open(Path.string(), Everything);
                Reader.Walk(Collector);
            } catch (const Exception&) {
                ++Failed;
            }
            TCollector After;
            Reader.Open(RealPath.string(), Everything);
            Reader.Walk(After);
            ASSERT_EQ(After.Entries, Expected) << "after " << Path.filename();
        }
        EXPECT_GE(Failed, std::size(Damages));
    }
}

// NameAgain marks exactly the entries whose name pointer repeats the one
// before: the forms pass those over without a look at the name.
TEST(TExportReader, NameAgainMarksAPointerThatRepeatsTheOneBefore)
{
    TTempDir Dir;
    const std::size_t At[] = {0, 0, 0, 10, 20, 20, 0};
    const auto Path = BuildSharedNames(100, std::size(At), [&At](std::size_t I) { return At[I]; })
                          .WriteTo(Dir / "shared.dll");
    TExportReader Reader;
    Reader.Open(Path.string(), {});
    std::vector<bool> Again;
    for (TExportEntry Entry{}; Reader.Next(Entry);)
        Again.push_back(Entry.NameAgain);
    EXPECT_EQ(Again, (std::vector<bool>{false, true, true, false, false, true, false}));
    // Rewound, the first is new again, whatever came last.
    Reader.Rewind();
    TExportEntry Entry{};
    Entry.NameRva = 0xFFFFFFFF;
    ASSERT_TRUE(Reader.Next(Entry));
    EXPECT_FALSE(Entry.NameAgain);
}

// OpenIfDll answers false, with nothing open, exactly where Open raises for
// a file that is no image or has no export directory; on every other file
// it does what Open does, and the walk after it raises the same error.
TEST(TExportReader, OpenIfDllPassesOverOnlyWhatIsNoDll)
{
    TTempDir Dir;
    const TExportWalk Everything{.Unnamed = true, .Forwarders = true};
    std::vector<std::pair<std::filesystem::path, bool>> Files;  // and whether it is no DLL
    for (const bool Pe32Plus : {false, true}) {
        for (const TDamage& Damage : Damages) {
            TPeImage Image = BuildImage(ThreeNamedExports(Pe32Plus, 1));
            Damage.Apply(Image);
            const std::string Name = std::string(Damage.Name) + (Pe32Plus ? "64" : "32") + ".dll";
            const bool NoDll = Name.starts_with("NoExportDirectory") || Name.starts_with("NotMz") ||
                               Name.starts_with("EmptyFile") || Name.starts_with("NotPe");
            Files.emplace_back(Image.WriteTo(Dir / Name), NoDll);
        }
        Files.emplace_back(BuildImage(EveryKindOfEntry(Pe32Plus)).WriteTo(Dir / (Pe32Plus ? "real64.dll" : "real32.dll")),
                           false);
    }

    TExportReader Reader;
    std::size_t PassedOver = 0;
    for (const auto& [Path, NoDll] : Files) {
        SCOPED_TRACE(Path.filename().string());
        TCollector Walked;
        std::uint32_t WalkError = 0;
        try {
            Reader.Open(Path.string(), Everything);
            Reader.Walk(Walked);
        } catch (const EWin32Error& Error) {
            WalkError = Error.ErrorCode();
        }
        TCollector IfDll;
        std::uint32_t IfDllError = 0;
        bool Listed = false;
        try {
            Listed = Reader.OpenIfDll(Path.string(), Everything);
            if (Listed)
                Reader.Walk(IfDll);
        } catch (const EWin32Error& Error) {
            IfDllError = Error.ErrorCode();
        }
        if (WalkError == ERROR_NOT_FOUND || WalkError == ERROR_BAD_EXE_FORMAT) {
            EXPECT_FALSE(Listed);
            EXPECT_EQ(IfDllError, 0u);
            EXPECT_TRUE(IfDll.Entries.empty());
            ++PassedOver;
        } else {
            EXPECT_EQ(IfDllError, WalkError);
            EXPECT_EQ(IfDll.Entries, Walked.Entries);
        }
        if (NoDll) {
            EXPECT_FALSE(Listed);
        }
    }
    EXPECT_GE(PassedOver, 8u);
    EXPECT_THROW(Reader.OpenIfDll((Dir / "missing.dll").string(), Everything), DLLToolsError);
}

TEST(ListDLLExports, Pe32PlusMagicWithPe32SizedOptionalHeaderIsRejected)
{
    TPeImage Image = BuildImage(ThreeNamedExports(false, 1));
    Image.PutU16(Image.OptionalHeader, 0x20B);  // 224 bytes cannot hold a PE32+ header's 16 directories
    TTempDir Dir;
    const TListing Listing = List(Image.WriteTo(Dir / "mixed.dll"));
    EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error);
    EXPECT_TRUE(Listing.Rows.empty());
}

// A 4 GiB sparse file whose export data lies near its end: only the bytes
// the export directory needs are read.
TEST(ListDLLExports, HugeSparseFileIsListedFromTheBytesItNeeds)
{
    TPeImage Image = BuildImage(ThreeNamedExports(true, 1));
    const std::size_t ExportStart = Image.GetU32(Image.ExportSection + 20);
    const std::vector<std::uint8_t> ExportBytes(Image.Bytes.begin() + static_cast<std::ptrdiff_t>(ExportStart),
                                                Image.Bytes.end());
    const std::uint64_t FarAway = (4ull << 30) - 0x10000;
    Image.PutU32(Image.ExportSection + 20, static_cast<std::uint32_t>(FarAway));
    Image.Bytes.resize(ExportStart);
    TTempDir Dir;
    const auto Path = Image.WriteTo(Dir / "sparse.dll");
    {
        std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
        File.seekp(static_cast<std::streamoff>(FarAway));
        File.write(reinterpret_cast<const char*>(ExportBytes.data()), static_cast<std::streamsize>(ExportBytes.size()));
    }
    std::filesystem::resize_file(Path, 4ull << 30);
    const TListing Listing = List(Path);
    if constexpr (sizeof(void*) == 4) {
        // A 32-bit process has no room for the file's range: a clear error.
        EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error);
        EXPECT_EQ(Listing.ErrorCode, ERROR_NOT_ENOUGH_MEMORY) << Listing.Message;
        EXPECT_TRUE(Listing.Rows.empty());
    } else {
        ASSERT_EQ(Listing.Outcome, TOutcome::Listed) << Listing.Message;
        EXPECT_EQ(Listing.Rows.size(), 3u);
    }
}

// Another process truncates the file while it is listed: an error with the
// rows read so far, never a crash.
TEST(ListDLLExports, FileTruncatedDuringTheListingGivesAnErrorAfterTheRowsSoFar)
{
    TImageSpec Spec;
    for (int I = 0; I < 65536; ++I)
        Spec.Exports.push_back({"Function_with_a_longish_name_" + std::to_string(1000000 + I), 0x1000u + I});
    const TPeImage Image = BuildImage(Spec);
    ASSERT_GT(Image.Bytes.size() - Image.Names.front(), 2u << 20) << "the names must span several reads";
    TTempDir Dir;
    const auto Path = Image.WriteTo(Dir / "shrinking.dll");
    const TListing Listing = List(Path, std::nullopt, [&] {
        std::filesystem::resize_file(Path, Image.ExportDirectory);
    });
    EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error) << Listing.Message;
    EXPECT_GT(Listing.Rows.size(), 0u);
    EXPECT_LT(Listing.Rows.size(), 65536u);
    for (std::size_t Row = 0; Row < Listing.Rows.size(); ++Row)
        ASSERT_EQ(Listing.Rows[Row].Name, "Function_with_a_longish_name_" + std::to_string(1000000 + Row));
}

} // namespace
