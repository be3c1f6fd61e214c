// The program's Fourier transform: radix-2 complex FFT of one line and the centred 2-D FFT.
#pragma once

#include "platform/Progress.h"

#include <cstdint>

// Both transforms fail, changing nothing, with "FFT of <size> pixel not supported!" for a size
// that is no power of two and with "An error occured while creating FFT!" for a missing row table
// or memory they cannot get; the caller shows the message.

// Transforms the line (Re, Im) of N points in place; N is a power of two (any length up to
// 2^30). Forward uses the positive exponent; the inverse divides by N, so forward then inverse
// returns the input.
EngineResult FFT1D(double *Re, double *Im, int32_t N, bool Inverse);

// Transforms the 2-D array given by two row tables (entry r is the start of row r) in place and
// centres the spectrum with the (-1)^(r+c) checkerboard. Cols and Rows must be powers of two.
//
// Only the Cols x Rows values are read and written: rectangular storage of exactly Cols values
// per row serves, and so does square storage of the larger side (the rest stays as it was). Rows
// may lie anywhere, but the transform is fastest on one contiguous block such as a picture's
// values: it reads each row in runs of up to 64 adjacent values.
//
// Speed: on 512² to 4096² the forward transform takes about as long as FFTW's (bench/fft_bench).
// The passes are compiled for baseline x86-64, AVX and AVX-512 and picked at run time; all give
// bit-identical results. Each thread keeps its own tables and work array (up to 4 MiB, kept for
// the next call), so threads may transform different arrays at the same time; the first call of
// a size on a thread builds them.
EngineResult FFT2D(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows,
                   bool Inverse);
