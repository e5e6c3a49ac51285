/*
 * Finds a message by its identifier in a table built into the program; an identifier not in it
 * gives an empty string.
 */
#include "platform/StringTable.h"

namespace {

struct TStringEntry {
    TResString Ident;
    const char* Text;
};

constexpr TStringEntry StringTable[] = {
    {SDLLNotExist, "ListDLLExports: DLL %s does not exist!"},
};

} // namespace

std::string LoadResString(TResString Ident)
{
    for (const TStringEntry& Entry : StringTable)
        if (Entry.Ident == Ident)
            return Entry.Text;
    return {};
}
