// Short memory for tests: new large blocks beyond a limit fail as they do under a process memory
// limit (prlimit), while every block made before stays alive.
#pragma once

#include <cstddef>

// For the guard's lifetime, anonymous mappings (the program's large blocks: picture values,
// bitmaps, work arrays) fail with ENOMEM once they would hold more than `bytes` bytes beyond what
// the process held at its start; memory given back meanwhile makes room again. Small blocks come
// from the heap and are not limited. One guard at a time, in a program that links MemoryLimit.cpp.
class MemoryLimit
{
public:
    explicit MemoryLimit(std::size_t bytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit &) = delete;
    MemoryLimit &operator=(const MemoryLimit &) = delete;

    // Mappings refused so far.
    int refusals() const;
};
