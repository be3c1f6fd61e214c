// Response tables, drag geometry, the frequency read-out and the mask script of the FFT filter.
#include "processing/FFTMask.h"
#include "processing/FFTMaskScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Chebyshev magnitude 1 / sqrt(1 + 0.014889 T(u)²) where the polynomial T is ±1. That happens at u
// = 1 for every order, and at u = 0 for the second order, since T2(0) = -1.
const double chebyshevAtRipple = 1 / std::sqrt(1.014889);

// One table entry to check: the table built with `filter`, order index `order` and `radius`, read
// at index `distance`.
struct ResponseCase
{
    const char *name;
    int32_t filter;
    int32_t order;
    bool highPass;
    int32_t radius;
    int32_t distance;
    double expected;
};

TEST(FFTMaskTest, ResponseTablesFollowTheirClosedForms)
{
    // Order indices 0, 1, 2 pick Chebyshev orders 1, 2, 4, as T4(2) = 97 shows. For Bessel they
    // pick orders 2 and 4, whose response at u = d / r is θ(0) / θ(u): 3 / (1 + 3 + 3) = 3/7 and
    // 105 / (1 + 10 + 45 + 105 + 105) = 105/266. High pass is 1 minus low pass (4/7 at the edge),
    // except at radius 0, where both keep every frequency.
    const ResponseCase cases[] = {
        {"ideal keeps the edge", IdealFilter, 0, false, 5, 5, 1},
        {"ideal drops beyond", IdealFilter, 0, false, 5, 6, 0},
        {"ideal high pass drops the edge", IdealFilter, 0, true, 5, 5, 0},
        {"Chebyshev 1st at 0", ChebyshevFilter, 0, false, 4, 0, 1},
        {"Chebyshev 1st at the radius", ChebyshevFilter, 0, false, 4, 4, chebyshevAtRipple},
        {"Chebyshev 2nd at 0", ChebyshevFilter, 1, false, 4, 0, chebyshevAtRipple},
        {"Chebyshev 4th at twice the radius", ChebyshevFilter, 2, false, 4, 8,
         1 / std::sqrt(1 + 0.014889 * 97 * 97)},
        {"Bessel 2nd at 0", BesselFilter, 0, false, 6, 0, 1},
        {"Bessel 2nd at the radius", BesselFilter, 0, false, 6, 6, 3.0 / 7},
        {"Bessel 2nd high pass", BesselFilter, 0, true, 6, 6, 4.0 / 7},
        {"Bessel 4th at the radius", BesselFilter, 1, false, 6, 6, 105.0 / 266},
        {"Bessel order beyond its list clamps", BesselFilter, 2, false, 6, 6, 105.0 / 266},
        {"radius 0 keeps everything", ChebyshevFilter, 1, false, 0, 7, 1},
        {"radius 0 high pass keeps everything", IdealFilter, 0, true, 0, 7, 1},
    };
    for (const ResponseCase &c : cases) {
        std::vector<double> table;
        if (c.highPass)
            BuildHighPassTable(table, 40, c.radius, c.filter, c.order);
        else
            BuildLowPassTable(table, 40, c.radius, c.filter, c.order);
        // The table holds exactly the 40 entries asked for, so every distance used below is a
        // valid index.
        ASSERT_EQ(table.size(), 40u) << c.name;
        EXPECT_NEAR(table[c.distance], c.expected, 1e-12) << c.name;
    }
}

TEST(FFTMaskTest, RectangleTablesScaleTheHeightByTheAspect)
{
    std::vector<double> xTable;
    std::vector<double> yTable;
    // Half width 4; half height 5 at aspect 2 is 2.5 table steps, so d = 5 is u = 2 exactly.
    BuildRectTables(xTable, yTable, 30, {-4, 5, 4, -5}, 2.0, ChebyshevFilter, 1);
    // Index 4 is the half width, u = 1, where the second-order response is the ripple value.
    EXPECT_NEAR(xTable[4], chebyshevAtRipple, 1e-12);
    // T2(2) = 2 · 2² - 1 = 7, hence the 49.
    EXPECT_NEAR(yTable[5], 1 / std::sqrt(1 + 0.014889 * 49), 1e-12);

    // x runs from 3 to 3, a width of 0. That alone makes both tables all ones, though the height
    // is 2.
    BuildRectTables(xTable, yTable, 30, {3, 1, 3, -1}, 1.0, BesselFilter, 0);
    EXPECT_EQ(xTable, std::vector<double>(30, 1.0)) << "a side of 0 keeps everything";
    EXPECT_EQ(yTable, std::vector<double>(30, 1.0));
}

// Circles take their radius from the drag end, with y divided by the scan aspect: (3, 8) at aspect
// 2 counts as (3, 4), radius 5. The start does not move a centred circle or rectangle. A placed
// rectangle has its centre at the start and a corner at the end, so (5, 5) to (8, 9) spans x 2 ..
// 8 and y 1 .. 9.
TEST(FFTMaskTest, DraggedMasksTakeTheirGeometry)
{
    struct DragCase
    {
        const char *name;
        MaskKind kind;
        int32_t filter;
        int32_t startX, startY, endX, endY;
        double scanAspect;
        int32_t radius;
        TMaskRect rect;
    };
    // A placed Bessel circle started 10 from the zero frequency stops at radius 10 however far it
    // is dragged, while an ideal one takes the full 20. A NaN aspect counts as 1.
    const DragCase cases[] = {
        {"centred circle", MaskKind::CCircleLP, IdealFilter, 7, 7, 3, 4, 1.0, 5, {}},
        {"centred circle, aspect 2", MaskKind::CCircleHP, IdealFilter, 0, 0, 3, 8, 2.0, 5, {}},
        {"graded circle stops at the zero frequency",
         MaskKind::NCCircleLP,
         BesselFilter,
         10,
         0,
         30,
         0,
         1.0,
         10,
         {}},
        {"ideal circle may pass it", MaskKind::NCCircleHP, IdealFilter, 10, 0, 30, 0, 1.0, 20, {}},
        {"bad aspect counts as 1",
         MaskKind::CCircleLP,
         IdealFilter,
         0,
         0,
         3,
         4,
         std::numeric_limits<double>::quiet_NaN(),
         5,
         {}},
        {"centred rectangle", MaskKind::CRectLP, IdealFilter, 9, 9, 2, 3, 1.0, 0, {2, 3, -2, -3}},
        {"placed rectangle", MaskKind::NCRectHP, ChebyshevFilter, 5, 5, 8, 9, 1.0, 0, {2, 1, 8, 9}},
    };
    for (const DragCase &c : cases) {
        // A fresh mask per case, so no geometry of an earlier drag carries over.
        FFTMask mask;
        mask.Kind = c.kind;
        mask.Filter = c.filter;
        startMaskDrag(mask, c.startX, c.startY);
        dragMaskTo(mask, c.endX, c.endY, c.scanAspect);
        // The radius is compared for circle kinds and the rectangle for the others; the unused
        // expectation of each case stays at zero.
        if (isCircleMask(c.kind))
            EXPECT_EQ(mask.MaskRadius, c.radius) << c.name;
        else
            EXPECT_EQ(mask.MaskRect, c.rect) << c.name;
    }
}

TEST(FFTMaskTest, ScreenPositionsMapToFrequencies)
{
    // Read from the results: 512 × 256 screen pixels map onto 256 × 128 frequencies centred on
    // zero. x = sx · 256 / 512 - 128, so 300 gives 22; y grows upward, 64 - sy · 128 / 256.
    const SpectrumView view {256, 128, 512, 256};
    EXPECT_EQ(ScreenToFreqX(view, 256), 0);
    EXPECT_EQ(ScreenToFreqX(view, 0), -128);
    EXPECT_EQ(ScreenToFreqX(view, 300), 22);
    EXPECT_EQ(ScreenToFreqY(view, 0), 64);
    EXPECT_EQ(ScreenToFreqY(view, 256), -64);
    // Bitmap coordinates move the zero frequency to the middle: 22 + 128 = 150 in x, 64 - 10 = 54
    // in y, with rows growing downward.
    EXPECT_EQ(FreqToBitmapX(view, 22), 150);
    EXPECT_EQ(FreqToBitmapY(view, 10), 54);
    const SpectrumView empty {256, 128, 0, 0};
    EXPECT_EQ(ScreenToFreqX(empty, 10), 10 * 256 - 128) << "a view of no width counts as 1";
}

TEST(FFTMaskTest, ReadoutGivesPeriods)
{
    EXPECT_EQ(frequencyReadout(3, 4, 100, 100, "nm", "nm"),
              " 1/ ( X:33.333 nm  Y:25.000 nm Radius:20.000 nm )");
    EXPECT_EQ(frequencyReadout(0, -2, 100, 50, "nm", "um"), " 1/ ( X:??? nm  Y:-25.000 um )");
    EXPECT_EQ(frequencyReadout(0, 0, 100, 50, "nm", "nm"), " 1/ ( X:??? nm  Y:??? nm )");
    EXPECT_EQ(frequencyReadout(1, 0, 123456789.5, 1, "nm", "m"),
              " 1/ ( X:123456790.000 nm  Y:??? m )");
}

// A damaged header can give scan ranges near the largest number or beyond it: the read-out still
// has a text for every period.
TEST(FFTMaskTest, ReadoutOfHugeRangesHasATextForEveryPeriod)
{
    struct Case
    {
        double range;
        int fx;
        QString expected;
    };
    const double largest = std::numeric_limits<double>::max();
    const double infinite = std::numeric_limits<double>::infinity();
    // Periods of 1e299 and beyond switch to exponent form with up to nine significant digits. The
    // radius of the largest range, largest / sqrt(17), stays finite. Infinity prints Inf, and
    // periods far below a thousandth print 0.000.
    const Case cases[] = {
        {1e300, 3, " 1/ ( X:3.33333333E299 nm  Y:2.5E299 nm Radius:2E299 nm )"},
        {largest, 1, " 1/ ( X:1.79769313E308 nm  Y:4.49423284E307 nm Radius:4.36004628E307 nm )"},
        {infinite, 3, " 1/ ( X:Inf nm  Y:Inf nm Radius:Inf nm )"},
        {1e-300, 3, " 1/ ( X:0.000 nm  Y:0.000 nm Radius:0.000 nm )"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frequencyReadout(c.fx, 4, c.range, c.range, "nm", "nm"), c.expected) << c.range;
}

TEST(FFTMaskTest, ScriptLinesAsRecorded)
{
    FFTMask circle;
    circle.Kind = MaskKind::CCircleLP;
    circle.Filter = ChebyshevFilter;
    circle.Order = 1;
    circle.MaskRadius = 15;
    // After the keyword come a flag (0 for the low-pass kinds here, 1 for the high-pass one),
    // filter, order, centre x and y, and radius. A centred circle records its centre as 0 0.
    EXPECT_EQ(RecordMaskLine(circle), "CCircle 0 1 1 0 0 15");

    FFTMask placed;
    placed.Kind = MaskKind::NCCircleHP;
    placed.MaskCenterX = 10;
    placed.MaskCenterY = -4;
    placed.MaskRadius = 3;
    // A placed circle appends its centre mirrored through the zero frequency: -10 4.
    EXPECT_EQ(RecordMaskLine(placed), "NCCircle 1 0 0 10 -4 3 -10 4");

    FFTMask rect;
    rect.Kind = MaskKind::CRectLP;
    rect.MaskRect = {-2, 3, 2, -3};
    // A rectangle records its four MaskRect values after the flag, filter and order.
    EXPECT_EQ(RecordMaskLine(rect), "CRect 0 0 0 -2 3 2 -3");
}

TEST(FFTMaskTest, ScriptLinesReadBackEveryKind)
{
    // All eight kinds survive a record and read; an empty message means the line was read.
    for (int k = 0; k < 8; ++k) {
        FFTMask mask;
        mask.Kind = MaskKind(k);
        mask.Filter = k % 3;
        mask.Order = k % 2;
        mask.MaskCenterX = -3 - k;
        mask.MaskCenterY = 7 + k;
        mask.MaskRadius = 11 + k;
        mask.MaskRect = {-k, 9, 4 + k, -2};
        FFTMask read;
        ASSERT_EQ(ReadMaskLine(RecordMaskLine(mask), read), "") << k;
        EXPECT_EQ(read.Kind, mask.Kind);
        EXPECT_EQ(read.Filter, mask.Filter);
        EXPECT_EQ(read.Order, mask.Order);
        if (isCircleMask(mask.Kind)) {
            EXPECT_EQ(read.MaskRadius, mask.MaskRadius);
            EXPECT_EQ(read.MaskCenterX, mask.MaskCenterX);
            EXPECT_EQ(read.MaskCenterY, mask.MaskCenterY);
        } else {
            EXPECT_EQ(read.MaskRect, mask.MaskRect);
        }
    }
}

TEST(FFTMaskTest, MalformedScriptLinesGiveTheirMessages)
{
    // Each missing field has its own numbered message. A double space leaves an empty centre x
    // that fails its cast, and a trailing space after a centred circle's radius makes that cast
    // fail. Fractions and numbers beyond int fail too. The placed circle's mirrored centre must be
    // present but is never cast, and an unknown keyword is no error.
    const std::pair<const char *, const char *> cases[] = {
        {"CCircle", "An error occured while reading file - 1"},
        {"CCircle 0", "An error occured while reading file - 2"},
        {"CCircle 0 1", "An error occured while reading file - 3"},
        {"CCircle 0 1 1", "An error occured while reading file - 4"},
        {"CCircle 0 1 1 0", "An error occured while reading file - 5"},
        {"CCircle 0 1 1 0 0", "An error occured while reading file - 6"},
        {"NCCircle 0 1 1 0 0 4", "An error occured while reading file - 7"},
        {"NCCircle 0 1 1 0 0 4 0", "An error occured while reading file - 8"},
        {"CRect 0 1 1 2", "An error occured while reading file - 9"},
        {"CRect 0 1 1 2 3", "An error occured while reading file - 10"},
        {"CRect 0 1 1 2 3 4", "An error occured while reading file - 11"},
        {"NCRect 0 1 1 2 3 4 5", "An error occured while reading file - 12"},
        {"NCRect 0 1 1 2 3 4 5 6", "An error occured while reading file - 13"},
        {"NCRect 0 1 1 2 3 4 5 6 7", "An error occured while reading file - 14"},
        {"NCRect 0 1 1 2 3 4 5 6 7 8", "An error occured while reading file - 15"},
        {"CCircle 0 x 1 0 0 15", "An error occured while casting sFilter to int."},
        {"CCircle 0 1 1.5 0 0 15", "An error occured while casting sOrder to int."},
        {"CCircle 0 1 1  0 15", "An error occured while casting MaskMidX to int."},
        {"CCircle 0 1 1 0 y 15", "An error occured while casting MaskMidY to int."},
        {"CCircle 0 1 1 0 0 15 ", "An error occured while casting MaskRadius to int."},
        {"CRect 0 1 1 a 1 2 3", "An error occured while casting MaskEdgeX to int."},
        {"CRect 0 1 1 1 a 2 3", "An error occured while casting MaskEdgeY to int."},
        {"CRect 0 1 1 1 2 a 3", "An error occured while casting MaskEdge2X to int."},
        {"CRect 0 1 1 1 2 3 99999999999", "An error occured while casting MaskEdge2Y to int."},
        {"NCCircle 0 1 1 0 0 4 any text", ""},
        {"Unknown 0 1 1 ", ""},
    };
    for (const auto &[line, message] : cases) {
        FFTMask mask;
        EXPECT_EQ(ReadMaskLine(line, mask), message) << line;
    }
}

TEST(FFTMaskTest, UnknownKeywordKeepsKindAndGeometry)
{
    // A kind and rectangle set beforehand show what an unrecognised line leaves alone.
    FFTMask mask;
    mask.Kind = MaskKind::CRectHP;
    mask.MaskRect = {1, 2, 3, 4};
    // The unknown keyword still sets filter and order from its fields (2 and 1 here) but keeps
    // kind and rectangle as they were.
    ASSERT_EQ(ReadMaskLine("Oval 0 2 1 9 9 9", mask), "");
    EXPECT_EQ(mask.Kind, MaskKind::CRectHP);
    EXPECT_EQ(mask.MaskRect, (TMaskRect {1, 2, 3, 4}));
    EXPECT_EQ(mask.Filter, 2);
    EXPECT_EQ(mask.Order, 1);
}

} // namespace
