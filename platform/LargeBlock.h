// Owned, 2 MiB-aligned memory blocks for picture values, masks, bitmaps and FFT work arrays.
#pragma once

#include <cstddef>
#include <memory>

struct LargeBlockDeleter
{
    std::size_t mappedBytes = 0; // 0: the block came from the heap; else its mapping's length
    std::size_t heapBytes = 0; // a block below the huge-page size: its length
    void operator()(void *p) const noexcept;
};
using LargeBlock = std::unique_ptr<void, LargeBlockDeleter>;

// Allocates `bytes` bytes (contents undefined). Blocks of 2 MiB or more are mappings of their own,
// 2 MiB-aligned and advised to use transparent huge pages, which makes first touch several times
// cheaper, and go back to the system as soon as they are freed. Smaller ones come from the heap,
// none a mapping of its own, so that freeing many of them (the frames of a long series) does not
// flush the processors' address caches once for each; the heap gives their memory back to the
// system in steps.
// Throws std::bad_alloc on failure.
LargeBlock allocateLargeBlock(std::size_t bytes);

// Allocates `bytes` bytes, all zero, aligned and advised like allocateLargeBlock. Blocks of 2 MiB
// or more are fresh mappings, which the kernel clears page by page on first touch: nothing is
// written here, so whoever fills the block pays for each page once instead of twice.
// Throws std::bad_alloc on failure.
LargeBlock allocateZeroedLargeBlock(std::size_t bytes);

// True when `bytes` more bytes fit in physical memory (with a reserve left for the rest of the
// program); used to refuse huge pictures with a message instead of being killed later.
bool fitsInMemory(std::size_t bytes);
