// What the image mapping needs from the operating system: a regular file
// opened for reading, reads at an offset, and an address range that takes
// memory only where it is written. One implementation per platform; the
// types here are plain so that either can sit under the stand-ins.
// Failures answer false and put the OS error code in Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ImageFile {

using THandle = std::intptr_t;

// The characters that end a folder in a path.
extern const char* const PathSeparators;

// Opens Name for reading when it is a regular file, and gives its size.
bool Open(const std::string& Name, THandle& Handle, std::uint64_t& Size, std::uint32_t& Error);
void Close(THandle Handle);

// Asks the system to start reading the file's first Size bytes in, without
// waiting for them: a hint, which a platform may ignore.
void ReadAhead(THandle Handle, std::uint64_t Size);

// Reads exactly Size bytes at Offset. A file that has become shorter than
// that fails with the platform's end-of-file error.
bool Read(THandle Handle, std::uint64_t Offset, void* Into, std::size_t Size, std::uint32_t& Error);

// Standard input, for ReadSome.
THandle StandardInput();

// Whether Name is a stream to read to its end rather than a file to map: a
// FIFO or a character device (a pipe given by name, such as the shell's
// <(...), a terminal; on Windows a named pipe or a device such as CON).
// Tells without opening it: opening a FIFO and closing it again could end
// its writer.
bool IsStream(const std::string& Name);
// What the command reads to its end: "-", standard input, or a stream
// named (IsStream). Such a file is read once, and not ahead of its turn.
inline bool IsStreamFile(const std::string& Name)
{
    return Name == "-" || IsStream(Name);
}
// Opens the stream Name for ReadSome; a FIFO waits for its writer, as a
// program reading it waits.
bool OpenStream(const std::string& Name, THandle& Handle, std::uint32_t& Error);

// Reads at most Size bytes of a stream, where it stands; Got is 0 at its end.
bool ReadSome(THandle Handle, void* Into, std::size_t Size, std::size_t& Got, std::uint32_t& Error);

std::size_t PageSize();

// Reserves Size bytes of address space, none of it usable yet.
void* Reserve(std::uint64_t Size, std::uint32_t& Error);
// Makes [At, At + Size) of a reservation usable, or unusable again.
bool Commit(void* At, std::size_t Size, std::uint32_t& Error);
void Decommit(void* At, std::size_t Size);
// Tells a memory checker, where the build has one, that [At, At + Size) of
// a reservation holds nothing written any more, though it stays usable: a
// read there before the next Commit is reported.
void Forget(void* At, std::size_t Size);
void Release(void* Region, std::uint64_t Size);

} // namespace ImageFile
