// Layout arithmetic of an image window's composed view (headline band, image, z-bar, scale label,
// axes), window fitting, navigation steps and unit-text clean-up; no painting, no widgets.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>
#include <utility>

namespace ImageLayout {

constexpr double ZBarImageFactor = 0.8; // image width share of the window with the z-bar
constexpr int HeadlineExtra = 20; // band height = text height + this
constexpr int AxisTickLength = 4;
constexpr int WheelNotch = 120; // wheel delta of one frame step

// A rectangle by left, top, width and height; right and bottom are exclusive.
struct Box
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Box &) const = default;
};

// The aspect used for drawing and fitting: an aspect that is 0, negative or not finite counts
// as 1, so a damaged scan range still shows the picture.
double displayAspect(double aspect);

// Width of the image part: round(0.8 x W) with the z-bar, else W.
int imageWidth(int windowWidth, bool zBarOn);

// round(imageW x aspect) (display aspect), kept within 0..maxHeight so that a huge aspect cannot
// ask for an absurd bitmap.
int imageHeight(int imageW, double aspect, int maxHeight);

// Client height that fits the image to client width W: round(W x a x 0.8) with the z-bar, else
// round(W x a), plus the headline band and the tab row; at most maxHeight.
int fittedClientHeight(int W, double aspect, bool zBarOn, int headlineHeight, int tabRowHeight,
                       int maxHeight);

// The client width to fit with: W, or less when the image fitted to W would be taller than
// maxHeight minus `extra` (headline band and tab row), so that a tall picture keeps its aspect
// inside the screen instead of being squeezed. Never below minWidth (nor above W).
int fittedClientWidth(int W, double aspect, bool zBarOn, int extra, int maxHeight, int minWidth);

// The value range a line chart draws for finite data between lo and hi: a flat row gets a band
// above its value, and the range is held within +-1e300, where the chart's tick arithmetic
// cannot overflow (values beyond are drawn off the chart).
std::pair<double, double> chartValueRange(double lo, double hi);

// Height of the headline band for a headline text of height `textHeight`; 0 without headline.
int headlineBandHeight(bool hasHeadline, int textHeight);
// Top left of the headline text of size (tw, th), centred in the band of width W.
QPoint headlinePosition(int W, int bandHeight, int tw, int th);

// The colour bar right of the image in a view of W x H with a headline band of headlineHeight.
Box zBarBox(int W, int H, int headlineHeight);
// y of the upper z-bar text: 10 pixels (15 for a font named "default") plus the font height above
// the bar.
int zBarUpperTextY(const Box &bar, int fontHeight, const QString &fontName);
int zBarLowerTextY(const Box &bar);

// The two z-bar values as text: "0" and ZHigh - ZLow when zeroToMax, else ZLow and ZHigh.
struct ZBarTexts
{
    QString low;
    QString high;
};
ZBarTexts zBarTexts(double zLow, double zHigh, bool zeroToMax);

// Length of the scale bar for a scan width: a tenth of the range rounded to one significant digit
// (halves to even). None for a width that is 0, negative or not finite, or when no length results.
std::optional<double> scaleBarLength(double xScanRange);

struct ScaleBar
{
    double length = 0; // in the x unit
    int pixels = 0; // bar length on the image
    int half = 0;
    QPoint centre; // (cx, cy)
};
// The scale label of an image of imageW x imageH below a headline band; none when the scan width
// gives no bar or the bar would not fit the image.
std::optional<ScaleBar> scaleBar(int imageW, int imageH, int headlineHeight, double xScanRange);

// Text under the scale label's bar: the length in shortest general form, a blank and the unit.
QString scaleLabelText(double length, const QString &unit);

// The plot inside axes: `labelWidth` is the widest range text, `textHeight` that of the x unit
// + 2. A plot that would have no width is empty.
struct AxesPlot
{
    int left = 0;
    int top = 0;
    int width = 0; // pw
    int height = 0; // ph
    bool operator==(const AxesPlot &) const = default;
};
AxesPlot axesPlot(int imageW, int imageH, double aspect, int labelWidth, int textHeight,
                  int headlineHeight);
// Offset of tick i (0..4) along an extent: (i x extent) div 4.
int tickOffset(int i, int extent);

// Next frame when stepping cyclically forward or backward over 0..last.
int stepFrame(int index, int last, bool forward);
// Next chart row: wheel down walks forward from the last row to 0, wheel up backward.
int stepChartRow(int row, int last, bool down);

// Adds wheel deltas and hands out whole notches, so small touchpad deltas add up to one step
// and one notch never steps twice.
class WheelAccumulator
{
public:
    // Signed count of steps this delta completes (positive: forward).
    int add(int delta);
    void reset() { pending_ = 0; }

private:
    int pending_ = 0;
};

// The unit-text rule: texts shorter than 2 characters stay; the text between the first two
// double quotes when there are two; else trailing, then leading blanks removed.
void TrimUnitText(QString &S);

// Aspect of a picture from its units and ranges: YR / XR when the units are equal and XR > 0,
// else 1; a quotient that is not finite gives 1.
double aspectFromUnits(const QString &xUnit, const QString &yUnit, double xRange, double yRange);

} // namespace ImageLayout
