// Radix-2 complex FFT of one line and the centred 2-D FFT built on it.
//
// Both transforms gather their input in bit-reversed order into a per-thread work buffer, run the
// butterfly stages there with twiddle factors from a per-thread table for each size, and scatter
// the result back. The 2-D transform does the rows in pairs and the columns in blocks of adjacent
// columns, interleaved in the buffer so that the stages work on vectors of lines, every pass
// reads whole cache lines and no transposition of the caller's tables is needed.
#include "data/FFT.h"

#include "platform/Dialogs.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

constexpr int maximumLog2 = 30;
// The widest block of columns transformed together in the column pass.
constexpr int32_t maximumColumnBlock = 64;

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int log2Of(int32_t n)
{
    int k = 0;
    while ((int32_t(1) << k) < n)
        ++k;
    return k;
}

// Twiddle factors and the bit-reversal permutation of one line length. The factors of the stage
// with half-width h are w_k = exp(i·pi·k/h), k = 0..h-1, stored from index h - 1 on, so each stage
// reads its factors contiguously.
struct SizeTables
{
    std::vector<double> cosine;
    std::vector<double> sine;
    std::vector<int32_t> reversed;
};

std::unique_ptr<SizeTables> makeTables(int32_t n)
{
    auto tables = std::make_unique<SizeTables>();
    tables->cosine.resize(std::max<int32_t>(n - 1, 1));
    tables->sine.resize(std::max<int32_t>(n - 1, 1));
    for (int32_t half = 1; half < n; half *= 2) {
        for (int32_t k = 0; k < half; ++k) {
            const double angle = std::numbers::pi * k / half;
            tables->cosine[half - 1 + k] = std::cos(angle);
            tables->sine[half - 1 + k] = std::sin(angle);
        }
    }
    const int bits = log2Of(n);
    tables->reversed.resize(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        tables->reversed[i] = r;
    }
    return tables;
}

std::unique_ptr<SizeTables> &cachedTables(int32_t n)
{
    thread_local std::unique_ptr<SizeTables> cache[maximumLog2 + 1];
    return cache[log2Of(n)];
}

// Tables are built once per size and thread, on first use.
const SizeTables &tablesFor(int32_t n)
{
    std::unique_ptr<SizeTables> &entry = cachedTables(n);
    if (!entry)
        entry = makeTables(n);
    return *entry;
}

std::size_t tableBytes(int32_t n)
{
    return cachedTables(n) ? 0 : std::size_t(n) * (2 * sizeof(double) + sizeof(int32_t));
}

// Split real and imaginary work arrays of one thread; they only grow.
struct WorkBuffer
{
    std::vector<double> re;
    std::vector<double> im;

    void reserve(std::size_t count)
    {
        if (re.size() < count) {
            re.resize(count);
            im.resize(count);
        }
    }
};

WorkBuffer &workBuffer()
{
    thread_local WorkBuffer buffer;
    return buffer;
}

// Lanes are processed a few at a time in explicit vectors, so that the compiler needs no aliasing
// proof to use SIMD instructions; a single line (one lane) is plain doubles.
using Pack2 = double __attribute__((vector_size(16)));

template<int lanes> using LaneGroup = std::conditional_t<(lanes >= 2), Pack2, double>;

template<typename V> inline V load(const double *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<typename V> inline void store(double *p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// The first two butterfly stages together: 4-point DFTs, whose twiddle factors are 1 and sign·i.
template<int lanes> void firstTwoStages(double *re, double *im, int32_t n, double sign)
{
    using V = LaneGroup<lanes>;
    constexpr int step = sizeof(V) / sizeof(double);
    for (int32_t start = 0; start < n; start += 4) {
        double *r0 = re + start * lanes, *i0 = im + start * lanes;
        double *r1 = r0 + lanes, *i1 = i0 + lanes, *r2 = r1 + lanes, *i2 = i1 + lanes;
        double *r3 = r2 + lanes, *i3 = i2 + lanes;
        for (int lane = 0; lane < lanes; lane += step) {
            const V ar = load<V>(r0 + lane), ai = load<V>(i0 + lane);
            const V br = load<V>(r1 + lane), bi = load<V>(i1 + lane);
            const V cr = load<V>(r2 + lane), ci = load<V>(i2 + lane);
            const V dr = load<V>(r3 + lane), di = load<V>(i3 + lane);
            const V s0r = ar + br, s0i = ai + bi, s1r = ar - br, s1i = ai - bi;
            const V s2r = cr + dr, s2i = ci + di, s3r = cr - dr, s3i = ci - di;
            const V t3r = -sign * s3i, t3i = sign * s3r; // s3 · sign·i
            store(r0 + lane, s0r + s2r);
            store(i0 + lane, s0i + s2i);
            store(r2 + lane, s0r - s2r);
            store(i2 + lane, s0i - s2i);
            store(r1 + lane, s1r + t3r);
            store(i1 + lane, s1i + t3i);
            store(r3 + lane, s1r - t3r);
            store(i3 + lane, s1i - t3i);
        }
    }
}

// One radix-2 stage of half-width `half`.
template<int lanes>
void radix2Stage(double *re, double *im, int32_t n, int32_t half, const SizeTables &tables,
                 double sign)
{
    using V = LaneGroup<lanes>;
    constexpr int step = sizeof(V) / sizeof(double);
    const double *cosine = tables.cosine.data() + half - 1;
    const double *sine = tables.sine.data() + half - 1;
    for (int32_t start = 0; start < n; start += 2 * half) {
        double *ar = re + start * lanes, *ai = im + start * lanes;
        double *br = ar + half * lanes, *bi = ai + half * lanes;
        for (int32_t k = 0; k < half; ++k) {
            const double wr = cosine[k], wi = sign * sine[k];
            for (int lane = 0; lane < lanes; lane += step) {
                const int32_t at = k * lanes + lane;
                const V xr = load<V>(br + at), xi = load<V>(bi + at);
                const V yr = load<V>(ar + at), yi = load<V>(ai + at);
                const V tr = wr * xr - wi * xi;
                const V ti = wr * xi + wi * xr;
                store(br + at, yr - tr);
                store(bi + at, yi - ti);
                store(ar + at, yr + tr);
                store(ai + at, yi + ti);
            }
        }
    }
}

// The radix-2 stages of half-widths `half` and 2·half in one pass over the data. The second
// stage's factor for k + half is its factor for k times sign·i, so two table entries serve four
// points.
template<int lanes>
void radix4Stage(double *re, double *im, int32_t n, int32_t half, const SizeTables &tables,
                 double sign)
{
    using V = LaneGroup<lanes>;
    constexpr int step = sizeof(V) / sizeof(double);
    const double *cosine1 = tables.cosine.data() + half - 1;
    const double *sine1 = tables.sine.data() + half - 1;
    const double *cosine2 = tables.cosine.data() + 2 * half - 1;
    const double *sine2 = tables.sine.data() + 2 * half - 1;
    for (int32_t start = 0; start < n; start += 4 * half) {
        double *r0 = re + start * lanes, *i0 = im + start * lanes;
        double *r1 = r0 + half * lanes, *i1 = i0 + half * lanes;
        double *r2 = r1 + half * lanes, *i2 = i1 + half * lanes;
        double *r3 = r2 + half * lanes, *i3 = i2 + half * lanes;
        for (int32_t k = 0; k < half; ++k) {
            const double w1r = cosine1[k], w1i = sign * sine1[k];
            const double w2r = cosine2[k], w2i = sign * sine2[k];
            for (int lane = 0; lane < lanes; lane += step) {
                const int32_t at = k * lanes + lane;
                const V x0r = load<V>(r0 + at), x0i = load<V>(i0 + at);
                const V x1r = load<V>(r1 + at), x1i = load<V>(i1 + at);
                const V x2r = load<V>(r2 + at), x2i = load<V>(i2 + at);
                const V x3r = load<V>(r3 + at), x3i = load<V>(i3 + at);
                const V b1r = w1r * x1r - w1i * x1i, b1i = w1r * x1i + w1i * x1r;
                const V b3r = w1r * x3r - w1i * x3i, b3i = w1r * x3i + w1i * x3r;
                const V s0r = x0r + b1r, s0i = x0i + b1i;
                const V s1r = x0r - b1r, s1i = x0i - b1i;
                const V s2r = x2r + b3r, s2i = x2i + b3i;
                const V s3r = x2r - b3r, s3i = x2i - b3i;
                const V t2r = w2r * s2r - w2i * s2i, t2i = w2r * s2i + w2i * s2r;
                const V u3r = w2r * s3r - w2i * s3i, u3i = w2r * s3i + w2i * s3r;
                const V t3r = -sign * u3i, t3i = sign * u3r; // · sign·i
                store(r0 + at, s0r + t2r);
                store(i0 + at, s0i + t2i);
                store(r2 + at, s0r - t2r);
                store(i2 + at, s0i - t2i);
                store(r1 + at, s1r + t3r);
                store(i1 + at, s1i + t3i);
                store(r3 + at, s1r - t3r);
                store(i3 + at, s1i - t3i);
            }
        }
    }
}

// The butterfly stages on `lanes` interleaved lines held as re[point * lanes + lane], already in
// bit-reversed order; n >= 4. `sign` is +1 for the forward (positive exponent) and -1 for the
// inverse transform. Stages go in pairs to halve the passes over the data.
template<int lanes>
void butterflyStages(double *re, double *im, int32_t n, const SizeTables &tables, double sign)
{
    firstTwoStages<lanes>(re, im, n, sign);
    int32_t half = 4;
    for (; 4 * half <= n; half *= 4)
        radix4Stage<lanes>(re, im, n, half, tables, sign);
    if (half < n)
        radix2Stage<lanes>(re, im, n, half, tables, sign);
}

// All stages of the lines; sizes 1 and 2 are too short for the 4-point first pass.
template<int lanes>
void transformLines(double *re, double *im, int32_t n, const SizeTables &tables, double sign)
{
    if (n == 2) {
        for (int lane = 0; lane < lanes; ++lane) {
            const double ar = re[lane], ai = im[lane];
            re[lane] = ar + re[lanes + lane];
            im[lane] = ai + im[lanes + lane];
            re[lanes + lane] = ar - re[lanes + lane];
            im[lanes + lane] = ai - im[lanes + lane];
        }
        return;
    }
    if (n > 2)
        butterflyStages<lanes>(re, im, n, tables, sign);
}

// (-1)^index as a factor.
double alternatingSign(int64_t index)
{
    return (index & 1) ? -1.0 : 1.0;
}

// Transforms rows firstRow..firstRow + lanes - 1 together, interleaved in the work buffer so that
// the stages run on vectors of lanes, as in the column pass.
template<int lanes>
void transformRowBlock(double *const *reRows, double *const *imRows, int32_t cols, int32_t firstRow,
                       bool inverse)
{
    const SizeTables &tables = tablesFor(cols);
    WorkBuffer &work = workBuffer();
    double *wre = work.re.data(), *wim = work.im.data();
    const int32_t *reversed = tables.reversed.data();
    // The row is read in order, which the prefetcher follows, and written in bit-reversed order
    // into the buffer, which is in the first-level cache. The centring checkerboard of the
    // forward transform is applied on the way: multiplying by -1 is exact and changes no result.
    for (int lane = 0; lane < lanes; ++lane) {
        const double *sre = reRows[firstRow + lane], *sim = imRows[firstRow + lane];
        const double evenSign = inverse ? 1.0 : alternatingSign(int64_t(firstRow) + lane);
        const double oddSign = inverse ? 1.0 : -evenSign;
        for (int32_t c = 0; c < cols; c += 2) {
            wre[reversed[c] * lanes + lane] = evenSign * sre[c];
            wim[reversed[c] * lanes + lane] = evenSign * sim[c];
        }
        for (int32_t c = 1; c < cols; c += 2) {
            wre[reversed[c] * lanes + lane] = oddSign * sre[c];
            wim[reversed[c] * lanes + lane] = oddSign * sim[c];
        }
    }
    transformLines<lanes>(wre, wim, cols, tables, inverse ? -1.0 : 1.0);
    const double scale = inverse ? 1.0 / cols : 1.0;
    for (int lane = 0; lane < lanes; ++lane) {
        double *dre = reRows[firstRow + lane], *dim = imRows[firstRow + lane];
        for (int32_t c = 0; c < cols; ++c) {
            dre[c] = wre[c * lanes + lane] * scale;
            dim[c] = wim[c * lanes + lane] * scale;
        }
    }
}

constexpr int32_t rowBlock = 2;

void transformRows(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                   bool inverse)
{
    int32_t r = 0;
    for (; r + rowBlock <= rows; r += rowBlock)
        transformRowBlock<rowBlock>(reRows, imRows, cols, r, inverse);
    for (; r < rows; ++r)
        transformRowBlock<1>(reRows, imRows, cols, r, inverse);
}

// Rows of the column pass are fetched this many rows ahead: they are far apart in memory and
// come in bit-reversed order, which no hardware prefetcher follows.
constexpr int32_t prefetchDistance = 4;

inline void prefetchSegment(const double *p, int count, bool forWriting)
{
    for (int i = 0; i < count; i += 8) {
        if (forWriting)
            __builtin_prefetch(p + i, 1);
        else
            __builtin_prefetch(p + i, 0);
    }
}

// Transforms columns firstCol..firstCol + lanes - 1 of the first `rows` rows together. Gather,
// transform and scatter stay in one function: split into helpers, GCC inlines the block widths
// differently and the 4096² transform takes 1.6 times as long.
template<int lanes>
void transformColumnBlock(double *const *reRows, double *const *imRows, int32_t rows,
                          int32_t firstCol, bool inverse)
{
    const SizeTables &tables = tablesFor(rows);
    WorkBuffer &work = workBuffer();
    double *wre = work.re.data(), *wim = work.im.data();
    const int32_t *reversed = tables.reversed.data();
    for (int32_t r = 0; r < rows; ++r) {
        if (r + prefetchDistance < rows) {
            const int32_t ahead = reversed[r + prefetchDistance];
            prefetchSegment(reRows[ahead] + firstCol, lanes, false);
            prefetchSegment(imRows[ahead] + firstCol, lanes, false);
        }
        std::memcpy(wre + r * lanes, reRows[reversed[r]] + firstCol, lanes * sizeof(double));
        std::memcpy(wim + r * lanes, imRows[reversed[r]] + firstCol, lanes * sizeof(double));
    }
    transformLines<lanes>(wre, wim, rows, tables, inverse ? -1.0 : 1.0);
    if (!inverse) {
        for (int32_t r = 0; r < rows; ++r) {
            if (r + prefetchDistance < rows) {
                prefetchSegment(reRows[r + prefetchDistance] + firstCol, lanes, true);
                prefetchSegment(imRows[r + prefetchDistance] + firstCol, lanes, true);
            }
            std::memcpy(reRows[r] + firstCol, wre + r * lanes, lanes * sizeof(double));
            std::memcpy(imRows[r] + firstCol, wim + r * lanes, lanes * sizeof(double));
        }
        return;
    }
    // The inverse scales and then undoes the centring: the checkerboard of row r is the pattern
    // of even rows, negated on odd rows.
    double evenRow[lanes], oddRow[lanes];
    const double scale = 1.0 / rows;
    for (int lane = 0; lane < lanes; ++lane) {
        evenRow[lane] = scale * alternatingSign(int64_t(firstCol) + lane);
        oddRow[lane] = -evenRow[lane];
    }
    for (int32_t r = 0; r < rows; ++r) {
        if (r + prefetchDistance < rows) {
            prefetchSegment(reRows[r + prefetchDistance] + firstCol, lanes, true);
            prefetchSegment(imRows[r + prefetchDistance] + firstCol, lanes, true);
        }
        const double *pattern = (r & 1) ? oddRow : evenRow;
        double *dre = reRows[r] + firstCol, *dim = imRows[r] + firstCol;
        for (int lane = 0; lane < lanes; ++lane) {
            dre[lane] = wre[r * lanes + lane] * pattern[lane];
            dim[lane] = wim[r * lanes + lane] * pattern[lane];
        }
    }
}

// Columns are transformed in blocks as wide as possible while the block's work arrays stay well
// inside the second-level cache: wide blocks read several adjacent cache lines of every row, which
// the prefetcher streams, where a narrow block pays a full miss per row.
int32_t columnBlockWidth(int32_t cols, int32_t rows)
{
    constexpr std::size_t blockBytes = std::size_t(1) << 19;
    int32_t width = maximumColumnBlock;
    while (width > 16 && std::size_t(rows) * width * 2 * sizeof(double) > blockBytes)
        width /= 2;
    return std::min(width, cols);
}

// Builds the tables and grows the work buffer a transform needs before any value changes, so
// that running out of memory leaves the caller's data as it was. False when memory ran out.
bool prepareStorage(int32_t cols, int32_t rows, std::size_t workPoints)
{
    // Asked only when something must be allocated: the check reads the system's memory figures.
    const std::size_t bufferBytes
        = workBuffer().re.size() < workPoints ? workPoints * 2 * sizeof(double) : 0;
    const std::size_t newBytes
        = tableBytes(cols) + (rows != cols ? tableBytes(rows) : 0) + bufferBytes;
    if (newBytes > 0 && !fitsInMemory(newBytes))
        return false;
    try {
        tablesFor(cols);
        tablesFor(rows);
        workBuffer().reserve(workPoints);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

void transformColumns(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                      bool inverse)
{
    const int32_t width = columnBlockWidth(cols, rows);
    for (int32_t c = 0; c < cols; c += width) {
        switch (width) {
        case 64:
            transformColumnBlock<64>(reRows, imRows, rows, c, inverse);
            break;
        case 32:
            transformColumnBlock<32>(reRows, imRows, rows, c, inverse);
            break;
        case 16:
            transformColumnBlock<16>(reRows, imRows, rows, c, inverse);
            break;
        case 8:
            transformColumnBlock<8>(reRows, imRows, rows, c, inverse);
            break;
        case 4:
            transformColumnBlock<4>(reRows, imRows, rows, c, inverse);
            break;
        case 2:
            transformColumnBlock<2>(reRows, imRows, rows, c, inverse);
            break;
        default:
            transformColumnBlock<1>(reRows, imRows, rows, c, inverse);
            break;
        }
    }
}

// The first size that is no power of two, Cols before Rows.
std::optional<int32_t> unsupportedSize(int32_t cols, int32_t rows)
{
    if (!isPowerOfTwo(cols))
        return cols;
    if (!isPowerOfTwo(rows))
        return rows;
    return std::nullopt;
}

bool rowsPresent(double *const *reRows, double *const *imRows, int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r) {
        if (!reRows[r] || !imRows[r])
            return false;
    }
    return true;
}

void showCreationError()
{
    dialogs().showMessage(QStringLiteral("An error occured while creating FFT!"));
}

void showUnsupportedSize(int32_t size)
{
    dialogs().showMessage(QStringLiteral("FFT of %1 pixel not supported!").arg(size));
}

} // namespace

void FFT1D(double *Re, double *Im, int32_t N, bool Inverse)
{
    // The line transform has no messages of its own; it reports a bad call as FFT2D does rather
    // than returning the line unchanged as if it had been transformed.
    if (!Re || !Im) {
        showCreationError();
        return;
    }
    if (!isPowerOfTwo(N)) {
        showUnsupportedSize(N);
        return;
    }
    if (!prepareStorage(N, N, static_cast<std::size_t>(N))) {
        showCreationError();
        return;
    }
    const SizeTables &tables = tablesFor(N);
    WorkBuffer &work = workBuffer();
    double *wre = work.re.data(), *wim = work.im.data();
    for (int32_t j = 0; j < N; ++j) {
        wre[j] = Re[tables.reversed[j]];
        wim[j] = Im[tables.reversed[j]];
    }
    transformLines<1>(wre, wim, N, tables, Inverse ? -1.0 : 1.0);
    const double scale = Inverse ? 1.0 / N : 1.0;
    for (int32_t j = 0; j < N; ++j) {
        Re[j] = wre[j] * scale;
        Im[j] = wim[j] * scale;
    }
}

void FFT2D(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows, bool Inverse)
{
    if (!ReRows || !ImRows) {
        showCreationError();
        return;
    }
    if (const std::optional<int32_t> size = unsupportedSize(Cols, Rows)) {
        showUnsupportedSize(*size);
        return;
    }
    // A row table with a hole would be written through a null pointer.
    if (!rowsPresent(ReRows, ImRows, Rows)) {
        showCreationError();
        return;
    }
    const std::size_t lanes = static_cast<std::size_t>(columnBlockWidth(Cols, Rows));
    if (!prepareStorage(Cols, Rows,
                        std::max(static_cast<std::size_t>(Cols) * rowBlock,
                                 lanes * static_cast<std::size_t>(Rows)))) {
        showCreationError();
        return;
    }
    transformRows(ReRows, ImRows, Cols, Rows, Inverse);
    transformColumns(ReRows, ImRows, Cols, Rows, Inverse);
}
