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
void transformOneLine(double *first, double *second, double evenSign, double oddSign,
                      bool inverse, const FFTLineTables &tables, double *work)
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

template<typename V, int lanes>
void transformColumnBlock(double *const *first, double *const *second, int32_t firstCol,
                          bool inverse, const FFTLineTables &tables, double *work)
{
    const WorkLayout layout = workLayout(tables.length, lanes);
    gatherColumns<V, lanes>(first, second, firstCol, layout, tables.reversed, work);
    transformLanes<V, lanes>(work, layout, tables);
    // The forward result is stored as it is (factor 1); the inverse scales and undoes the
    // centring: the checkerboard of row r is the pattern of even rows, negated on odd rows.
    double evenRow[lanes], oddRow[lanes];
    const double scale = inverse ? 1.0 / tables.length : 1.0;
    for (int lane = 0; lane < lanes; ++lane) {
        evenRow[lane] = inverse ? scale * alternatingSign(int64_t(firstCol) + lane) : 1.0;
        oddRow[lane] = inverse ? -evenRow[lane] : 1.0;
    }
    scatterColumns<V, lanes>(work, layout, evenRow, oddRow, first, second, firstCol);
}

// Columns are transformed in blocks as wide as the work array allows: wide blocks read several
// adjacent cache lines of every row, which memory delivers in one go, where a narrow block pays a
// full miss per row.
inline int32_t columnBlockWidth(int32_t cols, int32_t rows)
{
    int32_t width = widestColumnBlock;
    while (width > 8 && std::size_t(rows) * width * 2 * sizeof(double) > columnBlockBytes)
        width /= 2;
    return smaller(width, cols);
}

template<typename V>
void transformColumns(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                      int32_t firstCol, int32_t count, bool inverse, const FFTLineTables &tables,
                      double *work)
{
    double *const *first = inverse ? imRows : reRows;
    double *const *second = inverse ? reRows : imRows;
    const int32_t width = smaller(columnBlockWidth(cols, rows), count);
    for (int32_t c = firstCol; c < firstCol + count; c += width) {
        switch (width) {
        case 64:
            transformColumnBlock<V, 64>(first, second, c, inverse, tables, work);
            break;
        case 32:
            transformColumnBlock<V, 32>(first, second, c, inverse, tables, work);
            break;
        case 16:
            transformColumnBlock<V, 16>(first, second, c, inverse, tables, work);
            break;
        case 8:
            transformColumnBlock<V, 8>(first, second, c, inverse, tables, work);
            break;
        case 4:
            transformColumnBlock<V, 4>(first, second, c, inverse, tables, work);
            break;
        case 2:
            transformColumnBlock<V, 2>(first, second, c, inverse, tables, work);
            break;
        default:
            transformColumnBlock<V, 1>(first, second, c, inverse, tables, work);
            break;
        }
    }
}

// A line of FFT1D: no centring. Its values pass through the butterflies' arithmetic in any case,
// so the factors of 1 change no bit of the result.
template<typename V>
void transformLine(double *re, double *im, bool inverse, const FFTLineTables &tables, double *work)
{
    transformOneLine<V>(inverse ? im : re, inverse ? re : im, 1.0, 1.0, inverse, tables, work);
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
    return {name, workDoubles<V>, transformRows<V>, transformColumns<V>, transformLine<V>};
}

} // namespace
