// Texts of megabytes, written a piece at a time: a crafted DLL may hold a
// name of 64 MiB, and its line must not be held whole, escaped, in memory.
#pragma once

#include "EscapedText.h"
#include "command/Output.h"

#include <cstddef>
#include <string_view>

// Past this many bytes, a line's texts go out in pieces.
inline constexpr std::size_t kLongText = 64 * 1024;

// Writes Text to Output, escaped by Escaping or, without one, as it is, in
// pieces of about kLongText bytes of Text: the same bytes as the whole
// text escaped at once, since no piece ends inside a character.
// False once output can no longer be written.
bool PutInPieces(TOutput& Output, std::string_view Text, const TEscaping* Escaping);
