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

void swapIfGreater(double &a, double &b)
{
    const double lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

// The fifth smallest of nine values by a fixed exchange network (no branches on the data).
double medianOfNine(double v[9])
{
    swapIfGreater(v[1], v[2]); swapIfGreater(v[4], v[5]); swapIfGreater(v[7], v[8]);
    swapIfGreater(v[0], v[1]); swapIfGreater(v[3], v[4]); swapIfGreater(v[6], v[7]);
    swapIfGreater(v[1], v[2]); swapIfGreater(v[4], v[5]); swapIfGreater(v[7], v[8]);
    swapIfGreater(v[0], v[3]); swapIfGreater(v[5], v[8]); swapIfGreater(v[4], v[7]);
    swapIfGreater(v[3], v[6]); swapIfGreater(v[1], v[4]); swapIfGreater(v[2], v[5]);
    swapIfGreater(v[4], v[7]); swapIfGreater(v[4], v[2]); swapIfGreater(v[6], v[4]);
    swapIfGreater(v[4], v[2]);
    return v[4];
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
    double window[9];
    std::copy_n(picture.Rows[size_t(mirroredIndex(-1, Y))], X, belowCopy.begin());
    for (int y = 0; y < Y; ++y) {
        std::copy_n(picture.Rows[size_t(y)], X, rowCopy.begin());
        // The mirrored row above the last one is the row below it, already overwritten.
        const auto unchangedRow = [&](int r) -> const double * {
            return r < y ? belowCopy.data() : r == y ? rowCopy.data() : picture.Rows[size_t(r)];
        };
        const std::array<const double *, 3> rows = {belowCopy.data(), rowCopy.data(),
                                                    unchangedRow(mirroredIndex(y + 1, Y))};
        for (int x = 0; x < X; ++x) {
            gatherWindow(rows, x, X, window);
            sums[size_t(x)] = kernelSum(window, k);
        }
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
    filterFromSource(source, picture, [](double *w) { return medianOfNine(w); });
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
