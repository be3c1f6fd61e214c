// One-line FFT filter and the row spectrum: what works with the single row of zero (or one
// chosen) vertical frequency of the centred 2-D spectrum.
#pragma once

#include "data/Picture.h"
#include "platform/Progress.h"
#include "processing/FourierPlanes.h"

#include <cstdint>

// Removes from `source` the part that repeats in every scan line: each value minus the mean of its
// column plus the picture's mean, so a picture whose lines are all alike becomes its mean. This is
// the inverse transform of the zero-vertical-frequency row of the spectrum of the mean-free
// picture, taken here as the column sums that row holds. `result` takes the source's size, scan
// record, range and flags. Means are taken over the finite values; a value that is not finite
// stays so. Fails only when memory cannot be had ("Can't get memory!").
EngineResult OneLineFFTFilter(const TSXMPicture &source, TSXMPicture &result);

// The spectrum kept between ComputeRowSpectrum and InverseRowSpectrum.
struct RowSpectrum
{
    FourierPlanes Spectrum;
};

// Transform size of the row spectrum of a Cols x Rows block: with p the largest power of two not
// above min(Cols, Rows), n = p for a square power-of-two block, else 2p; a side longer than n gets
// the power of two that covers it, so every value of the block lies inside the transform.
struct RowSpectrumSize
{
    int32_t cols = 0;
    int32_t rows = 0;
};
RowSpectrumSize rowSpectrumSize(int32_t Cols, int32_t Rows);

// Data is a row table of Rows rows of Cols doubles. Its mean-free values, zero-padded to the
// transform size, are transformed (centred, zero frequency at row n div 2, column n div 2); every
// spectrum row but KeepRow is cleared and kept in `kept`; Data then holds the magnitude of that
// spectrum in its Rows x Cols cells (zero outside row KeepRow). No window function; values that
// are not finite count as the mean.
EngineResult ComputeRowSpectrum(RowSpectrum &kept, double *const *Data, int32_t Cols, int32_t Rows,
                                int32_t KeepRow);

// The inverse of the spectrum kept by ComputeRowSpectrum; Data (Rows x Cols) receives its real
// part. The sizes must give the transform size of that call, else nothing changes and the call
// fails. With KeepRow = n div 2 every row of Data is the column mean of the mean-free block over
// the n rows of the transform.
EngineResult InverseRowSpectrum(RowSpectrum &kept, double *const *Data, int32_t Cols, int32_t Rows);
