// The program's string table: texts that code loads by number instead of
// holding them inline.
#pragma once

#include <string>

enum TResString : int {
    SDLLNotExist = 65000,
};

// The text stored under Ident; empty when there is none.
std::string LoadResString(TResString Ident);
