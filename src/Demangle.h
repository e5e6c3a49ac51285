// Undecorated C++ names, for a tooltip and for vantrel-exports -C.
#pragma once

#include <string>
#include <string_view>

// The undecorated form of an MSVC name ("?...") or an Itanium name
// ("_Z..."); empty for a name that is not mangled, or that the demangler
// does not take.
std::string UndecoratedName(std::string_view Name);
