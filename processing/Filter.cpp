// The neighbourhood filters of the filter tool.
#include "processing/Filter.h"

#include "data/Picture.h"

#include <algorithm>
#include <cmath>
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

double kernelSum(const double window[9], const Kernel3x3 &k)
{
    double s = 0;
    for (int i = 0; i < 9; ++i)
        s += window[i] * k[size_t(i)];
    return s;
}

// One row of kernel sums. Inside the row the nine terms are added in the order of the kernel
// entries over contiguous values (the compiler vectorises across columns); the two edge columns
// take the mirrored window.
void kernelRow(const std::array<const double *, 3> &rows, int X, const Kernel3x3 &k, double *out)
{
    const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
    const double k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6],
                 k7 = k[7], k8 = k[8];
    for (int x = 1; x + 1 < X; ++x) {
        double s = 0;
        s += r0[x - 1] * k0;
        s += r0[x] * k1;
        s += r0[x + 1] * k2;
        s += r1[x - 1] * k3;
        s += r1[x] * k4;
        s += r1[x + 1] * k5;
        s += r2[x - 1] * k6;
        s += r2[x] * k7;
        s += r2[x + 1] * k8;
        out[x] = s;
    }
    double window[9];
    for (int x : {0, X - 1}) {
        gatherWindow(rows, x, X, window);
        out[x] = kernelSum(window, k);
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

bool SimpleFilter(TSXMPicture &picture, int index)
{
    const Kernel3x3 &k = filterKernel(index);
    const int X = picture.XPixel, Y = picture.YPixel;
    if (X <= 0 || Y <= 0)
        return true;
    // The sums read the unchanged values: keep the rows a window still needs (the original of
    // the row below and of the row itself) and write each row as soon as it is summed.
    std::vector<double> belowCopy, rowCopy, sums;
    try {
        belowCopy.resize(size_t(X));
        rowCopy.resize(size_t(X));
        sums.resize(size_t(X));
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::copy_n(picture.Rows[size_t(mirroredIndex(-1, Y))], X, belowCopy.begin());
    for (int y = 0; y < Y; ++y) {
        std::copy_n(picture.Rows[size_t(y)], X, rowCopy.begin());
        // The mirrored row above the last one is the row below it, already overwritten.
        const auto unchangedRow = [&](int r) -> const double * {
            return r < y ? belowCopy.data() : r == y ? rowCopy.data() : picture.Rows[size_t(r)];
        };
        const std::array<const double *, 3> rows = {belowCopy.data(), rowCopy.data(),
                                                    unchangedRow(mirroredIndex(y + 1, Y))};
        kernelRow(rows, X, k, sums.data());
        std::copy(sums.begin(), sums.end(), picture.Rows[size_t(y)]);
        belowCopy.swap(rowCopy);
    }
    return true;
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
