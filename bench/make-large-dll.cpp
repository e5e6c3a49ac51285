// Writes a large, valid DLL image for the benchmarks: N named exports, some
// of them forwarded, a few hundred ordinal-only ones, and past the 65,536
// entries an export address table can reach by name, names that share an
// ordinal. Every export that is not forwarded lies in an executable .text,
// as a real DLL's functions do.
//
//   make-large-dll [--pe32plus] [--varied] [--name-order sorted|reversed|rotated] NAMES OUT
//
// The name table is sorted, as linkers write it, unless the order says
// otherwise (see ReorderNames). Without --varied, every name has one of a
// few shapes (GetWindow17, _ZN7vantrel5bench...) and the export address
// table follows the names' numbers; with it, names of varied length and
// characters (C names, stdcall and MSVC decorations, Itanium names with
// templates, short ones and long ones), drawn at random from a fixed seed,
// and the entries of the export address table shuffled against them, as
// a .def file's ordinals leave them.
//
// Or a crafted one whose name pointers share the bytes of one long name:
// every pointer at its first byte (aliases), one every STEP bytes
// (overlapping names), or every other one OFFSET bytes in (two names, in
// turn).
//
//   make-large-dll --shared-names aliases|overlapping:STEP|alternating:OFFSET LONG POINTERS OUT
#include "PeImageBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t kMostNamedEntries = 65000;
constexpr std::size_t kOrdinalOnly = 300;
constexpr std::size_t kForwardEvery = 250;
constexpr std::uint32_t kCodeRva = 0x1000;
// The export data follows the code: 16 bytes for each entry of the export
// address table, rounded up to whole pages.
constexpr std::uint32_t kExportSectionRva =
    (kCodeRva + 16 * (kMostNamedEntries + kOrdinalOnly) + 0xFFF) / 0x1000 * 0x1000;

// Names of the lengths and shapes real export tables have: short C names
// and longer decorated ones.
std::string NameFor(std::size_t I)
{
    static const char* const Stems[] = {"Get", "Set", "Create", "Destroy", "Query", "Enum", "Open", "Close"};
    static const char* const Nouns[] = {"Window", "Handle", "Buffer", "Context", "Device", "Stream", "Value"};
    std::string Name = std::string(Stems[I % 8]) + Nouns[(I / 8) % 7] + std::to_string(I);
    if (I % 3 == 0)
        Name = "_ZN7vantrel5bench" + std::to_string(Name.size()) + Name + "Ev";
    return Name;
}

// A name of the kinds real export tables hold, of varied length and
// characters; distinct from every name before it.
class TVariedNames {
public:
    std::string Next()
    {
        for (;;) {
            std::string Name = Draw();
            if (FSeen.insert(Name).second)
                return Name;
        }
    }

private:
    std::size_t Below(std::size_t N) { return FRandom() % N; }
    std::string Word()
    {
        static const char* const Words[] = {"get", "set", "create", "destroy", "query", "enum", "open", "close",
                                            "window", "handle", "buffer", "context", "device", "stream", "value",
                                            "a", "io", "reg", "key", "ex", "info", "list", "map", "vector", "str",
                                            "w", "thread", "sync", "alloc", "free", "format", "parse"};
        std::string Text = Words[Below(std::size(Words))];
        if (Below(2))
            Text[0] = static_cast<char>(Text[0] - 'a' + 'A');
        return Text;
    }
    std::string Words(std::size_t Most)
    {
        std::string Text;
        for (std::size_t I = 1 + Below(Most); I > 0; --I)
            Text += Word();
        return Text;
    }
    std::string Digits() { return std::to_string(Below(100000)); }
    std::string Draw()
    {
        switch (Below(10)) {
        case 0:  // a short name: an ordinal-like stub, a letter or two
            return std::string(1, static_cast<char>('a' + Below(26))) + (Below(2) ? Digits() : "");
        case 1:  // stdcall
            return "_" + Words(3) + "@" + std::to_string(4 * Below(12));
        case 2:
        case 3: {  // MSVC: ?Name@Class@Namespace@@QEAA...
            std::string Name = "?" + Words(3) + "@" + Words(2) + "@";
            if (Below(2))
                Name += Words(2) + "@";
            static const char* const Tails[] = {"@QEAAXXZ", "@QAEHH@Z", "@UEBA_NXZ", "@SAPEAV1@PEBD_K@Z",
                                                "@QEAAAEAV0@AEBV0@@Z", "@$$FYMHPAX@Z"};
            return Name + Tails[Below(std::size(Tails))];
        }
        case 4:
        case 5: {  // Itanium, some with templates: long
            std::string Name = "_ZN";
            for (std::size_t I = 1 + Below(4); I > 0; --I) {
                const std::string Part = Words(3);
                Name += std::to_string(Part.size()) + Part;
            }
            if (Below(3) == 0)
                Name += "IcSt11char_traitsIcESaIcEE";
            static const char* const Tails[] = {"Ev", "EPKcm", "ERKS_", "C2Ev", "D0Ev", "EPvS0_i"};
            return Name + Tails[Below(std::size(Tails))];
        }
        case 6:  // a very long one, as a deep template instance gives
            return "_ZNSt" + Digits() + Words(40) + "E" + Words(30) + "Ev";
        default: {  // C: words, underscores, digits
            std::string Name = Words(4);
            if (Below(3) == 0)
                Name = (Below(2) ? "__" : "_") + Name;
            if (Below(3) == 0)
                Name += "_" + Words(2);
            if (Below(2))
                Name += Digits();
            return Name;
        }
        }
    }

    std::mt19937_64 FRandom{20261219};
    std::unordered_set<std::string> FSeen;
};

} // namespace

int SharedNames(const char* Shape, const char* LongName, const char* Pointers, const char* Out)
{
    std::size_t Step = 0;
    std::size_t Offset = 0;
    if (std::strncmp(Shape, "overlapping:", 12) == 0)
        Step = std::strtoull(Shape + 12, nullptr, 10);
    else if (std::strncmp(Shape, "alternating:", 12) == 0)
        Offset = std::strtoull(Shape + 12, nullptr, 10);
    else if (std::strcmp(Shape, "aliases") != 0)
        return 2;
    try {
        BuildSharedNames(std::strtoull(LongName, nullptr, 10), std::strtoull(Pointers, nullptr, 10),
                         [Step, Offset](std::size_t I) { return I * Step + I % 2 * Offset; })
            .WriteTo(Out);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "make-large-dll: %s\n", Error.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--shared-names") == 0) {
        if (const int Result = SharedNames(argv[2], argv[3], argv[4], argv[5]); Result != 2)
            return Result;
    }
    bool Pe32Plus = false;
    bool Varied = false;
    const char* NameOrder = "sorted";
    int Arg = 1;
    if (Arg < argc && std::strcmp(argv[Arg], "--pe32plus") == 0)
        Pe32Plus = true, ++Arg;
    if (Arg < argc && std::strcmp(argv[Arg], "--varied") == 0)
        Varied = true, ++Arg;
    if (Arg + 1 < argc && std::strcmp(argv[Arg], "--name-order") == 0)
        NameOrder = argv[Arg + 1], Arg += 2;
    if (argc - Arg != 2) {
        std::fprintf(stderr, "usage: make-large-dll [--pe32plus] [--varied] [--name-order sorted|reversed|rotated] "
                             "NAMES OUT\n"
                             "       make-large-dll --shared-names aliases|overlapping:STEP|alternating:OFFSET LONG "
                             "POINTERS OUT\n");
        return 2;
    }
    const std::size_t Names = std::strtoull(argv[Arg], nullptr, 10);
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    Spec.ExportSectionRva = kExportSectionRva;
    const std::size_t Named = std::min(Names, kMostNamedEntries);
    TVariedNames VariedNames;
    std::vector<std::string> AllNames;
    for (std::size_t I = 0; I < Names; ++I)
        AllNames.push_back(Varied ? VariedNames.Next() : NameFor(I));
    // Which entry of the export address table each of the first Named
    // names gets; shuffled among the ordinal-only ones too when varied.
    std::vector<std::size_t> Entries(Named + kOrdinalOnly);
    std::iota(Entries.begin(), Entries.end(), 0);
    std::mt19937_64 Shuffle(7);
    if (Varied)
        std::shuffle(Entries.begin(), Entries.end(), Shuffle);
    Spec.Exports.resize(Named + kOrdinalOnly);
    for (std::size_t I = 0; I < Named + kOrdinalOnly; ++I) {
        const std::size_t Entry = Entries[I];
        const auto Rva = static_cast<std::uint32_t>(kCodeRva + 16 * Entry);
        if (I >= Named)
            Spec.Exports[Entry] = {"", Rva};
        else if (I % kForwardEvery == kForwardEvery - 1)
            Spec.Exports[Entry] = {AllNames[I], 0, "OTHER." + AllNames[I]};
        else
            Spec.Exports[Entry] = {AllNames[I], Rva};
    }
    for (std::size_t I = Named; I < Names; ++I)
        Spec.Aliases.push_back({AllNames[I], static_cast<std::uint16_t>(Varied ? Entries[Shuffle() % Named] : I % Named)});
    try {
        TPeImage Image = BuildImage(Spec);
        // .text: executable code up to the export data; its bytes past the
        // file's one page of it are zeros, as for uninitialised data.
        Image.PutU32(Image.SectionTable + 8, kExportSectionRva - kCodeRva);
        Image.PutU32(Image.SectionTable + 36, 0x60000020);
        if (!ReorderNames(Image, NameOrder)) {
            std::fprintf(stderr, "make-large-dll: no name order '%s'\n", NameOrder);
            return 2;
        }
        Image.WriteTo(argv[Arg + 1]);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "make-large-dll: %s\n", Error.what());
        return 1;
    }
    return 0;
}
