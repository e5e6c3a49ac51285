// Lists a DLL's named exports as the window does, one tab-separated line
// per export: address (8 hex digits), index, name (bytes unchanged).
#include "DllTools.h"
#include "platform/Console.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <memory>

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
    TLineWriter() : FBuffer(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}
    ~TLineWriter() { Flush(); }

    // False once output can no longer be written (its reader went away):
    // the listing should stop.
    bool AddRow(std::string_view Name, std::int32_t Index, std::uint32_t Address)
    {
        if (kBufferSize - FUsed < kFieldsSize + Name.size() + 1) {
            if (!Flush())
                return false;
            if (kBufferSize < kFieldsSize + Name.size() + 1)
                return WriteLong(Name, Index, Address);
        }
        char* Out = WriteFields(FBuffer.get() + FUsed, Index, Address);
        std::memcpy(Out, Name.data(), Name.size());
        Out += Name.size();
        *Out++ = '\n';
        FUsed = static_cast<std::size_t>(Out - FBuffer.get());
        return true;
    }

    bool Flush()
    {
        if (FUsed && !FFailed)
            FFailed = std::fwrite(FBuffer.get(), 1, FUsed, stdout) != FUsed;
        FUsed = 0;
        return !FFailed;
    }


private:
    static constexpr std::size_t kBufferSize = 1 << 20;
    // Address, tab, index, tab: at most 8 + 1 + 11 + 1 bytes.
    static constexpr std::size_t kFieldsSize = 21;

    static char* WriteFields(char* Out, std::int32_t Index, std::uint32_t Rva)
    {
        for (int Byte = 0; Byte < 4; ++Byte)
            std::memcpy(Out + 2 * Byte, HexPairs.Text[(Rva >> (24 - 8 * Byte)) & 0xFF], 2);
        Out[8] = '\t';
        Out = std::to_chars(Out + 9, Out + kFieldsSize, Index).ptr;
        *Out++ = '\t';
        return Out;
    }

    // A name longer than the buffer goes out on its own.
    bool WriteLong(std::string_view Name, std::int32_t Index, std::uint32_t Address)
    {
        char Fields[kFieldsSize];
        const char* End = WriteFields(Fields, Index, Address);
        const auto FieldsSize = static_cast<std::size_t>(End - Fields);
        FFailed = std::fwrite(Fields, 1, FieldsSize, stdout) != FieldsSize ||
                  std::fwrite(Name.data(), 1, Name.size(), stdout) != Name.size() ||
                  std::fputc('\n', stdout) == EOF;
        return !FFailed;
    }

    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
    bool FFailed = false;
};

class TRowVisitor : public TExportVisitor {
public:
    explicit TRowVisitor(TLineWriter& Writer) : FWriter(Writer) {}
    bool Export(const TExportEntry& Entry) override { return FWriter.AddRow(Entry.Name, Entry.Index, Entry.Address); }

private:
    TLineWriter& FWriter;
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
        TRowVisitor Visitor(Writer);
        WalkDLLExports(argv[1], TExportWalk{}, Visitor);
    } catch (const std::exception& Error) {
        Writer.Flush();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.what());
        return 1;
    }
    if (!Writer.Flush() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vantrel-exports: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
