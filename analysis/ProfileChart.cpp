// The profile chart: scales, pixel mapping, curves, cursors and the measurement grid texts.
#include "analysis/ProfileChart.h"

#include "data/NumberText.h"
#include "data/ScanPara.h"
#include "platform/Rounding.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

// Pen colours of the curves: (0, 0, 255) for the first profile and (0, 255, 0) for the second.
const QColor FirstCurveColor(0, 0, 255);
const QColor SecondCurveColor(0, 255, 0);

// Pixel coordinates far outside any chart still fit an int and QPainter clips them.
constexpr double PixelLimit = 1e6;

// Rounds a chart coordinate to an int pixel, with halves going to even (2.5 gives 2, 3.5 gives 4).
// The clamp runs first so that huge or infinite y still casts within int range.
int pixel(double y)
{
    return static_cast<int>(roundHalfEven(std::clamp(y, -PixelLimit, PixelLimit)));
}

// Scans values[0..n-1] for the smallest and largest finite value; the vector must hold at least n
// entries. Low starts at +inf and high at -inf, so when no value is finite, low stays above high;
// both are then set to 0 and false is returned.
template<typename Value>
bool finiteRange(const std::vector<Value> &values, int n, double &low, double &high)
{
    low = std::numeric_limits<double>::infinity();
    high = -low;
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (low > high) {
        low = high = 0;
        return false;
    }
    return true;
}

// Draws values[0..n-1] as joined segments, with x from chartXOfSample and y from yOf. A non-finite
// value clears drawing, so the next finite value starts a new stretch instead of bridging the gap;
// last is only read while drawing is true.
template<typename Value>
void drawCurve(QPainter &painter, const std::vector<Value> &values, int n, int width,
               const std::function<double(double)> &yOf)
{
    bool drawing = false;
    QPoint last;
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            drawing = false;
            continue;
        }
        // The first point of a stretch has no +1, every later point lies one pixel lower.
        const QPoint point(chartXOfSample(i, n, width), pixel(yOf(v)) + (i > 0 && drawing ? 1 : 0));
        if (drawing)
            painter.drawLine(last, point);
        last = point;
        drawing = true;
    }
}

} // namespace

// ProfileMin and ProfileMax are written even when false is returned. Example: height 203 and a
// range of 0..50 give ChartScale 200 / 50 = 4, so 50 maps to y 0 and 0 maps to y 200.
bool computeChartScale(const ProfileData &profile, bool hasSecond, bool sameScale, int height,
                       ProfileChartScale &scale)
{
    const int n = profile.ProfileCount;
    double low = 0, high = 0;
    finiteRange(profile.Profile, n, low, high);
    scale.hasSecond = hasSecond;
    // Without a second curve, one scale is always used, so chartYOfValue never reads ChartScale2.
    scale.sameScale = sameScale || !hasSecond;
    if (hasSecond) {
        double low2 = 0, high2 = 0;
        const bool any2 = finiteRange(profile.Profile2, n, low2, high2);
        if (scale.sameScale) {
            // With one scale, an all-NaN second curve (any2 false) leaves the first curve's range
            // as it is instead of widening it to include 0.
            if (any2) {
                low = std::min(low, low2);
                high = std::max(high, high2);
            }
        } else {
            scale.Profile2Min = low2;
            scale.Profile2Max = high2;
        }
    }
    scale.ProfileMin = low;
    scale.ProfileMax = high;
    if (high == low)
        return false;
    scale.ChartScale = (height - 3) / (high - low);
    // ChartScale2 is only set with two scales; with one scale it keeps its earlier value, which
    // chartYOfValue then ignores.
    if (!scale.sameScale) {
        const double range2 = scale.Profile2Max - scale.Profile2Min;
        scale.ChartScale2 = range2 != 0 ? (height - 3) / range2 : 1;
    }
    return true;
}

// Example: n 101 and width 500 put sample 50 at 50 / 100 x 500 = 250; the last sample lands on x =
// width.
int chartXOfSample(int i, int n, int width)
{
    if (n < 2)
        return 0;
    return pixel(double(i) / (n - 1) * width);
}

// Inverse of chartXOfSample. Example: x 253, width 500 and n 101 give 50.6, rounded to 51. An x
// left or right of the chart clamps to the first or last sample.
int sampleAtChartX(int x, int width, int n)
{
    if (n < 2 || width <= 0)
        return 0;
    const double i = roundHalfEven(std::clamp(double(x) / width * (n - 1), 0.0, double(n - 1)));
    return static_cast<int>(i);
}

// Larger values get smaller y, so the maximum sits on row 0. Curve 1 uses the first scale when
// both curves share one.
double chartYOfValue(const ProfileChartScale &scale, int curve, double value)
{
    if (curve == 1 && !scale.sameScale)
        return (scale.Profile2Max - value) * scale.ChartScale2;
    return (scale.ProfileMax - value) * scale.ChartScale;
}

int chartYOfSample(const ProfileChartScale &scale, const ProfileData &profile, int curve, int index)
{
    // An index outside the profile yields 0 instead of reading past the arrays.
    if (index < 0 || index >= profile.ProfileCount)
        return 0;
    // Without a second curve, any curve number reads the first profile with the first scale.
    const double value
        = curve == 1 && scale.hasSecond ? double(profile.Profile2[index]) : profile.Profile[index];
    const double y = chartYOfValue(scale, curve == 1 && scale.hasSecond ? 1 : 0, value);
    // A NaN sample or a non-finite product gives y 0 instead of rounding a non-finite number.
    return std::isfinite(y) ? pixel(y) : 0;
}

void drawProfileCurves(QImage &chart, int width, int height, const ProfileData &profile,
                       const ProfileChartScale &scale)
{
    // The image is at least 1 x 1, so a zero or negative size still gives a non-null image to
    // paint on.
    chart = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    chart.fill(Qt::white);
    QPainter painter(&chart);
    const int n = profile.ProfileCount;
    painter.setPen(QPen(FirstCurveColor, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    drawCurve(painter, profile.Profile, n, width,
              [&](double v) { return chartYOfValue(scale, 0, v); });
    if (!scale.hasSecond)
        return;
    painter.setPen(QPen(SecondCurveColor, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    drawCurve(painter, profile.Profile2, n, width, [&](double v) {
        // Only the second curve is limited to rows 0..height-1; the first curve's y is bounded by
        // pixel() alone.
        return std::clamp(chartYOfValue(scale, 1, v), 0.0, double(height - 1));
    });
}

// Example: count 0 gives last 0, so even an unplaced cursor 1 on an empty profile stands on sample
// 0.
int cursorSample(const TProfileCursor &cursor, int cursorNumber, int count)
{
    const int last = std::max(count - 1, 0);
    if (!cursor.Placed)
        return cursorNumber == 0 ? 0 : last;
    return std::clamp(cursor.Index, 0, last);
}

// The twelve names follow the order of measureGridTexts, with X, Y, Z repeated once per cursor.
QStringList measureGridNames()
{
    return {"X ", "Y ", "Z ", "X ", "Y ", "Z ", "dX ", "dY ", "dZ ", "dXY", "dXYZ", "Angle"};
}

QStringList measureGridTexts(const MeasureGridInput &in)
{
    const ProfileData &profile = *in.profile;
    const TScanPara &para = *in.first;
    const int n = profile.ProfileCount;
    QStringList texts;
    // Twelve empty texts keep every grid row filled when the profile is empty; the profile arrays
    // are not read then.
    if (n <= 0)
        return QStringList(12, QString());

    // Lengths in scan units need one unit for both axes; otherwise they are pixel counts.
    const bool scanUnits = para.XPhysUnit == para.YPhysUnit;
    // The step per pixel in scan units. Example: XScanRange 10 over 101 columns gives 0.1 per unit
    // of ProfileX.
    const double dx = scanUnits ? para.XScanRange / (in.firstColumns - 1) : 1;
    const double dy = scanUnits ? para.YScanRange / (in.firstRows - 1) : 1;
    const QString xUnit = scanUnits ? para.XPhysUnit : QStringLiteral("Pixel");
    const QString yUnit = scanUnits ? para.YPhysUnit : QStringLiteral("Pixel");
    auto text
        = [](double value, const QString &unit) { return FormatValue(3, value) + ' ' + unit; };

    std::array<int, 2> sample {};
    std::array<double, 2> z {};
    for (int c = 0; c < 2; ++c) {
        sample[c] = cursorSample(in.cursors[c], c, n);
        // A cursor's Z comes from the second profile only when a second curve exists and the
        // cursor sits on curve 1; the unit text follows the same choice.
        const bool second = in.hasSecond && in.cursors[c].Curve == 1;
        z[c] = second ? double(profile.Profile2[sample[c]]) : profile.Profile[sample[c]];
        texts << text(profile.ProfileX[sample[c]] * dx, xUnit)
              << text(profile.ProfileY[sample[c]] * dy, yUnit)
              << text(z[c], second ? in.secondPhysUnit : para.PhysUnit);
    }
    // The differences are kept in single precision, as the grid has always shown them.
    const float dX = float((profile.ProfileX[sample[1]] - profile.ProfileX[sample[0]]) * dx);
    const float dY = float((profile.ProfileY[sample[1]] - profile.ProfileY[sample[0]]) * dy);
    const float dZ = float(z[1] - z[0]);
    // The prefix factors bring x, y and z to one scale before they are combined. Without scan
    // units, the x and y factors are 1.
    const double fx = scanUnits ? UnitPrefixFactor(para.XPhysUnit) : 1;
    const double fy = scanUnits ? UnitPrefixFactor(para.YPhysUnit) : 1;
    const double fz = UnitPrefixFactor(para.PhysUnit);
    const double inPlane = std::pow(double(dX) * fx, 2) + std::pow(double(dY) * fy, 2);
    // Dividing by fx turns the in-plane length back into the x unit. Example: dX 3 and dY 4 in
    // equal units give dXY 5.
    const double dXY = std::sqrt(inPlane) / fx;
    const double dXYZ = std::sqrt(inPlane + std::pow(double(dZ) * fz, 2)) / fx;
    // The angle of the cursor-to-cursor step with its sign flipped: dX 3 and dY 4 give -53.130°.
    const double angle = -std::atan2(double(dY), double(dX)) * 180 / std::numbers::pi;
    texts << text(dX, xUnit) << text(dY, yUnit) << text(dZ, para.PhysUnit) << text(dXY, xUnit)
          << text(dXYZ, xUnit) << FormatValue(3, angle) + QStringLiteral("°");
    return texts;
}
