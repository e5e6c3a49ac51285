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
