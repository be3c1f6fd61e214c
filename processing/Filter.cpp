// The neighbourhood filters of the filter tool.
#include "processing/Filter.h"

#include "data/Picture.h"
#include "platform/RowBands.h"
#include "processing/KernelRows.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr double E = 1.0 / 8, H = 0.5, Q = -0.25, N = -1.0 / 9, NE = 8.0 / 9;

const std::array<Kernel3x3, KernelCount> kernels = {{
    {0, E, 0, E, H, E, 0, E, 0},
    {-1, -1, -1, -1, 9, -1, -1, -1, -1},
    {0, Q, 0, Q, 2, Q, 0, Q, 0},
    {N, N, N, N, NE, N, N, N, N},
    {-1, -1, -1, -1, 8, -1, -1, -1, -1},
    {0, -1, 0, -1, 4, -1, 0, -1, 0},
    {-2, 1, -2, 1, 4, 1, -2, 1, -2},
    {0, 0, 0, -1, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, -1, 0, 0, 0},
    {0, -1, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, -1, 0},
    {-1, 0, 1, -2, 0, 2, -1, 0, 1},
    {1, 0, -1, 2, 0, -2, 1, 0, -1},
    {-1, -2, -1, 0, 0, 0, 1, 2, 1},
    {1, 2, 1, 0, 0, 0, -1, -2, -1},
}};

const char *const kernelNames[KernelCount] = {
    "LowPass",          "HighPass 1",          "HighPass 2",        "HighPass 3",
    "Laplace 1",        "Laplace 2",           "Laplace 3",         "Solarization left",
    "Solarization right", "Solarization top",  "Solarization bottom", "Edges left",
    "Edges right",      "Edges top",           "Edges bottom",
};

QString coefficientText(double v)
{
    struct Fraction { double value; const char *text; };
    static const Fraction fractions[] = {{E, "1/8"}, {H, "1/2"}, {Q, "-1/4"}, {N, "-1/9"},
                                         {NE, "8/9"}};
    for (const Fraction &f : fractions)
        if (v == f.value)
            return QString::fromLatin1(f.text).rightJustified(4);
    return QString::number(int(v)).rightJustified(4);
}

// The three rows a window centred on row y reads, mirrored at the top and bottom.
std::array<const double *, 3> neighbourRows(const TSXMPicture &p, int y)
{
    return {p.Rows[size_t(mirroredIndex(y - 1, p.YPixel))], p.Rows[size_t(y)],
            p.Rows[size_t(mirroredIndex(y + 1, p.YPixel))]};
}

// The nine values around column x in the order of the kernel entries.
void gatherWindow(const std::array<const double *, 3> &rows, int x, int width, double out[9])
{
    const int left = mirroredIndex(x - 1, width), right = mirroredIndex(x + 1, width);
    for (int r = 0; r < 3; ++r) {
        out[3 * r] = rows[size_t(r)][left];
        out[3 * r + 1] = rows[size_t(r)][x];
        out[3 * r + 2] = rows[size_t(r)][right];
    }
}

// The original values of a band of rows while the band overwrites them in place, row by row
// from the bottom: rows already overwritten are read from copies kept as they streamed past
// (three in turn), the rows just outside the band from copies taken before any band started.
class OriginalRows
{
public:
    OriginalRows(TSXMPicture &picture, int firstRow, int endRow)
        : picture_(picture), first_(firstRow), end_(endRow), X_(size_t(picture.XPixel))
    {
        for (auto &row : kept_)
            row.resize(X_);
        if (first_ > 0)
            below_.assign(picture.Rows[size_t(first_ - 1)], picture.Rows[size_t(first_ - 1)] + X_);
        if (end_ < picture.YPixel)
            above_.assign(picture.Rows[size_t(end_)], picture.Rows[size_t(end_)] + X_);
    }

    // Original values of picture row r (mirrored at the picture's edges) while row y is summed.
    const double *row(int r, int y) const
    {
        r = mirroredIndex(r, picture_.YPixel);
        if (r < first_)
            return below_.data();
        if (r >= end_)
            return above_.data();
        return r <= y ? kept(r) : picture_.Rows[size_t(r)];
    }
    double *kept(int r) { return kept_[size_t(r % 3)].data(); }
    const double *kept(int r) const { return kept_[size_t(r % 3)].data(); }

private:
    TSXMPicture &picture_;
    int first_, end_;
    size_t X_;
    std::array<std::vector<double>, 3> kept_;
    std::vector<double> below_, above_;
};

// The non-zero terms of kernel k over the three original rows (below, at, above), in the order of
// the kernel entries, each shifted so that column x + 1 of the picture is sum index x.
int kernelTerms(const Kernel3x3 &k, const std::array<const double *, 3> &rows, KernelTerm *terms)
{
    int count = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (const double w = k[size_t(3 * r + c)]; w != 0)
                terms[count++] = {rows[size_t(r)] + c, w};
    return count;
}

// The kernel sum at an edge column, from its mirrored window; zero weights skipped as inside.
double edgeSum(const Kernel3x3 &k, const std::array<const double *, 3> &rows, int x, int X)
{
    const int columns[3] = {mirroredIndex(x - 1, X), x, mirroredIndex(x + 1, X)};
    double sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (const double w = k[size_t(3 * r + c)]; w != 0)
                sum += rows[size_t(r)][columns[c]] * w;
    return sum;
}

// Rows firstRow..endRow-1 of the picture replaced by their kernel sums in one pass over the
// rows: each row's sums go straight into the picture row while the loop keeps the row above.
void filterBand(TSXMPicture &picture, const Kernel3x3 &k, OriginalRows &original, int firstRow,
                int endRow)
{
    const int X = picture.XPixel;
    const KernelRowSet &loops = activeKernelRows();
    std::copy_n(picture.Rows[size_t(firstRow)], X, original.kept(firstRow));
    KernelTerm terms[9];
    for (int y = firstRow; y < endRow; ++y) {
        const bool keepAbove = y + 1 < endRow;
        const std::array<const double *, 3> rows = {original.row(y - 1, y), original.row(y, y),
                                                    original.row(y + 1, y)};
        double *out = picture.Rows[size_t(y)];
        KernelRowJob job;
        job.terms = terms;
        job.count = kernelTerms(k, rows, terms);
        job.out = out + 1;
        if (keepAbove) {
            job.keepFrom = picture.Rows[size_t(y + 1)] + 1;
            job.keepTo = original.kept(y + 1) + 1;
        }
        loops.sumRow(job, 0, X - 2);
        for (int x : {0, X - 1}) {
            if (keepAbove)
                original.kept(y + 1)[x] = picture.Rows[size_t(y + 1)][x];
            out[x] = edgeSum(k, rows, x, X);
        }
    }
}

double lesser(double a, double b) { return b < a ? b : a; }
double greater(double a, double b) { return a < b ? b : a; }
double middleOf3(double a, double b, double c)
{
    return greater(lesser(a, b), lesser(greater(a, b), c));
}

// The three values of each column of a 3-row window, sorted: lo <= mid <= hi.
struct SortedColumns
{
    std::vector<double> lo, mid, hi;
};

void sortColumns(const std::array<const double *, 3> &rows, int X, SortedColumns &s)
{
    const double *a = rows[0], *b = rows[1], *c = rows[2];
    double *lo = s.lo.data(), *mid = s.mid.data(), *hi = s.hi.data();
    for (int x = 0; x < X; ++x) {
        const double l = lesser(a[x], b[x]), h = greater(a[x], b[x]);
        lo[x] = lesser(l, c[x]);
        hi[x] = greater(h, c[x]);
        mid[x] = greater(l, lesser(h, c[x]));
    }
}

// The median of nine values is the middle of (the largest column minimum, the middle column
// middle, the smallest column maximum) once each column of three is sorted: a few min/max per
// pixel over contiguous arrays, no branches on the data.
double medianFromColumns(const SortedColumns &s, int left, int x, int right)
{
    const double lo = greater(greater(s.lo[size_t(left)], s.lo[size_t(x)]), s.lo[size_t(right)]);
    const double hi = lesser(lesser(s.hi[size_t(left)], s.hi[size_t(x)]), s.hi[size_t(right)]);
    const double mid = middleOf3(s.mid[size_t(left)], s.mid[size_t(x)], s.mid[size_t(right)]);
    return middleOf3(lo, mid, hi);
}

void medianRow(const SortedColumns &s, int X, double *out)
{
    const double *lo = s.lo.data(), *mid = s.mid.data(), *hi = s.hi.data();
    for (int x = 1; x + 1 < X; ++x) {
        const double l = greater(greater(lo[x - 1], lo[x]), lo[x + 1]);
        const double h = lesser(lesser(hi[x - 1], hi[x]), hi[x + 1]);
        const double m = middleOf3(mid[x - 1], mid[x], mid[x + 1]);
        out[x] = middleOf3(l, m, h);
    }
    for (int x : {0, X - 1})
        out[x] = medianFromColumns(s, mirroredIndex(x - 1, X), x, mirroredIndex(x + 1, X));
}

template <typename Combine>
void filterFromSource(const TSXMPicture &source, TSXMPicture &picture, Combine combine)
{
    double window[9];
    for (int y = 0; y < source.YPixel; ++y) {
        const auto rows = neighbourRows(source, y);
        double *out = picture.Rows[size_t(y)];
        for (int x = 0; x < source.XPixel; ++x) {
            gatherWindow(rows, x, source.XPixel, window);
            out[x] = combine(window);
        }
    }
}

bool differsFromBoth(double v, double a, double b, double d)
{
    return std::fabs(v - a) > d && std::fabs(v - b) > d;
}

void removeRowSpikes(TSXMPicture &p, double d)
{
    const int X = p.XPixel, Y = p.YPixel;
    for (int y = 1; y + 1 < Y; ++y) {
        double *below = p.Rows[size_t(y - 1)], *row = p.Rows[size_t(y)],
               *above = p.Rows[size_t(y + 1)];
        for (int x = 1; x + 1 < X; ++x)
            if (differsFromBoth(row[x], row[x - 1], row[x + 1], d))
                row[x] = (below[x] + below[x - 1] + below[x + 1] + row[x - 1] + row[x + 1]
                          + above[x - 1] + above[x] + above[x + 1])
                         / 8;
        if (X < 2)
            continue;
        if (differsFromBoth(row[0], below[0], above[0], d))
            row[0] = (below[0] + above[0] + below[1] + row[1] + above[1]) / 5;
        const int L = X - 1;
        if (differsFromBoth(row[L], below[L], above[L], d))
            row[L] = (below[L] + above[L] + below[L - 1] + row[L - 1] + above[L - 1]) / 5;
    }
}

void removeEdgeRowSpikes(TSXMPicture &p, double d)
{
    const int X = p.XPixel, Y = p.YPixel;
    if (Y < 2)
        return;
    for (int x = 1; x + 1 < X; ++x) {
        for (int edge : {0, Y - 1}) {
            double *row = p.Rows[size_t(edge)];
            const double *inner = p.Rows[size_t(edge == 0 ? 1 : Y - 2)];
            if (differsFromBoth(row[x], row[x - 1], row[x + 1], d))
                row[x] = (row[x - 1] + row[x + 1] + inner[x - 1] + inner[x] + inner[x + 1]) / 5;
        }
    }
}

void removeCornerSpikes(TSXMPicture &p, double d)
{
    const int X = p.XPixel, Y = p.YPixel;
    if (X < 2 || Y < 2)
        return;
    struct Corner { int row, col, innerRow, innerCol; };
    const Corner corners[] = {{0, 0, 1, 1}, {Y - 1, 0, Y - 2, 1}, {0, X - 1, 1, X - 2},
                              {Y - 1, X - 1, Y - 2, X - 2}};
    for (const Corner &c : corners) {
        double &v = p.Rows[size_t(c.row)][c.col];
        const double horizontal = p.Rows[size_t(c.row)][c.innerCol];
        const double vertical = p.Rows[size_t(c.innerRow)][c.col];
        const double diagonal = p.Rows[size_t(c.innerRow)][c.innerCol];
        if (differsFromBoth(v, horizontal, vertical, d))
            v = (horizontal + vertical + diagonal) / 3;
    }
}

} // namespace

const Kernel3x3 &filterKernel(int index)
{
    return kernels[size_t(std::clamp(index, 0, KernelCount - 1))];
}

QString kernelName(int index)
{
    return QString::fromLatin1(kernelNames[std::clamp(index, 0, KernelCount - 1)]);
}

QString kernelText(int index, int entry)
{
    return coefficientText(filterKernel(index)[size_t(std::clamp(entry, 0, 8))]);
}

int mirroredIndex(int i, int n)
{
    if (n <= 1)
        return 0;
    if (i < 0)
        i = -i;
    if (i >= n)
        i = 2 * (n - 1) - i;
    return std::clamp(i, 0, n - 1);
}

bool kernelFilterInBands(TSXMPicture &picture, int index, int bands)
{
    const Kernel3x3 &k = filterKernel(index);
    const int Y = picture.YPixel;
    if (picture.XPixel <= 0 || Y <= 0)
        return true;
    bands = std::clamp(bands, 1, Y);
    const auto bandStart = [Y, bands](int band) { return int(int64_t(Y) * band / bands); };
    // Every band's copies are taken before any band writes: the rows next to a band belong to
    // its neighbours.
    std::vector<std::unique_ptr<OriginalRows>> originals;
    try {
        for (int band = 0; band < bands; ++band)
            originals.push_back(
                std::make_unique<OriginalRows>(picture, bandStart(band), bandStart(band + 1)));
    } catch (const std::bad_alloc &) {
        return false;
    }
    forRowBands(Y, bands, [&](int32_t band, int32_t firstRow, int32_t endRow) {
        filterBand(picture, k, *originals[size_t(band)], firstRow, endRow);
    });
    return true;
}

bool SimpleFilter(TSXMPicture &picture, int index)
{
    return kernelFilterInBands(picture, index,
                               rowBandCount(picture.YPixel, picture.pixelCount()));
}

void RemoveSpikes(TSXMPicture &picture, double threshold)
{
    removeRowSpikes(picture, threshold);
    removeEdgeRowSpikes(picture, threshold);
    removeCornerSpikes(picture, threshold);
}

void MedianFilter3x3(const TSXMPicture &source, TSXMPicture &picture)
{
    const int X = source.XPixel;
    SortedColumns columns{std::vector<double>(size_t(X)), std::vector<double>(size_t(X)),
                          std::vector<double>(size_t(X))};
    for (int y = 0; y < source.YPixel; ++y) {
        sortColumns(neighbourRows(source, y), X, columns);
        medianRow(columns, X, picture.Rows[size_t(y)]);
    }
}

void MeanFilter3x3(const TSXMPicture &source, TSXMPicture &picture)
{
    filterFromSource(source, picture, [](double *w) {
        double s = 0;
        for (int i = 0; i < 9; ++i)
            s += w[i];
        return s / 9;
    });
}
