#include "platform/BlockMemory.h"

#include <new>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace BlockMemory {

void* Allocate(std::size_t Size)
{
    void* Block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    // Said: a system that gives large pages unasked would give them to
    // small buffers too.
    madvise(Block, Size, MADV_NOHUGEPAGE);
    return Block;
}

void Free(void* Block, std::size_t Size)
{
    if (Block) {
        // The checker's marks would outlive the mapping and fall on the
        // next one at this address.
        ASAN_UNPOISON_MEMORY_REGION(Block, Size);
        munmap(Block, Size);
    }
}

void Forbid(void* From, std::size_t Size)
{
    // Nothing without AddressSanitizer.
    ASAN_POISON_MEMORY_REGION(From, Size);
}

void Allow(void* From, std::size_t Size)
{
    ASAN_UNPOISON_MEMORY_REGION(From, Size);
}

} // namespace BlockMemory
