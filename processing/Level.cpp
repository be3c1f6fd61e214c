// Levelling fits. Every polynomial is fitted in a centred, scaled abscissa u = (t - c) / s with
// u in [-1, 1], so the normal equations stay well conditioned in doubles even for lines of
// thousands of pixels; a least-squares polynomial does not depend on that choice of basis.
#include "processing/Level.h"

#include "data/Picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

namespace {

constexpr int MaxTerms = 4; // cubic

// Maps positions 0 .. length - 1 onto [-1, 1].
struct Abscissa
{
    double centre;
    double scale;

    explicit Abscissa(int length)
        : centre((length - 1) / 2.0), scale(length > 1 ? 2.0 / (length - 1) : 1.0)
    {
    }
    double operator()(double t) const { return (t - centre) * scale; }
};

// Sums of one fit: moments[k] = Σ u^k (k = 0 .. 2 × order), rhs[k] = Σ u^k z.
struct FitSums
{
    std::array<double, 2 * MaxTerms - 1> moments{};
    std::array<double, MaxTerms> rhs{};

    void add(double u, double z)
    {
        double power = 1;
        for (size_t k = 0; k < moments.size(); ++k) {
            if (k < rhs.size())
                rhs[k] += power * z;
            moments[k] += power;
            power *= u;
        }
    }

    // Within one row or column every pixel has a position of its own.
    int pixelCount() const { return int(std::min(moments[0], double(MaxTerms))); }
};

// Least-squares coefficients of the polynomial of `terms` terms from its sums, by Gaussian
// elimination with partial pivoting. A polynomial of k terms is determined exactly when k
// distinct positions took part, however many pixels share them: with fewer (`distinctPositions`,
// counted up to MaxTerms) the normal matrix is singular, what elimination would make of its
// rounding noise is no fit, and the result is false (the caller then leaves the line alone).
bool solvePolynomial(const FitSums &sums, int terms, int distinctPositions,
                     std::array<double, MaxTerms> &coefficients)
{
    coefficients.fill(0);
    if (distinctPositions < terms)
        return false;
    double a[MaxTerms][MaxTerms + 1];
    for (int r = 0; r < terms; ++r) {
        for (int c = 0; c < terms; ++c)
            a[r][c] = sums.moments[size_t(r + c)];
        a[r][terms] = sums.rhs[size_t(r)];
    }
    for (int col = 0; col < terms; ++col) {
        int pivot = col;
        for (int r = col + 1; r < terms; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-300))
            return false;
        std::swap(a[col], a[pivot]);
        for (int r = col + 1; r < terms; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c <= terms; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = terms - 1; r >= 0; --r) {
        double s = a[r][terms];
        for (int c = r + 1; c < terms; ++c)
            s -= a[r][c] * coefficients[size_t(c)];
        coefficients[size_t(r)] = s / a[r][r];
    }
    return std::all_of(coefficients.begin(), coefficients.begin() + terms,
                       [](double v) { return std::isfinite(v); });
}

double evaluate(const std::array<double, MaxTerms> &b, int terms, double u)
{
    double v = 0;
    for (int k = terms - 1; k >= 0; --k)
        v = v * u + b[size_t(k)];
    return v;
}

// A pixel takes part when it is selected and its value is a number.
bool takesPart(uint8_t mask, double z)
{
    return mask == 1 && std::isfinite(z);
}

// Polynomial of `terms` terms per row, fitted to the selected pixels from column `first` on and
// subtracted from the whole row.
void levelRows(TSXMPicture &p, int terms, int first)
{
    const int X = p.XPixel;
    const Abscissa abscissa(X);
    std::vector<double> u(static_cast<size_t>(X));
    for (int x = 0; x < X; ++x)
        u[size_t(x)] = abscissa(x);
    std::array<double, MaxTerms> b{};
    for (int y = 0; y < p.YPixel; ++y) {
        double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        FitSums sums;
        for (int x = first; x < X; ++x)
            if (takesPart(mask[x], row[x]))
                sums.add(u[size_t(x)], row[x]);
        if (!solvePolynomial(sums, terms, sums.pixelCount(), b))
            continue;
        for (int x = 0; x < X; ++x)
            row[x] -= evaluate(b, terms, u[size_t(x)]);
    }
}

// The same per column: sums of all columns gathered while walking the rows in memory order.
void levelColumns(TSXMPicture &p, int terms, int first)
{
    const int X = p.XPixel, Y = p.YPixel;
    const Abscissa abscissa(Y);
    std::vector<FitSums> sums(static_cast<size_t>(X));
    for (int y = first; y < Y; ++y) {
        const double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        const double u = abscissa(y);
        for (int x = 0; x < X; ++x)
            if (takesPart(mask[x], row[x]))
                sums[size_t(x)].add(u, row[x]);
    }
    std::vector<std::array<double, MaxTerms>> b(static_cast<size_t>(X));
    std::vector<uint8_t> fitted(static_cast<size_t>(X));
    for (int x = 0; x < X; ++x)
        fitted[size_t(x)]
            = solvePolynomial(sums[size_t(x)], terms, sums[size_t(x)].pixelCount(), b[size_t(x)]);
    for (int y = 0; y < Y; ++y) {
        double *row = p.Rows[size_t(y)];
        const double u = abscissa(y);
        for (int x = 0; x < X; ++x)
            if (fitted[size_t(x)])
                row[x] -= evaluate(b[size_t(x)], terms, u);
    }
}

// Lower middle of the selected values of each row (an O(n) selection), subtracted from the row.
void levelRowsMedian(TSXMPicture &p)
{
    std::vector<double> selected;
    selected.reserve(size_t(p.XPixel));
    for (int y = 0; y < p.YPixel; ++y) {
        double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        selected.clear();
        for (int x = 0; x < p.XPixel; ++x)
            if (takesPart(mask[x], row[x]))
                selected.push_back(row[x]);
        if (selected.empty())
            continue;
        const auto middle = selected.begin() + std::ptrdiff_t((selected.size() - 1) / 2);
        std::nth_element(selected.begin(), middle, selected.end());
        const double median = *middle;
        for (int x = 0; x < p.XPixel; ++x)
            row[x] -= median;
    }
}

template <typename Background>
void subtractEverywhere(TSXMPicture &p, Background background)
{
    for (int y = 0; y < p.YPixel; ++y) {
        double *row = p.Rows[size_t(y)];
        for (int x = 0; x < p.XPixel; ++x)
            row[x] -= background(x, y);
    }
}

void level2DMean(TSXMPicture &p)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < p.YPixel; ++y) {
        const double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        for (int x = 0; x < p.XPixel; ++x)
            if (takesPart(mask[x], row[x])) {
                sum += row[x];
                ++n;
            }
    }
    const double mean = n > 0 ? sum / double(n) : 0;
    if (mean != 0)
        subtractEverywhere(p, [mean](int, int) { return mean; });
}

// Sums of a joint plane fit z = c + gx·ux + gy·uy in centred coordinates.
struct PlaneSums
{
    double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;

    void add(double ux, double uy, double z)
    {
        n += 1;
        sx += ux;
        sy += uy;
        sz += z;
        sxx += ux * ux;
        sxy += ux * uy;
        syy += uy * uy;
        sxz += ux * z;
        syz += uy * z;
    }
};

// What the pixel positions of a plane fit span, decided exactly on their columns and rows: a
// plane, one line (its direction kept), one point or nothing. The sums cannot tell: a selection
// on one row leaves rounding noise where their y spread should be 0.
class PositionSpan
{
public:
    void add(int col, int row)
    {
        if (spansPlane_)
            return;
        if (points_ == 0) {
            col0_ = col;
            row0_ = row;
            points_ = 1;
        } else if (points_ == 1) {
            if (col == col0_ && row == row0_)
                return;
            dcol_ = col - col0_;
            drow_ = row - row0_;
            points_ = 2;
        } else {
            spansPlane_ = int64_t(dcol_) * (row - row0_) != int64_t(drow_) * (col - col0_);
        }
    }

    bool spansPlane() const { return spansPlane_; }
    bool spansLine() const { return points_ == 2 && !spansPlane_; }
    // Direction of the line, in columns and rows.
    int dcol() const { return dcol_; }
    int drow() const { return drow_; }

private:
    int points_ = 0;
    int col0_ = 0, row0_ = 0, dcol_ = 0, drow_ = 0;
    bool spansPlane_ = false;
};

// Centred spreads of the positions and values of a plane fit: Σ(x - x̄)², Σ(x - x̄)(y - ȳ),
// Σ(y - ȳ)², Σ(x - x̄)(z - z̄) and Σ(y - ȳ)(z - z̄).
struct Spreads
{
    double xx, xy, yy, xz, yz;
};

Spreads centredSpreads(const PlaneSums &s)
{
    return {s.sxx - s.sx * s.sx / s.n, s.sxy - s.sx * s.sy / s.n, s.syy - s.sy * s.sy / s.n,
            s.sxz - s.sx * s.sz / s.n, s.syz - s.sy * s.sz / s.n};
}

// The spreads of the fit's coordinates u = (t - c) × scale taken back to pixels.
Spreads inPixels(const Spreads &u, const Abscissa &ax, const Abscissa &ay)
{
    const double sx = ax.scale, sy = ay.scale;
    return {u.xx / (sx * sx), u.xy / (sx * sy), u.yy / (sy * sy), u.xz / sx, u.yz / sy};
}

// Gradient of positions on one line, in value per pixel: the least-squares slope of the values
// over the distance along the line, pointing along it (the smallest gradient that fits). Line and
// distance are measured in pixels: in the fit's coordinates, scaled by each axis's own length, the
// smallest gradient would lean towards the shorter axis, and on a picture that is not square part
// of the tilt across the line would be taken away with it.
std::array<double, 2> gradientAlongLine(const Spreads &pixels, const PositionSpan &span)
{
    const double length = std::hypot(double(span.dcol()), double(span.drow()));
    const double ex = span.dcol() / length, ey = span.drow() / length;
    const double tt = ex * ex * pixels.xx + 2 * ex * ey * pixels.xy + ey * ey * pixels.yy;
    const double slope = tt > 0 ? (ex * pixels.xz + ey * pixels.yz) / tt : 0;
    return {slope * ex, slope * ey};
}

// Gradient of the least-squares plane in value per pixel along x and y; for positions on one
// line the tilt along that line only, none for a single position.
std::array<double, 2> planeGradient(const PlaneSums &s, const PositionSpan &span,
                                    const Abscissa &ax, const Abscissa &ay)
{
    const Spreads c = centredSpreads(s);
    if (span.spansPlane()) {
        const double det = c.xx * c.yy - c.xy * c.xy;
        if (!(det > 0))
            return {0, 0};
        return {(c.xz * c.yy - c.yz * c.xy) / det * ax.scale,
                (c.yz * c.xx - c.xz * c.xy) / det * ay.scale};
    }
    if (!span.spansLine())
        return {0, 0};
    return gradientAlongLine(inPixels(c, ax, ay), span);
}

// Subtracts the plane's tilt slopeX·x + slopeY·y (its constant stays).
void subtractTilt(TSXMPicture &p, const std::array<double, 2> &gradient)
{
    const double slopeX = gradient[0], slopeY = gradient[1];
    if (!std::isfinite(slopeX) || !std::isfinite(slopeY))
        return;
    // The x part once per column, so the row loop is one addition and one subtraction.
    std::vector<double> columnPart(static_cast<size_t>(p.XPixel));
    for (int x = 0; x < p.XPixel; ++x)
        columnPart[size_t(x)] = slopeX * x;
    for (int y = 0; y < p.YPixel; ++y) {
        double *row = p.Rows[size_t(y)];
        const double rowPart = slopeY * y;
        for (int x = 0; x < p.XPixel; ++x)
            row[x] -= columnPart[size_t(x)] + rowPart;
    }
}

// Sums of one row for the plane: count, Σu, Σu², Σz and Σu·z over the selected pixels. A fully
// selected row of numbers needs only Σz and Σu·z (four lanes each, so the additions do not wait
// on each other); the others come from the abscissas.
struct RowPlaneSums
{
    double n = 0, su = 0, suu = 0, sz = 0, suz = 0;
    int first = 0, last = 0; // the first and last column taking part, when n > 0
};

RowPlaneSums fullRowSums(const double *row, const double *u, int count, const RowPlaneSums &all)
{
    int x = 0;
    double sz = 0, suz = 0;
#ifdef __SSE2__
    // Four lanes in two registers each: the additions of one lane do not wait on the others.
    __m128d z0 = _mm_setzero_pd(), z1 = _mm_setzero_pd();
    __m128d uz0 = _mm_setzero_pd(), uz1 = _mm_setzero_pd();
    for (; x + 4 <= count; x += 4) {
        const __m128d a = _mm_loadu_pd(row + x), b = _mm_loadu_pd(row + x + 2);
        z0 = _mm_add_pd(z0, a);
        z1 = _mm_add_pd(z1, b);
        uz0 = _mm_add_pd(uz0, _mm_mul_pd(_mm_loadu_pd(u + x), a));
        uz1 = _mm_add_pd(uz1, _mm_mul_pd(_mm_loadu_pd(u + x + 2), b));
    }
    double lanes[2];
    _mm_storeu_pd(lanes, _mm_add_pd(z0, z1));
    sz = lanes[0] + lanes[1];
    _mm_storeu_pd(lanes, _mm_add_pd(uz0, uz1));
    suz = lanes[0] + lanes[1];
#endif
    for (; x < count; ++x) {
        sz += row[x];
        suz += u[x] * row[x];
    }
    RowPlaneSums s = all;
    s.sz = sz;
    s.suz = suz;
    return s;
}

RowPlaneSums maskedRowSums(const double *row, const uint8_t *mask, const double *u, int count)
{
    RowPlaneSums s;
    for (int x = 0; x < count; ++x)
        if (takesPart(mask[x], row[x])) {
            if (s.n == 0)
                s.first = x;
            s.last = x;
            s.n += 1;
            s.su += u[x];
            s.suu += u[x] * u[x];
            s.sz += row[x];
            s.suz += u[x] * row[x];
        }
    return s;
}

// Eight mask bytes at a time: a row of ones is the common case.
bool allSelected(const uint8_t *mask, int count)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        uint64_t word;
        std::memcpy(&word, mask + x, sizeof word);
        if (word != ones)
            return false;
    }
    return std::all_of(mask + x, mask + count, [](uint8_t m) { return m == 1; });
}

void level2D1st(TSXMPicture &p)
{
    const int X = p.XPixel;
    const Abscissa ax(X), ay(p.YPixel);
    std::vector<double> u(static_cast<size_t>(X));
    RowPlaneSums full;
    full.last = X - 1;
    for (int x = 0; x < X; ++x) {
        u[size_t(x)] = ax(x);
        full.n += 1;
        full.su += u[size_t(x)];
        full.suu += u[size_t(x)] * u[size_t(x)];
    }
    PlaneSums sums;
    PositionSpan span;
    for (int y = 0; y < p.YPixel; ++y) {
        const double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        RowPlaneSums r;
        bool done = false;
        if (allSelected(mask, X)) {
            r = fullRowSums(row, u.data(), X, full);
            done = std::isfinite(r.sz) && std::isfinite(r.suz);
        }
        if (!done)
            r = maskedRowSums(row, mask, u.data(), X);
        // A row's pixels lie on it between its first and last one taking part.
        if (r.n > 0) {
            span.add(r.first, y);
            span.add(r.last, y);
        }
        // The row's pixels share uy: fold the row sums into the plane's.
        const double uy = ay(y);
        sums.n += r.n;
        sums.sx += r.su;
        sums.sy += uy * r.n;
        sums.sz += r.sz;
        sums.sxx += r.suu;
        sums.sxy += uy * r.su;
        sums.syy += uy * uy * r.n;
        sums.sxz += r.suz;
        sums.syz += uy * r.sz;
    }
    subtractTilt(p, planeGradient(sums, span, ax, ay));
}

void levelPoints1st(TSXMPicture &p, const std::vector<LevelPoint> &points)
{
    const Abscissa ax(p.XPixel), ay(p.YPixel);
    PlaneSums sums;
    PositionSpan span;
    for (const LevelPoint &point : points) {
        const double z = p.Rows[size_t(point.row)][point.col];
        if (std::isfinite(z)) {
            sums.add(ax(point.col), ay(point.row), z);
            span.add(point.col, point.row);
        }
    }
    subtractTilt(p, planeGradient(sums, span, ax, ay));
}

// Parabola in x over the whole selection, subtracted; then parabola in y of what is left. The
// selection's pixels share few positions in each direction (a selection of two columns has many
// pixels but two positions in x): the columns and rows that take part are counted.
void level2D2nd(TSXMPicture &p)
{
    const Abscissa ax(p.XPixel), ay(p.YPixel);
    FitSums inX;
    std::vector<uint8_t> columnTakesPart(static_cast<size_t>(p.XPixel));
    for (int y = 0; y < p.YPixel; ++y) {
        const double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        for (int x = 0; x < p.XPixel; ++x)
            if (takesPart(mask[x], row[x])) {
                inX.add(ax(x), row[x]);
                columnTakesPart[size_t(x)] = 1;
            }
    }
    const int columns = int(std::count(columnTakesPart.begin(), columnTakesPart.end(), 1));
    std::array<double, MaxTerms> b{};
    if (solvePolynomial(inX, 3, columns, b))
        subtractEverywhere(p, [&](int x, int) { return evaluate(b, 3, ax(x)); });
    FitSums inY;
    int rows = 0;
    for (int y = 0; y < p.YPixel; ++y) {
        const double *row = p.Rows[size_t(y)];
        const uint8_t *mask = p.Mask[y];
        const double uy = ay(y);
        const double before = inY.moments[0];
        for (int x = 0; x < p.XPixel; ++x)
            if (takesPart(mask[x], row[x]))
                inY.add(uy, row[x]);
        rows += inY.moments[0] > before ? 1 : 0;
    }
    if (solvePolynomial(inY, 3, rows, b))
        subtractEverywhere(p, [&](int, int y) { return evaluate(b, 3, ay(y)); });
}

// Cubic fits leave out the first two pixels of every line, so they need six pixels for four
// positions.
constexpr int CubicSkippedPixels = 2;
constexpr int CubicMinimumLength = 6;

bool pointsInside(const TSXMPicture &p, const std::vector<LevelPoint> &points)
{
    return std::all_of(points.begin(), points.end(), [&p](const LevelPoint &q) {
        return q.col >= 0 && q.col < p.XPixel && q.row >= 0 && q.row < p.YPixel;
    });
}

} // namespace

QString methodNotSupportedMessage()
{
    return QStringLiteral("Method not supported!");
}

QString mathErrorMessage()
{
    return QStringLiteral("Sorry - Math Error!");
}

QString notEnoughPointsMessage()
{
    return QStringLiteral("Not enough points!\nPlease mark points with left mouse button.");
}

bool levelMethodSupported(int method, int order)
{
    switch (method) {
    case PointsMethod:
        return order == FirstOrder;
    case TwoDimMethod:
    case ColsMethod:
        return order >= MeanOrder && order <= ThirdOrder && order != MedianOrder;
    case LinesMethod:
        return order >= MeanOrder && order <= ThirdOrder;
    default:
        return false;
    }
}

EngineResult levelPicture(TSXMPicture &picture, int method, int order,
                          const std::vector<LevelPoint> &points)
{
    if (!levelMethodSupported(method, order))
        return EngineResult::failure(methodNotSupportedMessage());
    if (!picture.hasData() || picture.Mask.size() != picture.pixelCount())
        return EngineResult::failure(mathErrorMessage());
    if (method == PointsMethod) {
        if (points.size() < 2)
            return EngineResult::failure(notEnoughPointsMessage());
        if (!pointsInside(picture, points))
            return EngineResult::failure(mathErrorMessage());
        levelPoints1st(picture, points);
        return EngineResult::success();
    }
    if (order == ThirdOrder) {
        const bool rowsTooShort = method != ColsMethod && picture.XPixel < CubicMinimumLength;
        const bool colsTooShort = method != LinesMethod && picture.YPixel < CubicMinimumLength;
        if (rowsTooShort || colsTooShort)
            return EngineResult::failure(mathErrorMessage());
    }
    const int terms = order == MeanOrder ? 1 : order; // 1st order: 2 terms, 2nd: 3, 3rd: 4
    const int first = order == ThirdOrder ? CubicSkippedPixels : 0;
    switch (method) {
    case TwoDimMethod:
        if (order == MeanOrder)
            level2DMean(picture);
        else if (order == FirstOrder)
            level2D1st(picture);
        else if (order == SecondOrder)
            level2D2nd(picture);
        else {
            levelRows(picture, terms, first);
            levelColumns(picture, terms, first);
        }
        break;
    case LinesMethod:
        if (order == MedianOrder)
            levelRowsMedian(picture);
        else
            levelRows(picture, terms, first);
        break;
    case ColsMethod:
        levelColumns(picture, terms, first);
        break;
    }
    return EngineResult::success();
}
