// Writes a large, valid DLL image for the benchmarks: N named exports, some
// of them forwarded, a few hundred ordinal-only ones, and past the 65,536
// entries an export address table can reach by name, names that share an
// ordinal. Every export that is not forwarded lies in an executable .text,
// as a real DLL's functions do.
//
//   make-large-dll [--pe32plus] [--name-order sorted|reversed|rotated] NAMES OUT
//
// The name table is sorted, as linkers write it, unless the order says
// otherwise (see ReorderNames).
//
// Or a crafted one whose name pointers share the bytes of one long name:
// every pointer at its first byte (aliases), or one every STEP bytes
// (overlapping names).
//
//   make-large-dll --shared-names aliases|overlapping:STEP LONG POINTERS OUT
#include "PeImageBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

} // namespace

int SharedNames(const char* Shape, const char* LongName, const char* Pointers, const char* Out)
{
    std::size_t Step = 0;
    if (std::strncmp(Shape, "overlapping:", 12) == 0)
        Step = std::strtoull(Shape + 12, nullptr, 10);
    else if (std::strcmp(Shape, "aliases") != 0)
        return 2;
    try {
        BuildSharedNames(std::strtoull(LongName, nullptr, 10), std::strtoull(Pointers, nullptr, 10),
                         [Step](std::size_t I) { return I * Step; })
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
    const char* NameOrder = "sorted";
    int Arg = 1;
    if (Arg < argc && std::strcmp(argv[Arg], "--pe32plus") == 0)
        Pe32Plus = true, ++Arg;
    if (Arg + 1 < argc && std::strcmp(argv[Arg], "--name-order") == 0)
        NameOrder = argv[Arg + 1], Arg += 2;
    if (argc - Arg != 2) {
        std::fprintf(stderr, "usage: make-large-dll [--pe32plus] [--name-order sorted|reversed|rotated] NAMES OUT\n"
                             "       make-large-dll --shared-names aliases|overlapping:STEP LONG POINTERS OUT\n");
        return 2;
    }
    const std::size_t Names = std::strtoull(argv[Arg], nullptr, 10);
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    Spec.ExportSectionRva = kExportSectionRva;
    const std::size_t Named = std::min(Names, kMostNamedEntries);
    for (std::size_t I = 0; I < Named; ++I) {
        if (I % kForwardEvery == kForwardEvery - 1)
            Spec.Exports.push_back({NameFor(I), 0, "OTHER." + NameFor(I)});
        else
            Spec.Exports.push_back({NameFor(I), static_cast<std::uint32_t>(kCodeRva + 16 * I)});
    }
    for (std::size_t I = 0; I < kOrdinalOnly; ++I)
        Spec.Exports.push_back({"", static_cast<std::uint32_t>(kCodeRva + 16 * (Named + I))});
    for (std::size_t I = Named; I < Names; ++I)
        Spec.Aliases.push_back({NameFor(I), static_cast<std::uint16_t>(I % Named)});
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
