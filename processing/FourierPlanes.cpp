// Reusable real and imaginary spectrum planes.
#include "processing/FourierPlanes.h"

#include <cstring>
#include <new>

// The size counts two planes of doubles plus the two row tables. For example, 256 x 256 with
// 8-byte pointers gives 2*65536*8 + 2*256*8 = 1052672 bytes.
int64_t FourierPlanes::bytesFor(int32_t cols, int32_t rows)
{
    return 2 * int64_t(cols) * rows * int64_t(sizeof(double))
        + 2 * int64_t(rows) * int64_t(sizeof(double *));
}

bool FourierPlanes::resize(int32_t cols, int32_t rows)
{
    // A non-positive size empties the planes and fails.
    if (cols <= 0 || rows <= 0) {
        clear();
        return false;
    }
    const int64_t count = int64_t(cols) * rows;
    try {
        // The block only ever grows. A smaller request reuses it, and capacity_ keeps the larger
        // count.
        if (count > capacity_) {
            clear();
            if (!fitsInMemory(static_cast<std::size_t>(bytesFor(cols, rows))))
                return false;
            // One block holds both planes, each capacity_ values long.
            block_ = allocateLargeBlock(static_cast<std::size_t>(2 * count) * sizeof(double));
            capacity_ = count;
        }
        Re.resize(static_cast<std::size_t>(rows));
        Im.resize(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    auto *first = static_cast<double *>(block_.get());
    for (int64_t r = 0; r < rows; ++r) {
        Re[static_cast<std::size_t>(r)] = first + r * cols;
        // The Im plane starts capacity_ values in, not cols*rows, so the two planes never overlap
        // when a smaller size reuses a larger block.
        Im[static_cast<std::size_t>(r)] = first + capacity_ + r * cols;
    }
    cols_ = cols;
    rows_ = rows;
    return true;
}

void FourierPlanes::clear()
{
    Re.clear();
    Im.clear();
    block_.reset();
    capacity_ = 0;
    cols_ = 0;
    rows_ = 0;
}

void FourierPlanes::copyFrom(const FourierPlanes &other)
{
    // The copy uses this object's size, so `other` must have at least as many rows and columns.
    const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sizeof(double);
    for (int32_t r = 0; r < rows_; ++r) {
        std::memcpy(Re[r], other.Re[r], rowBytes);
        std::memcpy(Im[r], other.Im[r], rowBytes);
    }
}

void FourierPlanes::fillZero()
{
    const std::size_t rowBytes = static_cast<std::size_t>(cols_) * sizeof(double);
    for (int32_t r = 0; r < rows_; ++r) {
        std::memset(Re[r], 0, rowBytes);
        std::memset(Im[r], 0, rowBytes);
    }
}
