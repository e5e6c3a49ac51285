// Large blocks of memory for the rows of a big listing and for the buffers
// that read and write one, taken straight from the system. One
// implementation per platform.
#pragma once

#include <cstddef>
#include <memory>

namespace BlockMemory {

// The size blocks should come in.
inline constexpr std::size_t kBlockSize = 2 * 1024 * 1024;

// A block on ordinary pages, touched only as far as it is filled: a large
// page would be cleared whole on its first write, which costs a small run
// more than all its work, and bought nothing measurable on a million names.
// Throws std::bad_alloc when the system has no memory to give.
void* Allocate(std::size_t Size);
void Free(void* Block, std::size_t Size);

// Tells a memory checker, where the build has one, that no code may touch
// these bytes of a block until the block is freed: buffers carved out of one
// block keep the guards that allocations of their own would have.
void Forbid(void* From, std::size_t Size);
// Undoes Forbid: these bytes may be touched again.
void Allow(void* From, std::size_t Size);

// Owns one block of T.
template <typename T>
struct TDeleter {
    std::size_t Size;
    void operator()(T* Block) const { Free(Block, Size); }
};
template <typename T>
using TBlock = std::unique_ptr<T[], TDeleter<T>>;

// Room for Count items of T, not initialised. T must be trivial.
template <typename T>
TBlock<T> AllocateBlock(std::size_t Count)
{
    const std::size_t Size = Count * sizeof(T);
    return TBlock<T>(static_cast<T*>(Allocate(Size)), TDeleter<T>{Size});
}

} // namespace BlockMemory
