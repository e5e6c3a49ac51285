// A file written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Writes a file piece by piece through a temporary file in Path's folder,
// renamed over Path by Commit once every byte is written: Path is never
// left half-written, and a file already there is kept when writing fails
// or the writer is dropped before Commit. On failure, Error is the
// system's text for it and the temporary file is gone.
class TWholeFileWriter {
public:
    explicit TWholeFileWriter(std::string Path) : FPath(std::move(Path)) {}
    ~TWholeFileWriter();
    TWholeFileWriter(const TWholeFileWriter&) = delete;
    TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

    bool Open(std::string& Error);
    bool Write(std::string_view Bytes, std::string& Error);
    bool Commit(std::string& Error);

private:
    // Closes and removes the temporary file, with the system's text for
    // Code; false.
    bool Fail(std::uint32_t Code, std::string& Error);

    std::string FPath;
    std::string FTemporary;
    std::intptr_t FFile = -1;  // a descriptor, or a HANDLE
};

// Bytes written to Path through a TWholeFileWriter.
inline bool WriteWholeFile(const std::string& Path, std::string_view Bytes, std::string& Error)
{
    TWholeFileWriter Writer(Path);
    return Writer.Open(Error) && Writer.Write(Bytes, Error) && Writer.Commit(Error);
}
