// The 2-D FFT filter's work picture, spectrum, masks, result and script replay.
#include "processing/FFTFilterEngine.h"

#include "data/FFT.h"
#include "platform/RowBands.h"
#include "processing/FFTMaskScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

const QString memoryMessage = QStringLiteral("Can't get memory!");

// Bytes a picture of cols x rows holds: values, selection mask, 24-bit bitmap and row tables.
int64_t pictureBytes(int64_t cols, int64_t rows)
{
    return cols * rows * (int64_t(sizeof(double)) + 1 + 3) + rows * int64_t(4 + sizeof(double *));
}

// Sizes a picture only when its size changes, so that frame after frame reuses the same memory.
// Fails with the picture's message when sizing failed.
EngineResult ensurePictureSize(TSXMPicture &picture, int32_t cols, int32_t rows)
{
    if (picture.hasData() && picture.XPixel == cols && picture.YPixel == rows) {
        picture.IsFourierImage = false;
        picture.FixedRange = false;
        picture.IsSpectroscopy = 0;
        return EngineResult::success();
    }
    return picture.SetPictureSize(cols, rows);
}

void fillMagnitude(TSXMPicture &target, const FourierPlanes &planes, bool logarithmic)
{
    const int32_t rows = std::min(target.YPixel, planes.rows());
    const int32_t cols = std::min(target.XPixel, planes.cols());
    for (int32_t i = 0; i < rows; ++i) {
        const double *re = planes.Re[i];
        const double *im = planes.Im[i];
        double *out = target.Rows[i];
        for (int32_t j = 0; j < cols; ++j) {
            const double magnitude = std::sqrt(re[j] * re[j] + im[j] * im[j]);
            out[j] = magnitude;
        }
        if (logarithmic) {
            for (int32_t j = 0; j < cols; ++j)
                out[j] = out[j] > 0 ? std::log2(out[j]) : 0.0;
        }
    }
}

// The centre crop of `work` into `crop` (cell (i, j) from the work cell shifted by the difference
// of the two centres).
void fillCentreCrop(TSXMPicture &crop, const TSXMPicture &work)
{
    const int32_t rowShift = work.YPixel / 2 - crop.YPixel / 2;
    const int32_t colShift = work.XPixel / 2 - crop.XPixel / 2;
    for (int32_t i = 0; i < crop.YPixel; ++i)
        std::memcpy(crop.Rows[i], work.Rows[i + rowShift] + colShift,
                    static_cast<std::size_t>(crop.XPixel) * sizeof(double));
}

} // namespace

QStringList windowItems()
{
    return {QStringLiteral("rectangular"), QStringLiteral("Hamming"), QStringLiteral("Blackman")};
}

double hammingWeight(int64_t k, int64_t N)
{
    if (N <= 1)
        return 1;
    return 0.54 + 0.46 * std::cos(2 * std::numbers::pi * double(k - N / 2) / double(N));
}

double blackmanWeight(int64_t k, int64_t N)
{
    if (N <= 1)
        return 1;
    const double t = std::numbers::pi * double(k - N / 2) / double(N - 1);
    return 0.42 + 0.5 * std::cos(2 * t) + 0.08 * std::cos(4 * t);
}

double PictureMean(const TSXMPicture &picture)
{
    const int64_t count = picture.pixelCount();
    if (count <= 0 || !picture.hasData())
        return 0;
    const double *values = picture.values();
    double sum = 0;
    int64_t finite = 0;
    for (int64_t k = 0; k < count; ++k) {
        if (std::isfinite(values[k])) {
            sum += values[k];
            ++finite;
        }
    }
    return finite > 0 ? sum / double(finite) : 0;
}

bool FFTFilterEngine::sizeAll(int32_t workCols, int32_t workRows)
{
    const bool sameSizes = WorkPicture.XPixel == workCols && WorkPicture.YPixel == workRows
        && Spectrum.cols() == workCols && Spectrum.rows() == workRows
        && ResultPicture.XPixel == sourceCols_ && ResultPicture.YPixel == sourceRows_;
    if (!sameSizes) {
        // Everything this filter holds for a frame, checked at once before anything is taken.
        const int64_t need = pictureBytes(workCols, workRows)
            + pictureBytes(sourceCols_, sourceRows_)
            + 2 * FourierPlanes::bytesFor(workCols, workRows)
            + pictureBytes(workCols / 2 + 1, workRows / 2 + 1) * 2;
        Spectrum.clear();
        Masked.clear();
        if (!fitsInMemory(static_cast<std::size_t>(need)))
            return false;
    }
    return ensurePictureSize(WorkPicture, workCols, workRows).ok
        && ensurePictureSize(ResultPicture, sourceCols_, sourceRows_).ok
        && Spectrum.resize(workCols, workRows) && Masked.resize(workCols, workRows);
}

// The source into the work picture, padded with the mean. Values that are not finite (gaps of a
// float file) take the mean as well: one NaN would otherwise turn the whole spectrum into NaN.
void FFTFilterEngine::copySourceInto(const TSXMPicture &source)
{
    const int32_t workCols = WorkPicture.XPixel;
    const double mean = PictureMean(source);
    for (int32_t i = 0; i < WorkPicture.YPixel; ++i) {
        double *row = WorkPicture.Rows[i];
        int32_t filled = 0;
        if (i < sourceRows_) {
            const double *in = source.Rows[i];
            for (int32_t j = 0; j < sourceCols_; ++j)
                row[j] = std::isfinite(in[j]) ? in[j] : mean;
            filled = sourceCols_;
        }
        std::fill(row + filled, row + workCols, mean);
    }
}

void FFTFilterEngine::copySourceIntoResult(const TSXMPicture &source)
{
    std::memcpy(ResultPicture.values(), source.values(),
                static_cast<std::size_t>(source.pixelCount()) * sizeof(double));
    ResultPicture.ScanPara = source.ScanPara;
    ResultPicture.ZMin = source.ZMin;
    ResultPicture.ZMax = source.ZMax;
    ResultPicture.IsFourierImage = source.IsFourierImage;
    ResultPicture.KeepPalette = source.KeepPalette;
}

EngineResult FFTFilterEngine::PrepareWorkPicture(const TSXMPicture &source)
{
    if (!source.hasData())
        return EngineResult::failure(QStringLiteral("The picture holds no data."));
    sourceCols_ = source.XPixel;
    sourceRows_ = source.YPixel;
    sourceKeepPalette_ = source.KeepPalette;
    const int32_t workCols = powerOfTwoAtLeast(sourceCols_);
    const int32_t workRows = powerOfTwoAtLeast(sourceRows_);
    Geometry.Padded = workCols != sourceCols_ || workRows != sourceRows_;
    if (!sizeAll(workCols, workRows))
        return EngineResult::failure(memoryMessage);
    copySourceInto(source);
    copySourceIntoResult(source);

    WorkPicture.IsFourierImage = source.IsFourierImage;
    WorkPicture.ScanPara = source.ScanPara;
    WorkPicture.ZMin = source.ZMin;
    WorkPicture.ZMax = source.ZMax;
    WorkPicture.KeepPalette = source.KeepPalette;

    const double scanAspect = source.ScanPara.Aspect;
    Geometry.Aspect
        = maskAspect(double(sourceCols_) / workCols / sourceRows_ * workRows * scanAspect);
    Geometry.XRange = source.ScanPara.XScanRange / sourceCols_ * workCols;
    Geometry.YRange = Geometry.Aspect * Geometry.XRange;
    return EngineResult::success();
}

void FFTFilterEngine::applyWindow(int windowIndex)
{
    const int32_t cols = WorkPicture.XPixel;
    const int32_t rows = WorkPicture.YPixel;
    const auto weight = windowIndex == HammingWindow ? hammingWeight : blackmanWeight;
    colWeights_.resize(static_cast<std::size_t>(cols));
    rowWeights_.resize(static_cast<std::size_t>(rows));
    for (int32_t k = 0; k < cols; ++k)
        colWeights_[k] = weight(k, cols);
    for (int32_t k = 0; k < rows; ++k)
        rowWeights_[k] = weight(k, rows);
    for (int32_t i = 0; i < rows; ++i) {
        double *row = WorkPicture.Rows[i];
        for (int32_t j = 0; j < cols; ++j)
            row[j] = row[j] * colWeights_[j] * rowWeights_[i];
    }
}

EngineResult FFTFilterEngine::ToggleSpectrum(int windowIndex)
{
    if (WorkPicture.IsFourierImage)
        return EngineResult::failure(QStringLiteral("Doing inverse FFT impossible"));
    if (Spectrum.empty() || Masked.empty())
        return EngineResult::failure(memoryMessage);
    windowIndex_ = std::clamp(windowIndex, RectangularWindow, BlackmanWindow);

    workMean_ = PictureMean(WorkPicture);
    const int64_t count = WorkPicture.pixelCount();
    double *values = WorkPicture.values();
    for (int64_t k = 0; k < count; ++k)
        values[k] -= workMean_;
    if (windowIndex_ != RectangularWindow)
        applyWindow(windowIndex_);

    const int32_t cols = WorkPicture.XPixel;
    const int32_t rows = WorkPicture.YPixel;
    // The work picture is real, so half of its spectrum gives the rest by symmetry; masks and
    // views need all of it.
    if (EngineResult transformed
        = RealFFT2D(WorkPicture.Rows.data(), Spectrum.Re.data(), Spectrum.Im.data(), cols, rows);
        !transformed)
        return transformed;
    CompleteHalfSpectrum(Spectrum.Re.data(), Spectrum.Im.data(), cols, rows);
    if (windowIndex_ == RectangularWindow) {
        // The zero frequency of a mean-free picture is zero; what the transform leaves there is
        // rounding noise, whose logarithm (about -40) would squeeze the log view's colours.
        Spectrum.Re[rows / 2][cols / 2] = 0;
        Spectrum.Im[rows / 2][cols / 2] = 0;
    }
    Masked.copyFrom(Spectrum);

    WorkPicture.IsFourierImage = true;
    // The work picture now shows a magnitude: its range is its own, never the source's.
    WorkPicture.KeepPalette = 0;
    for (auto [zoom, factor] : {std::pair {&Zoom2Picture, 2}, std::pair {&Zoom4Picture, 4}}) {
        const EngineResult sized
            = ensurePictureSize(*zoom, std::max(cols / factor, 1), std::max(rows / factor, 1));
        if (!sized)
            return sized;
        zoom->ScanPara = WorkPicture.ScanPara;
        zoom->IsFourierImage = true;
    }
    return EngineResult::success();
}

TSXMPicture &FFTFilterEngine::ShowSpectrum(const FourierPlanes &planes, bool logarithmic, int zoom)
{
    fillMagnitude(WorkPicture, planes, logarithmic);
    if (zoom == 2 && Zoom2Picture.hasData()) {
        fillCentreCrop(Zoom2Picture, WorkPicture);
        return Zoom2Picture;
    }
    if (zoom == 4 && Zoom4Picture.hasData()) {
        fillCentreCrop(Zoom4Picture, WorkPicture);
        return Zoom4Picture;
    }
    return WorkPicture;
}

EngineResult FFTFilterEngine::ApplyMask(FFTMask &mask, bool Final)
{
    if (Spectrum.empty() || Masked.empty())
        return EngineResult::success();
    ApplyMaskFactors(mask, Geometry.Aspect, Spectrum, Masked, Tables);
    if (Final) {
        // The committed spectrum takes the masked values; the working copy is rebuilt from it
        // before every later use, so exchanging the two blocks is enough.
        std::swap(Spectrum, Masked);
        return EngineResult::success();
    }
    return inverseIntoResult(Masked);
}

EngineResult FFTFilterEngine::InverseCommitted()
{
    if (Spectrum.empty() || Masked.empty())
        return EngineResult::success();
    Masked.copyFrom(Spectrum);
    return inverseIntoResult(Masked);
}

EngineResult FFTFilterEngine::inverseIntoResult(FourierPlanes &planes)
{
    // Only the real part of the inverse is kept: it is the inverse of the spectrum's symmetric
    // part, which the real-output transform computes from half of the values. A mask may have
    // made the spectrum itself asymmetric.
    KeepSymmetricHalf(planes.Re.data(), planes.Im.data(), planes.cols(), planes.rows());
    if (EngineResult transformed = InverseRealFFT2D(planes.Re.data(), planes.Im.data(),
                                                    planes.Re.data(), planes.cols(), planes.rows());
        !transformed)
        return transformed;
    const int32_t rows = std::min(sourceRows_, ResultPicture.YPixel);
    const int32_t cols = std::min(sourceCols_, ResultPicture.XPixel);
    // The mean was taken out before the transform so that it does not swamp the spectrum; the
    // result gets it back, so a mask that keeps everything returns the source.
    const bool unwindow = windowIndex_ == HammingWindow;
    const auto resultRows = [&](int32_t, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
            const double *re = planes.Re[i];
            double *out = ResultPicture.Rows[i];
            if (unwindow) {
                const double rowWeight = rowWeights_[i];
                for (int32_t j = 0; j < cols; ++j)
                    out[j] = re[j] / (rowWeight * colWeights_[j]) + workMean_;
            } else {
                for (int32_t j = 0; j < cols; ++j)
                    out[j] = re[j] + workMean_;
            }
        }
    };
    forRowBands(rows, rowBandCount(rows, int64_t(rows) * cols), resultRows);
    return EngineResult::success();
}

QString FFTFilterEngine::ReplayMaskScript(const QStringList &script)
{
    FFTMask mask;
    bool applied = false;
    QString message;
    for (const QString &line : script) {
        message = ReadMaskLine(line, mask);
        if (!message.isEmpty())
            break;
        ApplyMask(mask, true);
        applied = true;
    }
    if (applied) {
        if (const EngineResult inverted = InverseCommitted(); !inverted)
            return inverted.message;
    }
    return message;
}
