// Layout arithmetic of the composed image view, window fitting, navigation steps and unit texts.
#include "shell/ImageLayout.h"

#include "data/NumberText.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ImageLayout {

namespace {

// Halves to even, kept within lo..hi; NaN gives lo. Layout numbers must stay drawable whatever
// the data says.
int roundClamped(double x, int lo, int hi)
{
    if (std::isnan(x))
        return lo;
    // Ties go to the even integer: 2.5 gives 2 and 3.5 gives 4. Clamping to lo or hi comes before
    // checkedInt, so infinities and huge values never reach the conversion.
    const double r = roundHalfEven(x);
    if (r <= lo)
        return lo;
    if (r >= hi)
        return hi;
    return checkedInt(r);
}

// The bound for every layout coordinate and size, 2^20 = 1048576.
constexpr int MaxSide = 1 << 20;

} // namespace

double displayAspect(double aspect)
{
    // NaN, infinite, zero and negative aspects all give a square image (aspect 1).
    return (std::isfinite(aspect) && aspect > 0) ? aspect : 1.0;
}

int imageWidth(int windowWidth, bool zBarOn)
{
    return zBarOn ? roundClamped(ZBarImageFactor * windowWidth, 0, MaxSide) : windowWidth;
}

int imageHeight(int imageW, double aspect, int maxHeight)
{
    // A negative maxHeight is treated as 0.
    return roundClamped(imageW * displayAspect(aspect), 0, std::max(0, maxHeight));
}

int fittedClientHeight(int W, double aspect, bool zBarOn, int headlineHeight, int tabRowHeight,
                       int maxHeight)
{
    const double a = displayAspect(aspect);
    // Example: W=400 with aspect 0.5 and no z bar gives an image 200 high, plus the headline and
    // tab row.
    const double image = zBarOn ? W * a * ZBarImageFactor : W * a;
    const int extra = headlineHeight + tabRowHeight;
    // Only the image part is clamped, so the headline and tab row are always added, even when
    // maxHeight is smaller than them.
    return roundClamped(image, 0, std::max(0, maxHeight - extra)) + extra;
}

int fittedClientWidth(int W, double aspect, bool zBarOn, int extra, int maxHeight, int minWidth)
{
    const double heightPerWidth = displayAspect(aspect) * (zBarOn ? ZBarImageFactor : 1.0);
    const double room = std::max(0, maxHeight - extra);
    // This is the widest image whose height still fits. With maxHeight 600, extra 100, aspect 1
    // and no z bar, room is 500 and widest is 500, so W=800 shrinks to 500. The result never drops
    // below minWidth unless W itself is smaller.
    const double widest = std::floor(room / heightPerWidth);
    const int lowest = std::min(W, minWidth);
    if (!(widest < W))
        return W;
    return std::max(lowest, checkedInt(widest));
}

std::pair<double, double> chartValueRange(double lo, double hi)
{
    constexpr double limit = 1e300;
    // Clamping to ±1e300 keeps hi-lo finite. An empty or reversed range is widened by 1 or by a
    // millionth of |lo|, whichever is larger: lo=hi=5 gives hi=6, and lo=1e9 gives hi=1e9+1000.
    lo = std::clamp(lo, -limit, limit);
    hi = std::clamp(hi, -limit, limit);
    if (hi <= lo)
        hi = lo + std::max(1.0, std::abs(lo) * 1e-6);
    return {lo, hi};
}

int headlineBandHeight(bool hasHeadline, int textHeight)
{
    return hasHeadline ? textHeight + HeadlineExtra : 0;
}

QPoint headlinePosition(int W, int bandHeight, int tw, int th)
{
    return QPoint(roundClamped(W / 2.0 - tw / 2.0, -MaxSide, MaxSide),
                  roundClamped(bandHeight / 2.0 - th / 2.0, -MaxSide, MaxSide));
}

Box zBarBox(int W, int H, int headlineHeight)
{
    Box b;
    b.left = roundClamped(0.85 * W, 0, MaxSide);
    // The bar's width and height are multiples of 4. W=500 gives 4*10 = 40 wide, and H=300 gives
    // 4*30 = 120 high.
    b.width = 4 * roundClamped(0.02 * W, 0, MaxSide);
    b.height = 4 * roundClamped(0.1 * H, 0, MaxSide);
    // The top sits a quarter of the way down the area below the headline.
    b.top = headlineHeight > 0
        ? headlineHeight + roundClamped(0.25 * (H - headlineHeight), 0, MaxSide)
        : roundClamped(0.25 * H, 0, MaxSide);
    return b;
}

int zBarUpperTextY(const Box &bar, int fontHeight, const QString &fontName)
{
    const int gap = fontName == QLatin1String("default") ? 15 : 10;
    return bar.top - gap - std::abs(fontHeight);
}

int zBarLowerTextY(const Box &bar)
{
    return bar.bottom() + 5;
}

ZBarTexts zBarTexts(double zLow, double zHigh, bool zeroToMax)
{
    if (zeroToMax)
        return {QStringLiteral("0"), FormatValue(3, zHigh - zLow)};
    return {FormatValue(3, zLow), FormatValue(3, zHigh)};
}

std::optional<double> scaleBarLength(double xScanRange)
{
    // An infinite range would keep the decade search dividing forever.
    if (!std::isfinite(xScanRange) || xScanRange <= 0)
        return std::nullopt;
    // This moves r into 1..10 while f keeps the power of ten. For 350: r=3.5 and f=100, so
    // roundHalfEven gives 4, and 4*100/10 = 40. For 0.07: r=7 and f=0.01, giving 0.007.
    double r = xScanRange;
    double f = 1;
    if (r >= 1) {
        while (r > 10.0) {
            r /= 10.0;
            f *= 10.0;
        }
    } else {
        while (r < 1) {
            r *= 10.0;
            f /= 10.0;
        }
    }
    const double length = roundHalfEven(r) * f / 10.0;
    // Very small ranges can make the product round to 0 or become denormal. A zero result is
    // rejected here.
    if (!std::isfinite(length) || length <= 0)
        return std::nullopt;
    return length;
}

std::optional<ScaleBar> scaleBar(int imageW, int imageH, int headlineHeight, double xScanRange)
{
    const std::optional<double> length = scaleBarLength(xScanRange);
    if (!length)
        return std::nullopt;
    // Example: imageW 500, range 350 and length 40 give 57.14 pixels, drawn as 57 with half 28.
    // Bars longer than four image widths are refused.
    const double pixels = imageW / xScanRange * *length;
    if (!std::isfinite(pixels) || pixels < 0 || pixels > 4.0 * std::max(imageW, 1))
        return std::nullopt;
    ScaleBar bar;
    bar.length = *length;
    bar.pixels = roundClamped(pixels, 0, MaxSide);
    bar.half = bar.pixels / 2;
    // The centre is at 80% of the image in both directions, moved down below the headline.
    bar.centre = QPoint(roundClamped(0.8 * imageW, 0, MaxSide),
                        roundClamped(0.8 * imageH, 0, MaxSide) + std::max(0, headlineHeight));
    return bar;
}

QString scaleLabelText(double length, const QString &unit)
{
    return formatGeneral(length) + QLatin1Char(' ') + unit;
}

AxesPlot axesPlot(int imageW, int imageH, double aspect, int labelWidth, int textHeight,
                  int headlineHeight)
{
    const double a = displayAspect(aspect);
    // The margin is the larger of the label width and the text height converted through the
    // aspect.
    const int margin = std::max(labelWidth, roundClamped(textHeight / a, 0, MaxSide));
    AxesPlot plot;
    plot.width = std::max(0, imageW - 2 * margin);
    plot.height = roundClamped(plot.width * a, 0, std::max(0, imageH));
    // This centres the plot together with its ticks and label row. The integer division drops the
    // odd pixel.
    plot.top = (imageH - plot.height - AxisTickLength - 2 - textHeight) / 2 + AxisTickLength;
    if (headlineHeight > 0)
        plot.top += headlineHeight;
    plot.left = labelWidth;
    return plot;
}

int tickOffset(int i, int extent)
{
    // The 64-bit product cannot overflow. i=3 with extent 101 gives 75.
    return int(int64_t(i) * extent / 4);
}

int stepFrame(int index, int last, bool forward)
{
    // A single frame (last 0 or less) always gives 0. Otherwise the steps wrap: forward from last
    // goes to 0, and back from 0 goes to last.
    if (last <= 0)
        return 0;
    if (forward)
        return index >= last ? 0 : index + 1;
    return index <= 0 ? last : index - 1;
}

int stepChartRow(int row, int last, bool down)
{
    // Rows step as frames do; only a chart of one row keeps the row it has.
    return last <= 0 ? row : stepFrame(row, last, down);
}

int WheelAccumulator::add(int delta)
{
    // Turning back discards what was gathered in the other direction.
    if ((delta > 0 && pending_ < 0) || (delta < 0 && pending_ > 0))
        pending_ = 0;
    pending_ += delta;
    // The division truncates toward zero, so a partial notch stays pending with its own sign until
    // more turning in that direction completes it.
    const int steps = pending_ / WheelNotch;
    pending_ -= steps * WheelNotch;
    return steps;
}

void TrimUnitText(QString &S)
{
    // Texts shorter than two characters are left as they are.
    if (S.size() < 2)
        return;
    const qsizetype first = S.indexOf(QLatin1Char('"'));
    const qsizetype second = first < 0 ? -1 : S.indexOf(QLatin1Char('"'), first + 1);
    // The text between the first pair of double quotes wins. With a single quote, the code falls
    // through to trimming, and the quote stays.
    if (second >= 0) {
        S = S.mid(first + 1, second - first - 1);
        return;
    }
    qsizetype end = S.size();
    // Only spaces are trimmed; tabs and other whitespace stay.
    while (end > 0 && S[end - 1] == QLatin1Char(' '))
        --end;
    qsizetype begin = 0;
    while (begin < end && S[begin] == QLatin1Char(' '))
        ++begin;
    S = S.mid(begin, end - begin);
}

double aspectFromUnits(const QString &xUnit, const QString &yUnit, double xRange, double yRange)
{
    // Different units, or an x range that is not positive (including NaN), give a square aspect. A
    // y range of zero or below gives an aspect that displayAspect later treats as 1.
    if (xUnit != yUnit || !(xRange > 0))
        return 1.0;
    const double a = yRange / xRange;
    return std::isfinite(a) ? a : 1.0;
}

} // namespace ImageLayout
