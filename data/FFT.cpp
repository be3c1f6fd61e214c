// Radix-2 complex FFT of one line and the centred 2-D FFT built on it.
//
// Both transforms gather their input in bit-reversed order into a per-thread work buffer, run the
// butterfly stages there with twiddle factors from a per-thread table for each size, and scatter
// the result back. The 2-D transform does the rows one by one and the columns in blocks of
// several adjacent columns, so that every pass reads whole cache lines and no transposition of
// the caller's tables is needed.
#include "data/FFT.h"

#include "platform/Dialogs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <numbers>
#include <vector>

namespace {

constexpr int maximumLog2 = 30;
// The widest block of columns transformed together in the column pass.
constexpr int32_t maximumColumnBlock = 64;

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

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

// Tables are built once per size and thread, on first use.
const SizeTables &tablesFor(int32_t n)
{
    thread_local std::unique_ptr<SizeTables> cache[maximumLog2 + 1];
    std::unique_ptr<SizeTables> &entry = cache[log2Of(n)];
    if (!entry)
        entry = makeTables(n);
    return *entry;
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

// The first two butterfly stages together: 4-point DFTs, whose twiddle factors are 1 and sign·i.
template <int lanes>
void firstTwoStages(double *__restrict re, double *__restrict im, int32_t n, double sign)
{
    for (int32_t start = 0; start < n; start += 4) {
        double *r0 = re + start * lanes, *i0 = im + start * lanes;
        for (int lane = 0; lane < lanes; ++lane) {
            const double ar = r0[lane], ai = i0[lane];
            const double br = r0[lanes + lane], bi = i0[lanes + lane];
            const double cr = r0[2 * lanes + lane], ci = i0[2 * lanes + lane];
            const double dr = r0[3 * lanes + lane], di = i0[3 * lanes + lane];
            const double s0r = ar + br, s0i = ai + bi, s1r = ar - br, s1i = ai - bi;
            const double s2r = cr + dr, s2i = ci + di, s3r = cr - dr, s3i = ci - di;
            const double t3r = -sign * s3i, t3i = sign * s3r; // s3 · sign·i
            r0[lane] = s0r + s2r;
            i0[lane] = s0i + s2i;
            r0[2 * lanes + lane] = s0r - s2r;
            i0[2 * lanes + lane] = s0i - s2i;
            r0[lanes + lane] = s1r + t3r;
            i0[lanes + lane] = s1i + t3i;
            r0[3 * lanes + lane] = s1r - t3r;
            i0[3 * lanes + lane] = s1i - t3i;
        }
    }
}

// One radix-2 stage of half-width `half`.
template <int lanes>
void radix2Stage(double *__restrict re, double *__restrict im, int32_t n, int32_t half,
                 const SizeTables &tables, double sign)
{
    const double *cosine = tables.cosine.data() + half - 1;
    const double *sine = tables.sine.data() + half - 1;
    for (int32_t start = 0; start < n; start += 2 * half) {
        double *ar = re + start * lanes, *ai = im + start * lanes;
        double *br = ar + half * lanes, *bi = ai + half * lanes;
        for (int32_t k = 0; k < half; ++k) {
            const double wr = cosine[k], wi = sign * sine[k];
            for (int lane = 0; lane < lanes; ++lane) {
                const int32_t at = k * lanes + lane;
                const double tr = wr * br[at] - wi * bi[at];
                const double ti = wr * bi[at] + wi * br[at];
                br[at] = ar[at] - tr;
                bi[at] = ai[at] - ti;
                ar[at] += tr;
                ai[at] += ti;
            }
        }
    }
}

// The radix-2 stages of half-widths `half` and 2·half in one pass over the data. The second
// stage's factor for k + half is its factor for k times sign·i, so two table entries serve four
// points.
template <int lanes>
void radix4Stage(double *__restrict re, double *__restrict im, int32_t n, int32_t half,
                 const SizeTables &tables, double sign)
{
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
            for (int lane = 0; lane < lanes; ++lane) {
                const int32_t at = k * lanes + lane;
                const double b1r = w1r * r1[at] - w1i * i1[at], b1i = w1r * i1[at] + w1i * r1[at];
                const double b3r = w1r * r3[at] - w1i * i3[at], b3i = w1r * i3[at] + w1i * r3[at];
                const double s0r = r0[at] + b1r, s0i = i0[at] + b1i;
                const double s1r = r0[at] - b1r, s1i = i0[at] - b1i;
                const double s2r = r2[at] + b3r, s2i = i2[at] + b3i;
                const double s3r = r2[at] - b3r, s3i = i2[at] - b3i;
                const double t2r = w2r * s2r - w2i * s2i, t2i = w2r * s2i + w2i * s2r;
                const double u3r = w2r * s3r - w2i * s3i, u3i = w2r * s3i + w2i * s3r;
                const double t3r = -sign * u3i, t3i = sign * u3r; // · sign·i
                r0[at] = s0r + t2r;
                i0[at] = s0i + t2i;
                r2[at] = s0r - t2r;
                i2[at] = s0i - t2i;
                r1[at] = s1r + t3r;
                i1[at] = s1i + t3i;
                r3[at] = s1r - t3r;
                i3[at] = s1i - t3i;
            }
        }
    }
}

// The butterfly stages on `lanes` interleaved lines held as re[point * lanes + lane], already in
// bit-reversed order; n >= 4. `sign` is +1 for the forward (positive exponent) and -1 for the
// inverse transform. Stages go in pairs to halve the passes over the data.
template <int lanes>
void butterflyStages(double *re, double *im, int32_t n, const SizeTables &tables, double sign)
{
    firstTwoStages<lanes>(re, im, n, sign);
    int32_t half = 4;
    for (; 4 * half <= n; half *= 4)
        radix4Stage<lanes>(re, im, n, half, tables, sign);
    if (half < n)
        radix2Stage<lanes>(re, im, n, half, tables, sign);
}

// Stages for the odd sizes 1 and 2, where the 4-point first pass does not apply.
template <int lanes>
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
double alternatingSign(int64_t index) { return (index & 1) ? -1.0 : 1.0; }

void transformRow(double *re, double *im, int32_t cols, int32_t row, bool inverse)
{
    const SizeTables &tables = tablesFor(cols);
    WorkBuffer &work = workBuffer();
    double *wre = work.re.data(), *wim = work.im.data();
    const int32_t *reversed = tables.reversed.data();
    // The centring checkerboard comes before the forward transform: multiplying by -1 is exact,
    // so doing it while gathering changes no result.
    if (inverse) {
        for (int32_t c = 0; c < cols; ++c) {
            wre[c] = re[reversed[c]];
            wim[c] = im[reversed[c]];
        }
    } else {
        for (int32_t c = 0; c < cols; ++c) {
            const double s = alternatingSign(int64_t(row) + reversed[c]);
            wre[c] = s * re[reversed[c]];
            wim[c] = s * im[reversed[c]];
        }
    }
    transformLines<1>(wre, wim, cols, tables, inverse ? -1.0 : 1.0);
    const double scale = inverse ? 1.0 / cols : 1.0;
    for (int32_t c = 0; c < cols; ++c) {
        re[c] = wre[c] * scale;
        im[c] = wim[c] * scale;
    }
}

// Transforms columns firstCol..firstCol + lanes - 1 of the first `rows` rows together.
template <int lanes>
void transformColumnBlock(double *const *reRows, double *const *imRows, int32_t rows,
                          int32_t firstCol, bool inverse)
{
    const SizeTables &tables = tablesFor(rows);
    WorkBuffer &work = workBuffer();
    double *wre = work.re.data(), *wim = work.im.data();
    const int32_t *reversed = tables.reversed.data();
    for (int32_t r = 0; r < rows; ++r) {
        const double *sre = reRows[reversed[r]] + firstCol, *sim = imRows[reversed[r]] + firstCol;
        for (int lane = 0; lane < lanes; ++lane) {
            wre[r * lanes + lane] = sre[lane];
            wim[r * lanes + lane] = sim[lane];
        }
    }
    transformLines<lanes>(wre, wim, rows, tables, inverse ? -1.0 : 1.0);
    const double scale = inverse ? 1.0 / rows : 1.0;
    for (int32_t r = 0; r < rows; ++r) {
        double *dre = reRows[r] + firstCol, *dim = imRows[r] + firstCol;
        for (int lane = 0; lane < lanes; ++lane) {
            // The inverse undoes the centring after the transform.
            const double s = inverse ? scale * alternatingSign(int64_t(r) + firstCol + lane) : 1.0;
            dre[lane] = wre[r * lanes + lane] * s;
            dim[lane] = wim[r * lanes + lane] * s;
        }
    }
}

// Columns are transformed in blocks as wide as possible while the block's work arrays stay well
// inside the second-level cache: wide blocks read several adjacent cache lines of every row, which
// the prefetcher streams, where a narrow block pays a full miss per row.
int32_t columnBlockWidth(int32_t cols, int32_t rows)
{
    constexpr std::size_t blockBytes = std::size_t(1) << 20;
    int32_t width = maximumColumnBlock;
    while (width > 8 && std::size_t(rows) * width * 2 * sizeof(double) > blockBytes)
        width /= 2;
    return std::min(width, cols);
}

void transformColumns(double *const *reRows, double *const *imRows, int32_t cols, int32_t rows,
                      bool inverse)
{
    const int32_t width = columnBlockWidth(cols, rows);
    for (int32_t c = 0; c < cols; c += width) {
        switch (width) {
        case 64: transformColumnBlock<64>(reRows, imRows, rows, c, inverse); break;
        case 32: transformColumnBlock<32>(reRows, imRows, rows, c, inverse); break;
        case 16: transformColumnBlock<16>(reRows, imRows, rows, c, inverse); break;
        case 8: transformColumnBlock<8>(reRows, imRows, rows, c, inverse); break;
        case 4: transformColumnBlock<4>(reRows, imRows, rows, c, inverse); break;
        case 2: transformColumnBlock<2>(reRows, imRows, rows, c, inverse); break;
        default: transformColumnBlock<1>(reRows, imRows, rows, c, inverse); break;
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

} // namespace

void FFT1D(double *Re, double *Im, int32_t N, bool Inverse)
{
    // Nothing else is defined for a length that is no power of two; leave the line as it is.
    if (!Re || !Im || !isPowerOfTwo(N))
        return;
    const SizeTables &tables = tablesFor(N);
    WorkBuffer &work = workBuffer();
    work.reserve(static_cast<std::size_t>(N));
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

void FFT2D(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows,
           bool Inverse)
{
    const QString tableMissing = QStringLiteral("An error occured while creating FFT!");
    if (!ReRows || !ImRows) {
        dialogs().showMessage(tableMissing);
        return;
    }
    if (const std::optional<int32_t> size = unsupportedSize(Cols, Rows)) {
        dialogs().showMessage(QStringLiteral("FFT of %1 pixel not supported!").arg(*size));
        return;
    }
    // A row table with a hole would be written through a null pointer.
    if (!rowsPresent(ReRows, ImRows, Rows)) {
        dialogs().showMessage(tableMissing);
        return;
    }
    const std::size_t lanes = static_cast<std::size_t>(columnBlockWidth(Cols, Rows));
    workBuffer().reserve(std::max(static_cast<std::size_t>(Cols), lanes * static_cast<std::size_t>(Rows)));
    for (int32_t r = 0; r < Rows; ++r)
        transformRow(ReRows[r], ImRows[r], Cols, r, Inverse);
    transformColumns(ReRows, ImRows, Cols, Rows, Inverse);
}
