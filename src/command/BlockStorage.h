// Memory for the large tables the command's forms fill from a file's
// names: arrays and bytes taken straight from BlockMemory.
#pragma once

#include "platform/BlockMemory.h"

#include <cstddef>
#include <vector>

// Memory for large arrays straight from BlockMemory, which gives each
// block back to the system whole when it is freed.
template <typename T>
struct TBlockAllocator {
    using value_type = T;
    TBlockAllocator() = default;
    template <typename U>
    TBlockAllocator(const TBlockAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t Count) { return static_cast<T*>(BlockMemory::Allocate(Count * sizeof(T))); }
    void deallocate(T* Items, std::size_t Count) noexcept { BlockMemory::Free(Items, Count * sizeof(T)); }
    template <typename U>
    bool operator==(const TBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};


// Bytes in blocks that never move, taken a piece at a time; each block is
// filled before the next is taken.
class TByteBlocks {
public:
    // Room for Size bytes, in one block.
    char* Take(std::size_t Size)
    {
        if (FFreeSize < Size) [[unlikely]]
            TakeBlock(Size);
        char* const Piece = FFree;
        FFree += Size;
        FFreeSize -= Size;
        return Piece;
    }
    // The bytes of the last piece taken from Until on are not used.
    void GiveBack(char* Until)
    {
        FFreeSize += static_cast<std::size_t>(FFree - Until);
        FFree = Until;
    }
    // The blocks' filled bytes, in the order taken: block At from Start(At)
    // to End(At).
    std::size_t Count() const { return FBlocks.size(); }
    const char* Start(std::size_t At) const { return FBlocks[At].get(); }
    const char* End(std::size_t At) const { return At + 1 == FBlocks.size() ? FFree : FEnds[At]; }
    // Block At's memory goes back to the system; its bytes are read no more.
    void Free(std::size_t At) { FBlocks[At].reset(); }
    void Clear();

private:
    [[gnu::noinline]] void TakeBlock(std::size_t Size);

    std::vector<BlockMemory::TBlock<char>> FBlocks;
    // Where each block but the last ends.
    std::vector<const char*> FEnds;
    char* FFree = nullptr;
    std::size_t FFreeSize = 0;
};
