// Arrays for the FFTW reference rows, in the memory the program's own transforms work in.
#pragma once

#include "platform/LargeBlock.h"

#include <fftw3.h>

#include <algorithm>
#include <cstddef>

// `count` values of T (double or fftw_complex, contents undefined) in a large block: 2 MiB-aligned
// and advised to use transparent huge pages, as the program's pictures and FFT work arrays are.
// fftw_malloc's memory gets no huge pages: a reference running in it could be slowed by its
// memory alone (how much depends on the machine and its load), and the row would flatter the
// program. In the same memory both compare as transforms.
//
// The block is never smaller than a huge page, so that it is always 2 MiB-aligned: smaller large
// blocks come from malloc, aligned to 16 bytes only, where FFTW's AVX code wants the 32 that
// fftw_malloc gives. Every array is thus aligned alike (fftw_alignment_of is 0), and a plan made
// on one may run on another with the new-array execute functions. Throws std::bad_alloc.
template<typename T> class FFTWArray
{
public:
    explicit FFTWArray(std::size_t count)
        : block_(allocateLargeBlock(std::max(count * sizeof(T), hugePageBytes)))
    { }
    T *get() const { return static_cast<T *>(block_.get()); }

private:
    static constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
    LargeBlock block_;
};
