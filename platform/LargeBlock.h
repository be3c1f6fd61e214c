// Owned memory blocks for picture values, masks, bitmaps and FFT work arrays: large ones
// 2 MiB-aligned mappings of their own, and the memory a series of frames owns together.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

class SeriesChunk;

struct LargeBlockDeleter
{
    // 0: the block came from the heap; else the length of its mapping, or of its piece of `chunk`.
    std::size_t mappedBytes = 0;
    // The mapping of a series' memory the block was carved from, which the block keeps; else null.
    SeriesChunk *chunk = nullptr;
    void operator()(void *p) const noexcept;
};
using LargeBlock = std::unique_ptr<void, LargeBlockDeleter>;

// Allocates `bytes` bytes (contents undefined). Blocks of 2 MiB or more are mappings of their own,
// 2 MiB-aligned and advised to use transparent huge pages, which makes first touch several times
// cheaper, and go back to the system as soon as they are freed. Smaller ones come from the heap
// (the frames of a series come from its SeriesMemory instead).
// Throws std::bad_alloc on failure.
LargeBlock allocateLargeBlock(std::size_t bytes);

// Allocates `bytes` bytes, all zero, like allocateLargeBlock. Blocks of 2 MiB or more are fresh
// mappings, which the kernel clears page by page on first touch: nothing is written here, so
// whoever fills the block pays for each page once instead of twice.
// Throws std::bad_alloc on failure.
LargeBlock allocateZeroedLargeBlock(std::size_t bytes);

// The memory of one series of frames (a channel of an image window, the frames a tool builds in
// place of a channel's), shared by its frames. Blocks below the huge-page size are carved one
// after another from a few mappings that belong to the series; a mapping is unmapped as one once
// the last block carved from it is freed and the series carves no more from it. Closing a long
// series of small frames then costs a few unmaps, each of which flushes the address caches of
// every processor the program ran on, instead of one per frame, and neither the heap nor the C
// library's settings for the rest of the process are touched. A freed block's memory is not
// carved again: a mapping keeps all of its memory while any block carved from it lives.
// Blocks of 2 MiB or more are mappings of their own, as allocateZeroedLargeBlock gives them.
// Blocks may be carved and freed on any thread.
class SeriesMemory
{
public:
    // `expectedBytes`: the footprint of the blocks the series is about to carve, which sizes its
    // first mapping.
    explicit SeriesMemory(std::size_t expectedBytes);
    ~SeriesMemory();
    SeriesMemory(const SeriesMemory &) = delete;
    SeriesMemory &operator=(const SeriesMemory &) = delete;

    // What a block of `bytes` takes of a series' mappings (0 for a block that is a mapping of its
    // own).
    static std::size_t footprint(std::size_t bytes);

    // `bytes` bytes, all zero; throws std::bad_alloc.
    LargeBlock allocateZeroed(std::size_t bytes);

private:
    void startChunk(std::size_t atLeast);

    std::mutex lock_;
    SeriesChunk *current_ = nullptr; // the mapping blocks are carved from now; the series keeps it
    std::size_t carved_ = 0; // bytes of current_ given out
    std::size_t nextChunkBytes_ = 0;
};

// True when `bytes` more bytes fit in physical memory (with a reserve left for the rest of the
// program); used to refuse huge pictures with a message instead of being killed later.
bool fitsInMemory(std::size_t bytes);
