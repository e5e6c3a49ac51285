#include "platform/MicrosoftDemangle.h"

#include <windows.h>
#include <dbghelp.h>

std::string MicrosoftUndecoratedName(const std::string& Name)
{
    // The system's own undecorator, as the debuggers show names.
    char Text[8192];
    const DWORD Length = UnDecorateSymbolName(Name.c_str(), Text, sizeof Text, UNDNAME_COMPLETE);
    if (Length == 0 || Name == Text)
        return {};
    return std::string(Text, Length);
}
