// The line spectrum of the notch filter, its peak and the peak's width.
#include "processing/NotchFrequencies.h"

#include "data/Picture.h"
#include "platform/PascalText.h"
#include "processing/RowFourier.h"

#include <algorithm>
#include <cmath>

namespace {

// Gives `picture` the size and scan record of `source` without copying values.
bool shapeLike(TSXMPicture &picture, const TSXMPicture &source)
{
    if (!picture.SetPictureSize(source.XPixel, source.YPixel))
        return false;
    picture.ScanPara = source.ScanPara;
    picture.IsFourierImage = source.IsFourierImage;
    picture.KeepPalette = source.KeepPalette;
    return true;
}

// Magnitudes of the kept spectrum row from zero frequency upwards: bin k is frequency index k.
// Bin 0 (the mean, zero once it is removed) repeats bin 1 so that it never hides a peak.
std::vector<double> rowMagnitudes(const FourierPlanes &spectrum, int32_t keepRow)
{
    const int32_t centre = spectrum.cols() / 2;
    const double *re = spectrum.Re[std::size_t(keepRow)];
    const double *im = spectrum.Im[std::size_t(keepRow)];
    std::vector<double> amplitudes(std::size_t(centre), 0.0);
    for (int32_t k = 0; k < centre; ++k)
        amplitudes[std::size_t(k)] = std::hypot(re[centre + k], im[centre + k]);
    if (amplitudes.size() > 1)
        amplitudes[0] = amplitudes[1];
    return amplitudes;
}

// The work picture shows the spectrum row in its middle line: the transform's columns centred on
// zero frequency, as many as the picture has.
void showSpectrumRow(TSXMPicture &work, const FourierPlanes &spectrum, int32_t keepRow)
{
    std::fill_n(work.values(), work.pixelCount(), 0.0);
    const int32_t first = spectrum.cols() / 2 - work.XPixel / 2;
    const double *re = spectrum.Re[std::size_t(keepRow)] + first;
    const double *im = spectrum.Im[std::size_t(keepRow)] + first;
    double *line = work.Rows[std::size_t(work.YPixel / 2)];
    for (int32_t j = 0; j < work.XPixel; ++j)
        line[j] = std::hypot(re[j], im[j]);
}

// The inverse of the kept row averages over every row of the transform, padding included; scaled
// to the picture's own rows it is the average scan line of the mean-free picture.
void fillTimeSignal(TSXMPicture &signal, int32_t transformRows, std::vector<double> &timeSignal)
{
    const double scale = double(transformRows) / double(signal.YPixel);
    timeSignal.assign(signal.Rows[0], signal.Rows[0] + signal.XPixel);
    for (double &value : timeSignal)
        value *= scale;
    for (int32_t i = 0; i < signal.YPixel; ++i)
        std::copy(timeSignal.begin(), timeSignal.end(), signal.Rows[std::size_t(i)]);
}

// Samples per second along a scan line: the time for one line is 1 / (2 × line rate × 1.09).
double sampleRateOf(int32_t cols, double lineRate)
{
    return 2.0 * lineRate * NotchBinFactor * double(cols);
}

} // namespace

QString lineSpectrumRefusal(int32_t cols, double lineRate)
{
    if (cols < NotchMinColumns)
        return QStringLiteral("The picture needs at least %1 columns for a line spectrum.")
            .arg(NotchMinColumns);
    if (!std::isfinite(lineRate) || lineRate <= 0)
        return QStringLiteral("The picture holds no line rate, so its spectrum has no frequency "
                              "axis.");
    // A damaged header can give a rate whose frequencies or sample times are beyond the largest
    // number.
    const double sampleRate = sampleRateOf(cols, lineRate);
    if (!std::isfinite(sampleRate) || !std::isfinite(double(cols - 1) / sampleRate))
        return QStringLiteral("The picture's line rate of %1 lines/s gives its spectrum no "
                              "frequency axis.")
            .arg(formatGeneral(lineRate));
    return {};
}

EngineResult ComputeLineSpectrum(const TSXMPicture &source, double lineRate, TSXMPicture &work,
                                 TSXMPicture &signal, LineSpectrum &spectrum)
{
    spectrum = {};
    if (!source.hasData())
        return EngineResult::failure(QStringLiteral("The picture holds no data."));
    if (const QString refusal = lineSpectrumRefusal(source.XPixel, lineRate); !refusal.isEmpty())
        return EngineResult::failure(refusal);
    if (!work.CopyPicture(source) || !shapeLike(signal, source))
        return EngineResult::failure(QStringLiteral("Can't get memory!"));

    const int32_t cols = source.XPixel;
    const int32_t rows = source.YPixel;
    const RowSpectrumSize n = rowSpectrumSize(cols, rows);
    const int32_t keepRow = n.rows / 2;
    RowSpectrum kept;
    if (EngineResult result = ComputeRowSpectrum(kept, work.Rows.data(), cols, rows, keepRow);
        !result)
        return result;
    spectrum.Amplitudes = rowMagnitudes(kept.Spectrum, keepRow);
    showSpectrumRow(work, kept.Spectrum, keepRow);
    if (EngineResult result = InverseRowSpectrum(kept, signal.Rows.data(), cols, rows); !result)
        return result;
    fillTimeSignal(signal, n.rows, spectrum.TimeSignal);

    // A padded transform has finer bins than the picture's own width would give.
    const double step = 2.0 * lineRate * NotchBinFactor * double(cols) / double(n.cols);
    spectrum.Frequencies.resize(spectrum.Amplitudes.size());
    for (std::size_t k = 0; k < spectrum.Frequencies.size(); ++k)
        spectrum.Frequencies[k] = double(k) * step;
    const double sampleRate = sampleRateOf(cols, lineRate);
    spectrum.Times.resize(std::size_t(cols));
    for (std::size_t i = 0; i < spectrum.Times.size(); ++i)
        spectrum.Times[i] = double(i) / sampleRate;
    return EngineResult::success();
}

int32_t FindSpectrumPeak(const std::vector<double> &Amplitudes)
{
    const auto peak = std::max_element(Amplitudes.begin(), Amplitudes.end());
    return peak == Amplitudes.end() ? 0 : int32_t(peak - Amplitudes.begin());
}

namespace {

// The bin at which a flank from the peak ends, walking by `direction` (-1 or +1): the last bin
// before the amplitude rises again, or the spectrum's end.
int32_t flankEnd(const std::vector<double> &Amplitudes, int32_t PeakIndex, int direction)
{
    double level = Amplitudes[std::size_t(PeakIndex)];
    int32_t end = PeakIndex;
    for (int32_t i = PeakIndex; i >= 0 && i < int32_t(Amplitudes.size()); i += direction) {
        if (Amplitudes[std::size_t(i)] > level)
            break;
        level = Amplitudes[std::size_t(i)];
        end = i;
    }
    return end;
}

} // namespace

double EstimatePeakBandwidth(const std::vector<double> &Frequencies,
                             const std::vector<double> &Amplitudes, int32_t PeakIndex)
{
    if (PeakIndex < 0 || std::size_t(PeakIndex) >= Amplitudes.size()
        || Frequencies.size() != Amplitudes.size())
        return 0;
    const int32_t leftIndex = flankEnd(Amplitudes, PeakIndex, -1);
    const int32_t rightIndex = flankEnd(Amplitudes, PeakIndex, +1);
    // A flank longer than one bin counts from its midpoint.
    const int32_t leftMid = PeakIndex - leftIndex > 1 ? leftIndex + (PeakIndex - leftIndex) / 2
                                                      : leftIndex;
    const int32_t rightMid = rightIndex - PeakIndex > 1
        ? rightIndex - (rightIndex - PeakIndex) / 2
        : rightIndex;
    return Frequencies[std::size_t(rightMid)] - Frequencies[std::size_t(leftMid)];
}
