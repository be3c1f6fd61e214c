// The real and imaginary planes of a spectrum, in storage that is kept and reused between runs.
#pragma once

#include "platform/LargeBlock.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

// The smallest power of two at or above n (1 for n <= 1): the side a picture is padded to for
// the transform.
inline int32_t powerOfTwoAtLeast(int32_t n)
{
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(n, 1))));
}

// Two planes of Cols x Rows doubles, row after row, each addressed through a row table that FFT2D
// takes directly. Resizing to a size that fits the block already held allocates nothing, so a
// filter window that transforms frame after frame touches fresh memory once.
class FourierPlanes
{
public:
    // Gives both planes Cols x Rows values (contents undefined). False when the memory cannot be
    // had: the check runs before anything is allocated, and the planes are then empty.
    bool resize(int32_t cols, int32_t rows);
    // Bytes the planes of a cols x rows spectrum need.
    static int64_t bytesFor(int32_t cols, int32_t rows);
    void clear();

    // Copies the values of `other` (same size required).
    void copyFrom(const FourierPlanes &other);
    void fillZero();

    bool empty() const { return Re.empty(); }
    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }

    // Row tables: Re[r][c], Im[r][c].
    std::vector<double *> Re;
    std::vector<double *> Im;

private:
    LargeBlock block_;
    int64_t capacity_ = 0; // values per plane the block holds
    int32_t cols_ = 0;
    int32_t rows_ = 0;
};
