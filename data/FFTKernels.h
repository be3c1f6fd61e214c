// The FFT's inner passes, built once per instruction set; FFT.cpp picks the widest the processor
// has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the passes need to know of one line length n (a power of two): the twiddle factors of the
// stage with half-width h, cos and sin of pi·k/h for k = 0..h-1, stored from index h - 1 on, and
// the bit-reversal permutation of 0..n-1.
struct FFTLineTables
{
    int32_t length = 0;
    const double *cosine = nullptr;
    const double *sine = nullptr;
    const int32_t *reversed = nullptr;
};

// One instruction set's passes. Every set computes the same operations in the same order on each
// value, so all of them give bit-identical results; they differ only in how many values one
// instruction handles. The passes transform in place and allocate nothing: the work array holds
// workDoubles(cols, rows) values, for an FFT1D line of n points workDoubles(n, 1).
struct FFTKernelSet
{
    const char *name;
    std::size_t (*workDoubles)(int32_t cols, int32_t rows);
    // Rows firstRow..firstRow+count-1, each of `cols` values, with the centring checkerboard
    // before a forward transform and the division by `cols` after an inverse one.
    void (*rows)(double *const *reRows, double *const *imRows, int32_t cols, int32_t firstRow,
                 int32_t count, bool inverse, const FFTLineTables &tables, double *work);
    // Columns firstCol..firstCol+count-1 of `rows` rows, with the division by `rows` and the
    // checkerboard after an inverse transform.
    void (*columns)(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                    int32_t firstCol, int32_t count, bool inverse, const FFTLineTables &tables,
                    double *work);
    // One line, with the division by its length after an inverse transform.
    void (*line)(double *re, double *im, bool inverse, const FFTLineTables &tables, double *work);

    // The real-input transform of a picture `cols` wide: its half spectrum is columns 0..cols/2
    // of reRows and imRows. `tables` are those of cols/2 points (1 point for cols = 1),
    // `twiddles` those of cols points.
    std::size_t (*realWorkDoubles)(int32_t cols, int32_t rows);
    // Picture rows into half-spectrum rows, with the centring checkerboard. The picture rows may
    // be reRows.
    void (*realRows)(const double *const *pictureRows, double *const *reRows, double *const *imRows,
                     int32_t cols, int32_t firstRow, int32_t count, const FFTLineTables &tables,
                     const FFTLineTables &twiddles, double *work);
    // Half-spectrum rows into picture rows, with the division by `cols` and the checkerboard.
    // The picture rows may be reRows.
    void (*realInverseRows)(double *const *reRows, double *const *imRows,
                            double *const *pictureRows, int32_t cols, int32_t firstRow,
                            int32_t count, const FFTLineTables &tables,
                            const FFTLineTables &twiddles, double *work);
    // The columns of a half spectrum, with the division by `rows` after an inverse transform but
    // no checkerboard.
    void (*halfColumns)(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                        bool inverse, const FFTLineTables &tables, double *work);
};

const FFTKernelSet &baselineFFTKernels();
const FFTKernelSet &avxFFTKernels();
const FFTKernelSet &avx512FFTKernels();

// The sets this processor can run, baseline first, widest last.
std::vector<const FFTKernelSet *> supportedFFTKernels();
// The set FFT1D and FFT2D use: the widest supported unless another was chosen.
const FFTKernelSet &activeFFTKernels();
// Makes FFT1D and FFT2D use `set`, which must be supported; tests compare the sets this way.
void useFFTKernels(const FFTKernelSet &set);
