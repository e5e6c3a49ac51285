// The import library of an ARM64X DLL's two views, walked here as the
// reader would walk them: the bound on its size counts both views, and the
// EC view's code needs an ARM64EC symbol, which some names cannot give.
#include "DllTools.h"
#include "command/ImportLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kArm64 = 0xAA64;

struct TExport {
    std::string Name;
    bool Code = true;
};

// Walks Native then, when given, the EC view's exports into Library, as
// --implib does; answers the error raised on the way, or empty.
std::string Walk(TImportLibrary& Library, const std::vector<TExport>& Native, const std::vector<TExport>* Ec)
{
    const auto View = [&Library](const std::vector<TExport>& Exports) {
        TExportDirectoryInfo Info{};
        Info.DllName = "hybrid.dll";
        Info.NumberOfFunctions = Info.NumberOfNames = static_cast<std::uint32_t>(Exports.size());
        Info.Machine = kArm64;
        Info.Pe32Plus = true;
        Library.Directory(Info);
        for (std::size_t At = 0; At < Exports.size(); ++At) {
            TExportEntry Entry{};
            Entry.Name = Exports[At].Name;
            Entry.Index = static_cast<std::int32_t>(At + 1);
            Entry.Address = 0x1000;
            Entry.Named = true;
            Entry.NameRva = static_cast<std::uint32_t>(0x4000 + At);
            Entry.Executable = Exports[At].Code;
            Library.Export(Entry);
        }
    };
    try {
        View(Native);
        if (Ec) {
            EXPECT_TRUE(Library.TakesEcView());
            Library.EcView();
            View(*Ec);
        }
        // The whole library, counted and written.
        const std::uint64_t Size = Library.Size();
        std::uint64_t Wrote = 0;
        Library.Write([&Wrote](std::string_view Piece) {
            Wrote += Piece.size();
            return true;
        });
        EXPECT_EQ(Wrote, Size);
    } catch (const EImportLibraryError& Error) {
        return Error.what();
    }
    return {};
}

std::vector<TExport> LongNames(char Letter, std::size_t Count, std::size_t Size)
{
    std::vector<TExport> Exports;
    for (std::size_t At = 0; At < Count; ++At)
        Exports.push_back({std::string(1, Letter) + std::to_string(1000 + At) + std::string(Size, 'x')});
    return Exports;
}

// Native code holds a name 4 times in the library (its member, both linker
// members' __imp_ and plain symbols); EC code 7 times (its member's ARM64EC
// symbol and name, and the EC symbol map's four). 80 native names and 30
// EC ones of 256 KiB: 80 MiB, 52 MiB, and 132 MiB together.
TEST(ImportLibrary, BothViewsCountTowardsTheBound)
{
    constexpr std::size_t kName = 256 << 10;
    const std::vector<TExport> Native = LongNames('N', 80, kName);
    const std::vector<TExport> Ec = LongNames('E', 30, kName);
    {
        TImportLibrary Library("hybrid.dll");
        EXPECT_EQ(Walk(Library, Native, nullptr), "");
        EXPECT_GT(Library.Size(), TImportLibrary::kMostArchiveSize / 2);
    }
    {
        TImportLibrary Library("hybrid.dll");
        const std::vector<TExport> None;
        EXPECT_EQ(Walk(Library, None, &Ec), "");
        EXPECT_GT(Library.Size(), TImportLibrary::kMostArchiveSize / 3);
    }
    TImportLibrary Library("hybrid.dll");
    const std::string Error = Walk(Library, Native, &Ec);
    // Refused during the walk, before the last names were kept.
    const std::string Start = "the import library would pass 128 MiB: ";
    ASSERT_EQ(Error.rfind(Start, 0), 0u) << Error;
    EXPECT_LT(std::stoul(Error.substr(Start.size())), Native.size() + Ec.size()) << Error;
    EXPECT_NE(Error.find(" imports whose symbols add up to "), std::string::npos) << Error;
    EXPECT_NE(Error.find("each held 4 to 7 times"), std::string::npos) << Error;
}

// A class template's argument of Depth class templates, each within the
// next: T<T<...T<int>...>>.
std::string Nested(int Depth)
{
    std::string Type = "H";
    for (int At = 0; At < Depth; ++At)
        Type = "V?$T@" + Type + "@@";
    return Type;
}

// The EC view's names, each alone after a native one: refused, or not.
TEST(ImportLibrary, EcNamesAndTheirArm64ecSymbols)
{
    struct TCase {
        const char* What;
        std::vector<TExport> Ec;
        const char* Refusal;  // words of the error; null for none
    };
    const TCase Cases[] = {
        {"C code", {{"EcOnly"}}, nullptr},
        {"C++ code", {{"?Scale@Ec@@YAHH@Z"}}, nullptr},
        {"C++ data: no ARM64EC symbol needed", {{"?x@@3HA", false}}, nullptr},
        {"a name of code that is an ARM64EC symbol already", {{"#EcOnly"}},
         "the EC export #EcOnly: no ARM64EC symbol can be made from its name"},
        {"a C++ name of code with $$h already", {{"?f@@$$hYAXXZ"}}, "no ARM64EC symbol"},
        {"a C++ name without a type", {{"?h"}}, "no ARM64EC symbol"},
        {"a C++ name whose qualified name does not end", {{"?h@N"}}, "no ARM64EC symbol"},
        {"a C++ name of a function type in a template", {{"?t@?$T@P6AXXZ@@YAXXZ"}}, "no ARM64EC symbol"},
        {"templates nested 3 deep", {{"?d@?$T@" + Nested(3) + "@@YAXXZ"}}, nullptr},
        {"templates nested past any real name's depth", {{"?d@?$T@" + Nested(20) + "@@YAXXZ"}},
         "no ARM64EC symbol"},
        // __imp_aux_Foo is Foo's and aux_Foo's __imp_ symbol both.
        {"EC symbols that are another's", {{"Foo"}, {"aux_Foo"}},
         "the EC export aux_Foo: its symbols are another's"},
        // The native view's symbols are in other maps.
        {"a name both views export", {{"Native"}}, nullptr},
    };
    for (const TCase& Case : Cases) {
        TImportLibrary Library("hybrid.dll");
        const std::string Error = Walk(Library, {{"Native"}}, &Case.Ec);
        if (Case.Refusal)
            EXPECT_NE(Error.find(Case.Refusal), std::string::npos) << Case.What << ": " << Error;
        else
            EXPECT_EQ(Error, "") << Case.What;
    }
}

// Random C++ names of code from the bytes the mangling is made of, each in
// a buffer of its exact size (so that a read past its end is one that the
// sanitizers see): each gets its ARM64EC symbol or the one refusal.
TEST(ImportLibrary, RandomCppNamesGetAnArm64ecSymbolOrOneRefusal)
{
    constexpr std::string_view kBytes = "?@$0123456789ABCDEHPQVWXYZ_";
    std::mt19937 Random(37);
    std::size_t Made = 0;
    for (int Round = 0; Round < 20000; ++Round) {
        const std::size_t Size = 1 + Random() % 40;
        const auto Name = std::make_unique<char[]>(Size);
        Name[0] = '?';
        for (std::size_t At = 1; At < Size; ++At)
            Name[At] = kBytes[Random() % kBytes.size()];
        TImportLibrary Library("hybrid.dll");
        TExportDirectoryInfo Info{};
        Info.Machine = kArm64;
        Info.Pe32Plus = true;
        Library.Directory(Info);
        Library.EcView();
        Library.Directory(Info);
        TExportEntry Entry{};
        Entry.Name = std::string_view(Name.get(), Size);
        Entry.Index = 1;
        Entry.Named = true;
        Entry.NameRva = 0x4000;
        Entry.Executable = true;
        try {
            Library.Export(Entry);
            Library.Size();
            ++Made;
        } catch (const EImportLibraryError& Error) {
            const std::string Text = Error.what();
            EXPECT_NE(Text.find("no ARM64EC symbol can be made from its name"), std::string::npos) << Text;
        }
    }
    // Some are read to the end of their qualified name.
    EXPECT_GT(Made, 0u);
}

// A DLL of another machine takes no EC view.
TEST(ImportLibrary, OnlyAnArm64DllTakesAnEcView)
{
    TImportLibrary Library("plain.dll");
    TExportDirectoryInfo Info{};
    Info.Machine = 0x8664;
    Info.Pe32Plus = true;
    Library.Directory(Info);
    EXPECT_FALSE(Library.TakesEcView());
}

} // namespace
