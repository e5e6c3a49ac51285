// Lists a DLL's named exports as the window does, one tab-separated line
// per export: address (8 hex digits), index, name (bytes unchanged).
#include "DllTools.h"
#include "platform/Console.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each byte's two uppercase hex digits.
struct THexPairs {
    char Text[256][2];
    constexpr THexPairs() : Text()
    {
        constexpr char Digits[] = "0123456789ABCDEF";
        for (int Byte = 0; Byte < 256; ++Byte) {
            Text[Byte][0] = Digits[Byte >> 4];
            Text[Byte][1] = Digits[Byte & 0xF];
        }
    }
};
constexpr THexPairs HexPairs;

// Output is assembled here and written in large blocks: a DLL may have a
// million names.
class TLineWriter {
public:
    TLineWriter() : FBuffer(kBufferSize) {}
    ~TLineWriter() { Flush(); }

    void AddRow(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
    {
        if (kBufferSize - FUsed < kFieldsSize + Name.size() + 1) {
            Flush();
            if (kBufferSize < kFieldsSize + Name.size() + 1) {
                WriteLong(Name, Index, Address);
                return;
            }
        }
        char* Out = WriteFields(FBuffer.data() + FUsed, Index, Address);
        std::memcpy(Out, Name.data(), Name.size());
        Out += Name.size();
        *Out++ = '\n';
        FUsed = static_cast<std::size_t>(Out - FBuffer.data());
    }

    void Flush()
    {
        if (FUsed)
            std::fwrite(FBuffer.data(), 1, FUsed, stdout);
        FUsed = 0;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 20;
    // Address, tab, index, tab: at most 8 + 1 + 11 + 1 bytes.
    static constexpr std::size_t kFieldsSize = 21;

    static char* WriteFields(char* Out, std::int32_t Index, std::uintptr_t Address)
    {
        const auto Rva = static_cast<std::uint32_t>(Address);
        for (int Byte = 0; Byte < 4; ++Byte)
            std::memcpy(Out + 2 * Byte, HexPairs.Text[(Rva >> (24 - 8 * Byte)) & 0xFF], 2);
        Out[8] = '\t';
        Out = std::to_chars(Out + 9, Out + kFieldsSize, Index).ptr;
        *Out++ = '\t';
        return Out;
    }

    // A name longer than the buffer goes out on its own.
    void WriteLong(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
    {
        char Fields[kFieldsSize];
        const char* End = WriteFields(Fields, Index, Address);
        std::fwrite(Fields, 1, static_cast<std::size_t>(End - Fields), stdout);
        std::fwrite(Name.data(), 1, Name.size(), stdout);
        std::fputc('\n', stdout);
    }

    std::vector<char> FBuffer;
    std::size_t FUsed = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-exports FILE\n");
        return 2;
    }
    SetBinaryStdout();
    TLineWriter Writer;
    try {
        ListDLLExports(argv[1], [&Writer](const std::string& Name, std::int32_t Index, std::uintptr_t Address) {
            Writer.AddRow(Name, Index, Address);
            return true;
        });
    } catch (const std::exception& Error) {
        Writer.Flush();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.what());
        return 1;
    }
    Writer.Flush();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
