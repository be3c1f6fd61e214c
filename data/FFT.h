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

// The real-input transform. The spectrum FFT2D gives for a real picture (zero imaginary parts) is
// conjugate-symmetric: cell (r, c) is the conjugate of cell ((Rows - r) mod Rows, (Cols - c) mod
// Cols), the mirror through the zero frequency. Its columns 0..Cols/2 (the "half spectrum") hold
// all of it, and the real-input transforms compute only those, in about half the time.
//
// Speed (bench/fft_bench, rows "Real", one core): at 1024², 2048² and 4096² the forward transform
// takes about 0.9, 0.6 and 0.5 of the time of FFTW's r2c (FFTW_MEASURE). The passes, tables and
// per-thread work array are FFT2D's, with the same guarantees.
//
// RealFFT2D writes into columns 0..Cols/2 of ReRows and ImRows what FFT2D leaves there for the
// picture PictureRows (Cols x Rows, powers of two); the other columns stay as they were.
// PictureRows may be ReRows itself when its rows hold Cols values. Fails as FFT2D does.
EngineResult RealFFT2D(const double *const *PictureRows, double *const *ReRows,
                       double *const *ImRows, int32_t Cols, int32_t Rows);

// The inverse: PictureRows receives the real picture whose half spectrum is columns 0..Cols/2 of
// ReRows and ImRows (scaled and de-centred as by FFT2D), which it uses as work space and leaves
// changed. The half spectrum must be that of a real picture: for any other the result is the
// real part of the inverse of the conjugate-symmetric spectrum its values imply, which differs
// from the real part of FFT2D's inverse (KeepSymmetricHalf makes any spectrum fit). PictureRows
// may be ReRows, never ImRows. Fails as FFT2D does.
EngineResult InverseRealFFT2D(double *const *ReRows, double *const *ImRows,
                              double *const *PictureRows, int32_t Cols, int32_t Rows);

// Fills columns Cols/2+1..Cols-1 of a half spectrum by its symmetry, giving the spectrum FFT2D
// gives. Cols and Rows are powers of two.
void CompleteHalfSpectrum(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows);

// The same for row Row alone, for callers that keep only some rows.
void CompleteHalfSpectrumRow(double *const *ReRows, double *const *ImRows, int32_t Cols,
                             int32_t Rows, int32_t Row);

// Replaces columns 0..Cols/2 of a full spectrum S (Cols x Rows, powers of two) by the half spectrum
// of its conjugate-symmetric part (S + conj S(mirror)) / 2, whose inverse is the real part of the
// inverse of S: InverseRealFFT2D then gives the real parts FFT2D's inverse would give, for any
// spectrum, such as one a mask has made asymmetric.
void KeepSymmetricHalf(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows);
