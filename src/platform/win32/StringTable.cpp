/*
 * Reads a message from the program's own string resources; one that is not there gives an empty
 * string.
 */
#include "platform/StringTable.h"

#include <windows.h>

std::string LoadResString(TResString Ident)
{
    char Buffer[1024];
    const int Length = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(Ident), Buffer, sizeof Buffer);
    return Length > 0 ? std::string(Buffer, static_cast<std::size_t>(Length)) : std::string();
}
