#include "platform/MicrosoftDemangle.h"

#include "platform/win32/SystemLibrary.h"

#include <windows.h>

namespace {

using TUnDecorateSymbolName = DWORD(WINAPI*)(PCSTR Name, PSTR Text, DWORD Size, DWORD Flags);

// All of an undecorated name: UNDNAME_COMPLETE.
constexpr DWORD kComplete = 0;

} // namespace

std::string MicrosoftUndecoratedName(const std::string& Name)
{
    // The system's own undecorator, as the debuggers show names; dbghelp
    // is loaded from the system folder on the first decorated name.
    static const auto UnDecorate = [] {
        auto* Found = reinterpret_cast<TUnDecorateSymbolName>(
            SystemLibrary::Function("dbghelp.dll", "UnDecorateSymbolName"));
        if (!Found)
            SystemLibrary::ReportMissing("dbghelp.dll", "UnDecorateSymbolName", "MSVC names stay decorated");
        return Found;
    }();
    if (!UnDecorate)
        return {};
    char Text[8192];
    const DWORD Length = UnDecorate(Name.c_str(), Text, sizeof Text, kComplete);
    if (Length == 0 || Name == Text)
        return {};
    return std::string(Text, Length);
}
