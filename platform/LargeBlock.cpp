// Large, 2 MiB-aligned blocks advised to transparent huge pages, and the memory check before them.
#include "platform/LargeBlock.h"

#include "platform/SystemInfo.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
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

} // namespace

void LargeBlockDeleter::operator()(void *p) const noexcept
{
    if (mappedBytes != 0)
        munmap(p, mappedBytes);
    else
        std::free(p);
}

LargeBlock allocateLargeBlock(std::size_t bytes)
{
    if (bytes < hugePageBytes) {
        void *p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p)
            throw std::bad_alloc();
        return LargeBlock(p);
    }
    if (bytes > SIZE_MAX - hugePageBytes)
        throw std::bad_alloc();
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    void *p = std::aligned_alloc(hugePageBytes, rounded);
    if (!p)
        throw std::bad_alloc();
    // Only advice: without transparent huge pages the block still works, just slower to touch.
    madvise(p, rounded, MADV_HUGEPAGE);
    return LargeBlock(p);
}

LargeBlock allocateZeroedLargeBlock(std::size_t bytes)
{
    if (bytes < hugePageBytes) {
        void *p = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (!p)
            throw std::bad_alloc();
        return LargeBlock(p);
    }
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
