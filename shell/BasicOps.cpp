// In-place picture operations of the Basic Operations menu (rotate, mirror, invert), the data copy
// behind Duplicate, and the 2-D roughness of a picture.
#include "shell/BasicOps.h"

#include "data/Picture.h"
#include "platform/PascalText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

// A value as the sum of two doubles, the second below half a unit in the last place of the first.
struct DoubleDouble
{
    double hi = 0;
    double lo = 0;
};

using Pair = double __attribute__((vector_size(16)));
constexpr int kPairs = 4; // eight running sums: enough to keep the adders busy

// Eight compensated running sums side by side; each add is Knuth's two-sum, which needs no
// branch.
struct LaneSums
{
    Pair sum[kPairs] = {};
    Pair error[kPairs] = {};

    void add(int k, Pair v)
    {
        const Pair t = sum[k] + v;
        const Pair z = t - sum[k];
        error[k] += (sum[k] - (t - z)) + (v - z);
        sum[k] = t;
    }
    // The running sums and their errors brought together, with `tail` (values that filled no
    // whole step) added last.
    double value(const CompensatedSum &tail) const { return exactValue(tail).hi; }
    DoubleDouble exactValue(const CompensatedSum &tail) const
    {
        CompensatedSum total;
        for (int k = 0; k < kPairs; ++k)
            for (int j = 0; j < 2; ++j)
                total.add(sum[k][j]);
        for (int k = 0; k < kPairs; ++k)
            for (int j = 0; j < 2; ++j)
                total.add(error[k][j]);
        total.add(tail.sum);
        total.add(tail.compensation);
        const double hi = total.value();
        return {hi, total.compensation - (hi - total.sum)};
    }
};

constexpr int64_t kStep = 2 * kPairs;

inline Pair loadPair(const double *v)
{
    Pair p;
    std::memcpy(&p, v, sizeof p);
    return p;
}

// Plain sums in eight lanes over short blocks, each block's sums then added into compensated
// sums: the rounding a plain sum collects grows with the number of its adds, and here no lane adds
// more than kBlockSteps values before its sum is handed on. The lanes are independent, so the
// adds of one step overlap instead of each waiting for the last.
struct BlockedSums
{
    LaneSums total;
    Pair block[kPairs] = {};

    void add(int k, Pair v) { block[k] += v; }
    void endBlock()
    {
        for (int k = 0; k < kPairs; ++k) {
            total.add(k, block[k]);
            block[k] = Pair {};
        }
    }
};

constexpr int64_t kBlockSteps = 16;

// Runs body(i) for each step of kStep values from 0 while a whole step is left, calling
// endBlock() after every kBlockSteps steps and after the last; returns the index after them.
template<typename Body, typename EndBlock>
int64_t forBlockedSteps(int64_t count, Body &&body, EndBlock &&endBlock)
{
    int64_t i = 0;
    while (i + kStep <= count) {
        const int64_t blockEnd = std::min(count - kStep, i + kStep * (kBlockSteps - 1));
        for (; i <= blockEnd; i += kStep)
            body(i);
        endBlock();
    }
    return i;
}

// Sum of v - origin over all values; not finite when any value is not (or the sum overflows).
// Taken from an origin among the values, the sum of a picture far above its spread holds the
// spread's digits, and that of a flat picture is exactly 0.
DoubleDouble sumFrom(const double *v, int64_t count, double origin)
{
    BlockedSums sums;
    const Pair o = {origin, origin};
    const int64_t i = forBlockedSteps(
        count,
        [&](int64_t at) {
            for (int k = 0; k < kPairs; ++k)
                sums.add(k, loadPair(v + at + 2 * k) - o);
        },
        [&] { sums.endBlock(); });
    CompensatedSum tail;
    for (int64_t j = i; j < count; ++j)
        tail.add(v[j] - origin);
    return sums.total.exactValue(tail);
}

// origin + sum / count, rounded once: the quotient is carried with its remainder, so that a mean
// far below the origin (a levelled picture) keeps its own digits.
double meanFrom(double origin, const DoubleDouble &sum, int64_t count)
{
    const double n = double(count);
    const double quotient = sum.hi / n;
    const double remainder = (std::fma(-quotient, n, sum.hi) + sum.lo) / n;
    const double mean = origin + quotient;
    // Knuth's two-sum: what rounding origin + quotient lost.
    const double z = mean - origin;
    const double lost = (origin - (mean - z)) + (quotient - z);
    return mean + (lost + remainder);
}

struct DeviationSums
{
    double squares = 0;
    double deviations = 0;
};

// Sums of (v - mean)^2 and of v - mean over all values.
DeviationSums deviationSums(const double *v, int64_t count, double mean)
{
    BlockedSums squares;
    BlockedSums deviations;
    const Pair m = {mean, mean};
    const int64_t i = forBlockedSteps(
        count,
        [&](int64_t at) {
            for (int k = 0; k < kPairs; ++k) {
                const Pair d = loadPair(v + at + 2 * k) - m;
                squares.add(k, d * d);
                deviations.add(k, d);
            }
        },
        [&] {
            squares.endBlock();
            deviations.endBlock();
        });
    CompensatedSum squaresTail;
    CompensatedSum deviationsTail;
    for (int64_t j = i; j < count; ++j) {
        const double d = v[j] - mean;
        squaresTail.add(d * d);
        deviationsTail.add(d);
    }
    return {squares.total.value(squaresTail), deviations.total.value(deviationsTail)};
}

// Mean and SD from the sums: the corrected two-pass formula removes what rounding of the mean
// left in the deviations.
void finishRoughness(Roughness2D &result, double squares, double deviations)
{
    const double n = double(result.count);
    const double variance = (squares - deviations * deviations / n) / n;
    result.SD = std::sqrt(std::max(0.0, variance));
}

// The careful path for pictures holding NaN or infinities, or values whose sum overflows:
// every value is checked, and only finite ones count.
Roughness2D roughnessOfFiniteValues(const double *v, int64_t count)
{
    Roughness2D result;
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
    result.Mean = sum.value() / double(result.count);
    CompensatedSum squares;
    CompensatedSum deviations;
    for (int64_t i = 0; i < count; ++i) {
        if (std::isfinite(v[i])) {
            const double d = v[i] - result.Mean;
            squares.add(d * d);
            deviations.add(d);
        }
    }
    finishRoughness(result, squares.value(), deviations.value());
    return result;
}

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

EngineResult rotateFrame(TSXMPicture &frame, QuarterTurn turn, FrameScratch &scratch)
{
    if (!frame.hasData())
        return EngineResult::success();
    const int32_t cols = frame.XPixel;
    const int32_t rows = frame.YPixel;
    if (cols == rows) {
        // A square frame turns in place: transposed, then its rows (clockwise) or its columns
        // (counter-clockwise) reversed.
        transposeSquare(frame);
        mirrorFrame(frame,
                    turn == QuarterTurn::Clockwise ? MirrorAxis::TopBottom : MirrorAxis::LeftRight);
        exchangeAxes(frame.ScanPara);
        return EngineResult::success();
    }
    copyValuesAside(frame, scratch);
    {
        const TScanPara para = frame.ScanPara;
        const bool fixedRange = frame.FixedRange;
        const bool fourier = frame.IsFourierImage;
        const int32_t spectroscopy = frame.IsSpectroscopy;
        if (EngineResult turned = frame.SetPictureSize(rows, cols); !turned) {
            // The old storage is gone with the failed resize: put the frame back as it was.
            if (frame.SetPictureSize(cols, rows)) {
                restoreValues(frame, scratch);
                frame.ScanPara = para;
                frame.FixedRange = fixedRange;
                frame.IsFourierImage = fourier;
                frame.IsSpectroscopy = spectroscopy;
            }
            return turned;
        }
    }
    writeQuarterTurn(scratch.data(), cols, rows, turn, frame);
    exchangeAxes(frame.ScanPara);
    return EngineResult::success();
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

EngineResult rotateFrames(const std::vector<TSXMPicture *> &frames, QuarterTurn turn)
{
    FrameScratch scratch;
    try {
        for (TSXMPicture *frame : frames) {
            if (!frame)
                continue;
            if (EngineResult turned = rotateFrame(*frame, turn, scratch); !turned)
                return turned;
        }
    } catch (const std::bad_alloc &) {
        // The scratch buffer could not be had.
        return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    return EngineResult::success();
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

EngineResult copyFrameData(const TSXMPicture &source, TSXMPicture &target)
{
    if (target.XPixel != source.XPixel || target.YPixel != source.YPixel || !target.hasData()) {
        if (!source.hasData())
            return EngineResult::success();
        if (EngineResult sized = target.SetPictureSize(source.XPixel, source.YPixel); !sized)
            return sized;
    }
    target.ScanPara = source.ScanPara;
    const int64_t count = source.pixelCount();
    if (count > 0)
        std::memcpy(target.values(), source.values(), std::size_t(count) * sizeof(double));
    return EngineResult::success();
}

Roughness2D roughness2D(const TSXMPicture &picture)
{
    const double *v = picture.values();
    const int64_t count = picture.hasData() ? picture.pixelCount() : 0;
    if (count == 0)
        return roughnessOfFiniteValues(v, count);
    // A finite sum proves every value finite (NaN and infinities never leave a sum finite);
    // otherwise the careful path checks value by value.
    const double origin = v[0];
    const DoubleDouble sum = sumFrom(v, count, origin);
    if (!std::isfinite(sum.hi))
        return roughnessOfFiniteValues(v, count);
    Roughness2D result;
    result.count = count;
    result.Mean = meanFrom(origin, sum, count);
    const DeviationSums sums = deviationSums(v, count, result.Mean);
    if (!std::isfinite(sums.squares))
        return roughnessOfFiniteValues(v, count);
    finishRoughness(result, sums.squares, sums.deviations);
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
