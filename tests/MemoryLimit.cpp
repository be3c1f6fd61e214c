// The process's mmap and munmap, counted while a MemoryLimit lives. Defined in the test program,
// they stand for the C library's for the program and every library it loads; the calls go to
// the kernel as the C library's would.
#include "MemoryLimit.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> limited {false};
// Bytes that may still be mapped; below zero only while a request that did not fit is taken back.
std::atomic<int64_t> room {0};
std::atomic<int> refused {0};

} // namespace

extern "C" void *mmap(void *address, size_t length, int protection, int flags, int fd,
                      off_t offset) noexcept
{
    const bool counted = limited.load() && (flags & MAP_ANONYMOUS) != 0;
    const auto bytes = static_cast<int64_t>(length);
    if (counted && room.fetch_sub(bytes) < bytes) {
        room.fetch_add(bytes);
        refused.fetch_add(1);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    const long mapped = syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped == -1 && counted)
        room.fetch_add(bytes);
    return mapped == -1 ? MAP_FAILED : reinterpret_cast<void *>(mapped);
}

extern "C" int munmap(void *address, size_t length) noexcept
{
    const long result = syscall(SYS_munmap, address, length);
    if (result == 0 && limited.load())
        room.fetch_add(static_cast<int64_t>(length));
    return static_cast<int>(result);
}

MemoryLimit::MemoryLimit(std::size_t bytes)
{
    room.store(static_cast<int64_t>(bytes));
    refused.store(0);
    limited.store(true);
}

MemoryLimit::~MemoryLimit()
{
    limited.store(false);
}

int MemoryLimit::refusals() const
{
    return refused.load();
}
