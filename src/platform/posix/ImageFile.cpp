#include "platform/ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ImageFile {

namespace {

const std::size_t SystemPageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

} // namespace

const char* const PathSeparators = "/";

bool Open(const std::string& Name, THandle& Handle, std::uint64_t& Size, std::uint32_t& Error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0) {
        Error = static_cast<std::uint32_t>(errno);
        return false;
    }
    // Only a regular file has a fixed set of bytes to map; a FIFO or a device
    // could block or never end.
    struct stat Info {};
    const bool Stated = fstat(Fd, &Info) == 0;
    if (!Stated || !S_ISREG(Info.st_mode)) {
        Error = !Stated ? static_cast<std::uint32_t>(errno) : S_ISDIR(Info.st_mode) ? EISDIR : ENODEV;
        close(Fd);
        return false;
    }
    Handle = Fd;
    Size = static_cast<std::uint64_t>(Info.st_size);
    return true;
}

void Close(THandle Handle)
{
    close(static_cast<int>(Handle));
}

void ReadAhead(THandle Handle, std::uint64_t Size)
{
    posix_fadvise(static_cast<int>(Handle), 0, static_cast<off_t>(Size), POSIX_FADV_WILLNEED);
}

bool Read(THandle Handle, std::uint64_t Offset, void* Into, std::size_t Size, std::uint32_t& Error)
{
    std::size_t Done = 0;
    while (Done < Size) {
        const ssize_t Got = pread(static_cast<int>(Handle), static_cast<char*>(Into) + Done, Size - Done,
                                  static_cast<off_t>(Offset + Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0) {
            // The file shrank since it was opened, or cannot be read.
            Error = Got < 0 ? static_cast<std::uint32_t>(errno) : EIO;
            return false;
        }
        Done += static_cast<std::size_t>(Got);
    }
    return true;
}

THandle StandardInput()
{
    return STDIN_FILENO;
}

bool IsStream(const std::string& Name)
{
    struct stat Info {};
    return stat(Name.c_str(), &Info) == 0 && (S_ISFIFO(Info.st_mode) || S_ISCHR(Info.st_mode));
}

bool OpenStream(const std::string& Name, THandle& Handle, std::uint32_t& Error)
{
    int Fd;
    do
        Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        Error = static_cast<std::uint32_t>(errno);
        return false;
    }
    Handle = Fd;
    return true;
}

bool ReadSome(THandle Handle, void* Into, std::size_t Size, std::size_t& Got, std::uint32_t& Error)
{
    for (;;) {
        const ssize_t Read = read(static_cast<int>(Handle), Into, Size);
        if (Read >= 0) {
            Got = static_cast<std::size_t>(Read);
            return true;
        }
        if (errno != EINTR) {
            Error = static_cast<std::uint32_t>(errno);
            return false;
        }
    }
}

std::size_t PageSize()
{
    return SystemPageSize;
}

void* Reserve(std::uint64_t Size, std::uint32_t& Error)
{
    // Memory is taken only where bytes are written. Ordinary pages: a large
    // one would be cleared whole at the first read, which costs a small
    // DLL's listing half as much again as all its work.
    void* Region = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Region == MAP_FAILED) {
        Error = static_cast<std::uint32_t>(errno);
        return nullptr;
    }
    // Under AddressSanitizer, a read of bytes not committed is reported
    // where it happens.
    ASAN_POISON_MEMORY_REGION(Region, Size);
    return Region;
}

bool Commit(void* At, std::size_t Size, std::uint32_t& /*Error*/)
{
    ASAN_UNPOISON_MEMORY_REGION(At, Size);
    return true;
}

void Decommit(void* At, std::size_t Size)
{
    ASAN_POISON_MEMORY_REGION(At, Size);
}

void Forget(void* At, std::size_t Size)
{
    // Nothing without AddressSanitizer.
    ASAN_POISON_MEMORY_REGION(At, Size);
}

void Release(void* Region, std::uint64_t Size)
{
    ASAN_UNPOISON_MEMORY_REGION(Region, Size);
    munmap(Region, Size);
}

} // namespace ImageFile
