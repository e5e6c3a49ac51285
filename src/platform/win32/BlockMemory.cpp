#include "platform/BlockMemory.h"

#include <new>
#include <windows.h>

namespace BlockMemory {

void* Allocate(std::size_t Size)
{
    void* Block = VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void Free(void* Block, std::size_t /*Size*/)
{
    if (Block)
        VirtualFree(Block, 0, MEM_RELEASE);
}

void Forbid(void* /*From*/, std::size_t /*Size*/)
{
    // No memory checker in this build.
}

void Allow(void* /*From*/, std::size_t /*Size*/) {}

} // namespace BlockMemory
