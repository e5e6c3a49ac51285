#include "platform/BlockMemory.h"

#include <new>
#include <sys/mman.h>

namespace BlockMemory {

void* Allocate(std::size_t Size)
{
    void* Block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    madvise(Block, Size, MADV_HUGEPAGE);
    return Block;
}

void Free(void* Block, std::size_t Size)
{
    if (Block)
        munmap(Block, Size);
}

} // namespace BlockMemory
