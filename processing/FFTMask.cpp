// Mask kinds, response tables, their application to a centred spectrum, and drag geometry.
#include "processing/FFTMask.h"

#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double ChebyshevRipple = 0.014889; // epsilon^2 of a 0.5 dB ripple

// Half-to-even rounding of a non-negative value below 2^52 without a call: adding 2^52 leaves no
// bits for the fraction, so the addition itself rounds (to even under the default mode). The
// compiler keeps the pair since floating-point contraction and fast-math are off.
inline double roundNonNegative(double x)
{
    constexpr double shift = 4503599627370496.0; // 2^52
    return (x + shift) - shift;
}

// Index of a table entry for a distance that may lie beyond the table (last entry then).
inline std::size_t tableIndex(double roundedDistance, double last)
{
    return static_cast<std::size_t>(std::min(roundedDistance, last));
}

inline std::size_t tableIndex(int64_t distance, int64_t last)
{
    return static_cast<std::size_t>(std::min(distance < 0 ? -distance : distance, last));
}

double chebyshevResponse(double u, int32_t order)
{
    double t = u;
    if (order == 1)
        t = 2 * u * u - 1;
    else if (order == 2)
        t = 8 * u * u * u * u - 8 * u * u + 1;
    return 1 / std::sqrt(1 + ChebyshevRipple * t * t);
}

double besselResponse(double u, int32_t order)
{
    if (order == 0)
        return 3 / (u * u + 3 * u + 3);
    const double u2 = u * u;
    return 105 / (u2 * u2 + 10 * u2 * u + 45 * u2 + 105 * u + 105);
}

// The low pass of a real-valued radius (the rectangle's b' is not an integer).
void fillLowPass(std::vector<double> &table, int32_t len, double radius, int32_t filter,
                 int32_t order)
{
    table.assign(static_cast<std::size_t>(std::max(len, 1)), 1.0);
    if (radius <= 0)
        return;
    filter = std::clamp(filter, IdealFilter, BesselFilter);
    order = clampedOrder(filter, order);
    for (std::size_t d = 0; d < table.size(); ++d) {
        const double u = double(d) / radius;
        if (filter == IdealFilter)
            table[d] = double(d) <= radius ? 1.0 : 0.0;
        else if (filter == ChebyshevFilter)
            table[d] = chebyshevResponse(u, order);
        else
            table[d] = besselResponse(u, order);
    }
}

struct SpectrumCentre
{
    int32_t cols;
    int32_t rows;
    int32_t X2;
    int32_t Y2;
};

SpectrumCentre centreOf(const FourierPlanes &planes)
{
    return {planes.cols(), planes.rows(), planes.cols() / 2, planes.rows() / 2};
}

// Multiplies one row: out = in * factor(j), for both planes.
template<typename Factor>
inline void scaleRow(const FourierPlanes &in, FourierPlanes &out, int32_t row, int32_t cols,
                     Factor factor)
{
    const double *re = in.Re[row];
    const double *im = in.Im[row];
    double *outRe = out.Re[row];
    double *outIm = out.Im[row];
    for (int32_t j = 0; j < cols; ++j) {
        const double f = factor(j);
        outRe[j] = re[j] * f;
        outIm[j] = im[j] * f;
    }
}

// Runs rowFn(i) for every row of the spectrum, the rows split into bands on threads (each row's
// result depends on that row alone). With a square root per cell, a quarter of a million cells is
// worth a thread.
template<typename RowFn> void forEachRow(const SpectrumCentre &s, RowFn &&rowFn)
{
    constexpr int64_t cellsPerBand = int64_t(1) << 18;
    forRowBands(s.rows, rowBandCount(s.rows, int64_t(s.rows) * s.cols, cellsPerBand),
                [&rowFn](int32_t, int32_t begin, int32_t end) {
                    for (int32_t i = begin; i < end; ++i)
                        rowFn(i);
                });
}

// Circles: the factor is the radial table at the rounded distance from the centre (r0, c0), or
// from the nearer of two centres. Taking the minimum of the squared distances before the square
// root and rounding gives the same index as the minimum of the rounded distances.
void applyCircleTable(const std::vector<double> &table, double aspect, const FourierPlanes &in,
                      FourierPlanes &out, double r0, double c0, bool mirrored, double r1,
                      double c1)
{
    const SpectrumCentre s = centreOf(in);
    const double last = double(table.size() - 1);
    const double *entries = table.data();
    forEachRow(s, [&](int32_t i) {
        const double dy0 = (r0 - i) / aspect;
        const double dy1 = (r1 - i) / aspect;
        const double dy0Squared = dy0 * dy0;
        const double dy1Squared = dy1 * dy1;
        if (!mirrored) {
            scaleRow(in, out, i, s.cols, [&](int32_t j) {
                const double dx = c0 - j;
                const double d = roundNonNegative(std::sqrt(dy0Squared + dx * dx));
                return entries[tableIndex(d, last)];
            });
        } else {
            scaleRow(in, out, i, s.cols, [&](int32_t j) {
                const double dx0 = c0 - j;
                const double dx1 = c1 - j;
                const double nearer = std::min(dy0Squared + dx0 * dx0, dy1Squared + dx1 * dx1);
                const double d = roundNonNegative(std::sqrt(nearer));
                return entries[tableIndex(d, last)];
            });
        }
    });
}

double rowTableEntry(const std::vector<double> &table, int64_t rowDistance, double aspect)
{
    const double scaled = roundNonNegative(std::fabs(double(rowDistance)) / aspect);
    return table[tableIndex(scaled, double(table.size() - 1))];
}

void applyCenteredRectTable(const MaskTables &t, double aspect, bool highPass,
                            const FourierPlanes &in, FourierPlanes &out)
{
    const SpectrumCentre s = centreOf(in);
    const int64_t lastX = int64_t(t.XTable.size()) - 1;
    forEachRow(s, [&](int32_t i) {
        const double y = rowTableEntry(t.YTable, s.Y2 - i, aspect);
        scaleRow(in, out, i, s.cols, [&](int32_t j) {
            const double p = t.XTable[tableIndex(int64_t(s.X2) - j, lastX)] * y;
            return highPass ? 1 - p : p;
        });
    });
}

void applyOffCenterRectTable(const MaskTables &t, double aspect, bool highPass, int32_t cx,
                             int32_t cy, const FourierPlanes &in, FourierPlanes &out)
{
    const SpectrumCentre s = centreOf(in);
    const int64_t lastX = int64_t(t.XTable.size()) - 1;
    const int64_t right = int64_t(s.X2) + cx; // column of the drawn rectangle's centre
    const int64_t left = int64_t(s.X2) - cx; // column of its mirror
    const auto sum = [&](int32_t j, double yDrawn, double yMirror) {
        return t.XTable[tableIndex(j - right, lastX)] * yDrawn
            + t.XTable[tableIndex(j - left, lastX)] * yMirror;
    };
    // The two graded rectangles may overlap; the sum is normalised by its largest value.
    // Each row's largest value first (the maximum does not depend on the order of the rows).
    std::vector<double> rowLargest(static_cast<std::size_t>(s.rows), 0.0);
    forEachRow(s, [&](int32_t i) {
        const double yDrawn = rowTableEntry(t.YTable, int64_t(i) - s.Y2 - cy, aspect);
        const double yMirror = rowTableEntry(t.YTable, int64_t(i) - s.Y2 + cy, aspect);
        double largest = 0;
        for (int32_t j = 0; j < s.cols; ++j)
            largest = std::max(largest, sum(j, yDrawn, yMirror));
        rowLargest[static_cast<std::size_t>(i)] = largest;
    });
    const double largest = *std::max_element(rowLargest.begin(), rowLargest.end());
    const double scale = largest > 0 ? 1 / largest : 0;
    forEachRow(s, [&](int32_t i) {
        const double yDrawn = rowTableEntry(t.YTable, int64_t(i) - s.Y2 - cy, aspect);
        const double yMirror = rowTableEntry(t.YTable, int64_t(i) - s.Y2 + cy, aspect);
        scaleRow(in, out, i, s.cols, [&](int32_t j) {
            const double p = sum(j, yDrawn, yMirror) * scale;
            return highPass ? 1 - p : p;
        });
    });
}

// Ideal rectangles keep their corners ordered x1 <= x2, y1 >= y2 (the script records them so).
void orderIdealRect(TMaskRect &r)
{
    if (r.x1 > r.x2)
        std::swap(r.x1, r.x2);
    if (r.y1 < r.y2)
        std::swap(r.y1, r.y2);
}

// Open interval lo < k < hi, in 64 bits so that absurd script values cannot overflow.
inline bool strictlyInside(int64_t k, int64_t lo, int64_t hi)
{
    return lo < k && k < hi;
}

void applyIdealRects(const TMaskRect &r, bool highPass, bool mirrored, const FourierPlanes &in,
                     FourierPlanes &out)
{
    const SpectrumCentre s = centreOf(in);
    const double insideFactor = highPass ? 0.0 : 1.0;
    const double outsideFactor = highPass ? 1.0 : 0.0;
    forEachRow(s, [&](int32_t i) {
        // The mirror image through the zero frequency (this is the whole centred rectangle).
        const bool rowInMirror = strictlyInside(i, int64_t(s.Y2) - r.y1, int64_t(s.Y2) - r.y2);
        const bool rowInDrawn
            = mirrored && strictlyInside(i, int64_t(s.Y2) + r.y2, int64_t(s.Y2) + r.y1);
        scaleRow(in, out, i, s.cols, [&](int32_t j) {
            const bool inside
                = (rowInMirror && strictlyInside(j, int64_t(s.X2) - r.x2, int64_t(s.X2) - r.x1))
                || (rowInDrawn && strictlyInside(j, int64_t(s.X2) + r.x1, int64_t(s.X2) + r.x2));
            return inside ? insideFactor : outsideFactor;
        });
    });
}

// The centre of a placed rectangle, which is drawn around it: a script line records only the
// corners, so the centre is taken from them (for a drawn rectangle it is exactly the start point).
int32_t rectCentre(int32_t a, int32_t b)
{
    return int32_t((int64_t(a) + b) / 2);
}

void buildRadialTable(const FFTMask &mask, int32_t len, MaskTables &tables)
{
    if (isHighPassMask(mask.Kind))
        BuildHighPassTable(tables.RadialTable, len, mask.MaskRadius, mask.Filter, mask.Order);
    else
        BuildLowPassTable(tables.RadialTable, len, mask.MaskRadius, mask.Filter, mask.Order);
}

// Shortest text of a period: 3 decimals within 9 significant digits. A period beyond the largest
// number (a scan range near it over a low frequency) reads "Inf".
QString periodText(double value)
{
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude >= 1e9)
        return formatGeneral(value, 9);
    int decimals = 3;
    if (magnitude >= 1e6)
        decimals = 9 - (int(std::floor(std::log10(magnitude))) + 1);
    QString text = formatFixed(value, std::max(decimals, 0));
    if (decimals < 3)
        text += QString(decimals <= 0 ? "." : "") + QString(3 - std::max(decimals, 0), '0');
    return text;
}

} // namespace

bool isCircleMask(MaskKind kind)
{
    switch (kind) {
    case MaskKind::NCCircleHP:
    case MaskKind::CCircleHP:
    case MaskKind::NCCircleLP:
    case MaskKind::CCircleLP:
        return true;
    default:
        return false;
    }
}

bool isCentredMask(MaskKind kind)
{
    switch (kind) {
    case MaskKind::CCircleHP:
    case MaskKind::CRectHP:
    case MaskKind::CCircleLP:
    case MaskKind::CRectLP:
        return true;
    default:
        return false;
    }
}

bool isHighPassMask(MaskKind kind)
{
    switch (kind) {
    case MaskKind::NCCircleHP:
    case MaskKind::NCRectHP:
    case MaskKind::CCircleHP:
    case MaskKind::CRectHP:
        return true;
    default:
        return false;
    }
}

QStringList filterItems()
{
    return {QStringLiteral("ideal (Rectangle)"), QStringLiteral("Chebyshev (0.5 dB)"),
            QStringLiteral("Bessel")};
}

QStringList orderItems(int32_t filter)
{
    if (filter == BesselFilter)
        return {QStringLiteral("2nd order"), QStringLiteral("4th order")};
    return {QStringLiteral("1st order"), QStringLiteral("2nd order"), QStringLiteral("4th order")};
}

int32_t clampedOrder(int32_t filter, int32_t order)
{
    const int32_t count = int32_t(orderItems(std::clamp(filter, IdealFilter, BesselFilter)).size());
    return std::clamp(order, 0, count - 1);
}

double maskAspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

void BuildLowPassTable(std::vector<double> &table, int32_t Len, int32_t radius, int32_t filter,
                       int32_t order)
{
    fillLowPass(table, Len, double(radius), filter, order);
}

void BuildHighPassTable(std::vector<double> &table, int32_t Len, int32_t radius, int32_t filter,
                        int32_t order)
{
    fillLowPass(table, Len, double(radius), filter, order);
    if (radius == 0)
        return;
    for (double &entry : table)
        entry = 1 - entry;
}

void BuildRectTables(std::vector<double> &XTable, std::vector<double> &YTable, int32_t Len,
                     const TMaskRect &rect, double aspect, int32_t filter, int32_t order)
{
    const int64_t halfWidth = std::llabs(int64_t(rect.x1) - rect.x2) / 2;
    const int64_t halfHeight = std::llabs(int64_t(rect.y1) - rect.y2) / 2;
    if (halfWidth == 0 || halfHeight == 0) {
        fillLowPass(XTable, Len, 0, filter, order);
        fillLowPass(YTable, Len, 0, filter, order);
        return;
    }
    fillLowPass(XTable, Len, double(halfWidth), filter, order);
    fillLowPass(YTable, Len, double(halfHeight) / maskAspect(aspect), filter, order);
}

int32_t maskTableLength(int32_t cols, int32_t rows)
{
    return std::max<int32_t>(1, Round(std::max(cols, rows) * std::sqrt(2.0) * 2));
}

void ApplyMaskFactors(FFTMask &mask, double aspect, const FourierPlanes &committed,
                      FourierPlanes &masked, MaskTables &tables)
{
    aspect = maskAspect(aspect);
    const SpectrumCentre s = centreOf(committed);
    const int32_t len = maskTableLength(s.cols, s.rows);
    const bool highPass = isHighPassMask(mask.Kind);
    const bool centred = isCentredMask(mask.Kind);
    if (isCircleMask(mask.Kind)) {
        buildRadialTable(mask, len, tables);
        const double cx = centred ? 0 : mask.MaskCenterX;
        const double cy = centred ? 0 : mask.MaskCenterY;
        // The drawn circle lies at row Y2 + cy (row 0 is at the bottom), its mirror at Y2 - cy.
        applyCircleTable(tables.RadialTable, aspect, committed, masked, s.Y2 - cy, s.X2 - cx,
                         !centred, s.Y2 + cy, s.X2 + cx);
        return;
    }
    if (mask.Filter == IdealFilter) {
        orderIdealRect(mask.MaskRect);
        applyIdealRects(mask.MaskRect, highPass, !centred, committed, masked);
        return;
    }
    BuildRectTables(tables.XTable, tables.YTable, len, mask.MaskRect, aspect, mask.Filter,
                    mask.Order);
    if (centred)
        applyCenteredRectTable(tables, aspect, highPass, committed, masked);
    else
        applyOffCenterRectTable(tables, aspect, highPass,
                                rectCentre(mask.MaskRect.x1, mask.MaskRect.x2),
                                rectCentre(mask.MaskRect.y1, mask.MaskRect.y2), committed, masked);
}

int32_t ScreenToFreqX(const SpectrumView &view, int32_t X)
{
    const double scale = double(view.ShownCols) / std::max(view.ViewWidth, 1);
    return Round(X * scale) - view.ShownCols / 2;
}

int32_t ScreenToFreqY(const SpectrumView &view, int32_t Y)
{
    const double scale = double(view.ShownRows) / std::max(view.ViewHeight, 1);
    return view.ShownRows / 2 - Round(Y * scale);
}

int32_t FreqToBitmapX(const SpectrumView &view, int32_t fx)
{
    return fx + view.ShownCols / 2;
}

int32_t FreqToBitmapY(const SpectrumView &view, int32_t fy)
{
    return view.ShownRows / 2 - fy;
}

void startMaskDrag(FFTMask &mask, int32_t fx, int32_t fy)
{
    const bool centred = isCentredMask(mask.Kind);
    mask.MaskCenterX = centred ? 0 : fx;
    mask.MaskCenterY = centred ? 0 : fy;
}

void dragMaskTo(FFTMask &mask, int32_t fx, int32_t fy, double scanAspect)
{
    const double cx = mask.MaskCenterX;
    const double cy = mask.MaskCenterY;
    if (isCircleMask(mask.Kind)) {
        const double dy = (cy - fy) / maskAspect(scanAspect);
        mask.MaskRadius = Round(std::sqrt(dy * dy + (cx - fx) * (cx - fx)));
        if (!isCentredMask(mask.Kind) && mask.Filter != IdealFilter)
            mask.MaskRadius = std::min(mask.MaskRadius, Round(std::sqrt(cx * cx + cy * cy)));
    } else if (isCentredMask(mask.Kind)) {
        mask.MaskRect = {fx, fy, -fx, -fy};
    } else {
        mask.MaskRect = {2 * mask.MaskCenterX - fx, 2 * mask.MaskCenterY - fy, fx, fy};
    }
}

QString frequencyReadout(int32_t fx, int32_t fy, double XRange, double YRange, const QString &xUnit,
                         const QString &yUnit)
{
    const QString unknown = QStringLiteral("???");
    QString text = QStringLiteral(" 1/ ( X:") + (fx == 0 ? unknown : periodText(XRange / fx))
        + QLatin1Char(' ') + xUnit + QStringLiteral("  Y:")
        + (fy == 0 ? unknown : periodText(YRange / fy)) + QLatin1Char(' ') + yUnit;
    if ((fx != 0 || fy != 0) && xUnit == yUnit) {
        const double kx = fx / XRange;
        const double ky = fy / YRange;
        // hypot: the squares of the frequencies of a huge scan range would underflow to 0.
        text += QStringLiteral(" Radius:") + periodText(1 / std::hypot(kx, ky)) + QLatin1Char(' ')
            + yUnit;
    }
    return text + QStringLiteral(" )");
}
