#include "EscapedText.h"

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

std::size_t Utf8CharLength(std::string_view Rest)
{
    const auto Lead = static_cast<unsigned char>(Rest[0]);
    if (Lead < 0x80)
        return Lead >= 0x20 && Lead != 0x7F ? 1 : 0;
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
        return 0;
    }
    if (Rest.size() < Length)
        return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        const auto Next = static_cast<unsigned char>(Rest[I]);
        if ((Next & 0xC0) != 0x80)
            return 0;
        Code = Code << 6 | (Next & 0x3Fu);
    }
    const bool Surrogate = Code >= 0xD800 && Code <= 0xDFFF;
    const bool C1Control = Code >= 0x80 && Code <= 0x9F;
    if (Code < Least || Code > 0x10FFFF || Surrogate || C1Control)
        return 0;
    return Length;
}

std::size_t RowByteLength(std::string_view Rest)
{
    const auto Byte = static_cast<unsigned char>(Rest[0]);
    return Byte >= 0x20 && Byte != 0x7F ? 1 : 0;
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
