#include "command/BlockStorage.h"

#include <algorithm>

void TByteBlocks::TakeBlock(std::size_t Size)
{
    // A piece larger than a block gets one of its own.
    const std::size_t BlockSize = std::max(BlockMemory::kBlockSize, Size);
    if (!FBlocks.empty())
        FEnds.push_back(FFree);
    FBlocks.push_back(BlockMemory::AllocateBlock<char>(BlockSize));
    FFree = FBlocks.back().get();
    FFreeSize = BlockSize;
}

void TByteBlocks::Clear()
{
    FBlocks.clear();
    FEnds.clear();
    FFree = nullptr;
    FFreeSize = 0;
}
