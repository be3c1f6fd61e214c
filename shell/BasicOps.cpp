// In-place picture operations of the Basic Operations menu (rotate, mirror, invert), the data copy
// behind Duplicate, and the 2-D roughness of a picture.
#include "shell/BasicOps.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/PascalText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Tiles keep both the rows read and the columns written of a quarter turn in cache.
constexpr int32_t kTile = 16;
constexpr int32_t kBlock = 256;

void copyValuesAside(const TSXMPicture &frame, FrameScratch &scratch)
{
    const std::size_t count = std::size_t(frame.pixelCount());
    double *aside = scratch.reserve(count);
    if (count > 0)
        std::memcpy(aside, frame.values(), count * sizeof(double));
}

void restoreValues(TSXMPicture &frame, const FrameScratch &scratch)
{
    if (scratch.size() > 0)
        std::memcpy(frame.values(), scratch.data(), scratch.size() * sizeof(double));
}

// Turns one tile of at most kTile x kTile values through a small buffer, so that the rows read
// and the rows written are both contiguous runs.
void turnTile(const double *source, int32_t cols, int32_t rows, int32_t r0, int32_t c0,
              QuarterTurn turn, double *const *out)
{
    double tile[kTile][kTile];
    const int32_t height = std::min(rows - r0, kTile);
    const int32_t width = std::min(cols - c0, kTile);
    for (int32_t i = 0; i < height; ++i) {
        const double *in = source + int64_t(r0 + i) * cols + c0;
        for (int32_t j = 0; j < width; ++j)
            tile[j][i] = in[j];
    }
    for (int32_t j = 0; j < width; ++j) {
        const double *column = tile[j];
        if (turn == QuarterTurn::Clockwise) {
            double *dst = out[cols - 1 - (c0 + j)] + r0;
            for (int32_t i = 0; i < height; ++i)
                dst[i] = column[i];
        } else {
            double *dst = out[c0 + j] + (rows - 1 - (r0 + height - 1));
            for (int32_t i = 0; i < height; ++i)
                dst[i] = column[height - 1 - i];
        }
    }
}

// Writes the turned values of `source` (cols x rows, row after row) into `frame`. Blocks of
// kBlock x kBlock values keep what one block reads and writes in the core's cache; walking a
// whole column band of a power-of-two wide picture instead meets the same cache sets again and
// again.
void writeQuarterTurn(const double *source, int32_t cols, int32_t rows, QuarterTurn turn,
                      TSXMPicture &frame)
{
    double *const *out = frame.Rows.data();
    for (int32_t br = 0; br < rows; br += kBlock) {
        const int32_t brEnd = std::min(rows, br + kBlock);
        for (int32_t bc = 0; bc < cols; bc += kBlock) {
            const int32_t bcEnd = std::min(cols, bc + kBlock);
            for (int32_t c0 = bc; c0 < bcEnd; c0 += kTile) {
                for (int32_t r0 = br; r0 < brEnd; r0 += kTile)
                    turnTile(source, cols, rows, r0, c0, turn, out);
            }
        }
    }
}

// Transposes a square frame in place, tile pair by tile pair: no copy of the frame is needed.
void transposeSquare(TSXMPicture &frame)
{
    const int32_t n = frame.XPixel;
    double *const *rows = frame.Rows.data();
    double upper[kTile][kTile];
    double lower[kTile][kTile];
    for (int32_t r0 = 0; r0 < n; r0 += kTile) {
        const int32_t height = std::min(n - r0, kTile);
        for (int32_t c0 = r0; c0 < n; c0 += kTile) {
            const int32_t width = std::min(n - c0, kTile);
            // upper: rows r0.., columns c0..; lower: rows c0.., columns r0.. (the mirror tile).
            for (int32_t i = 0; i < height; ++i)
                for (int32_t j = 0; j < width; ++j)
                    upper[j][i] = rows[r0 + i][c0 + j];
            for (int32_t j = 0; j < width; ++j)
                for (int32_t i = 0; i < height; ++i)
                    lower[i][j] = rows[c0 + j][r0 + i];
            for (int32_t j = 0; j < width; ++j)
                for (int32_t i = 0; i < height; ++i)
                    rows[c0 + j][r0 + i] = upper[j][i];
            for (int32_t i = 0; i < height; ++i)
                for (int32_t j = 0; j < width; ++j)
                    rows[r0 + i][c0 + j] = lower[i][j];
        }
    }
}

void exchangeAxes(TScanPara &para)
{
    std::swap(para.XPhysUnit, para.YPhysUnit);
    std::swap(para.XScanRange, para.YScanRange);
    const double inverse = 1.0 / para.Aspect;
    para.Aspect = (std::isfinite(inverse) && inverse != 0) ? inverse : 1.0;
}

// Neumaier's compensated sum: exact enough that a flat picture has zero spread.
struct CompensatedSum
{
    double sum = 0;
    double compensation = 0;

    void add(double v)
    {
        const double t = sum + v;
        if (std::fabs(sum) >= std::fabs(v))
            compensation += (sum - t) + v;
        else
            compensation += (v - t) + sum;
        sum = t;
    }
    double value() const { return sum + compensation; }
};

} // namespace

double *FrameScratch::reserve(std::size_t count)
{
    if (count > capacity_) {
        block_ = allocateLargeBlock(count * sizeof(double));
        capacity_ = count;
    }
    size_ = count;
    return data();
}

bool rotateFrame(TSXMPicture &frame, QuarterTurn turn, FrameScratch &scratch)
{
    if (!frame.hasData())
        return true;
    const int32_t cols = frame.XPixel;
    const int32_t rows = frame.YPixel;
    if (cols == rows) {
        // A square frame turns in place: transposed, then its rows (clockwise) or its columns
        // (counter-clockwise) reversed.
        transposeSquare(frame);
        mirrorFrame(frame,
                    turn == QuarterTurn::Clockwise ? MirrorAxis::TopBottom : MirrorAxis::LeftRight);
        exchangeAxes(frame.ScanPara);
        return true;
    }
    copyValuesAside(frame, scratch);
    {
        const TScanPara para = frame.ScanPara;
        const bool fixedRange = frame.FixedRange;
        const bool fourier = frame.IsFourierImage;
        const int32_t spectroscopy = frame.IsSpectroscopy;
        if (!frame.SetPictureSize(rows, cols)) {
            // The old storage is gone with the failed resize: put the frame back as it was.
            if (frame.SetPictureSize(cols, rows)) {
                restoreValues(frame, scratch);
                frame.ScanPara = para;
                frame.FixedRange = fixedRange;
                frame.IsFourierImage = fourier;
                frame.IsSpectroscopy = spectroscopy;
            }
            return false;
        }
    }
    writeQuarterTurn(scratch.data(), cols, rows, turn, frame);
    exchangeAxes(frame.ScanPara);
    return true;
}

void mirrorFrame(TSXMPicture &frame, MirrorAxis axis)
{
    if (!frame.hasData())
        return;
    const int32_t cols = frame.XPixel;
    const int32_t rows = frame.YPixel;
    if (axis == MirrorAxis::LeftRight) {
        for (int32_t r = 0; r < rows; ++r)
            std::reverse(frame.Rows[r], frame.Rows[r] + cols);
    } else {
        for (int32_t r = 0, s = rows - 1; r < s; ++r, --s)
            std::swap_ranges(frame.Rows[r], frame.Rows[r] + cols, frame.Rows[s]);
    }
}

void invertFrame(TSXMPicture &frame)
{
    double *v = frame.values();
    const int64_t count = frame.pixelCount();
    for (int64_t i = 0; i < count; ++i)
        v[i] = -v[i];
    const double low = frame.ZLow;
    frame.ZLow = -frame.ZHigh;
    frame.ZHigh = -low;
    // A fixed palette keeps ZMin/ZMax through the next render, so they must turn over as well.
    const double min = frame.ZMin;
    frame.ZMin = -frame.ZMax;
    frame.ZMax = -min;
}

bool rotateFrames(const std::vector<TSXMPicture *> &frames, QuarterTurn turn)
{
    FrameScratch scratch;
    try {
        for (TSXMPicture *frame : frames) {
            if (frame && !rotateFrame(*frame, turn, scratch))
                return false;
        }
    } catch (const std::bad_alloc &) {
        // The picture reports its own sizing failures; the scratch buffer has no one else to.
        dialogs().messageDlg(QStringLiteral("Can't get memory!"), MsgKind::Information, mbOK);
        return false;
    }
    return true;
}

void mirrorFrames(const std::vector<TSXMPicture *> &frames, MirrorAxis axis)
{
    for (TSXMPicture *frame : frames) {
        if (frame)
            mirrorFrame(*frame, axis);
    }
}

void invertFrames(const std::vector<TSXMPicture *> &frames)
{
    for (TSXMPicture *frame : frames) {
        if (frame)
            invertFrame(*frame);
    }
}

bool copyFrameData(const TSXMPicture &source, TSXMPicture &target)
{
    if (target.XPixel != source.XPixel || target.YPixel != source.YPixel || !target.hasData()) {
        if (!source.hasData())
            return true;
        if (!target.SetPictureSize(source.XPixel, source.YPixel))
            return false;
    }
    target.ScanPara = source.ScanPara;
    const int64_t count = source.pixelCount();
    if (count > 0)
        std::memcpy(target.values(), source.values(), std::size_t(count) * sizeof(double));
    return true;
}

Roughness2D roughness2D(const TSXMPicture &picture)
{
    Roughness2D result;
    const double *v = picture.values();
    const int64_t count = picture.hasData() ? picture.pixelCount() : 0;
    CompensatedSum sum;
    for (int64_t i = 0; i < count; ++i) {
        if (std::isfinite(v[i])) {
            sum.add(v[i]);
            ++result.count;
        }
    }
    if (result.count == 0) {
        result.Mean = result.SD = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    const double n = double(result.count);
    result.Mean = sum.value() / n;
    CompensatedSum squares;
    CompensatedSum deviations;
    for (int64_t i = 0; i < count; ++i) {
        if (std::isfinite(v[i])) {
            const double d = v[i] - result.Mean;
            squares.add(d * d);
            deviations.add(d);
        }
    }
    // The corrected two-pass formula removes what rounding of the mean left in the deviations.
    const double dev = deviations.value();
    const double variance = (squares.value() - dev * dev / n) / n;
    result.SD = std::sqrt(std::max(0.0, variance));
    return result;
}

QString formatGeneralThreeDigitExponent(double x, int digits)
{
    const QString text = formatGeneral(x, digits);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    if (e < 0)
        return text;
    QString exponent = text.mid(e + 1);
    QChar sign = QLatin1Char('+');
    if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+'))) {
        sign = exponent.front();
        exponent.remove(0, 1);
    }
    return text.left(e + 1) + sign + exponent.rightJustified(3, QLatin1Char('0'));
}

QString roughnessMessage(const Roughness2D &roughness, const QString &unit)
{
    return QStringLiteral("Mean = ") + formatGeneralThreeDigitExponent(roughness.Mean, 10)
        + QLatin1Char(' ') + unit + QLatin1Char('\n') + QStringLiteral("SD = ")
        + formatGeneralThreeDigitExponent(roughness.SD, 10) + QLatin1Char(' ') + unit;
}
