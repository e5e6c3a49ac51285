// Writes a small DLL image for the command's tests, with the export names
// given on the command line byte for byte (a line feed or a tab included):
//
//   make-fixture-dll [--pe32plus] [--base N] [--name-order ORDER]
//                    [--dll-name NAME | --dll-name-size N] OUT ENTRY...
//
// each ENTRY one export in address table order: code:NAME (in the
// executable .text), data:NAME (in a section that is not executable),
// noname: (an ordinal-only code export), forward:NAME=TARGET (forwarded).
// The name table is sorted, as linkers write it, unless ORDER is reversed
// (last name first) or rotated (the first name moved to the end). The
// directory's Name field is test.dll, or NAME, or N bytes of d ending in
// .dll. An ENTRY fill:SIZE:HH is a code export whose name is SIZE bytes of
// the byte 0xHH, longer than a command line takes.
//
//   make-fixture-dll --window lookalikes OUT
//
// writes the DLL of WindowFixtures.h that the real windows' tests load.
#include "PeImageBuilder.h"
#include "WindowFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kCodeRva = 0x1000;
// Past the export data in .edata, which is made a whole page long: in a
// section, outside the export directory.
constexpr std::uint32_t kDataOffset = 0xF00;

int Usage()
{
    std::fputs("usage: make-fixture-dll [--pe32plus] [--base N] [--name-order sorted|reversed|rotated] "
               "[--dll-name NAME | --dll-name-size N] OUT "
               "code:NAME|data:NAME|fill:SIZE:HH|noname:|forward:NAME=TARGET..., or --window lookalikes OUT\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--window") == 0) {
        if (std::strcmp(argv[2], "lookalikes") != 0)
            return Usage();
        BuildImage(LookAlikes()).WriteTo(argv[3]);
        return 0;
    }
    TImageSpec Spec;
    std::string_view NameOrder = "sorted";
    int Arg = 1;
    for (; Arg < argc && argv[Arg][0] == '-'; ++Arg) {
        if (std::strcmp(argv[Arg], "--pe32plus") == 0)
            Spec.Pe32Plus = true;
        else if (std::strcmp(argv[Arg], "--base") == 0 && Arg + 1 < argc)
            Spec.Base = static_cast<std::uint32_t>(std::strtoul(argv[++Arg], nullptr, 10));
        else if (std::strcmp(argv[Arg], "--name-order") == 0 && Arg + 1 < argc)
            NameOrder = argv[++Arg];
        else if (std::strcmp(argv[Arg], "--dll-name") == 0 && Arg + 1 < argc)
            Spec.DllName = argv[++Arg];
        else if (std::strcmp(argv[Arg], "--dll-name-size") == 0 && Arg + 1 < argc)
            Spec.DllName = std::string(std::max<std::size_t>(std::strtoull(argv[++Arg], nullptr, 10), 4) - 4, 'd') + ".dll";
        else
            return Usage();
    }
    if (Arg + 1 >= argc)
        return Usage();
    const char* Out = argv[Arg++];
    bool HasData = false;
    for (std::uint32_t Position = 0; Arg < argc; ++Arg, ++Position) {
        const std::string_view Entry = argv[Arg];
        const std::size_t Colon = Entry.find(':');
        if (Colon == std::string_view::npos)
            return Usage();
        const std::string_view Kind = Entry.substr(0, Colon);
        const std::string Name(Entry.substr(Colon + 1));
        if (Kind == "code")
            Spec.Exports.push_back({Name, kCodeRva + 16 * Position});
        else if (Kind == "data" && (HasData = true))
            Spec.Exports.push_back({Name, Spec.ExportSectionRva + kDataOffset + 8 * Position});
        else if (Kind == "fill" && Name.find(':') != std::string::npos)
            Spec.Exports.push_back({std::string(std::strtoull(Name.c_str(), nullptr, 10),
                                                static_cast<char>(std::strtoul(Name.c_str() + Name.find(':') + 1,
                                                                               nullptr, 16))),
                                    kCodeRva + 16 * Position});
        else if (Kind == "noname")
            Spec.Exports.push_back({"", kCodeRva + 16 * Position});
        else if (Kind == "forward" && Name.find('=') != std::string::npos)
            Spec.Exports.push_back({Name.substr(0, Name.find('=')), 0, Name.substr(Name.find('=') + 1)});
        else
            return Usage();
    }
    TPeImage Image = BuildImage(Spec);
    if (HasData && Image.GetU32(Image.ExportSection + 8) > kDataOffset) {
        std::fputs("make-fixture-dll: the export data reaches past the data exports\n", stderr);
        return 1;
    }
    if (!ReorderNames(Image, NameOrder))
        return Usage();
    // .text executable code, .edata a page of initialized data.
    Image.PutU32(Image.SectionTable + 36, 0x60000020);
    Image.PutU32(Image.ExportSection + 8, std::max<std::uint32_t>(Image.GetU32(Image.ExportSection + 8), 0x1000));
    Image.PutU32(Image.ExportSection + 36, 0x40000040);
    Image.WriteTo(Out);
    return 0;
}
