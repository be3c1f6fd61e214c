// Large, 2 MiB-aligned blocks advised to transparent huge pages, smaller ones from the heap, and
// the memory check before them.
#include "platform/LargeBlock.h"

#include "platform/SystemInfo.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <malloc.h>
#include <sys/mman.h>

namespace {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
// Blocks of this size or more the C library gives mappings of their own: a little above the
// huge-page size, so that a block just below it, with the heap's own header, stays on the heap.
constexpr std::size_t heapBlockLimitBytes = hugePageBytes + (std::size_t(64) << 10);
// How much memory of freed small blocks the heap may keep before it gives it back to the system.
constexpr std::size_t heapReturnBytes = std::size_t(32) << 20;
// Left for the program itself, Qt, the windows and the other pictures already open.
constexpr std::size_t memoryReserveBytes = std::size_t(256) << 20;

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

// Blocks below the huge-page size come from the heap. By default the C library gives every block
// of 128 KiB or more a mapping of its own, and unmapping one flushes the address caches of every
// processor the program has run on, which on a virtual machine costs up to milliseconds: closing
// a series of 1,500 frames of 128² took seconds. Nor may the heap hand its free end back after
// each freed frame (by default once 128 KiB lie free there), which costs a flush as well. Set
// once, before the first small block; blocks of the huge-page size and more, which come
// 2 MiB-aligned, stay mappings of their own.
void keepSmallBlocksOnTheHeap()
{
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, int(heapBlockLimitBytes));
        mallopt(M_TRIM_THRESHOLD, int(heapReturnBytes));
        return true;
    }();
    (void)kept;
}

// The heap gives back only its free end, and any block still in use after a closed series keeps
// the series' memory in the program: once `heapReturnBytes` of small blocks have been freed, every
// free page of the heap goes back to the system, a few calls for all of them.
void smallBlockFreed(std::size_t bytes)
{
    static std::atomic<std::size_t> freedSinceReturn {0};
    if (freedSinceReturn.fetch_add(bytes, std::memory_order_relaxed) + bytes < heapReturnBytes)
        return;
    freedSinceReturn.store(0, std::memory_order_relaxed);
    malloc_trim(0);
}

// A block of `bytes` (below the huge-page size) from the heap; throws std::bad_alloc.
LargeBlock heapBlock(std::size_t bytes, bool zeroed)
{
    keepSmallBlocksOnTheHeap();
    const std::size_t length = bytes == 0 ? 1 : bytes;
    void *p = zeroed ? std::calloc(length, 1) : std::malloc(length);
    if (!p)
        throw std::bad_alloc();
    return LargeBlock(p, LargeBlockDeleter {0, length});
}

} // namespace

void LargeBlockDeleter::operator()(void *p) const noexcept
{
    if (mappedBytes != 0) {
        munmap(p, mappedBytes);
        return;
    }
    std::free(p);
    if (heapBytes != 0)
        smallBlockFreed(heapBytes);
}

LargeBlock allocateLargeBlock(std::size_t bytes)
{
    // A fresh mapping is zero as well: what the C library's heap holds free (a series just
    // freed) would give the block a place on the heap, where it stays once freed.
    return bytes < hugePageBytes ? heapBlock(bytes, false) : allocateZeroedLargeBlock(bytes);
}

LargeBlock allocateZeroedLargeBlock(std::size_t bytes)
{
    if (bytes < hugePageBytes)
        return heapBlock(bytes, true);
    if (bytes > SIZE_MAX - 2 * hugePageBytes)
        throw std::bad_alloc();
    const std::size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    // One huge page more than needed, so that an aligned start lies inside; the rest goes back.
    const std::size_t mapped = rounded + hugePageBytes;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (first + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    const std::size_t head = start - first;
    if (head > 0)
        munmap(p, head);
    if (hugePageBytes - head > 0)
        munmap(reinterpret_cast<void *>(start + rounded), hugePageBytes - head);
    auto *block = reinterpret_cast<void *>(start);
    madvise(block, rounded, MADV_HUGEPAGE);
    return LargeBlock(block, LargeBlockDeleter{rounded});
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
