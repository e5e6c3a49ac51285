// Names are any bytes; each output shows them in text of its own. One
// escaping serves them all: the bytes an output can show stay as they
// are, a backslash is doubled, and every other byte is written \xNN
// (uppercase hex). So every byte is visible, no two names look the same,
// and each byte can be read back.
#pragma once

#include "WordBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How many bytes at the start of Rest (never empty) form one character
// that the output shows as it is; 0 when the first byte is to be escaped.
using TCharLength = std::size_t (*)(std::string_view Rest);

// The C0 control characters and DEL: what breaks a line or a field, and
// what every output writes as \xNN.
inline constexpr bool IsControlByte(unsigned char Byte)
{
    return Byte < 0x20 || Byte == 0x7F;
}
// The same for a character: the C0 controls, DEL and the C1 controls.
inline constexpr bool IsControlCodePoint(std::uint32_t Code)
{
    return Code < 0x80 ? IsControlByte(static_cast<unsigned char>(Code)) : Code <= 0x9F;
}

// The characters that draw nothing, or that change the direction of the
// text around them, so that a name holding one looks like another:
// Unicode's format characters (general category Cf: the zero-width space
// and joiners, the bidirectional marks, embeddings, overrides and
// isolates, the byte order mark, the soft hyphen...) and the line and
// paragraph separators (Zl, Zp).
bool IsInvisibleCodePoint(std::uint32_t Code);

// UTF-8: a well-formed character that is not a control character.
std::size_t Utf8CharLength(std::string_view Rest);
// What a window shows of UTF-8 as it is: Utf8CharLength, less the
// invisible characters above, which it writes \xNN byte by byte.
std::size_t Utf8VisibleCharLength(std::string_view Rest);

// A row of tab-separated text: any byte but the C0 controls (tab and line
// feed among them) and DEL, which break a line or a field.
std::size_t RowByteLength(std::string_view Rest);

struct TEscaping {
    TCharLength Shown;
    // Inside a JSON string: the escaped text's backslashes, and quotes,
    // escaped once more.
    bool Json = false;
};

inline constexpr TEscaping RowEscaping{RowByteLength};
// As the windows show names (the Linux window's UTF-8): for a terminal.
inline constexpr TEscaping ShownEscaping{Utf8VisibleCharLength};
inline constexpr TEscaping JsonEscaping{Utf8CharLength, true};

// What PutEscaped writes for Text: its size.
std::size_t EscapedSize(std::string_view Text, const TEscaping& Escaping);
// Text escaped at Out; answers the end of what it wrote.
char* PutEscaped(char* Out, std::string_view Text, const TEscaping& Escaping);
std::string EscapedText(std::string_view Text, const TEscaping& Escaping);

// What a text needs escaping for (tests of PutNameFlagging), in a row or
// in JSON (which also quotes '"' and takes no byte from 0x7F up as it is:
// most of those only start a character): a listing holds a million names,
// nearly all of which need none.
struct TRowBreakingBytes {
    static constexpr unsigned char kBelow = 0x20;
    static TByteVector Others(TByteVector Bytes) { return TByteVector(Bytes == 0x7F) | TByteVector(Bytes == '\\'); }
};
inline bool HasRowBreakingByte(std::string_view Text)
{
    return AnyByteFlagged<TRowBreakingBytes>(Text);
}
struct TJsonSpecialBytes {
    static constexpr unsigned char kBelow = 0x20;
    static TByteVector Others(TByteVector Bytes)
    {
        return TByteVector(Bytes >= 0x7F) | TByteVector(Bytes == '"') | TByteVector(Bytes == '\\');
    }
};
