// Large blocks as 2 MiB-aligned mappings advised to transparent huge pages, the memory a series of
// frames owns, smaller blocks from the heap, and the memory check before them.
#include "platform/LargeBlock.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
// Left for the program itself, Qt, the windows and the other pictures already open.
constexpr std::size_t memoryReserveBytes = std::size_t(256) << 20;
// Blocks carved from a series' memory start on a cache line.
constexpr std::size_t pieceAlignment = 64;
#if defined(__SANITIZE_ADDRESS__)
// Left unused after every carved block, so that the address sanitizer sees a write past a frame's
// end instead of letting it land in the next frame.
constexpr std::size_t pieceRedZone = 64;
#else
constexpr std::size_t pieceRedZone = 0;
#endif
// The largest mapping of a series' memory: one unmap for every 32 MiB of a closed series, and no
// more than 32 MiB kept by a few frames that stay of a series that otherwise went.
constexpr std::size_t largestChunkBytes = std::size_t(32) << 20;

std::size_t roundUp(std::size_t bytes, std::size_t step)
{
    return (bytes + step - 1) / step * step;
}

// MemAvailable of the kernel, or 0 when it cannot be read.
std::size_t availableMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kibibytes = 0;
    std::string unit;
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:")
            return kibibytes * 1024;
    }
    return 0;
}

// A fresh mapping of `rounded` bytes (a multiple of the huge-page size), 2 MiB-aligned and advised
// to use huge pages; throws std::bad_alloc.
void *mapHugePageAligned(std::size_t rounded)
{
    if (rounded > SIZE_MAX - hugePageBytes)
        throw std::bad_alloc();
    // One huge page more than needed, so that an aligned start lies inside; the rest goes back.
    const std::size_t mapped = rounded + hugePageBytes;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = roundUp(first, hugePageBytes);
    const std::size_t head = start - first;
    if (head > 0)
        munmap(p, head);
    if (hugePageBytes - head > 0)
        munmap(reinterpret_cast<void *>(start + rounded), hugePageBytes - head);
    auto *block = reinterpret_cast<void *>(start);
    // Only advice: without transparent huge pages the block still works, just slower to touch.
    madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// A block of `bytes` (below the huge-page size) from the heap; throws std::bad_alloc.
LargeBlock heapBlock(std::size_t bytes, bool zeroed)
{
    const std::size_t length = bytes == 0 ? 1 : bytes;
    void *p = zeroed ? std::calloc(length, 1) : std::malloc(length);
    if (!p)
        throw std::bad_alloc();
    return LargeBlock(p);
}

// A block of 2 MiB or more as a mapping of its own, zero since it is fresh.
LargeBlock mappedBlock(std::size_t bytes)
{
    if (bytes > SIZE_MAX - 2 * hugePageBytes)
        throw std::bad_alloc();
    const std::size_t rounded = roundUp(bytes, hugePageBytes);
    return LargeBlock(mapHugePageAligned(rounded), LargeBlockDeleter {rounded});
}

} // namespace

// One mapping of a series' memory, kept by the series while it carves from it and by every block
// carved from it; the last of them unmaps it.
class SeriesChunk
{
public:
    // A mapping of at least `bytes`: 2 MiB-aligned and advised to huge pages from 2 MiB on, as
    // large blocks are. Throws std::bad_alloc.
    static SeriesChunk *map(std::size_t bytes)
    {
        const std::size_t pageBytes = std::size_t(getpagesize());
        void *base = nullptr;
        std::size_t length = 0;
        if (bytes >= hugePageBytes) {
            length = roundUp(bytes, hugePageBytes);
            base = mapHugePageAligned(length);
        } else {
            length = roundUp(std::max<std::size_t>(bytes, 1), pageBytes);
            base
                = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base == MAP_FAILED)
                throw std::bad_alloc();
        }
        SeriesChunk *chunk = new (std::nothrow) SeriesChunk(static_cast<char *>(base), length);
        if (!chunk) {
            munmap(base, length);
            throw std::bad_alloc();
        }
        // Nothing is handed out yet: the address sanitizer reports any use until it is.
        ASAN_POISON_MEMORY_REGION(base, length);
        return chunk;
    }

    char *base() const { return base_; }
    std::size_t length() const { return length_; }

    void keep() { users_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (users_.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        // The next mapping at these addresses must not inherit the sanitizer's marks.
        ASAN_UNPOISON_MEMORY_REGION(base_, length_);
        munmap(base_, length_);
        delete this;
    }

private:
    SeriesChunk(char *base, std::size_t length) : base_(base), length_(length) { }

    char *base_;
    std::size_t length_;
    std::atomic<std::size_t> users_ {1};
};

void LargeBlockDeleter::operator()(void *p) const noexcept
{
    if (chunk) {
        ASAN_POISON_MEMORY_REGION(p, mappedBytes);
        chunk->release();
    } else if (mappedBytes != 0) {
        munmap(p, mappedBytes);
    } else {
        std::free(p);
    }
}

LargeBlock allocateLargeBlock(std::size_t bytes)
{
    return bytes < hugePageBytes ? heapBlock(bytes, false) : mappedBlock(bytes);
}

LargeBlock allocateZeroedLargeBlock(std::size_t bytes)
{
    return bytes < hugePageBytes ? heapBlock(bytes, true) : mappedBlock(bytes);
}

SeriesMemory::SeriesMemory(std::size_t expectedBytes) : nextChunkBytes_(expectedBytes) { }

SeriesMemory::~SeriesMemory()
{
    if (current_)
        current_->release();
}

std::size_t SeriesMemory::footprint(std::size_t bytes)
{
    if (bytes >= hugePageBytes)
        return 0;
    return roundUp(std::max<std::size_t>(bytes, 1), pieceAlignment) + pieceRedZone;
}

void SeriesMemory::startChunk(std::size_t atLeast)
{
    SeriesChunk *chunk = SeriesChunk::map(std::clamp(nextChunkBytes_, atLeast, largestChunkBytes));
    if (current_)
        current_->release();
    current_ = chunk;
    carved_ = 0;
    // What the series said it needs went into the first mapping: a series that carves more (its
    // frames resized) gets mappings twice as large each time, so that it needs few of them.
    nextChunkBytes_ = std::min(largestChunkBytes, 2 * chunk->length());
}

LargeBlock SeriesMemory::allocateZeroed(std::size_t bytes)
{
    const std::size_t taken = footprint(bytes);
    if (taken == 0)
        return mappedBlock(bytes);
    const std::size_t length = std::max<std::size_t>(bytes, 1);
    const std::lock_guard lock(lock_);
    if (!current_ || current_->length() - carved_ < taken)
        startChunk(taken);
    char *piece = current_->base() + carved_;
    carved_ += taken;
    current_->keep();
    // Never handed out before, so still the zeros of the fresh mapping.
    ASAN_UNPOISON_MEMORY_REGION(piece, length);
    return LargeBlock(piece, LargeBlockDeleter {length, current_});
}

bool fitsInMemory(std::size_t bytes)
{
    std::size_t limit = availableMemoryBytes();
    if (limit == 0)
        limit = static_cast<std::size_t>(SystemInfo::physicalMemoryBytes());
    if (limit == 0)
        return true; // unknown: let the allocation itself decide
    return limit > memoryReserveBytes && bytes <= limit - memoryReserveBytes;
}
