// The line spectrum of the notch filter: amplitude over frequency (Hz) of the part that repeats in
// every scan line, the matching time signal, the strongest peak and an estimate of its width.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <cstdint>
#include <vector>

class TSXMPicture;

// Bins are this factor times twice the line rate apart (for a width that needs no padding).
inline constexpr double NotchBinFactor = 1.09;
// Narrowest picture whose spectrum has the two bins the peak rules need.
inline constexpr int32_t NotchMinColumns = 4;

struct LineSpectrum
{
    std::vector<double> Frequencies; // Hz, one per bin
    std::vector<double> Amplitudes;  // magnitude of each bin; bin 0 repeats bin 1
    std::vector<double> Times;       // s, one per column
    std::vector<double> TimeSignal;  // the average scan line of the mean-free picture
};

// Why no spectrum can be computed for a picture of `cols` columns scanned at `lineRate` lines per
// second; empty when it can.
QString lineSpectrumRefusal(int32_t cols, double lineRate);

// Computes the line spectrum of `source` (which must pass lineSpectrumRefusal). `work` becomes a
// picture of the source's size and scan record holding the magnitude of the spectrum row, centred
// on zero frequency, in its middle row and zeros elsewhere; `signal` one holding the time signal
// in every row. Bin k holds frequency index k of the transform, which is padded to a power of two:
// bins are 2 * lineRate * 1.09 * cols / (transform columns) Hz apart and reach half the sampling
// rate. Fails with a message when memory cannot be had.
EngineResult ComputeLineSpectrum(const TSXMPicture &source, double lineRate, TSXMPicture &work,
                                 TSXMPicture &signal, LineSpectrum &spectrum);

// The first bin holding the largest amplitude (0 for an empty spectrum).
int32_t FindSpectrumPeak(const std::vector<double> &Amplitudes);

// The width of the peak at `PeakIndex` in Hz: the distance between the midpoints of its two
// falling flanks, each running from the peak to the first bin after which the amplitude rises
// again (or to the end of the spectrum). Equal amplitudes continue a flank.
double EstimatePeakBandwidth(const std::vector<double> &Frequencies,
                             const std::vector<double> &Amplitudes, int32_t PeakIndex);
