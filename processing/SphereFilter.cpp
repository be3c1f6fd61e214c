// The sphere filter.
#include "processing/SphereFilter.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/LargeBlock.h"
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

// Eight doubles as one value of the compiler's vector extension: one AVX-512 register, two of
// AVX2, four of the baseline.
typedef double Lanes __attribute__((vector_size(64)));
constexpr int LaneCount = 8;
// Columns of one output row kept in registers while the offsets are applied to them: four
// vectors, so that four maxima are under way at once.
constexpr int ColumnBlock = 4 * LaneCount;

// The source rows one batch of output rows reads (rows first - R to end + R - 1 mirrored into the
// picture: the rows low to high), each widened by R mirrored columns on each side so that the
// inner loops read contiguous values without edge tests. Beside each, its block bounds: for every
// block of ColumnBlock output columns, the largest number in the ColumnBlock + 2R columns the
// block reads through the cap (no offset brings more than that, less its depth, from that row to
// that block). A batch at a time keeps the copies small and warm in the cache; a row is copied
// once however often the mirrors reach it, so a cap taller than a short picture costs no more.
struct PaddedBatch
{
    int R = 0, Y = 0, width = 0, blocks = 0, low = 0; // low: the first picture row held
    std::unique_ptr<double[]> values; // every value is written before it is read
    std::unique_ptr<double[]> bounds; // likewise
    // Row r as numbered before the mirroring.
    const double *row(int r) const { return values.get() + slot(r) * size_t(width); }
    const double *boundRow(int r) const { return bounds.get() + slot(r) * size_t(blocks); }
    size_t slot(int r) const { return size_t(reflect(r, Y) - low); }
};

// Room for batches of up to `batchRows` output rows of the picture. Throws bad_alloc.
void allocateBatch(const TSXMPicture &source, int R, int batchRows, PaddedBatch &batch)
{
    batch.R = R;
    batch.Y = source.YPixel;
    batch.width = source.XPixel + 2 * R;
    batch.blocks = source.XPixel / ColumnBlock;
    const size_t rows = std::min(size_t(batchRows) + 2 * size_t(R), size_t(source.YPixel));
    batch.values = std::make_unique_for_overwrite<double[]>(rows * size_t(batch.width));
    batch.bounds = std::make_unique_for_overwrite<double[]>(rows * size_t(batch.blocks));
}

// out := the X values of `in` with R mirrored values on each side. Only the 2R mirrored columns
// need the reflection; the rest is the row as it is.
void padRow(const double *in, int X, int R, double *out)
{
    for (int i = 0; i < R; ++i) {
        out[i] = in[reflect(i - R, X)];
        out[R + X + i] = in[reflect(X + i, X)];
    }
    std::copy_n(in, X, out + R);
}

// The largest number among `count` >= LaneCount values from `in`, -infinity when there is none:
// a value that is no number never wins a maximum. The last vector may overlap the one before,
// which a maximum does not mind.
__attribute__((always_inline)) inline double largestNumber(const double *in, int count)
{
    Lanes largest = Lanes {} - INFINITY, v;
    for (int i = 0;; i += LaneCount) {
        const int at = std::min(i, count - LaneCount);
        std::memcpy(&v, in + at, sizeof v);
        largest = v > largest ? v : largest;
        if (at == count - LaneCount)
            break;
    }
    double result = largest[0];
    for (int i = 1; i < LaneCount; ++i)
        result = largest[i] > result ? largest[i] : result;
    return result;
}

// out[b] := the bound of block b from one padded row (see PaddedBatch).
__attribute__((target_clones("avx512f", "avx2", "default"))) void
boundRow(const double *padded, int blocks, int R, double *out)
{
    for (int b = 0; b < blocks; ++b)
        out[b] = largestNumber(padded + size_t(b) * ColumnBlock, ColumnBlock + 2 * R);
}

// Fills the batch for output rows first to end - 1.
void fillBatch(const TSXMPicture &source, int first, int end, PaddedBatch &batch)
{
    const int X = source.XPixel, R = batch.R;
    int low = source.YPixel, high = -1;
    for (int r = first - R; r < end + R; ++r) {
        low = std::min(low, reflect(r, batch.Y));
        high = std::max(high, reflect(r, batch.Y));
    }
    batch.low = low;
    const int rows = high - low + 1;
    forRowBands(rows, rowBandCount(rows, int64_t(rows) * batch.width),
                [&](int32_t, int32_t from, int32_t to) {
                    for (int i = from; i < to; ++i) {
                        double *padded = batch.values.get() + size_t(i) * size_t(batch.width);
                        padRow(source.Rows[size_t(batch.low + i)], X, R, padded);
                        boundRow(padded, batch.blocks, R,
                                 batch.bounds.get() + size_t(i) * size_t(batch.blocks));
                    }
                });
}

// The smallest number among the block's maxima, +infinity when there is none: a maximum that is
// no number comes from an own value that is none, and it stays so whatever the neighbours are.
__attribute__((always_inline)) inline double smallestNumber(Lanes a0, Lanes a1, Lanes a2, Lanes a3)
{
    const Lanes infinity = Lanes {} + INFINITY;
    a0 = a0 == a0 ? a0 : infinity;
    a1 = a1 == a1 ? a1 : infinity;
    a2 = a2 == a2 ? a2 : infinity;
    a3 = a3 == a3 ? a3 : infinity;
    a0 = a0 < a1 ? a0 : a1;
    a2 = a2 < a3 ? a2 : a3;
    a0 = a0 < a2 ? a0 : a2;
    double smallest = a0[0];
    for (int i = 1; i < LaneCount; ++i)
        smallest = a0[i] < smallest ? a0[i] : smallest;
    return smallest;
}

// Offsets applied between two refreshes of the block's lowest maximum: often enough that the
// bound tightens as the maxima rise, rarely enough that finding it costs little.
constexpr int RefreshEvery = 4;

// The maximum of (neighbour - depth) over the offsets for ColumnBlock columns from x of one row,
// starting from the values themselves, with the block's maxima held in registers. The offsets
// come by rising depth; one whose row bound less its depth does not exceed the lowest maximum of
// the block cannot win anywhere in it and is passed over, and once the bound over all rows does
// not, no later offset can win. Rounding keeps a difference monotonic in the neighbour, so the
// bound holds for the rounded values; and since a win must be strict and no difference is -0 (the
// depth is never 0), the order of the offsets does not change a bit of the result.
// `rows[dy + R]` is the padded row y + dy moved by R, so column x + dx is at [x + dx];
// `rowBounds[dy + R]` its bound for this block, `blockBound` the largest of them.
__attribute__((always_inline)) inline void envelopeBlock(const double *const *rows, int R,
                                                         const SphereOffset *offsets, size_t count,
                                                         const double *rowBounds, double blockBound,
                                                         const double *own, int x, double *out)
{
    Lanes a0, a1, a2, a3, v0, v1, v2, v3;
    std::memcpy(&a0, own + x, sizeof a0);
    std::memcpy(&a1, own + x + LaneCount, sizeof a1);
    std::memcpy(&a2, own + x + 2 * LaneCount, sizeof a2);
    std::memcpy(&a3, own + x + 3 * LaneCount, sizeof a3);
    double lowest = smallestNumber(a0, a1, a2, a3);
    int sinceRefresh = 0;
    for (size_t k = 0; k < count; ++k) {
        const double depth = offsets[k].depth;
        if (blockBound - depth <= lowest)
            break;
        if (rowBounds[offsets[k].dy + R] - depth <= lowest)
            continue;
        const double *in = rows[offsets[k].dy + R] + offsets[k].dx + x;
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
        if (++sinceRefresh == RefreshEvery) {
            lowest = smallestNumber(a0, a1, a2, a3);
            sinceRefresh = 0;
        }
    }
    std::memcpy(out + x, &a0, sizeof a0);
    std::memcpy(out + x + LaneCount, &a1, sizeof a1);
    std::memcpy(out + x + 2 * LaneCount, &a2, sizeof a2);
    std::memcpy(out + x + 3 * LaneCount, &a3, sizeof a3);
}

// The same for the single column x, every offset applied.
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

// What one thread reuses from row to row: the padded rows a row reads, their block bounds and
// those of the block at hand.
struct RowScratch
{
    std::vector<const double *> rows;
    std::vector<const double *> boundRows;
    std::vector<double> rowBounds;
};

// One output row: the envelope, then the highpass when asked. Compiled for AVX-512, AVX2 and
// the baseline, picked at run time; every build compares and subtracts the same values, so all
// give the same result.
__attribute__((target_clones("avx512f", "avx2", "default"))) void
envelopeRow(const TSXMPicture &source, const PaddedBatch &batch,
            const std::vector<SphereOffset> &offsets, bool lowpass, int y, double *out,
            RowScratch &scratch)
{
    const int X = source.XPixel, R = batch.R;
    const double *own = source.Rows[size_t(y)];
    scratch.rows.resize(size_t(2 * R + 1));
    scratch.boundRows.resize(size_t(2 * R + 1));
    scratch.rowBounds.resize(size_t(2 * R + 1));
    for (int dy = -R; dy <= R; ++dy) {
        scratch.rows[size_t(dy + R)] = batch.row(y + dy) + R;
        scratch.boundRows[size_t(dy + R)] = batch.boundRow(y + dy);
    }
    for (int b = 0; b < batch.blocks; ++b) {
        double blockBound = -INFINITY;
        for (size_t i = 0; i < scratch.rowBounds.size(); ++i) {
            const double bound = scratch.boundRows[i][b];
            scratch.rowBounds[i] = bound;
            blockBound = bound > blockBound ? bound : blockBound;
        }
        envelopeBlock(scratch.rows.data(), R, offsets.data(), offsets.size(),
                      scratch.rowBounds.data(), blockBound, own, b * ColumnBlock, out);
    }
    for (int x = batch.blocks * ColumnBlock; x < X; ++x)
        envelopeColumn(scratch.rows.data(), R, offsets.data(), offsets.size(), own, x, out);
    if (!lowpass)
        for (int i = 0; i < X; ++i)
            out[i] = own[i] - out[i];
}

// The offsets by rising depth (a depth that is no number last), as envelopeBlock takes them.
void sortByDepth(std::vector<SphereOffset> &offsets)
{
    std::ranges::stable_sort(offsets, [](const SphereOffset &a, const SphereOffset &b) {
        return std::isnan(b.depth) ? !std::isnan(a.depth) : a.depth < b.depth;
    });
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

EngineResult SphereFilter(const TSXMPicture &source, TSXMPicture &work, double radius, bool lowpass,
                          Progress &progress)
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
    // Huge pages make the first touch of a result as big as the picture several times cheaper;
    // every value is written before it is read.
    LargeBlock resultBlock;
    PaddedBatch padded;
    std::vector<SphereOffset> offsets;
    int batch = 0;
    try {
        offsets = sphereOffsets(
            R, sphereHeightScale(radius, R, source.ScanPara.XPhysUnit, source.ScanPara.PhysUnit));
        sortByDepth(offsets);
        resultBlock = allocateLargeBlock(size_t(X) * size_t(Y) * sizeof(double));
        batch = rowsPerReport(X, offsets.size());
        allocateBatch(source, R, batch, padded);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(QStringLiteral("Error in Sphere-Init."));
    }
    double *const result = static_cast<double *>(resultBlock.get());
    const int64_t pixelsPerBand = int64_t(1) << 20; // kernel steps per band
    for (int first = 0; first < Y; first += batch) {
        const int end = std::min(first + batch, Y);
        fillBatch(source, first, end, padded);
        const int64_t cost = int64_t(end - first) * X * int64_t(offsets.size() + 1);
        forRowBands(end - first, rowBandCount(end - first, cost, pixelsPerBand),
                    [&](int32_t, int32_t from, int32_t to) {
                        RowScratch scratch;
                        for (int y = first + from; y < first + to; ++y)
                            envelopeRow(source, padded, offsets, lowpass, y,
                                        result + size_t(y) * size_t(X), scratch);
                    });
        progress.step(end, Y);
        if (progress.cancelled())
            return EngineResult::stopped();
    }
    if (progress.cancelledAtLastLook())
        return EngineResult::stopped();
    if (work.XPixel != X || work.YPixel != Y) {
        if (!work.CopyPicture(source))
            return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    for (int y = 0; y < Y; ++y)
        std::copy_n(result + size_t(y) * size_t(X), X, work.Rows[size_t(y)]);
    return EngineResult::success();
}
