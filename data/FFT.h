// The program's Fourier transform: radix-2 complex FFT of one line and the centred 2-D FFT.
#pragma once

#include <cstdint>

// Transforms the line (Re, Im) of N points in place; N is a power of two (any length up to 2^30),
// otherwise the size message is shown and nothing changes. Forward uses the positive exponent;
// the inverse divides by N, so forward then inverse returns the input.
void FFT1D(double *Re, double *Im, int32_t N, bool Inverse);

// Transforms the 2-D array given by two row tables (entry r is the start of row r) in place and
// centres the spectrum with the (-1)^(r+c) checkerboard. Cols and Rows must be powers of two;
// otherwise the size message is shown and nothing changes. For Cols != Rows the tables must hold
// max(Cols, Rows) rows of max(Cols, Rows) values (square storage of the larger side).
void FFT2D(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows,
           bool Inverse);
