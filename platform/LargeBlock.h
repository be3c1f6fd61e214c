// Owned, 2 MiB-aligned memory blocks for picture values, masks, bitmaps and FFT work arrays.
#pragma once

#include <cstddef>
#include <memory>

struct LargeBlockDeleter
{
    void operator()(void *p) const noexcept;
};
using LargeBlock = std::unique_ptr<void, LargeBlockDeleter>;

// Allocates `bytes` bytes (contents undefined). Blocks of 2 MiB or more are 2 MiB-aligned and
// advised to use transparent huge pages, which makes first touch several times cheaper.
// Throws std::bad_alloc on failure.
LargeBlock allocateLargeBlock(std::size_t bytes);

// True when `bytes` more bytes fit in physical memory (with a reserve left for the rest of the
// program); used to refuse huge pictures with a message instead of being killed later.
bool fitsInMemory(std::size_t bytes);
