// The sphere filter.
#include "processing/SphereFilter.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Reflection about the first and last sample, repeated as often as the reach needs: a sphere
// wider than a short picture still reads inside it.
int reflect(int i, int n)
{
    if (n <= 1)
        return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

// Every row of the source widened by R mirrored columns on each side, so that the inner loops
// read contiguous values without edge tests.
struct PaddedRows
{
    int width = 0;
    std::unique_ptr<double[]> values; // every value is written before it is read
    const double *row(int r) const { return values.get() + size_t(r) * size_t(width); }
};

void padRows(const TSXMPicture &source, int R, PaddedRows &padded)
{
    const int X = source.XPixel;
    padded.width = X + 2 * R;
    padded.values = std::make_unique_for_overwrite<double[]>(size_t(padded.width)
                                                             * size_t(source.YPixel));
    for (int r = 0; r < source.YPixel; ++r) {
        const double *in = source.Rows[size_t(r)];
        double *out = padded.values.get() + size_t(r) * size_t(padded.width);
        for (int i = 0; i < padded.width; ++i)
            out[i] = in[reflect(i - R, X)];
    }
}

// Eight doubles as one value of the compiler's vector extension: one AVX-512 register, two of
// AVX2, four of the baseline.
typedef double Lanes __attribute__((vector_size(64)));
constexpr int LaneCount = 8;
// Columns of one output row kept in registers while every offset is applied to them: four
// vectors, so that four maxima are under way at once.
constexpr int ColumnBlock = 4 * LaneCount;

// The maximum of (neighbour - depth) over the offsets for ColumnBlock columns from x of one row,
// starting from the values themselves: out = max(out, in - depth) in the offsets' order (a
// difference that is no number never wins), exactly as one offset after the other over the whole
// row, but with the block's maxima held in registers instead of read and written once per
// offset. `rows[dy + R]` is the padded row y + dy moved by R, so column x + dx is at [x + dx].
__attribute__((always_inline)) inline void envelopeBlock(const double *const *rows, int R,
                                                         const SphereOffset *offsets,
                                                         size_t count, const double *own, int x,
                                                         double *out)
{
    Lanes a0, a1, a2, a3, v0, v1, v2, v3;
    std::memcpy(&a0, own + x, sizeof a0);
    std::memcpy(&a1, own + x + LaneCount, sizeof a1);
    std::memcpy(&a2, own + x + 2 * LaneCount, sizeof a2);
    std::memcpy(&a3, own + x + 3 * LaneCount, sizeof a3);
    for (size_t k = 0; k < count; ++k) {
        const double *in = rows[offsets[k].dy + R] + offsets[k].dx + x;
        const double depth = offsets[k].depth;
        std::memcpy(&v0, in, sizeof v0);
        std::memcpy(&v1, in + LaneCount, sizeof v1);
        std::memcpy(&v2, in + 2 * LaneCount, sizeof v2);
        std::memcpy(&v3, in + 3 * LaneCount, sizeof v3);
        v0 -= depth;
        v1 -= depth;
        v2 -= depth;
        v3 -= depth;
        a0 = v0 > a0 ? v0 : a0;
        a1 = v1 > a1 ? v1 : a1;
        a2 = v2 > a2 ? v2 : a2;
        a3 = v3 > a3 ? v3 : a3;
    }
    std::memcpy(out + x, &a0, sizeof a0);
    std::memcpy(out + x + LaneCount, &a1, sizeof a1);
    std::memcpy(out + x + 2 * LaneCount, &a2, sizeof a2);
    std::memcpy(out + x + 3 * LaneCount, &a3, sizeof a3);
}

// The same for the single column x.
inline void envelopeColumn(const double *const *rows, int R, const SphereOffset *offsets,
                           size_t count, const double *own, int x, double *out)
{
    double acc = own[x];
    for (size_t k = 0; k < count; ++k) {
        const double d = rows[offsets[k].dy + R][offsets[k].dx + x] - offsets[k].depth;
        acc = d > acc ? d : acc;
    }
    out[x] = acc;
}

// One output row: the envelope, then the highpass when asked. Compiled for AVX-512, AVX2 and
// the baseline, picked at run time; every build compares and subtracts the same values in the
// same order, so all give the same result.
__attribute__((target_clones("avx512f", "avx2", "default")))
void envelopeRow(const TSXMPicture &source, const PaddedRows &padded, int R,
                 const std::vector<SphereOffset> &offsets, bool lowpass, int y, double *out,
                 std::vector<const double *> &rows)
{
    const int X = source.XPixel, Y = source.YPixel;
    const double *own = source.Rows[size_t(y)];
    rows.resize(size_t(2 * R + 1));
    for (int dy = -R; dy <= R; ++dy)
        rows[size_t(dy + R)] = padded.row(reflect(y + dy, Y)) + R;
    int x = 0;
    for (; x + ColumnBlock <= X; x += ColumnBlock)
        envelopeBlock(rows.data(), R, offsets.data(), offsets.size(), own, x, out);
    for (; x < X; ++x)
        envelopeColumn(rows.data(), R, offsets.data(), offsets.size(), own, x, out);
    if (!lowpass)
        for (int i = 0; i < X; ++i)
            out[i] = own[i] - out[i];
}

// Rows computed between two reports: enough kernel steps that starting the threads does not
// dominate, few enough that Cancel answers within a fraction of a second; never fewer than 1.
int rowsPerReport(int X, size_t offsetCount)
{
    const int64_t rowCost = int64_t(X) * int64_t(offsetCount + 1);
    return int(std::clamp<int64_t>((int64_t(1) << 27) / std::max<int64_t>(rowCost, 1), 1, 128));
}

} // namespace

int sphereKernelRadius(double radius, double xScanRange, int xPixel)
{
    return Round(radius / xScanRange * xPixel + 1);
}

double sphereHeightScale(double radius, int kernelRadius, const QString &xUnit,
                         const QString &valueUnit)
{
    const double h = radius / kernelRadius;
    if (xUnit == valueUnit)
        return h;
    return h * UnitPrefixFactor(xUnit) / UnitPrefixFactor(valueUnit);
}

std::vector<SphereOffset> sphereOffsets(int R, double h)
{
    std::vector<SphereOffset> offsets;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const double u = double(R) * R - double(dy) * dy - double(dx) * dx;
            if (u < 0)
                continue;
            const double depth = (R - std::sqrt(u)) * h;
            if (depth != 0)
                offsets.push_back({dy, dx, depth});
        }
    return offsets;
}

EngineResult SphereFilter(const TSXMPicture &source, TSXMPicture &work, double radius,
                          bool lowpass, Progress &progress)
{
    const int X = source.XPixel, Y = source.YPixel;
    const double range = source.ScanPara.XScanRange;
    if (!std::isfinite(radius) || radius < 0)
        return EngineResult::failure(QStringLiteral("The radius must be a number of 0 or more."));
    if (!std::isfinite(range) || range <= 0)
        return EngineResult::failure(
            QStringLiteral("The picture has no x scan range; the sphere cannot be sized."));
    const double pixels = radius / range * X + 1;
    if (pixels > std::max(X, Y))
        return EngineResult::failure(QStringLiteral("The sphere is wider than the picture."));
    const int R = sphereKernelRadius(radius, range, X);
    std::unique_ptr<double[]> result; // every value is written before it is read
    PaddedRows padded;
    std::vector<SphereOffset> offsets;
    try {
        offsets = sphereOffsets(
            R, sphereHeightScale(radius, R, source.ScanPara.XPhysUnit, source.ScanPara.PhysUnit));
        result = std::make_unique_for_overwrite<double[]>(size_t(X) * size_t(Y));
        padRows(source, R, padded);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(QStringLiteral("Error in Sphere-Init."));
    }
    const int64_t pixelsPerBand = int64_t(1) << 20; // kernel steps per band
    const int batch = rowsPerReport(X, offsets.size());
    for (int first = 0; first < Y; first += batch) {
        const int end = std::min(first + batch, Y);
        const int64_t cost = int64_t(end - first) * X * int64_t(offsets.size() + 1);
        forRowBands(end - first, rowBandCount(end - first, cost, pixelsPerBand),
                    [&](int32_t, int32_t from, int32_t to) {
                        std::vector<const double *> rows;
                        for (int y = first + from; y < first + to; ++y)
                            envelopeRow(source, padded, R, offsets, lowpass, y,
                                        result.get() + size_t(y) * size_t(X), rows);
                    });
        progress.step(end, Y);
        if (progress.cancelled())
            return EngineResult::stopped();
    }
    if (work.XPixel != X || work.YPixel != Y) {
        if (!work.CopyPicture(source))
            return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    for (int y = 0; y < Y; ++y)
        std::copy_n(result.get() + size_t(y) * size_t(X), X, work.Rows[size_t(y)]);
    return EngineResult::success();
}
