// One-line FFT filter, row spectrum and its inverse.
#include "processing/RowFourier.h"

#include "data/FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const QString memoryMessage = QStringLiteral("Can't get memory!");

bool validBlock(double *const *data, int32_t cols, int32_t rows)
{
    return data && cols > 0 && rows > 0;
}

} // namespace

EngineResult OneLineFFTFilter(const TSXMPicture &source, TSXMPicture &result)
{
    if (!source.hasData())
        return EngineResult::failure(QStringLiteral("The picture holds no data."));
    const int32_t cols = source.XPixel;
    const int32_t rows = source.YPixel;
    std::vector<double> columnMeans;
    std::vector<int64_t> columnCounts;
    try {
        columnMeans.assign(static_cast<std::size_t>(cols), 0.0);
        columnCounts.assign(static_cast<std::size_t>(cols), 0);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(memoryMessage);
    }
    if (&result != &source) {
        if (EngineResult copied = result.CopyPicture(source); !copied)
            return copied;
    }
    // Means over the finite values: a gap in the data stays a gap and does not spoil its column.
    for (int32_t i = 0; i < rows; ++i) {
        const double *row = source.Rows[i];
        for (int32_t j = 0; j < cols; ++j) {
            if (std::isfinite(row[j])) {
                columnMeans[j] += row[j];
                ++columnCounts[j];
            }
        }
    }
    double total = 0;
    int64_t count = 0;
    for (int32_t j = 0; j < cols; ++j) {
        total += columnMeans[j];
        count += columnCounts[j];
    }
    const double mean = count > 0 ? total / double(count) : 0;
    for (int32_t j = 0; j < cols; ++j)
        columnMeans[j] = columnCounts[j] > 0 ? columnMeans[j] / double(columnCounts[j]) : mean;
    for (int32_t i = 0; i < rows; ++i) {
        const double *in = source.Rows[i];
        double *out = result.Rows[i];
        for (int32_t j = 0; j < cols; ++j)
            out[j] = in[j] - (columnMeans[j] - mean);
    }
    return EngineResult::success();
}

RowSpectrumSize rowSpectrumSize(int32_t Cols, int32_t Rows)
{
    const auto p = int32_t(std::bit_floor(uint32_t(std::max(std::min(Cols, Rows), 1))));
    const int32_t n = (Cols == p && Rows == p) ? p : 2 * p;
    return {std::max(n, powerOfTwoAtLeast(Cols)), std::max(n, powerOfTwoAtLeast(Rows))};
}

EngineResult ComputeRowSpectrum(RowSpectrum &kept, double *const *Data, int32_t Cols, int32_t Rows,
                                int32_t KeepRow)
{
    if (!validBlock(Data, Cols, Rows))
        return EngineResult::failure(QStringLiteral("The picture holds no data."));
    const RowSpectrumSize n = rowSpectrumSize(Cols, Rows);
    FourierPlanes &s = kept.Spectrum;
    if (!s.resize(n.cols, n.rows))
        return EngineResult::failure(memoryMessage);
    // Values that are not finite count as the mean (0 once it is taken out).
    double sum = 0;
    int64_t finite = 0;
    for (int32_t i = 0; i < Rows; ++i) {
        for (int32_t j = 0; j < Cols; ++j) {
            if (std::isfinite(Data[i][j])) {
                sum += Data[i][j];
                ++finite;
            }
        }
    }
    const double mean = finite > 0 ? sum / double(finite) : 0;
    const std::size_t rowBytes = static_cast<std::size_t>(n.cols) * sizeof(double);
    for (int32_t i = 0; i < n.rows; ++i) {
        double *row = s.Re[i];
        int32_t filled = 0;
        if (i < Rows) {
            for (int32_t j = 0; j < Cols; ++j)
                row[j] = std::isfinite(Data[i][j]) ? Data[i][j] - mean : 0.0;
            filled = Cols;
        }
        std::fill(row + filled, row + n.cols, 0.0);
    }
    // The values are real: the half spectrum holds all of the spectrum, and the kept row takes
    // its other half from its mirror row before the rest is cleared.
    if (EngineResult transformed = RealFFT2D(s.Re.data(), s.Re.data(), s.Im.data(), n.cols, n.rows);
        !transformed)
        return transformed;
    if (KeepRow >= 0 && KeepRow < n.rows)
        CompleteHalfSpectrumRow(s.Re.data(), s.Im.data(), n.cols, n.rows, KeepRow);
    for (int32_t i = 0; i < n.rows; ++i) {
        if (i == KeepRow)
            continue;
        std::memset(s.Re[i], 0, rowBytes);
        std::memset(s.Im[i], 0, rowBytes);
    }
    for (int32_t i = 0; i < Rows; ++i) {
        for (int32_t j = 0; j < Cols; ++j)
            Data[i][j] = std::sqrt(s.Re[i][j] * s.Re[i][j] + s.Im[i][j] * s.Im[i][j]);
    }
    return EngineResult::success();
}

EngineResult InverseRowSpectrum(RowSpectrum &kept, double *const *Data, int32_t Cols, int32_t Rows)
{
    if (!validBlock(Data, Cols, Rows))
        return EngineResult::failure(QStringLiteral("The picture holds no data."));
    const RowSpectrumSize n = rowSpectrumSize(Cols, Rows);
    FourierPlanes &s = kept.Spectrum;
    if (s.empty() || s.cols() != n.cols || s.rows() != n.rows)
        return EngineResult::failure(
            QStringLiteral("The row spectrum was computed for another picture size."));
    // The kept row alone is no real picture's spectrum unless it is its own mirror: what is
    // wanted is the real part of its inverse, the inverse of its symmetric part.
    KeepSymmetricHalf(s.Re.data(), s.Im.data(), n.cols, n.rows);
    if (EngineResult transformed
        = InverseRealFFT2D(s.Re.data(), s.Im.data(), s.Re.data(), n.cols, n.rows);
        !transformed)
        return transformed;
    for (int32_t i = 0; i < Rows; ++i)
        std::memcpy(Data[i], s.Re[i], static_cast<std::size_t>(Cols) * sizeof(double));
    return EngineResult::success();
}
