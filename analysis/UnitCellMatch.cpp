// Cross-correlation through the centred 2-D transform, the threshold picture and the match search.
#include "analysis/UnitCellMatch.h"

#include "data/FFT.h"
#include "data/Picture.h"
#include "platform/LargeBlock.h"

#include <QCoreApplication>

#include <algorithm>
#include <new>

int32_t correlationSize(int32_t cols, int32_t rows)
{
    int64_t n = 2;
    while (n < rows || n < cols)
        n *= 2;
    return int32_t(std::min<int64_t>(n, INT32_MAX / 2 + 1));
}

namespace {

// One square work array of n x n doubles, zeroed, with its row table.
class WorkSquare
{
public:
    explicit WorkSquare(int32_t n)
        : block_(allocateLargeBlock(size_t(n) * size_t(n) * sizeof(double))), rows_(size_t(n))
    {
        auto *values = static_cast<double *>(block_.get());
        std::fill(values, values + size_t(n) * size_t(n), 0.0);
        for (int32_t r = 0; r < n; ++r)
            rows_[size_t(r)] = values + size_t(r) * size_t(n);
    }
    double *const *rows() const { return rows_.data(); }
    double *row(int32_t r) const { return rows_[size_t(r)]; }

private:
    LargeBlock block_;
    std::vector<double *> rows_;
};

// The picture minus its mean at row 0, column 0 of `re`.
void placeMeanFreePicture(const TSXMPicture &source, WorkSquare &re)
{
    double sum = 0;
    for (int32_t y = 0; y < source.YPixel; ++y) {
        const double *row = source.Rows[size_t(y)];
        for (int32_t x = 0; x < source.XPixel; ++x)
            sum += row[x];
    }
    const double mean = sum / double(source.pixelCount());
    for (int32_t y = 0; y < source.YPixel; ++y) {
        const double *row = source.Rows[size_t(y)];
        double *target = re.row(y);
        for (int32_t x = 0; x < source.XPixel; ++x)
            target[x] = row[x] - mean;
    }
}

// The kernel window of the cell picture at the same rows and columns; rows and columns outside
// the cell picture stay 0.
void placeKernel(const TSXMPicture &cellPicture, int32_t radius, WorkSquare &re)
{
    const int32_t cx = cellPicture.XPixel / 2;
    const int32_t cy = cellPicture.YPixel / 2;
    const int32_t firstRow = std::max(cy - radius, 0);
    const int32_t endRow = std::min(cy + radius, cellPicture.YPixel);
    const int32_t firstColumn = std::max(cx - radius, 0);
    const int32_t endColumn = std::min(cx + radius + 1, cellPicture.XPixel);
    for (int32_t y = firstRow; y < endRow; ++y)
        std::copy(cellPicture.Rows[size_t(y)] + firstColumn,
                  cellPicture.Rows[size_t(y)] + endColumn, re.row(y) + firstColumn);
}

// Picture p and kernel k were transformed together as z = p + i k. Their transforms follow from
// the symmetry of real inputs, P(u) = (Z(u) + conj Z(-u)) / 2 and K(u) = (Z(u) - conj Z(-u)) / 2i
// (the checkerboard keeps it, as N / 2 is a whole period away from -N / 2). Replaces Z by
// P conj(K), the real part through single precision, negated where x + y is odd (which moves the
// zero shift to the middle of the result). The product of u and -u are complex conjugates, so
// both are written from one read.
void correlateInSpectrum(WorkSquare &re, WorkSquare &im, int32_t n)
{
    const int32_t mask = n - 1;
    for (int32_t y = 0; y <= n / 2; ++y) {
        const int32_t my = (n - y) & mask;
        double *zr = re.row(y);
        double *zi = im.row(y);
        double *wr = re.row(my);
        double *wi = im.row(my);
        for (int32_t x = 0; x < n; ++x) {
            const int32_t mx = (n - x) & mask;
            // Each pair once: rows above the middle take all columns, the middle rows half.
            if ((y == 0 || y == n / 2) && mx < x)
                continue;
            const double a = zr[x], b = zi[x], c = wr[mx], d = wi[mx];
            const double pr = (a + c) / 2, pi = (b - d) / 2;
            const double kr = (b + d) / 2, ki = (c - a) / 2;
            const double sign = ((x + y) & 1) ? -1.0 : 1.0;
            const double productRe = sign * double(float(pr * kr + pi * ki));
            const double productIm = sign * (pi * kr - pr * ki);
            zr[x] = productRe;
            zi[x] = productIm;
            wr[mx] = productRe;
            wi[mx] = -productIm;
        }
    }
}

QString tr(const char *text)
{
    return QCoreApplication::translate("UnitCell", text);
}

} // namespace

EngineResult CrossCorrelate(const TSXMPicture &source, const TSXMPicture &cellPicture,
                            int32_t radius, TSXMPicture &correlation, Progress &progress)
{
    if (!source.hasData() || !cellPicture.hasData())
        return EngineResult::failure(tr("There is no picture to correlate."));
    const int32_t n = correlationSize(source.XPixel, source.YPixel);
    if (n > MaxCorrelationSize)
        return EngineResult::failure(
            tr("The picture is too large for the cross correlation (at most %1 x %1 pixels).")
                .arg(MaxCorrelationSize));
    const size_t workBytes = 2 * size_t(n) * size_t(n) * sizeof(double);
    if (!fitsInMemory(workBytes + size_t(source.pixelCount()) * sizeof(double)))
        return EngineResult::failure(
            tr("Not enough memory for the cross correlation (%1 MiB needed).")
                .arg(qulonglong(workBytes >> 20)));
    try {
        WorkSquare re(n), im(n);
        placeMeanFreePicture(source, re);
        placeKernel(cellPicture, radius, im);
        if (EngineResult transformed = FFT2D(re.rows(), im.rows(), n, n, false); !transformed)
            return transformed;
        progress.step(1, 3);
        if (progress.cancelled())
            return EngineResult::stopped();
        correlateInSpectrum(re, im, n);
        // The product holds conjugate pairs, so its inverse is real and half of it is enough.
        if (EngineResult transformed = InverseRealFFT2D(re.rows(), im.rows(), re.rows(), n, n);
            !transformed)
            return transformed;
        progress.step(2, 3);
        if (progress.cancelled())
            return EngineResult::stopped();
        if ((correlation.XPixel != source.XPixel || correlation.YPixel != source.YPixel
             || !correlation.hasData())
            && !correlation.SetPictureSize(source.XPixel, source.YPixel))
            return EngineResult::failure(tr("Not enough memory for the cross correlation."));
        const int32_t ox = (n - source.XPixel) / 2;
        const int32_t oy = (n - source.YPixel) / 2;
        for (int32_t y = 0; y < source.YPixel; ++y)
            std::copy(re.row(y + oy) + ox, re.row(y + oy) + ox + source.XPixel,
                      correlation.Rows[size_t(y)]);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(tr("Not enough memory for the cross correlation."));
    }
    progress.step(3, 3);
    return EngineResult::success();
}

double thresholdBorder(double zMin, double zMax, int32_t percent)
{
    return zMin + (zMax - zMin) / 100 * std::clamp(percent, 0, 100);
}

EngineResult MakeThresholdPicture(const TSXMPicture &correlation, double border,
                                  TSXMPicture &threshold)
{
    if (!correlation.hasData())
        return EngineResult::failure({});
    if (threshold.XPixel != correlation.XPixel || threshold.YPixel != correlation.YPixel
        || !threshold.hasData()) {
        const EngineResult sized = threshold.SetPictureSize(correlation.XPixel, correlation.YPixel);
        if (!sized)
            return sized;
    }
    const double *in = correlation.values();
    double *out = threshold.values();
    const int64_t count = correlation.pixelCount();
    for (int64_t i = 0; i < count; ++i)
        out[i] = in[i] >= border ? in[i] : 0.0;
    return EngineResult::success();
}

namespace {

constexpr int32_t Below = -1;
constexpr int32_t Unassigned = 0;

// Grows one region from (x, y) with an explicit stack; stops taking pixels at MaxMatchArea.
// Labels are stored column after column (x * rows + y), the order the search scans in.
class RegionGrower
{
public:
    RegionGrower(const TSXMPicture &correlation, std::vector<int32_t> &labels)
        : correlation_(correlation),
          labels_(labels),
          cols_(correlation.XPixel),
          rows_(correlation.YPixel)
    {
        stack_.reserve(4 * MaxMatchArea);
    }

    // False when the region reached MaxMatchArea pixels.
    bool FillMatchRegion(int32_t x, int32_t y, int32_t label, TCell &cell)
    {
        double weight = 0, weightedX = 0, weightedY = 0;
        double peak = double(float(correlation_.Rows[size_t(y)][x]));
        int32_t area = 0;
        stack_.clear();
        take(x, y, label);
        while (!stack_.empty() && area < MaxMatchArea) {
            const auto [px, py] = stack_.back();
            stack_.pop_back();
            const double v = double(float(correlation_.Rows[size_t(py)][px]));
            peak = std::max(peak, v);
            weight += v;
            weightedX += px * v;
            weightedY += py * v;
            ++area;
            if (px > 0)
                visit(px - 1, py, label);
            if (px < cols_ - 1)
                visit(px + 1, py, label);
            if (py > 0)
                visit(px, py - 1, label);
            if (py < rows_ - 1)
                visit(px, py + 1, label);
        }
        if (area >= MaxMatchArea)
            return false;
        if (weight == 0)
            weight = 1;
        cell.X = weightedX / weight;
        cell.Y = weightedY / weight;
        cell.Area = area;
        cell.Peak = peak;
        return true;
    }

private:
    int32_t &label(int32_t x, int32_t y) { return labels_[size_t(x) * size_t(rows_) + size_t(y)]; }
    void take(int32_t x, int32_t y, int32_t id)
    {
        label(x, y) = id;
        stack_.push_back({x, y});
    }
    void visit(int32_t x, int32_t y, int32_t id)
    {
        if (label(x, y) == Unassigned)
            take(x, y, id);
    }

    const TSXMPicture &correlation_;
    std::vector<int32_t> &labels_;
    int32_t cols_, rows_;
    std::vector<std::pair<int32_t, int32_t>> stack_;
};

} // namespace

MatchSearch FindMatches(const TSXMPicture &correlation, double border)
{
    MatchSearch result;
    if (!correlation.hasData())
        return result;
    const int32_t cols = correlation.XPixel;
    const int32_t rows = correlation.YPixel;
    std::vector<int32_t> labels(size_t(correlation.pixelCount()));
    for (int32_t y = 0; y < rows; ++y) {
        const double *row = correlation.Rows[size_t(y)];
        for (int32_t x = 0; x < cols; ++x)
            labels[size_t(x) * size_t(rows) + size_t(y)] = row[x] > border ? Unassigned : Below;
    }
    RegionGrower grower(correlation, labels);
    for (int32_t x = 0; x < cols; ++x) {
        const int32_t *column = labels.data() + size_t(x) * size_t(rows);
        for (int32_t y = 0; y < rows; ++y) {
            if (column[y] != Unassigned)
                continue;
            TCell cell;
            if (!grower.FillMatchRegion(x, y, int32_t(result.Matches.size()) + 1, cell)) {
                result.Matches.clear();
                result.TooLarge = true;
                return result;
            }
            result.Matches.push_back(cell);
        }
    }
    return result;
}
