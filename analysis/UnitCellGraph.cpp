// The unit-cell graph's data, fits, texts, deletion and exports.
#include "analysis/UnitCellGraph.h"

#include "data/NumberText.h"
#include "platform/PascalText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The neighbour a quantity is measured to: 3 (+a) or 0 (+b).
int neighbourSlot(LatticeQuantity quantity)
{
    switch (quantity) {
    case LatticeQuantity::LengthA:
    case LatticeQuantity::AX:
    case LatticeQuantity::AY:
        return 3;
    default:
        return 0;
    }
}

// The length of a pixel vector (x, y) in pixels, and in scan units with pixel sizes sx, sy.
double PixelVectorLength(double x, double y)
{
    return std::hypot(x, y);
}

double PhysicalVectorLength(double x, double y, double sx, double sy)
{
    return std::hypot(x * sx, y * sy);
}

// The quantity of one match, empty when the point is dropped.
std::optional<double> latticeValue(const TCell &m, LatticeQuantity quantity, double sx, double sy)
{
    switch (quantity) {
    case LatticeQuantity::LengthA:
    case LatticeQuantity::LengthB: {
        const bool a = quantity == LatticeQuantity::LengthA;
        const double length = PhysicalVectorLength(a ? m.AX : m.BX, a ? m.AY : m.BY, sx, sy);
        return length == 0 ? std::nullopt : std::optional(length);
    }
    case LatticeQuantity::Angle: {
        const double la = PixelVectorLength(m.AX, m.AY);
        const double lb = PixelVectorLength(m.BX, m.BY);
        const double p = m.AX * m.BX + m.AY * m.BY;
        if (!(la * lb > 1e-9 * std::abs(p)))
            return std::nullopt;
        // Rounding can push the cosine of parallel vectors just past 1.
        return std::acos(std::clamp(p / (la * lb), -1.0, 1.0)) * 180 / std::numbers::pi;
    }
    case LatticeQuantity::AX:
        return m.AX * sx;
    case LatticeQuantity::AY:
        return m.AY * sy;
    case LatticeQuantity::BX:
        return m.BX * sx;
    case LatticeQuantity::BY:
        return m.BY * sy;
    }
    return std::nullopt;
}

double areaAxis(int32_t area, bool sqrtArea)
{
    return sqrtArea ? std::sqrt(double(area)) : double(area);
}

// A number of the fit formula: 3 decimals, or 4 significant digits in exponent style when the
// integer part has more than 4 digits. A small coefficient reads 0.000; the memo's average and
// the values handed to the filter keep the digits.
QString fitNumber(double v)
{
    if (std::isfinite(v) && std::abs(v) >= 1e4)
        return formatExponent(v, 4, 1);
    return formatFixed(v, 3);
}

// A following term: "+" before a number that is not negative.
QString signedFitNumber(double v)
{
    return (v >= 0 ? QStringLiteral("+") : QString()) + fitNumber(v);
}

// Simpson's rule over [0, 1] with `intervals` (even) intervals.
template<typename F>
double integrateUnit(F f, int intervals)
{
    const double h = 1.0 / intervals;
    double sum = f(0.0) + f(1.0);
    for (int i = 1; i < intervals; ++i)
        sum += f(i * h) * (i % 2 == 1 ? 4 : 2);
    return sum * h / 3;
}

// The parabola's coefficients of the correction: with g the inverse spacing over [0, 1] scaled
// to mean 1, c and d minimise the integral of (g - 1 - c p1 - d p2)^2, p1 = 2u - 1,
// p2 = 3u^2 - 1. Both p have mean 0, so the normal equations need only the integrals of g p.
std::optional<DistortionPair> parabolaCorrection(const GraphFit &fit, double range)
{
    const auto spacing = [&](double u) { return fit.at(u * range); };
    // The spacing must keep one sign over the range (checked on the sample points the
    // integration uses and at the vertex).
    constexpr int Intervals = 1000;
    const double first = spacing(0);
    auto sameSign = [first](double s) { return std::isfinite(s) && s != 0 && (s > 0) == (first > 0); };
    for (int i = 0; i <= Intervals; ++i)
        if (!sameSign(spacing(double(i) / Intervals)))
            return std::nullopt;
    if (fit.c2 != 0) {
        const double vertex = -fit.c1 / (2 * fit.c2) / range;
        if (vertex > 0 && vertex < 1 && !sameSign(spacing(vertex)))
            return std::nullopt;
    }
    const double mean = integrateUnit([&](double u) { return 1 / spacing(u); }, Intervals);
    auto g = [&](double u) { return 1 / spacing(u) / mean; };
    const double r1 = integrateUnit([&](double u) { return g(u) * (2 * u - 1); }, Intervals);
    const double r2 = integrateUnit([&](double u) { return g(u) * (3 * u * u - 1); }, Intervals);
    // [1/3 1/2; 1/2 4/5] (c, d) = (r1, r2); determinant 1/60.
    const double c = (r1 * 4.0 / 5 - r2 / 2) * 60;
    const double d = (r2 / 3 - r1 / 2) * 60;
    if (!std::isfinite(c) || !std::isfinite(d))
        return std::nullopt;
    return DistortionPair {c, d};
}

} // namespace

std::vector<TData> CreateLatticeData(const std::vector<TCell> &matches, LatticeQuantity quantity,
                                     bool alongX, double sx, double sy)
{
    std::vector<TData> points;
    points.reserve(matches.size());
    const auto slot = size_t(neighbourSlot(quantity));
    for (size_t r = 0; r < matches.size(); ++r) {
        const TCell &m = matches[r];
        if (m.Neighbours[slot] == -1)
            continue;
        const std::optional<double> y = latticeValue(m, quantity, sx, sy);
        if (!y)
            continue;
        points.push_back({alongX ? m.X * sx : m.Y * sy, *y, int32_t(r), false});
    }
    return points;
}

std::vector<TData> CreateAreaCountData(const std::vector<TCell> &matches, bool sqrtArea)
{
    std::vector<TData> points;
    if (matches.empty())
        return points;
    int32_t largest = 0;
    for (const TCell &m : matches)
        largest = std::max(largest, m.Area);
    std::vector<int32_t> counts(size_t(largest) + 1, 0);
    for (const TCell &m : matches)
        if (m.Area >= 0)
            ++counts[size_t(m.Area)];
    for (size_t size = 0; size < counts.size(); ++size)
        if (counts[size] > 0)
            points.push_back({areaAxis(int32_t(size), sqrtArea), double(counts[size]), -1, false});
    return points;
}

std::vector<TData> CreateAreaHeightData(const std::vector<TCell> &matches, bool sqrtArea)
{
    std::vector<TData> points;
    points.reserve(matches.size());
    for (const TCell &m : matches)
        points.push_back({areaAxis(m.Area, sqrtArea), m.Peak, -1, false});
    return points;
}

// Sums are taken about the mean x: raw sums of x^2 (and x^4 for the parabola) over positions of
// hundreds of scan units lose the digits the fit needs. Same result in exact arithmetic.
bool FitGraphLine(const std::vector<TData> &points, GraphFit &fit)
{
    if (points.empty())
        return false;
    const double n = double(points.size());
    double mx = 0, my = 0;
    for (const TData &p : points) {
        mx += p.X;
        my += p.Y;
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (const TData &p : points) {
        sxx += (p.X - mx) * (p.X - mx);
        sxy += (p.X - mx) * (p.Y - my);
    }
    const double c1 = sxx == 0 ? 0 : sxy / sxx;
    const double c0 = my - c1 * mx;
    if (!std::isfinite(c1) || !std::isfinite(c0))
        return false;
    fit.c1 = c1;
    fit.c0 = c0;
    return true;
}

bool FitGraphParabola(const std::vector<TData> &points, GraphFit &fit)
{
    std::vector<double> xs;
    for (const TData &p : points) {
        if (std::find(xs.begin(), xs.end(), p.X) == xs.end())
            xs.push_back(p.X);
        if (xs.size() >= 3)
            break;
    }
    if (xs.size() < 3)
        return false;
    double mx = 0;
    for (const TData &p : points)
        mx += p.X;
    mx /= double(points.size());
    // Normal equations of y = a t^2 + b t + e, t = x - mx.
    double s0 = double(points.size()), s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, sty = 0, stty = 0;
    for (const TData &p : points) {
        const double t = p.X - mx, tt = t * t;
        s1 += t;
        s2 += tt;
        s3 += tt * t;
        s4 += tt * tt;
        sy += p.Y;
        sty += t * p.Y;
        stty += tt * p.Y;
    }
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                   double i) { return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g); };
    // Rows: [s4 s3 s2 | stty], [s3 s2 s1 | sty], [s2 s1 s0 | sy]; unknowns a, b, e.
    const double det = det3(s4, s3, s2, s3, s2, s1, s2, s1, s0);
    if (det == 0)
        return false;
    const double a = det3(stty, s3, s2, sty, s2, s1, sy, s1, s0) / det;
    const double b = det3(s4, stty, s2, s3, sty, s1, s2, sy, s0) / det;
    const double e = det3(s4, s3, stty, s3, s2, sty, s2, s1, sy) / det;
    const GraphFit result {a, b - 2 * a * mx, (a * mx - b) * mx + e};
    if (!std::isfinite(result.c2) || !std::isfinite(result.c1) || !std::isfinite(result.c0)) {
        fit = {};
        return false;
    }
    fit = result;
    return true;
}

FitTexts fitTexts(const GraphFit &fit, bool parabola, double range, const QString &unit)
{
    FitTexts texts;
    if (parabola) {
        texts.formula = QStringLiteral("fit = ") + fitNumber(fit.c2) + QStringLiteral(" * x² ")
            + signedFitNumber(fit.c1) + QStringLiteral(" * x ") + signedFitNumber(fit.c0);
        texts.average = fit.c2 * range * range / 4 + fit.c1 * range / 2 + fit.c0;
    } else {
        texts.formula = QStringLiteral("fit = ") + fitNumber(fit.c1) + QStringLiteral(" * x ")
            + signedFitNumber(fit.c0) + QStringLiteral(" (x є [0; ScanRange])");
        texts.average = fit.c1 * range / 2 + fit.c0;
    }
    texts.memoLines << texts.formula
                    << QStringLiteral("average = ") + FormatValue(3, texts.average) + ' ' + unit;
    if (!parabola) {
        // c is relative to the average: an average of 0 leaves it undefined.
        texts.memoLines << (texts.average == 0
                                ? QStringLiteral("calculated c = (average is 0)")
                                : QStringLiteral("calculated c = ")
                                    + formatGeneral(fit.c1 / -2 / texts.average * range, 7));
    }
    return texts;
}

namespace {

// Takes match `c` out: links to it become -1, the last match moves into its place and every
// reference to the last index (links, points, start match) follows it.
void removeMatch(std::vector<TCell> &matches, std::vector<TData> &points, int32_t c,
                 int32_t &startMatch)
{
    const auto last = int32_t(matches.size()) - 1;
    for (TCell &m : matches)
        for (int32_t &link : m.Neighbours)
            if (link == c)
                link = -1;
    if (startMatch == c)
        startMatch = -1;
    if (c != last) {
        matches[size_t(c)] = matches[size_t(last)];
        for (TCell &m : matches)
            for (int32_t &link : m.Neighbours)
                if (link == last)
                    link = c;
        for (TData &p : points)
            if (p.CellIndex == last)
                p.CellIndex = c;
        if (startMatch == last)
            startMatch = c;
    }
    matches.pop_back();
}

} // namespace

int32_t DeleteExcludedPoints(std::vector<TData> &points, std::vector<TCell> *matches,
                             int32_t &startMatch)
{
    int32_t removed = 0;
    size_t i = 0;
    while (i < points.size()) {
        if (!points[i].Excluded) {
            ++i;
            continue;
        }
        const int32_t c = points[i].CellIndex;
        points[i] = points.back();
        points.pop_back();
        ++removed;
        if (matches && c >= 0 && size_t(c) < matches->size())
            removeMatch(*matches, points, c, startMatch);
    }
    return removed;
}

QString graphClipboardText(const std::vector<TData> &points)
{
    QStringList lines;
    lines.reserve(qsizetype(points.size()));
    for (const TData &p : points)
        lines << formatGeneral(p.X, 15) + '\t' + formatGeneral(p.Y, 15);
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray graphDataFile(const std::vector<TData> &points)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(points.size()) * 48);
    for (const TData &p : points) {
        bytes += formatDefaultScientific(p.X).toLatin1();
        bytes += '\t';
        bytes += formatDefaultScientific(p.Y).toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}

QString graphSaveFileName(const QString &caption)
{
    const qsizetype dot = caption.lastIndexOf('.');
    return dot < 0 ? caption : caption.left(dot);
}

std::optional<DistortionPair> distortionFromFit(const GraphFit &fit, bool parabola, double range)
{
    if (!std::isfinite(range) || range == 0)
        return std::nullopt;
    if (parabola) {
        if (std::abs(fit.c0) < 1e-9)
            return std::nullopt;
        return parabolaCorrection(fit, range);
    }
    const double average = fit.c1 * range / 2 + fit.c0;
    const double c = fit.c1 / -2 / average * range;
    if (average == 0 || !std::isfinite(c))
        return std::nullopt;
    return DistortionPair {c, 0};
}

QString distortionCoefficientText(double value)
{
    return QString::number(value, 'g', 17);
}
