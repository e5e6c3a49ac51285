#include "platform/MicrosoftDemangle.h"

// Where no MSVC demangler can be linked (LLVM's library is 64-bit only on
// Debian), MSVC names stay as they are, as any name a demangler refuses.
std::string MicrosoftUndecoratedName(const std::string& /*Name*/)
{
    return {};
}
