#include "EscapedText.h"

#include <algorithm>
#include <iterator>

namespace {

// Walks Text as Escaping writes it, handing Write each piece.
template <typename TWrite>
void Escape(std::string_view Text, const TEscaping& Escaping, TWrite Write)
{
    // A backslash as the escaped text shows it.
    const std::string_view Backslash = Escaping.Json ? "\\\\" : "\\";
    constexpr char Digits[] = "0123456789ABCDEF";
    while (!Text.empty()) {
        const char First = Text[0];
        std::size_t Length = 1;
        if (First == '\\') {
            Write(Backslash);
            Write(Backslash);
        } else if (Escaping.Json && First == '"') {
            Write("\\\"");
        } else if ((Length = Escaping.Shown(Text)) != 0) {
            Write(Text.substr(0, Length));
        } else {
            const auto Byte = static_cast<unsigned char>(First);
            const char Hex[] = {'x', Digits[Byte >> 4], Digits[Byte & 0xF]};
            Write(Backslash);
            Write(std::string_view(Hex, sizeof Hex));
            Length = 1;
        }
        Text.remove_prefix(Length);
    }
}

} // namespace

namespace {

// The ranges, first and last, in order; written by scripts/invisible-characters.
struct TCodeRange {
    std::uint32_t First, Last;
};
constexpr TCodeRange InvisibleRanges[] = {
// Unicode 14.0.0: general categories Cf, Zl, Zp.
    {0x00AD, 0x00AD},
    {0x0600, 0x0605},
    {0x061C, 0x061C},
    {0x06DD, 0x06DD},
    {0x070F, 0x070F},
    {0x0890, 0x0891},
    {0x08E2, 0x08E2},
    {0x180E, 0x180E},
    {0x200B, 0x200F},
    {0x2028, 0x202E},
    {0x2060, 0x2064},
    {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},
    {0x13430, 0x13438},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The character that the UTF-8 at the start of Rest (never empty) forms:
// its length and code point; length 0 when it is no well-formed character.
struct TUtf8Char {
    std::size_t Length;
    std::uint32_t Code;
};

TUtf8Char DecodeUtf8(std::string_view Rest)
{
    const auto Lead = static_cast<unsigned char>(Rest[0]);
    if (Lead < 0x80)
        return {1, Lead};
    std::size_t Length = 0;
    std::uint32_t Code = 0;
    std::uint32_t Least = 0;  // the smallest code point of this length
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, Code = Lead & 0x1Fu, Least = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Code = Lead & 0x0Fu, Least = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, Code = Lead & 0x07u, Least = 0x10000;
    } else {
        return {0, 0};
    }
    if (Rest.size() < Length)
        return {0, 0};
    for (std::size_t I = 1; I < Length; ++I) {
        const auto Next = static_cast<unsigned char>(Rest[I]);
        if ((Next & 0xC0) != 0x80)
            return {0, 0};
        Code = Code << 6 | (Next & 0x3Fu);
    }
    const bool Surrogate = Code >= 0xD800 && Code <= 0xDFFF;
    if (Code < Least || Code > 0x10FFFF || Surrogate)
        return {0, 0};
    return {Length, Code};
}

} // namespace

bool IsInvisibleCodePoint(std::uint32_t Code)
{
    // Nothing below the soft hyphen: the test that nearly every character
    // of a name ends at.
    if (Code < InvisibleRanges[0].First)
        return false;
    const auto After = std::upper_bound(std::begin(InvisibleRanges), std::end(InvisibleRanges), Code,
                                        [](std::uint32_t Wanted, const TCodeRange& Range) { return Wanted < Range.First; });
    return (After - 1)->Last >= Code;
}

std::size_t Utf8CharLength(std::string_view Rest)
{
    const TUtf8Char Char = DecodeUtf8(Rest);
    return Char.Length != 0 && !IsControlCodePoint(Char.Code) ? Char.Length : 0;
}

std::size_t Utf8VisibleCharLength(std::string_view Rest)
{
    const TUtf8Char Char = DecodeUtf8(Rest);
    return Char.Length != 0 && !IsControlCodePoint(Char.Code) && !IsInvisibleCodePoint(Char.Code) ? Char.Length : 0;
}

std::size_t RowByteLength(std::string_view Rest)
{
    return IsControlByte(static_cast<unsigned char>(Rest[0])) ? 0 : 1;
}

std::size_t EscapedSize(std::string_view Text, const TEscaping& Escaping)
{
    std::size_t Size = 0;
    Escape(Text, Escaping, [&Size](std::string_view Piece) { Size += Piece.size(); });
    return Size;
}

char* PutEscaped(char* Out, std::string_view Text, const TEscaping& Escaping)
{
    Escape(Text, Escaping, [&Out](std::string_view Piece) { Out = PutName(Out, Piece); });
    return Out;
}

std::string EscapedText(std::string_view Text, const TEscaping& Escaping)
{
    std::string Escaped(EscapedSize(Text, Escaping), '\0');
    PutEscaped(Escaped.data(), Text, Escaping);
    return Escaped;
}
