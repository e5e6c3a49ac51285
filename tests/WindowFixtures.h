// The DLLs that the window suites load, the same for the form's logic
// (MainFormTest) and for each real window, so that they test one thing.
#pragma once

#include "PeImageBuilder.h"

#include <string>

// Eight entries, two of them ordinal-only; CloseHandle at RVA 0x1A2B0.
inline TImageSpec Kernel32Like()
{
    TImageSpec Spec;
    Spec.Exports = {
        {"AddAtomA", 0x2000}, {"", 0x2100},            {"CloseHandle", 0x1A2B0},  {"CreateFileA", 0x3000},
        {"", 0x2200},         {"ExitProcess", 0x4000}, {"GetProcAddress", 0x1000}, {"LoadLibraryA", 0x5000},
    };
    return Spec;
}

// In name table order: 0 "?bar@foo@@QAEXXZ" (MSVC), 1 "Plain",
// 2 "_ZN3foo3barEi" (Itanium).
inline TImageSpec CppNames()
{
    TImageSpec Spec;
    Spec.Exports = {{"_ZN3foo3barEi", 0x1000}, {"?bar@foo@@QAEXXZ", 0x1004}, {"Plain", 0x1008}};
    return Spec;
}

// What Find and Next search. In name table order: 0 AddAtomA, 1 CafeÉ
// (UTF-8), 2..101 FillerAA to FillerDV, 102 FreeLibrary, 103
// GetProcAddress, 104 GetProcessHeap, 105 LoadLibraryA. No name holds a
// digit.
inline TImageSpec FindNames()
{
    TImageSpec Spec;
    Spec.Exports = {{"GetProcAddress", 0x1000}, {"AddAtomA", 0x2000},       {"FreeLibrary", 0x3000},
                    {"LoadLibraryA", 0x4000},   {"GetProcessHeap", 0x5000}, {"Cafe\xC3\x89", 0x6000}};
    for (int I = 0; I < 100; ++I)
        Spec.Exports.push_back({std::string("Filler") + char('A' + I / 26) + char('A' + I % 26), 0x7000u + I});
    return Spec;
}

// What no name may pass for another with: one export for each kind of row
// and each kind of character a window shows apart. In address table order:
// a plain name; a forwarder and a forwarder holding a zero-width space;
// an export by ordinal only; MSVC and Itanium names; "Foo" and names that
// draw as "Foo" (a zero-width space, a word joiner after it); a right-to-left
// override (drawn "evilexe.png"), bidi isolates, a byte order mark, a soft
// hyphen, a line and a paragraph separator, a tag character, an Arabic
// number sign (the rest of Cf); a tab, a backslash, a byte that is no
// UTF-8, and a letter that shows as it is.
inline TImageSpec LookAlikes()
{
    TImageSpec Spec;
    Spec.Exports = {
        {"Plain", 0x1000},
        {"Forwarded", 0, "NTDLL.RtlAcquireSRWLockExclusive"},
        {"HiddenForwarder", 0, "OTHER.Fun\xE2\x80\x8B"},
        {"", 0x1100},
        {"?bar@foo@@QAEXXZ", 0x1004},
        {"_ZN3foo3barEi", 0x1008},
        {"Foo", 0x1010},
        {"Foo\xE2\x80\x8B", 0x1014},
        {"Foo\xE2\x81\xA0", 0x1018},
        {"evil\xE2\x80\xAEgnp.exe", 0x101C},
        {"A\xE2\x81\xA6" "B\xE2\x81\xA9", 0x1020},
        {"\xEF\xBB\xBF" "Bom", 0x1024},
        {"Soft\xC2\xADHyphen", 0x1028},
        {"Line\xE2\x80\xA8Sep", 0x102C},
        {"Para\xE2\x80\xA9Sep", 0x1030},
        {"Tag\xF3\xA0\x81\x81", 0x1034},
        {"Number\xD8\x80", 0x1038},
        {"Tab\tByte", 0x103C},
        {"Back\\slash", 0x1040},
        {"Bad\xFF", 0x1044},
        {"Caf\xC3\xA9", 0x1048},
    };
    return Spec;
}
