#include "command/LongText.h"

namespace {

bool IsContinuation(char Byte)
{
    return (static_cast<unsigned char>(Byte) & 0xC0) == 0x80;
}

// Where the piece from the start of Text ends: about kLongText bytes in,
// before a byte that starts a character (no UTF-8 character, well-formed
// or not, goes on past it), or after three continuation bytes in a row,
// where any character begun before them has ended.
std::size_t PieceSize(std::string_view Text)
{
    if (Text.size() <= kLongText)
        return Text.size();
    std::size_t Cut = kLongText;
    while (Cut < kLongText + 3 && Cut < Text.size() && IsContinuation(Text[Cut]))
        ++Cut;
    return Cut;
}

} // namespace

bool PutInPieces(TOutput& Output, std::string_view Text, const TEscaping* Escaping)
{
    while (!Text.empty()) {
        const std::string_view Piece = Text.substr(0, PieceSize(Text));
        Text.remove_prefix(Piece.size());
        char* Out = Output.Room(Escaping ? EscapedSize(Piece, *Escaping) : Piece.size());
        if (!Out)
            return false;
        Out = Escaping ? PutEscaped(Out, Piece, *Escaping) : Put(Out, Piece);
        if (!Output.Commit(Out))
            return false;
    }
    return true;
}
