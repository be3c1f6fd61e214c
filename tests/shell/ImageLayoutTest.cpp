// Tests of the image-view layout numbers, fitting, navigation steps and unit texts.
#include "shell/ImageLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ImageLayout;

namespace {
// Damaged inputs that the layout functions must take without hanging or drawing.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(ImageLayout, ZBarBoxForSeveralSizes)
{
    // Window width W, height H and headline band height, with the z-bar box as x, y, width and
    // height that they must give.
    struct Case
    {
        int W, H, headline;
        Box expected;
    } cases[] = {
        // Window 500 wide: image 400, bar at 425, 4 x round(10) = 40 wide.
        {500, 425, 0, {425, 106, 40, 4 * 42}},
        {500, 400, 0, {425, 100, 40, 160}},
        // 0.02 x 525 = 10.5 rounds to 10 (halves to even); 0.25 x 430 = 107.5 to 108.
        {525, 430, 0, {446, 108, 40, 4 * 43}},
        // With a headline band of 36 the bar starts a quarter below the band.
        {500, 436, 36, {425, 36 + 100, 40, 4 * 44}},
    };
    // The expected heights fit 4 x round(H / 10) with halves to even: 425 gives 42.5 and so 42,
    // 430 gives 43, 436 gives 43.6 and so 44; the tops are a quarter of the height below the band,
    // as 0.25 x 425 = 106.25 gives 106.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " band " << c.headline);
        EXPECT_EQ(zBarBox(c.W, c.H, c.headline), c.expected);
    }
    // With the bar the image takes four fifths of the window, rounded to the nearest pixel;
    // without it, the whole width.
    EXPECT_EQ(imageWidth(500, true), 400);
    EXPECT_EQ(imageWidth(500, false), 500);
    EXPECT_EQ(imageWidth(502, true), 402); // 401.6
}

TEST(ImageLayout, ZBarTextsAndPositions)
{
    // With zero-based texts the low end reads 0 and the high end the span, 3 - (-2) = 5; otherwise
    // the texts are the minimum and the maximum.
    const ZBarTexts zeroMax = zBarTexts(-2, 3, true);
    EXPECT_EQ(zeroMax.low, "0");
    EXPECT_EQ(zeroMax.high, "5");
    const ZBarTexts minMax = zBarTexts(-2, 3, false);
    EXPECT_EQ(minMax.low, "-2");
    EXPECT_EQ(minMax.high, "3");
    const Box bar {425, 100, 40, 160};
    // The gap above the bar is 10 for the DejaVu Sans face and 15 for the other face, and a font
    // height of -16 places the text as 16 does.
    EXPECT_EQ(zBarUpperTextY(bar, -16, "DejaVu Sans"), 100 - 10 - 16);
    EXPECT_EQ(zBarUpperTextY(bar, 16, "default"), 100 - 15 - 16);
    // The lower text starts 5 below the bar's end: 100 + 160 + 5 = 265.
    EXPECT_EQ(zBarLowerTextY(bar), 265);
}

TEST(ImageLayout, HeadlineBand)
{
    // The band is the text height plus 20 when the headline is shown, and nothing when it is
    // hidden.
    EXPECT_EQ(headlineBandHeight(true, 16), 36);
    EXPECT_EQ(headlineBandHeight(false, 16), 0);
    // Text of height 16 in a band of 36 starts 10 below the top, centred horizontally.
    EXPECT_EQ(headlinePosition(500, 36, 100, 16), QPoint(200, 10));
    EXPECT_EQ(headlinePosition(501, 36, 100, 16), QPoint(200, 10)); // 200.5 to even
}

TEST(ImageLayout, ScaleBarLengthDecadeSearch)
{
    struct Case
    {
        double range;
        double length;
        const char *text;
    } cases[] = {
        {2.7, 0.3, "0.3 nm"},      {47, 5, "5 nm"},
        {10, 1, "1 nm"},           {0.25, 0.02, "0.02 nm"}, // round(2.5) = 2: halves to even
        {1, 0.1, "0.1 nm"},        {3500, 400, "400 nm"},
        {1e-9, 1e-10, "1E-10 nm"}, {1e300, 1e299, "1E299 nm"},
    };
    // The expected lengths are a tenth of the range rounded at its leading digit: 2.7 gives 0.27
    // and so 0.3, 47 gives 4.7 and so 5, and 3500 gives 350, whose 3.5 rounds to the even 4, and
    // so 400.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        const std::optional<double> length = scaleBarLength(c.range);
        ASSERT_TRUE(length.has_value());
        // Compared within a relative 1e-12, since decimal lengths such as 0.3 have no exact
        // double.
        EXPECT_NEAR(*length, c.length, c.length * 1e-12);
        // Lengths far from 1 are written in the general format with a capital E, as 1E-10 nm.
        EXPECT_EQ(scaleLabelText(*length, "nm"), c.text);
    }
}

// Ranges that give no bar must neither hang nor draw: +Inf kept the search dividing forever.
TEST(ImageLayout, ScaleBarRefusesDamagedRanges)
{
    // Zero, a negative range, NaN, both infinities and the smallest subnormal must each give no
    // bar.
    for (double range : {0.0, -1.0, NaN, Inf, -Inf, std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(range);
        EXPECT_FALSE(scaleBar(400, 400, 0, range).has_value());
    }
}

TEST(ImageLayout, ScaleBarPlacement)
{
    // 400 px for 2.7 nm: a 0.3 nm bar is 44.44 px, centred at 0.8 of the image.
    const std::optional<ScaleBar> bar = scaleBar(400, 300, 0, 2.7);
    ASSERT_TRUE(bar.has_value());
    // 44.44 pixels become 44 and half of it 22; 0.8 of the 400 x 300 image puts the centre at
    // (320, 240).
    EXPECT_EQ(bar->pixels, 44);
    EXPECT_EQ(bar->half, 22);
    EXPECT_EQ(bar->centre, QPoint(320, 240));
    // A headline band moves the centre down by its height, 240 + 36 = 276, and leaves x as it is.
    const std::optional<ScaleBar> banded = scaleBar(400, 300, 36, 2.7);
    ASSERT_TRUE(banded.has_value());
    EXPECT_EQ(banded->centre, QPoint(320, 276));
}

TEST(ImageLayout, AxesPlotAndTicks)
{
    // Image size, aspect, y-label width, text height and band height, with the plot's left, top,
    // width and height that they must give.
    struct Case
    {
        const char *name;
        int imageW, imageH;
        double aspect;
        int labelWidth, textHeight, headline;
        AxesPlot expected;
    } cases[] = {
        // m = max(30, 17) = 30; pw = 340, ph = 340; top = (400 - 340 - 6 - 17) div 2 + 4.
        {"square", 400, 400, 1, 30, 17, 0, {30, 22, 340, 340}},
        // m = max(30, round(17 / 0.5) = 34), yet the plot starts at the label width.
        {"half height", 400, 200, 0.5, 30, 17, 0, {30, 9, 332, 166}},
        // m = max(20, round(17 / 0.25) = 68): the x texts need room under a flat plot.
        {"flat", 400, 100, 0.25, 20, 17, 36, {20, 36 + 4 + (100 - 66 - 23) / 2, 264, 66}},
        {"too narrow", 40, 40, 1, 30, 17, 0, {30, 4 + (40 - 0 - 23) / 2, 0, 0}},
        {"NaN aspect as 1", 400, 400, NaN, 30, 17, 0, {30, 22, 340, 340}},
    };
    // In each case the width is the image width less m on both sides, the height that width times
    // the aspect, and the top 4 plus half, rounded down, of what the height, 6 and the text height
    // leave below the band; in the too-narrow case 40 - 60 is below 0 and the plot is empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(axesPlot(c.imageW, c.imageH, c.aspect, c.labelWidth, c.textHeight, c.headline),
                  c.expected);
    }
    // Tick i of four lies at i x 341 / 4 cut to a whole number: 85.25 gives 85 and 255.75 gives
    // 255, so ticks are truncated, not rounded; the fourth reaches the full 341.
    EXPECT_EQ(tickOffset(0, 341), 0);
    EXPECT_EQ(tickOffset(1, 341), 85);
    EXPECT_EQ(tickOffset(3, 341), 255);
    EXPECT_EQ(tickOffset(4, 341), 341);
}

TEST(ImageLayout, FittingUsesDisplayAspectAndClamps)
{
    // Z-bar on, width 500, aspect 1, tab row 25: 400 + 25.
    EXPECT_EQ(fittedClientHeight(500, 1, true, 0, 25, 5000), 425);
    // Without the bar the 500-wide image is 250 high at aspect 0.5, and band 36 and tab row 25 are
    // added to it.
    EXPECT_EQ(fittedClientHeight(500, 0.5, false, 36, 25, 5000), 250 + 36 + 25);
    // Zero, negative, NaN and infinite aspects are shown as 1, so the window is 500 + 25 high.
    for (double aspect : {0.0, -2.0, NaN, Inf}) {
        SCOPED_TRACE(aspect);
        EXPECT_EQ(displayAspect(aspect), 1.0);
        EXPECT_EQ(fittedClientHeight(500, aspect, false, 0, 25, 5000), 525);
    }
    // A huge aspect is held to the screen.
    EXPECT_EQ(fittedClientHeight(500, 1e12, false, 0, 25, 1000), 1000);
    // imageHeight is width times aspect held to the given limit: 400 x 0.5 = 200, while 400 x
    // 1e300 stops at 900.
    EXPECT_EQ(imageHeight(400, 1e300, 900), 900);
    EXPECT_EQ(imageHeight(400, 0.5, 900), 200);
}

TEST(ImageLayout, TallPicturesNarrowTheWindowInsteadOfSqueezing)
{
    // Window width W, picture aspect, whether the z-bar is shown, height added outside the image,
    // height limit, and the width the window must end with.
    struct Case
    {
        const char *name;
        int W;
        double aspect;
        bool zBar;
        int extra;
        int maxHeight;
        int expected;
    };
    // Each expected width is the largest, not above W, whose height fits the limit: in the rotated
    // case 334 leaves an image 267 wide, and 267 x 2.5 + 32 = 699.5 is under 700, while 335 gives
    // 268 and 702; with the z-bar the window is a fifth wider than its image, 200 becoming 250,
    // and it never goes under 100 unless it started there.
    const Case cases[] = {
        {"fits as it is", 400, 1.0, true, 25, 1000, 400},
        {"exactly fits", 400, 2.0, false, 200, 1000, 400},
        {"rotated 300 x 120 scan under a short screen", 400, 2.5, true, 32, 700, 334},
        {"too tall without z-bar", 400, 5.0, false, 0, 1000, 200},
        {"too tall with z-bar", 400, 5.0, true, 0, 1000, 250},
        {"floor of the width", 400, 3.0, false, 100, 1000, 300},
        {"absurd aspect stops at the minimum", 400, 1e9, false, 0, 1000, 100},
        {"damaged aspect counts as 1", 400, NaN, false, 0, 300, 300},
        {"no room at all", 400, 1.0, false, 50, 20, 100},
        {"narrow window stays narrow", 60, 5.0, false, 0, 100, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument, 100, is the least width the narrowing may reach.
        const int w = fittedClientWidth(c.W, c.aspect, c.zBar, c.extra, c.maxHeight, 100);
        EXPECT_EQ(w, c.expected);
        // Only a window narrowed to above the minimum must fit; at the minimum the height may
        // still be too great, as in the absurd-aspect case.
        if (w > 100 && w < c.W) {
            // The image of the narrowed window fits the height it was narrowed for.
            EXPECT_LE(fittedClientHeight(w, c.aspect, c.zBar, c.extra, 0, 1 << 20), c.maxHeight);
        }
    }
}

TEST(ImageLayout, ChartRangeIsDrawableForAnyFiniteData)
{
    // The largest double, so that max - (-max) overflows to infinity unless the range is changed.
    const double big = std::numeric_limits<double>::max();
    struct Case
    {
        const char *name;
        double lo, hi;
    };
    const Case cases[] = {
        {"ordinary", -2, 3},      {"flat", 5, 5},         {"flat and huge", 1e308, 1e308},
        {"both ends", -big, big}, {"flat at zero", 0, 0}, {"tiny span", 1, 1 + 1e-12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the input, the range must be non-empty with a finite span, and lo may rise only
        // as far as -1e300 where the data starts lower, which keeps hi - lo finite for the
        // both-ends case.
        const auto [lo, hi] = chartValueRange(c.lo, c.hi);
        EXPECT_LT(lo, hi);
        EXPECT_TRUE(std::isfinite(hi - lo));
        EXPECT_LE(lo, std::max(c.lo, -1e300));
    }
    EXPECT_EQ(chartValueRange(-2, 3), std::make_pair(-2.0, 3.0));
    // A flat range at 5 is widened upward by one to 5..6, and an ordinary range is kept as it is.
    EXPECT_EQ(chartValueRange(5, 5), std::make_pair(5.0, 6.0));
}

TEST(ImageLayout, FrameAndChartRowCycling)
{
    // Three frames forward from 0: 1, 2, 0; backward from 0: 2, 1, 0.
    int f = 0;
    std::vector<int> forward, backward;
    // stepFrame's second argument is the last frame index, so with 2 the frames are 0, 1 and 2 and
    // the steps wrap at both ends.
    for (int i = 0; i < 3; ++i)
        forward.push_back(f = stepFrame(f, 2, true));
    for (int i = 0; i < 3; ++i)
        backward.push_back(f = stepFrame(f, 2, false));
    EXPECT_EQ(forward, (std::vector<int> {1, 2, 0}));
    EXPECT_EQ(backward, (std::vector<int> {2, 1, 0}));
    // With a single frame, index 0, a step stays on 0.
    EXPECT_EQ(stepFrame(0, 0, true), 0);

    // Spectroscopy of 4 rows: wheel down walks 1, 2, 3, 4, 1 (rows 0..3 shown as 1..4).
    int row = 0;
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back((row = stepChartRow(row, 3, true)) + 1);
    EXPECT_EQ(shown, (std::vector<int> {2, 3, 4, 1}));
    // Stepping up from row 0 wraps to the last row, 3; a row past the last, 7, steps down to 0;
    // with last row 0 the row is left as it was given.
    EXPECT_EQ(stepChartRow(0, 3, false), 3);
    EXPECT_EQ(stepChartRow(7, 3, true), 0);
    EXPECT_EQ(stepChartRow(2, 0, true), 2);
}

TEST(ImageLayout, WheelStepsOncePerNotch)
{
    struct Case
    {
        const char *name;
        std::vector<int> deltas;
        std::vector<int> steps;
    } cases[] = {
        {"mouse notches", {120, 120, -120}, {1, 1, -1}},
        {"touchpad", {30, 30, 30, 30, 30}, {0, 0, 0, 1, 0}},
        {"fast wheel", {360}, {3}},
        {"turn back drops the rest", {90, -30, -90}, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh accumulator per case, since it keeps the part of a notch not yet stepped.
        WheelAccumulator wheel;
        std::vector<int> steps;
        // add returns whole steps of 120: five touchpad deltas of 30 reach 120 at the fourth and
        // step once, and 360 gives three steps at once; a delta against the gathered direction
        // drops what was gathered, so 90 then -30 leaves -30, and -90 more makes -120, one step
        // back.
        for (int d : c.deltas)
            steps.push_back(wheel.add(d));
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(ImageLayout, TrimUnitTextRules)
{
    struct Case
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"\"nm\"", "nm"},    {"  nm  ", "nm"},  {"\"nm  ", "\"nm"}, {" ", " "}, {"\"\"", ""},
        {"a\"b\"c\"d", "b"}, {"\tnm ", "\tnm"}, {"nm", "nm"},       {"x", "x"}, {"   ", ""},
    };
    for (const Case &c : cases) {
        QString s = QString::fromUtf8(c.in);
        // Spaces are trimmed from both ends, but a tab counts as text, and a single space is kept
        // while three go; text between the first two double quotes is taken, so a"b"c"d gives b
        // and two quotes alone give nothing, while a lone quote stays with the text.
        TrimUnitText(s);
        EXPECT_EQ(s, QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(ImageLayout, AspectFromUnits)
{
    // Matching units give y range over x range, 50 / 100 = 0.5; units that differ, even only in
    // case, or a zero, NaN or overflowing ratio give 1.
    EXPECT_EQ(aspectFromUnits("nm", "nm", 100, 50), 0.5);
    EXPECT_EQ(aspectFromUnits("nm", "µm", 100, 50), 1.0);
    EXPECT_EQ(aspectFromUnits("nm", "nm", 0, 50), 1.0);
    EXPECT_EQ(aspectFromUnits("nm", "nm", NaN, 50), 1.0);
    EXPECT_EQ(aspectFromUnits("nm", "nm", 1e-300, 1e300), 1.0);
    EXPECT_EQ(aspectFromUnits("nm", "NM", 100, 50), 1.0);
}
