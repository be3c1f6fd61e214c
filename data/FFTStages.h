// The FFT's butterfly stages and passes for one vector type, included by each FFTKernels*.cpp.
//
// A pass copies a group of lines into the work array as "lanes" interleaved point by point (one
// record per point: the real parts of every lane, then the imaginary parts), in bit-reversed
// point order, runs the butterfly stages there on vectors of lanes, and copies the result back.
// Rows are grouped eight at a time (their copy transposes small tiles in registers); columns in
// blocks of adjacent columns, so that every row contributes runs of whole cache lines. The stages
// run first on pieces of the work array that fit the first-level cache, then the remaining stages
// on chunks of points that fit it too, so each value crosses the slower caches only twice.
//
// Everything here has internal linkage: each instruction set compiles its own copy, and no
// function compiled for a wider set can be picked by the linker for a narrower one. For the same
// reason this file uses no library templates that generate code.
#pragma once

#include "data/FFTKernels.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

// Bytes of work data the stages keep in the first-level cache at a time.
constexpr std::size_t firstLevelBytes = std::size_t(32) << 10;
// Bytes of the work array of one column block. Blocks this large take 512 bytes of every row of a
// 4096-row picture: rows read in runs of eight cache lines come from memory several times faster
// than single lines, and the stages keep the block's points in the caches closer than memory.
constexpr std::size_t columnBlockBytes = std::size_t(4) << 20;
// Columns whose values all fit in the last-level cache do not come from memory: for them a block
// that stays in the second-level cache is faster than long runs of every row.
constexpr std::size_t cachedColumnsBytes = std::size_t(16) << 20;
constexpr std::size_t cachedColumnBlockBytes = std::size_t(512) << 10;
// The widest column block: wider blocks gain nothing once rows are read in runs of cache lines.
constexpr int32_t widestColumnBlock = 64;
// Rows transformed together in the row pass.
constexpr int rowGroupLanes = 8;
// Rows of the column copy are fetched this far ahead of their use.
constexpr int32_t prefetchRows = 16;

template<typename V> constexpr int widthOf = int(sizeof(V) / sizeof(double));

// Lanes fewer than a vector holds are processed as plain doubles.
template<typename V, int lanes>
using LaneVector = std::conditional_t<(lanes >= widthOf<V>), V, double>;

template<typename V> inline V load(const double *p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template<typename V> inline void store(double *p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

inline int log2Of(int32_t n)
{
    return n > 1 ? __builtin_ctz(static_cast<uint32_t>(n)) : 0;
}

inline int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// Where the points of `lanes` interleaved lines lie in the work array, and how their stages are
// cut to fit the first-level cache. A point is one record: its real parts for every lane, then
// its imaginary parts. Records are grouped in blocks of blockPoints consecutive points; the first
// log2(blockPoints) stages run block by block, the rest on chunks of `chunkOffsets` consecutive
// offsets taken from every block at once. Blocks are padded apart so that the runs of a chunk,
// which lie a power of two apart, do not all fall into the same cache sets.
struct WorkLayout
{
    int32_t length;
    int lanes;
    int32_t blockPoints;
    int32_t chunkOffsets;
    std::ptrdiff_t blockStride; // doubles from one block to the next
    int blockShift; // log2(blockPoints)

    double *point(double *work, int32_t p) const
    {
        return work + std::ptrdiff_t(p >> blockShift) * blockStride
            + std::ptrdiff_t(p & (blockPoints - 1)) * 2 * lanes;
    }
    std::size_t doubles() const { return std::size_t(length >> blockShift) * blockStride; }
};

// The padding that spreads the blocks' runs over the sets of a 4 KiB cache way.
inline std::ptrdiff_t blockPadding(int32_t blocks)
{
    constexpr std::ptrdiff_t wayDoubles = 4096 / sizeof(double), lineDoubles = 8;
    if (blocks < 2)
        return 0;
    const std::ptrdiff_t pad = wayDoubles / blocks;
    return pad < lineDoubles ? lineDoubles : pad;
}

inline WorkLayout workLayout(int32_t n, int lanes)
{
    const std::size_t pointBytes = std::size_t(lanes) * 2 * sizeof(double);
    int32_t block = 1;
    while (block < n && std::size_t(block) * 2 * pointBytes <= firstLevelBytes)
        block *= 2;
    // The later stages go in pairs, so they must be an even number.
    if (block < n && log2Of(n / block) % 2 != 0)
        block /= 2;
    // Lanes too wide for the cache still need blocks that the paired stages divide evenly.
    if (block < 4)
        block = smaller(n, log2Of(n) % 2 != 0 ? 8 : 4);
    const std::ptrdiff_t recordDoubles = std::ptrdiff_t(block) * 2 * lanes;
    if (block >= n)
        return {n, lanes, n, 1, recordDoubles, log2Of(n)};
    const int32_t blocks = n / block;
    int32_t chunk = 1;
    while (chunk < block && std::size_t(blocks) * chunk * 2 * pointBytes <= firstLevelBytes)
        chunk *= 2;
    return {n, lanes, block, chunk, recordDoubles + blockPadding(blocks), log2Of(block)};
}

// The stage of half-width 1 on the `count` consecutive records from p: its twiddle factors are
// all 1.
template<typename V, int lanes> void pairStage(double *p, int32_t count)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    constexpr int record = 2 * lanes;
    for (int32_t point = 0; point < count; point += 2, p += 2 * record) {
        double *q = p + record;
        for (int lane = 0; lane < lanes; lane += step) {
            const L ar = load<L>(p + lane), ai = load<L>(p + lanes + lane);
            const L br = load<L>(q + lane), bi = load<L>(q + lanes + lane);
            store(p + lane, ar + br);
            store(p + lanes + lane, ai + bi);
            store(q + lane, ar - br);
            store(q + lanes + lane, ai - bi);
        }
    }
}

// The stages of half-widths 1 and 2 together on `count` consecutive records from p: 4-point
// DFTs, whose twiddle factors are 1 and i.
template<typename V, int lanes> void quadStage(double *p, int32_t count)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    constexpr int record = 2 * lanes;
    for (int32_t point = 0; point < count; point += 4, p += 4 * record) {
        double *p1 = p + record, *p2 = p1 + record, *p3 = p2 + record;
        for (int lane = 0; lane < lanes; lane += step) {
            const L ar = load<L>(p + lane), ai = load<L>(p + lanes + lane);
            const L br = load<L>(p1 + lane), bi = load<L>(p1 + lanes + lane);
            const L cr = load<L>(p2 + lane), ci = load<L>(p2 + lanes + lane);
            const L dr = load<L>(p3 + lane), di = load<L>(p3 + lanes + lane);
            const L s0r = ar + br, s0i = ai + bi, s1r = ar - br, s1i = ai - bi;
            const L s2r = cr + dr, s2i = ci + di, s3r = cr - dr, s3i = ci - di;
            const L t3r = -s3i, t3i = s3r; // s3 · i
            store(p + lane, s0r + s2r);
            store(p + lanes + lane, s0i + s2i);
            store(p2 + lane, s0r - s2r);
            store(p2 + lanes + lane, s0i - s2i);
            store(p1 + lane, s1r + t3r);
            store(p1 + lanes + lane, s1i + t3i);
            store(p3 + lane, s1r - t3r);
            store(p3 + lanes + lane, s1i - t3i);
        }
    }
}

// The stages of half-widths h and 2h together on `count` quadruples of records: the i-th starts at
// p + i records, its other three points follow `quarter` doubles apart, and its offset in its
// block of 4h points is kFirst + i. The second stage's factor for offset k + h is its factor for k
// times i, so two table entries serve four points.
template<typename V, int lanes>
void radix4Run(double *p, std::ptrdiff_t quarter, int32_t count, int32_t h, int32_t kFirst,
               const FFTLineTables &tables)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    constexpr int record = 2 * lanes;
    const double *cosine1 = tables.cosine + h - 1 + kFirst, *sine1 = tables.sine + h - 1 + kFirst;
    const double *cosine2 = tables.cosine + 2 * h - 1 + kFirst;
    const double *sine2 = tables.sine + 2 * h - 1 + kFirst;
    for (int32_t i = 0; i < count; ++i, p += record) {
        const double w1r = cosine1[i], w1i = sine1[i], w2r = cosine2[i], w2i = sine2[i];
        double *p1 = p + quarter, *p2 = p1 + quarter, *p3 = p2 + quarter;
        for (int lane = 0; lane < lanes; lane += step) {
            const L x0r = load<L>(p + lane), x0i = load<L>(p + lanes + lane);
            const L x1r = load<L>(p1 + lane), x1i = load<L>(p1 + lanes + lane);
            const L x2r = load<L>(p2 + lane), x2i = load<L>(p2 + lanes + lane);
            const L x3r = load<L>(p3 + lane), x3i = load<L>(p3 + lanes + lane);
            const L b1r = w1r * x1r - w1i * x1i, b1i = w1r * x1i + w1i * x1r;
            const L b3r = w1r * x3r - w1i * x3i, b3i = w1r * x3i + w1i * x3r;
            const L s0r = x0r + b1r, s0i = x0i + b1i;
            const L s1r = x0r - b1r, s1i = x0i - b1i;
            const L s2r = x2r + b3r, s2i = x2i + b3i;
            const L s3r = x2r - b3r, s3i = x2i - b3i;
            const L t2r = w2r * s2r - w2i * s2i, t2i = w2r * s2i + w2i * s2r;
            const L u3r = w2r * s3r - w2i * s3i, u3i = w2r * s3i + w2i * s3r;
            const L t3r = -u3i, t3i = u3r; // · i
            store(p + lane, s0r + t2r);
            store(p + lanes + lane, s0i + t2i);
            store(p2 + lane, s0r - t2r);
            store(p2 + lanes + lane, s0i - t2i);
            store(p1 + lane, s1r + t3r);
            store(p1 + lanes + lane, s1i + t3i);
            store(p3 + lane, s1r - t3r);
            store(p3 + lanes + lane, s1i - t3i);
        }
    }
}

// Every stage up to half-width size/2 on the block of `size` consecutive records from p.
template<typename V, int lanes>
void blockStages(double *p, int32_t size, const FFTLineTables &tables)
{
    constexpr int record = 2 * lanes;
    if (size < 2)
        return;
    int32_t h;
    if (log2Of(size) % 2 != 0) {
        pairStage<V, lanes>(p, size);
        h = 2;
    } else {
        quadStage<V, lanes>(p, size);
        h = 4;
    }
    for (; h < size; h *= 4) {
        for (int32_t start = 0; start < size; start += 4 * h)
            radix4Run<V, lanes>(p + std::ptrdiff_t(start) * record, std::ptrdiff_t(h) * record, h,
                                h, 0, tables);
    }
}

// The stages from half-width blockPoints on, chunk by chunk: these stages combine points only
// within a chunk.
template<typename V, int lanes>
void chunkStages(double *work, const WorkLayout &layout, const FFTLineTables &tables)
{
    const int32_t n = layout.length, block = layout.blockPoints, chunk = layout.chunkOffsets;
    for (int32_t offset = 0; offset < block; offset += chunk) {
        for (int32_t h = block; h < n; h *= 4) {
            const std::ptrdiff_t quarter = std::ptrdiff_t(h / block) * layout.blockStride;
            for (int32_t start = 0; start < n; start += 4 * h) {
                for (int32_t k = offset; k < h; k += block)
                    radix4Run<V, lanes>(layout.point(work, start + k), quarter, chunk, h, k,
                                        tables);
            }
        }
    }
}

// All stages of the lines held in `work` in bit-reversed point order; the result is in natural
// order. The transform uses the positive exponent.
template<typename V, int lanes>
void transformLanes(double *work, const WorkLayout &layout, const FFTLineTables &tables)
{
    for (int32_t first = 0; first < layout.length; first += layout.blockPoints)
        blockStages<V, lanes>(layout.point(work, first), layout.blockPoints, tables);
    if (layout.blockPoints < layout.length)
        chunkStages<V, lanes>(work, layout, tables);
}

// (-1)^index as a factor.
inline double alternatingSign(int64_t index)
{
    return (index & 1) ? -1.0 : 1.0;
}

// The transpose of a square tile of vectors: afterwards t[j][l] is what t[l][j] was.
inline void transposeTile(double (&t)[1]) { }

template<typename V> inline void transposeTile(V (&t)[2])
{
    const V a = __builtin_shufflevector(t[0], t[1], 0, 2);
    const V b = __builtin_shufflevector(t[0], t[1], 1, 3);
    t[0] = a;
    t[1] = b;
}

template<typename V> inline void transposeTile(V (&t)[4])
{
    const V a0 = __builtin_shufflevector(t[0], t[1], 0, 4, 2, 6);
    const V a1 = __builtin_shufflevector(t[0], t[1], 1, 5, 3, 7);
    const V a2 = __builtin_shufflevector(t[2], t[3], 0, 4, 2, 6);
    const V a3 = __builtin_shufflevector(t[2], t[3], 1, 5, 3, 7);
    t[0] = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
    t[2] = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
    t[1] = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
    t[3] = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
}

template<typename V> inline void transposeTile(V (&t)[8])
{
    V a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(t[i], t[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        a[i + 1] = __builtin_shufflevector(t[i], t[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    const int pairStarts[4] = {0, 1, 4, 5};
    for (int i : pairStarts) {
        b[i] = __builtin_shufflevector(a[i], a[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        b[i + 2] = __builtin_shufflevector(a[i], a[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        t[i] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        t[i + 4] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// One line through the work array: point c multiplied on the way in by evenSign or oddSign, as c
// is even or odd (factors of 1 or -1, which are exact), and the result by 1/n for the inverse.
// `first` and `second` are the parts already exchanged for the inverse.
template<typename V>
void transformOneLine(double *first, double *second, double evenSign, double oddSign, bool inverse,
                      const FFTLineTables &tables, double *work)
{
    const int32_t n = tables.length;
    const WorkLayout layout = workLayout(n, 1);
    for (int32_t c = 0; c < n; ++c) {
        const double sign = (c & 1) ? oddSign : evenSign;
        double *target = layout.point(work, tables.reversed[c]);
        target[0] = sign * first[c];
        target[1] = sign * second[c];
    }
    transformLanes<V, 1>(work, layout, tables);
    const double scale = inverse ? 1.0 / n : 1.0;
    for (int32_t c = 0; c < n; ++c) {
        const double *source = layout.point(work, c);
        first[c] = source[0] * scale;
        second[c] = source[1] * scale;
    }
}

// One row on its own, for pictures narrower or lower than a vector, with the centring
// checkerboard of a forward transform.
template<typename V>
void transformSingleRow(double *re, double *im, int32_t row, bool inverse,
                        const FFTLineTables &tables, double *work)
{
    const double evenSign = inverse ? 1.0 : alternatingSign(row),
                 oddSign = inverse ? 1.0 : -evenSign;
    transformOneLine<V>(re, im, evenSign, oddSign, inverse, tables, work);
}

// Copies one part (real or imaginary, at `part` within each record) of the rows firstRow..
// firstRow+lanes-1 into the work array, in tiles of as many rows and columns as V holds, with the
// centring checkerboard of a forward transform.
template<typename V, int lanes>
void gatherRowTiles(double *const *rowTable, int32_t firstRow, int32_t cols, bool centre,
                    const WorkLayout &layout, const int32_t *reversed, double *work, int part)
{
    constexpr int width = widthOf<V>;
    // Tiles start at an even row and an even column, so the checkerboard of column c + j across
    // a tile's rows is one fixed pattern, negated for odd j.
    V evenColumn, oddColumn;
    for (int lane = 0; lane < width; ++lane) {
        evenColumn[lane] = centre ? alternatingSign(int64_t(firstRow) + lane) : 1.0;
        oddColumn[lane] = centre ? -evenColumn[lane] : 1.0;
    }
    for (int32_t c = 0; c < cols; c += width) {
        double *targets[width];
        for (int j = 0; j < width; ++j)
            targets[j] = layout.point(work, reversed[c + j]) + part;
        for (int tileRow = 0; tileRow < lanes; tileRow += width) {
            V tile[width];
            for (int lane = 0; lane < width; ++lane)
                tile[lane] = load<V>(rowTable[firstRow + tileRow + lane] + c);
            transposeTile(tile);
            for (int j = 0; j < width; ++j)
                store(targets[j] + tileRow, tile[j] * ((j & 1) ? oddColumn : evenColumn));
        }
    }
}

// Copies one part of the transformed points back into the rows, scaled.
template<typename V, int lanes>
void scatterRowTiles(double *work, const WorkLayout &layout, int part, double scale,
                     double *const *rowTable, int32_t firstRow)
{
    constexpr int width = widthOf<V>;
    for (int32_t c = 0; c < layout.length; c += width) {
        const double *sources[width];
        for (int j = 0; j < width; ++j)
            sources[j] = layout.point(work, c + j) + part;
        for (int tileRow = 0; tileRow < lanes; tileRow += width) {
            V tile[width];
            for (int j = 0; j < width; ++j)
                tile[j] = load<V>(sources[j] + tileRow);
            transposeTile(tile);
            for (int lane = 0; lane < width; ++lane)
                store(rowTable[firstRow + tileRow + lane] + c, tile[lane] * scale);
        }
    }
}

// Rows firstRow..firstRow+lanes-1 together; `lanes` is a multiple of the vector width.
template<typename V, int lanes>
void transformRowGroup(double *const *first, double *const *second, int32_t firstRow, bool inverse,
                       const FFTLineTables &tables, double *work)
{
    const int32_t cols = tables.length;
    const WorkLayout layout = workLayout(cols, lanes);
    gatherRowTiles<V, lanes>(first, firstRow, cols, !inverse, layout, tables.reversed, work, 0);
    gatherRowTiles<V, lanes>(second, firstRow, cols, !inverse, layout, tables.reversed, work,
                             lanes);
    transformLanes<V, lanes>(work, layout, tables);
    const double scale = inverse ? 1.0 / cols : 1.0;
    scatterRowTiles<V, lanes>(work, layout, 0, scale, first, firstRow);
    scatterRowTiles<V, lanes>(work, layout, lanes, scale, second, firstRow);
}

template<typename V>
void transformRows(double *const *reRows, double *const *imRows, int32_t cols, int32_t firstRow,
                   int32_t count, bool inverse, const FFTLineTables &tables, double *work)
{
    constexpr int width = widthOf<V>;
    // The inverse is the forward transform with real and imaginary parts exchanged on the way in
    // and out: the same operations on the same values as with conjugated twiddle factors.
    double *const *first = inverse ? imRows : reRows;
    double *const *second = inverse ? reRows : imRows;
    const int32_t end = firstRow + count;
    int32_t r = firstRow;
    if (cols >= width) {
        // Several vectors of rows share each twiddle factor loaded.
        for (; r + rowGroupLanes <= end; r += rowGroupLanes)
            transformRowGroup<V, rowGroupLanes>(first, second, r, inverse, tables, work);
        for (; r + width <= end; r += width)
            transformRowGroup<V, width>(first, second, r, inverse, tables, work);
    }
    for (; r < end; ++r)
        transformSingleRow<V>(first[r], second[r], r, inverse, tables, work);
}

// Copies `lanes` adjacent values of every row into the work array, in bit-reversed row order.
// The rows are read in their own order, which prefetching can follow; the scattered writes land in
// the cache.
template<typename V, int lanes>
void gatherColumns(double *const *first, double *const *second, int32_t firstCol,
                   const WorkLayout &layout, const int32_t *reversed, double *work)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    const int32_t rows = layout.length;
    for (int32_t r = 0; r < rows; ++r) {
        if (r + prefetchRows < rows) {
            for (int lane = 0; lane < lanes; lane += 8) {
                __builtin_prefetch(first[r + prefetchRows] + firstCol + lane, 0);
                __builtin_prefetch(second[r + prefetchRows] + firstCol + lane, 0);
            }
        }
        const double *re = first[r] + firstCol, *im = second[r] + firstCol;
        double *target = layout.point(work, reversed[r]);
        for (int lane = 0; lane < lanes; lane += step) {
            store(target + lane, load<L>(re + lane));
            store(target + lanes + lane, load<L>(im + lane));
        }
    }
}

// Copies the transformed columns back, each row multiplied by its factor pattern (scale and, for
// the inverse, the checkerboard): evenRow on even rows, oddRow on odd ones.
template<typename V, int lanes>
void scatterColumns(double *work, const WorkLayout &layout, const double *evenRow,
                    const double *oddRow, double *const *first, double *const *second,
                    int32_t firstCol)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    const int32_t rows = layout.length;
    for (int32_t r = 0; r < rows; ++r) {
        if (r + prefetchRows < rows) {
            for (int lane = 0; lane < lanes; lane += 8) {
                __builtin_prefetch(first[r + prefetchRows] + firstCol + lane, 1);
                __builtin_prefetch(second[r + prefetchRows] + firstCol + lane, 1);
            }
        }
        const double *pattern = (r & 1) ? oddRow : evenRow;
        const double *source = layout.point(work, r);
        double *re = first[r] + firstCol, *im = second[r] + firstCol;
        for (int lane = 0; lane < lanes; lane += step) {
            const L factor = load<L>(pattern + lane);
            store(re + lane, load<L>(source + lane) * factor);
            store(im + lane, load<L>(source + lanes + lane) * factor);
        }
    }
}

// `centre`: the inverse undoes the centring checkerboard here; the half spectrum of a real
// picture leaves it to its row pass, which writes the picture.
template<typename V, int lanes>
void transformColumnBlock(double *const *first, double *const *second, int32_t firstCol,
                          bool inverse, bool centre, const FFTLineTables &tables, double *work)
{
    const WorkLayout layout = workLayout(tables.length, lanes);
    gatherColumns<V, lanes>(first, second, firstCol, layout, tables.reversed, work);
    transformLanes<V, lanes>(work, layout, tables);
    // The forward result is stored as it is (factor 1); the inverse scales and undoes the
    // centring: the checkerboard of row r is the pattern of even rows, negated on odd rows.
    double evenRow[lanes], oddRow[lanes];
    const double scale = inverse ? 1.0 / tables.length : 1.0;
    const bool checkerboard = inverse && centre;
    for (int lane = 0; lane < lanes; ++lane) {
        evenRow[lane] = checkerboard ? scale * alternatingSign(int64_t(firstCol) + lane) : scale;
        oddRow[lane] = checkerboard ? -evenRow[lane] : scale;
    }
    scatterColumns<V, lanes>(work, layout, evenRow, oddRow, first, second, firstCol);
}

// Columns are transformed in blocks as wide as the work array allows: wide blocks read several
// adjacent cache lines of every row, which memory delivers in one go, where a narrow block pays a
// full miss per row.
inline int32_t columnBlockWidth(int32_t cols, int32_t rows)
{
    int32_t width = widestColumnBlock;
    const std::size_t columnBytes = std::size_t(rows) * 2 * sizeof(double);
    const std::size_t blockBytes = std::size_t(cols) * columnBytes <= cachedColumnsBytes
        ? cachedColumnBlockBytes
        : columnBlockBytes;
    while (width > 8 && std::size_t(rows) * width * 2 * sizeof(double) > blockBytes)
        width /= 2;
    return smaller(width, cols);
}

template<typename V>
void columnPass(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                int32_t firstCol, int32_t count, bool inverse, bool centre,
                const FFTLineTables &tables, double *work)
{
    double *const *first = inverse ? imRows : reRows;
    double *const *second = inverse ? reRows : imRows;
    const int32_t width = smaller(columnBlockWidth(cols, rows), count);
    for (int32_t c = firstCol; c < firstCol + count; c += width) {
        switch (width) {
        case 64:
            transformColumnBlock<V, 64>(first, second, c, inverse, centre, tables, work);
            break;
        case 32:
            transformColumnBlock<V, 32>(first, second, c, inverse, centre, tables, work);
            break;
        case 16:
            transformColumnBlock<V, 16>(first, second, c, inverse, centre, tables, work);
            break;
        case 8:
            transformColumnBlock<V, 8>(first, second, c, inverse, centre, tables, work);
            break;
        case 4:
            transformColumnBlock<V, 4>(first, second, c, inverse, centre, tables, work);
            break;
        case 2:
            transformColumnBlock<V, 2>(first, second, c, inverse, centre, tables, work);
            break;
        default:
            transformColumnBlock<V, 1>(first, second, c, inverse, centre, tables, work);
            break;
        }
    }
}

template<typename V>
void transformColumns(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                      int32_t firstCol, int32_t count, bool inverse, const FFTLineTables &tables,
                      double *work)
{
    columnPass<V>(reRows, imRows, cols, rows, firstCol, count, inverse, true, tables, work);
}

// The columns 0..cols/2 of the half spectrum of a real picture `cols` wide: the first cols/2 in
// blocks, the last one on its own.
template<typename V>
void transformHalfColumns(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                          bool inverse, const FFTLineTables &tables, double *work)
{
    const int32_t half = cols / 2;
    if (half > 0)
        columnPass<V>(reRows, imRows, half, rows, 0, half, inverse, false, tables, work);
    columnPass<V>(reRows, imRows, 1, rows, half, 1, inverse, false, tables, work);
}

// A line of FFT1D: no centring. Its values pass through the butterflies' arithmetic in any case,
// so the factors of 1 change no bit of the result.
template<typename V>
void transformLine(double *re, double *im, bool inverse, const FFTLineTables &tables, double *work)
{
    transformOneLine<V>(inverse ? im : re, inverse ? re : im, 1.0, 1.0, inverse, tables, work);
}

// The real-input transform packs a row of n real values as n/2 complex points (even values as
// real parts, odd values as imaginary parts), transforms those with the stages above and splits
// the result into the n/2 + 1 points of the row's half spectrum; the inverse joins and unpacks.

// The even and odd elements of the 2·width values a, b (in that order).
inline void splitEvenOdd(double a, double b, double &even, double &odd)
{
    even = a;
    odd = b;
}

template<typename V> inline void splitEvenOdd(V a, V b, V &even, V &odd)
{
    if constexpr (widthOf<V> == 2) {
        even = __builtin_shufflevector(a, b, 0, 2);
        odd = __builtin_shufflevector(a, b, 1, 3);
    } else if constexpr (widthOf<V> == 4) {
        even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        even = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        odd = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
}

// The inverse of splitEvenOdd: the values even[0], odd[0], even[1], ... as `low` then `high`.
inline void interleave(double even, double odd, double &low, double &high)
{
    low = even;
    high = odd;
}

template<typename V> inline void interleave(V even, V odd, V &low, V &high)
{
    if constexpr (widthOf<V> == 2) {
        low = __builtin_shufflevector(even, odd, 0, 2);
        high = __builtin_shufflevector(even, odd, 1, 3);
    } else if constexpr (widthOf<V> == 4) {
        low = __builtin_shufflevector(even, odd, 0, 4, 1, 5);
        high = __builtin_shufflevector(even, odd, 2, 6, 3, 7);
    } else {
        low = __builtin_shufflevector(even, odd, 0, 8, 1, 9, 2, 10, 3, 11);
        high = __builtin_shufflevector(even, odd, 4, 12, 5, 13, 6, 14, 7, 15);
    }
}

// The sign of the centring checkerboard of the lanes' rows at an even column.
template<typename V> inline V rowSigns(int32_t firstRow)
{
    V signs;
    for (int lane = 0; lane < widthOf<V>; ++lane)
        signs[lane] = alternatingSign(int64_t(firstRow) + lane);
    return signs;
}

// Packs the rows firstRow..firstRow+lanes-1 of a real picture into the work array, in
// bit-reversed point order, with the centring checkerboard: even columns keep the row's sign,
// odd ones take the opposite.
template<typename V, int lanes>
void gatherRealRowTiles(const double *const *rowTable, int32_t firstRow, const WorkLayout &layout,
                        const int32_t *reversed, double *work)
{
    constexpr int width = widthOf<V>;
    for (int32_t m = 0; m < layout.length; m += width) {
        double *targets[width];
        for (int j = 0; j < width; ++j)
            targets[j] = layout.point(work, reversed[m + j]);
        for (int tileRow = 0; tileRow < lanes; tileRow += width) {
            V evens[width], odds[width];
            for (int lane = 0; lane < width; ++lane) {
                const double *row = rowTable[firstRow + tileRow + lane] + 2 * std::ptrdiff_t(m);
                splitEvenOdd(load<V>(row), load<V>(row + width), evens[lane], odds[lane]);
            }
            transposeTile(evens);
            transposeTile(odds);
            const V signs = rowSigns<V>(firstRow + tileRow);
            for (int j = 0; j < width; ++j) {
                store(targets[j] + tileRow, evens[j] * signs);
                store(targets[j] + lanes + tileRow, odds[j] * -signs);
            }
        }
    }
}

// Unpacks the transformed points into the picture rows, each row times its checkerboard sign
// and `scale`. The work array holds each point's parts exchanged (see joinRealSpectrum).
template<typename V, int lanes>
void scatterRealRowTiles(double *work, const WorkLayout &layout, double scale,
                         double *const *rowTable, int32_t firstRow)
{
    constexpr int width = widthOf<V>;
    for (int32_t m = 0; m < layout.length; m += width) {
        const double *sources[width];
        for (int j = 0; j < width; ++j)
            sources[j] = layout.point(work, m + j);
        for (int tileRow = 0; tileRow < lanes; tileRow += width) {
            V evens[width], odds[width];
            for (int j = 0; j < width; ++j) {
                evens[j] = load<V>(sources[j] + lanes + tileRow);
                odds[j] = load<V>(sources[j] + tileRow);
            }
            transposeTile(evens);
            transposeTile(odds);
            for (int lane = 0; lane < width; ++lane) {
                const int32_t r = firstRow + tileRow + lane;
                const double factor = alternatingSign(r) * scale;
                V low, high;
                interleave(evens[lane] * factor, odds[lane] * -factor, low, high);
                double *row = rowTable[r] + 2 * std::ptrdiff_t(m);
                store(row, low);
                store(row + width, high);
            }
        }
    }
}

// Turns the n/2-point transforms Z of the packed rows (natural order) into the half spectra Y:
// with E_k = (Z_k + conj Z_{n/2-k}) / 2 and O_k = (Z_k - conj Z_{n/2-k}) / 2i the transforms
// of the even and odd values, Y_k = E_k + w^k O_k and Y_{n/2-k} = conj(E_k - w^k O_k) with
// w = exp(2 pi i / n). Y_0 .. Y_{n/2-1} replace Z; Y_{n/2} goes to `last` (one record).
template<typename V, int lanes>
void splitRealSpectrum(double *work, const WorkLayout &layout, const FFTLineTables &twiddles,
                       double *last)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    const int32_t half = layout.length;
    double *first = layout.point(work, 0);
    for (int lane = 0; lane < lanes; ++lane) {
        const double zr = first[lane], zi = first[lanes + lane];
        first[lane] = zr + zi;
        first[lanes + lane] = 0;
        last[lane] = zr - zi;
        last[lanes + lane] = 0;
    }
    // The factors w^k are those of the stage with half-width n/2 of the n-point tables.
    const double *cosine = twiddles.cosine + half - 1, *sine = twiddles.sine + half - 1;
    for (int32_t k = 1; 2 * k <= half; ++k) {
        double *pk = layout.point(work, k), *pj = layout.point(work, half - k);
        const double c = cosine[k], s = sine[k];
        for (int lane = 0; lane < lanes; lane += step) {
            const L ar = load<L>(pk + lane), ai = load<L>(pk + lanes + lane);
            const L br = load<L>(pj + lane), bi = load<L>(pj + lanes + lane);
            const L er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
            const L orr = (ai + bi) * 0.5, oi = (br - ar) * 0.5;
            const L tr = c * orr - s * oi, ti = c * oi + s * orr;
            store(pk + lane, er + tr);
            store(pk + lanes + lane, ei + ti);
            store(pj + lane, er - tr);
            store(pj + lanes + lane, ti - ei);
        }
    }
}

// The inverse of splitRealSpectrum on the half spectra G held in bit-reversed point order (G_{n/2}
// in `last`): Z_k = E_k + i O_k with E_k = (G_k + conj G_{n/2-k}) / 2 and
// O_k = (G_k - conj G_{n/2-k}) conj(w^k) / 2, whose inverse n/2-point transform is, times 2/n,
// the even values as real and the odd values as imaginary parts. Z is stored with its parts
// exchanged, so that the forward stages compute that inverse.
template<typename V, int lanes>
void joinRealSpectrum(double *work, const WorkLayout &layout, const int32_t *reversed,
                      const FFTLineTables &twiddles, const double *last)
{
    using L = LaneVector<V, lanes>;
    constexpr int step = widthOf<L>;
    const int32_t half = layout.length;
    double *first = layout.point(work, 0);
    for (int lane = 0; lane < lanes; ++lane) {
        const double ar = first[lane], ai = first[lanes + lane];
        const double br = last[lane], bi = last[lanes + lane];
        const double er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
        const double dr = (ar - br) * 0.5, di = (ai + bi) * 0.5;
        first[lane] = ei + dr;
        first[lanes + lane] = er - di;
    }
    const double *cosine = twiddles.cosine + half - 1, *sine = twiddles.sine + half - 1;
    for (int32_t k = 1; 2 * k <= half; ++k) {
        double *pk = layout.point(work, reversed[k]), *pj = layout.point(work, reversed[half - k]);
        const double c = cosine[k], s = sine[k];
        for (int lane = 0; lane < lanes; lane += step) {
            const L ar = load<L>(pk + lane), ai = load<L>(pk + lanes + lane);
            const L br = load<L>(pj + lane), bi = load<L>(pj + lanes + lane);
            const L er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
            const L dr = (ar - br) * 0.5, di = (ai + bi) * 0.5;
            const L orr = dr * c + di * s, oi = di * c - dr * s;
            // Z_k = (er - oi, ei + orr), Z_{n/2-k} = (er + oi, orr - ei), parts exchanged.
            store(pk + lane, ei + orr);
            store(pk + lanes + lane, er - oi);
            store(pj + lane, orr - ei);
            store(pj + lanes + lane, er + oi);
        }
    }
}

// Rows firstRow..firstRow+lanes-1 of a real picture into their half spectra (columns 0..n/2 of
// reRows and imRows). The picture may be reRows itself: every row is read before any is written.
template<typename V, int lanes>
void transformRealRowGroup(const double *const *pictureRows, double *const *reRows,
                           double *const *imRows, int32_t firstRow, const FFTLineTables &tables,
                           const FFTLineTables &twiddles, double *work)
{
    const int32_t half = tables.length;
    const WorkLayout layout = workLayout(half, lanes);
    gatherRealRowTiles<V, lanes>(pictureRows, firstRow, layout, tables.reversed, work);
    transformLanes<V, lanes>(work, layout, tables);
    double last[2 * lanes];
    splitRealSpectrum<V, lanes>(work, layout, twiddles, last);
    scatterRowTiles<V, lanes>(work, layout, 0, 1.0, reRows, firstRow);
    scatterRowTiles<V, lanes>(work, layout, lanes, 1.0, imRows, firstRow);
    for (int lane = 0; lane < lanes; ++lane) {
        reRows[firstRow + lane][half] = last[lane];
        imRows[firstRow + lane][half] = last[lanes + lane];
    }
}

// The same for one row, for pictures too narrow for vectors and the rows left over.
template<typename V>
void transformRealRow(const double *picture, double *re, double *im, int32_t row,
                      const FFTLineTables &tables, const FFTLineTables &twiddles, double *work)
{
    const double sign = alternatingSign(row);
    if (twiddles.length < 2) {
        const double value = sign * picture[0];
        re[0] = value;
        im[0] = 0;
        return;
    }
    const int32_t half = tables.length;
    const WorkLayout layout = workLayout(half, 1);
    for (int32_t m = 0; m < half; ++m) {
        double *target = layout.point(work, tables.reversed[m]);
        target[0] = sign * picture[2 * m];
        target[1] = -sign * picture[2 * m + 1];
    }
    transformLanes<V, 1>(work, layout, tables);
    double last[2];
    splitRealSpectrum<V, 1>(work, layout, twiddles, last);
    for (int32_t k = 0; k < half; ++k) {
        const double *source = layout.point(work, k);
        re[k] = source[0];
        im[k] = source[1];
    }
    re[half] = last[0];
    im[half] = last[1];
}

// `tables` are those of n/2 points (of 1 point for n = 1), `twiddles` those of n = cols points.
template<typename V>
void transformRealRows(const double *const *pictureRows, double *const *reRows,
                       double *const *imRows, int32_t cols, int32_t firstRow, int32_t count,
                       const FFTLineTables &tables, const FFTLineTables &twiddles, double *work)
{
    constexpr int width = widthOf<V>;
    const int32_t end = firstRow + count;
    int32_t r = firstRow;
    if (cols / 2 >= width) {
        for (; r + rowGroupLanes <= end; r += rowGroupLanes)
            transformRealRowGroup<V, rowGroupLanes>(pictureRows, reRows, imRows, r, tables,
                                                    twiddles, work);
        for (; r + width <= end; r += width)
            transformRealRowGroup<V, width>(pictureRows, reRows, imRows, r, tables, twiddles, work);
    }
    for (; r < end; ++r)
        transformRealRow<V>(pictureRows[r], reRows[r], imRows[r], r, tables, twiddles, work);
}

// Half spectra of rows firstRow..firstRow+lanes-1 (columns 0..n/2 of reRows and imRows, already
// transformed along the columns) into picture rows, with the checkerboard and the division by n.
// The picture may be reRows itself.
template<typename V, int lanes>
void inverseRealRowGroup(double *const *reRows, double *const *imRows, double *const *pictureRows,
                         int32_t firstRow, const FFTLineTables &tables,
                         const FFTLineTables &twiddles, double *work)
{
    const int32_t half = tables.length;
    const WorkLayout layout = workLayout(half, lanes);
    gatherRowTiles<V, lanes>(reRows, firstRow, half, false, layout, tables.reversed, work, 0);
    gatherRowTiles<V, lanes>(imRows, firstRow, half, false, layout, tables.reversed, work, lanes);
    double last[2 * lanes];
    for (int lane = 0; lane < lanes; ++lane) {
        last[lane] = reRows[firstRow + lane][half];
        last[lanes + lane] = imRows[firstRow + lane][half];
    }
    joinRealSpectrum<V, lanes>(work, layout, tables.reversed, twiddles, last);
    transformLanes<V, lanes>(work, layout, tables);
    scatterRealRowTiles<V, lanes>(work, layout, 1.0 / half, pictureRows, firstRow);
}

template<typename V>
void inverseRealRow(const double *re, const double *im, double *picture, int32_t row,
                    const FFTLineTables &tables, const FFTLineTables &twiddles, double *work)
{
    const double sign = alternatingSign(row);
    if (twiddles.length < 2) {
        picture[0] = sign * re[0];
        return;
    }
    const int32_t half = tables.length;
    const WorkLayout layout = workLayout(half, 1);
    for (int32_t k = 0; k < half; ++k) {
        double *target = layout.point(work, tables.reversed[k]);
        target[0] = re[k];
        target[1] = im[k];
    }
    const double last[2] = {re[half], im[half]};
    joinRealSpectrum<V, 1>(work, layout, tables.reversed, twiddles, last);
    transformLanes<V, 1>(work, layout, tables);
    const double factor = sign / half;
    for (int32_t m = 0; m < half; ++m) {
        const double *source = layout.point(work, m);
        picture[2 * m] = source[1] * factor;
        picture[2 * m + 1] = source[0] * -factor;
    }
}

template<typename V>
void inverseRealRows(double *const *reRows, double *const *imRows, double *const *pictureRows,
                     int32_t cols, int32_t firstRow, int32_t count, const FFTLineTables &tables,
                     const FFTLineTables &twiddles, double *work)
{
    constexpr int width = widthOf<V>;
    const int32_t end = firstRow + count;
    int32_t r = firstRow;
    if (cols / 2 >= width) {
        for (; r + rowGroupLanes <= end; r += rowGroupLanes)
            inverseRealRowGroup<V, rowGroupLanes>(reRows, imRows, pictureRows, r, tables, twiddles,
                                                  work);
        for (; r + width <= end; r += width)
            inverseRealRowGroup<V, width>(reRows, imRows, pictureRows, r, tables, twiddles, work);
    }
    for (; r < end; ++r)
        inverseRealRow<V>(reRows[r], imRows[r], pictureRows[r], r, tables, twiddles, work);
}

template<typename V> std::size_t realWorkDoubles(int32_t cols, int32_t rows)
{
    const int32_t half = cols / 2 > 0 ? cols / 2 : 1;
    const int rowLanes = half >= widthOf<V> ? rowGroupLanes : 1;
    std::size_t most = workLayout(half, rowLanes).doubles();
    const std::size_t candidates[]
        = {workLayout(half, 1).doubles(), workLayout(rows, columnBlockWidth(half, rows)).doubles(),
           workLayout(rows, 1).doubles()};
    for (std::size_t candidate : candidates)
        most = candidate > most ? candidate : most;
    return most;
}

template<typename V> std::size_t workDoubles(int32_t cols, int32_t rows)
{
    const int rowLanes = cols >= widthOf<V> ? rowGroupLanes : 1;
    const std::size_t rowWork = workLayout(cols, rowLanes).doubles();
    const std::size_t singleRowWork = workLayout(cols, 1).doubles();
    const std::size_t columnWork = workLayout(rows, columnBlockWidth(cols, rows)).doubles();
    const std::size_t most = rowWork > columnWork ? rowWork : columnWork;
    return most > singleRowWork ? most : singleRowWork;
}

template<typename V> FFTKernelSet makeKernelSet(const char *name)
{
    return {name,
            workDoubles<V>,
            transformRows<V>,
            transformColumns<V>,
            transformLine<V>,
            realWorkDoubles<V>,
            transformRealRows<V>,
            inverseRealRows<V>,
            transformHalfColumns<V>};
}

} // namespace
