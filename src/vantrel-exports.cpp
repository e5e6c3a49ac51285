// Lists a DLL's named exports as the window does, one tab-separated line
// per export: address (8 hex digits), index, name (bytes unchanged).
#include "DllTools.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Output is assembled here and written in large blocks: a DLL may have a
// million names.
class TLineWriter {
public:
    ~TLineWriter() { Flush(); }

    void AddRow(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        char Fields[32];
        const auto Rva = static_cast<std::uint32_t>(Address);
        for (int Digit = 0; Digit < 8; ++Digit)
            Fields[Digit] = Hex[(Rva >> (28 - 4 * Digit)) & 0xF];
        Fields[8] = '\t';
        const int IndexLength = std::snprintf(Fields + 9, sizeof Fields - 9, "%d\t", Index);
        FBuffer.append(Fields, 9 + static_cast<std::size_t>(IndexLength));
        FBuffer += Name;
        FBuffer += '\n';
        if (FBuffer.size() >= kFlushAt)
            Flush();
    }

    void Flush()
    {
        if (!FBuffer.empty())
            std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
        FBuffer.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    std::string FBuffer;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-exports FILE\n");
        return 2;
    }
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
