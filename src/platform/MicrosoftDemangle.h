// The undecorated form of an MSVC decorated name ("?..."), by a demangler of
// the platform's; empty when it does not take the name. One implementation
// per platform.
#pragma once

#include <string>

std::string MicrosoftUndecoratedName(const std::string& Name);
