// Tests of rotate, mirror, invert, the duplicate copy and the 2-D roughness on pictures.
#include "shell/BasicOps.h"

#include "TestUtil.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/PascalText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// A picture of cols x rows whose values are given row after row, data row 0 first.
std::unique_ptr<TSXMPicture> makePicture(int cols, int rows, const std::vector<double> &values)
{
    auto p = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(p->SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            p->Rows[r][c] = values[std::size_t(r * cols + c)];
    return p;
}

std::vector<double> valuesOf(const TSXMPicture &p)
{
    return std::vector<double>(p.values(), p.values() + p.pixelCount());
}

std::unique_ptr<TSXMPicture> randomPicture(int cols, int rows, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-100, 100);
    std::vector<double> values(std::size_t(cols * rows));
    for (double &v : values)
        v = value(random);
    return makePicture(cols, rows, values);
}

} // namespace

TEST(BasicOps, QuarterTurnsFollowTheShownImage)
{
    // Shown as top row d e f over bottom row a b c (data row 0 is the bottom line).
    const std::vector<double> abc = {1, 2, 3, 4, 5, 6}; // a b c / d e f
    struct Case
    {
        const char *name;
        QuarterTurn turn;
        std::vector<double> expected; // data rows of the 2 x 3 result, bottom first
    } cases[] = {
        // Clockwise shows a d / b e / c f from top to bottom.
        {"clockwise", QuarterTurn::Clockwise, {3, 6, 2, 5, 1, 4}},
        // Counter-clockwise shows f c / e b / d a.
        {"counter-clockwise", QuarterTurn::CounterClockwise, {4, 1, 5, 2, 6, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePicture(3, 2, abc);
        FrameScratch scratch;
        ASSERT_TRUE(rotateFrame(*p, c.turn, scratch));
        EXPECT_EQ(p->XPixel, 2);
        EXPECT_EQ(p->YPixel, 3);
        EXPECT_EQ(p->ScanPara.xPixel, 2);
        EXPECT_EQ(p->ScanPara.yPixel, 3);
        EXPECT_EQ(valuesOf(*p), c.expected);
    }
}

TEST(BasicOps, RotationExchangesAxesAndFourTurnsAreTheIdentity)
{
    auto p = randomPicture(256, 128, 7);
    p->ScanPara.XScanRange = 10;
    p->ScanPara.YScanRange = 5;
    p->ScanPara.XPhysUnit = "µm";
    p->ScanPara.YPhysUnit = "nm";
    p->ScanPara.Aspect = 0.5;
    p->ScanPara.xCenter = 3;
    const std::vector<double> start = valuesOf(*p);
    FrameScratch scratch;
    ASSERT_TRUE(rotateFrame(*p, QuarterTurn::Clockwise, scratch));
    EXPECT_EQ(p->XPixel, 128);
    EXPECT_EQ(p->YPixel, 256);
    EXPECT_EQ(p->ScanPara.XScanRange, 5);
    EXPECT_EQ(p->ScanPara.YScanRange, 10);
    EXPECT_EQ(p->ScanPara.XPhysUnit, "nm");
    EXPECT_EQ(p->ScanPara.YPhysUnit, "µm");
    EXPECT_EQ(p->ScanPara.Aspect, 2);
    EXPECT_EQ(p->ScanPara.xCenter, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rotateFrame(*p, QuarterTurn::Clockwise, scratch));
    EXPECT_EQ(valuesOf(*p), start);
    EXPECT_EQ(p->ScanPara.XScanRange, 10);
    EXPECT_EQ(p->ScanPara.Aspect, 0.5);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rotateFrame(*p, QuarterTurn::CounterClockwise, scratch));
    EXPECT_EQ(valuesOf(*p), start);
    // Clockwise then counter-clockwise on a 1 x N strip.
    auto strip = randomPicture(1, 7, 3);
    const std::vector<double> stripStart = valuesOf(*strip);
    ASSERT_TRUE(rotateFrame(*strip, QuarterTurn::Clockwise, scratch));
    EXPECT_EQ(strip->XPixel, 7);
    ASSERT_TRUE(rotateFrame(*strip, QuarterTurn::CounterClockwise, scratch));
    EXPECT_EQ(valuesOf(*strip), stripStart);
}

TEST(BasicOps, AspectOfZeroOrNonFiniteBecomesOne)
{
    for (double aspect :
         {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto p = makePicture(2, 2, {1, 2, 3, 4});
        p->ScanPara.Aspect = aspect;
        FrameScratch scratch;
        ASSERT_TRUE(rotateFrame(*p, QuarterTurn::Clockwise, scratch));
        EXPECT_EQ(p->ScanPara.Aspect, 1) << aspect;
    }
}

TEST(BasicOps, SquareRotationKeepsFlagsNonSquareResetsThem)
{
    auto square = makePicture(2, 2, {1, 2, 3, 4});
    square->FixedRange = true;
    auto wide = makePicture(3, 2, {1, 2, 3, 4, 5, 6});
    wide->FixedRange = true;
    FrameScratch scratch;
    ASSERT_TRUE(rotateFrame(*square, QuarterTurn::Clockwise, scratch));
    ASSERT_TRUE(rotateFrame(*wide, QuarterTurn::Clockwise, scratch));
    EXPECT_TRUE(square->FixedRange);
    EXPECT_FALSE(wide->FixedRange);
}

TEST(BasicOps, MirrorsAreInvolutionsAndFlipTheRightAxis)
{
    const std::vector<double> abc = {1, 2, 3, 4, 5, 6};
    auto p = makePicture(3, 2, abc);
    mirrorFrame(*p, MirrorAxis::LeftRight);
    EXPECT_EQ(valuesOf(*p), (std::vector<double> {3, 2, 1, 6, 5, 4}));
    mirrorFrame(*p, MirrorAxis::LeftRight);
    EXPECT_EQ(valuesOf(*p), abc);
    mirrorFrame(*p, MirrorAxis::TopBottom);
    EXPECT_EQ(valuesOf(*p), (std::vector<double> {4, 5, 6, 1, 2, 3}));
    // An odd row count keeps the middle row in place.
    auto odd = makePicture(1, 3, {1, 2, 3});
    mirrorFrame(*odd, MirrorAxis::TopBottom);
    EXPECT_EQ(valuesOf(*odd), (std::vector<double> {3, 2, 1}));
}

TEST(BasicOps, InvertTurnsValuesDisplayRangeAndDataRangeOver)
{
    auto a = makePicture(2, 1, {1, 3});
    auto b = makePicture(2, 1, {2, -5});
    for (auto *p : {a.get(), b.get()}) {
        p->ZLow = 1;
        p->ZHigh = 3;
        p->ZMin = 0.5;
        p->ZMax = 4;
    }
    invertFrames({a.get(), b.get()});
    EXPECT_EQ(valuesOf(*a), (std::vector<double> {-1, -3}));
    EXPECT_EQ(valuesOf(*b), (std::vector<double> {-2, 5}));
    for (auto *p : {a.get(), b.get()}) {
        EXPECT_EQ(p->ZLow, -3);
        EXPECT_EQ(p->ZHigh, -1);
        EXPECT_EQ(p->ZMin, -4);
        EXPECT_EQ(p->ZMax, -0.5);
    }
}

TEST(BasicOps, CopyFrameDataTakesValuesAndScanParametersOnly)
{
    auto source = makePicture(3, 2, {1, 2, 3, 4, 5, 6});
    source->ScanPara.PhysUnit = "nm";
    source->ScanPara.XScanRange = 7;
    source->IsSpectroscopy = 1;
    source->FixedRange = true;
    TSXMPicture target;
    ASSERT_TRUE(target.SetPictureSize(2, 2)); // a different size is replaced
    ASSERT_TRUE(copyFrameData(*source, target));
    EXPECT_EQ(target.XPixel, 3);
    EXPECT_EQ(target.YPixel, 2);
    EXPECT_EQ(valuesOf(target), valuesOf(*source));
    EXPECT_EQ(target.ScanPara, source->ScanPara);
    EXPECT_EQ(target.IsSpectroscopy, 0);
    EXPECT_FALSE(target.FixedRange);
}

TEST(BasicOps, RoughnessIsStableAndSkipsNonFiniteValues)
{
    struct Case
    {
        const char *name;
        std::vector<double> values;
        double mean, sd;
    } cases[] = {
        {"1 2 3 4", {1, 2, 3, 4}, 2.5, std::sqrt(1.25)},
        {"flat", {0.1, 0.1, 0.1, 0.1}, 0.1, 0},
        // One pass of sums of squares loses the whole spread at this offset.
        {"large offset", {1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}, 1e9 + 2.5, std::sqrt(1.25)},
        {"NaN and Inf skipped",
         {1, std::numeric_limits<double>::quiet_NaN(), 3, std::numeric_limits<double>::infinity()},
         2,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePicture(2, 2, c.values);
        const Roughness2D r = roughness2D(*p);
        EXPECT_DOUBLE_EQ(r.Mean, c.mean);
        EXPECT_NEAR(r.SD, c.sd, 1e-12);
        EXPECT_GE(r.SD, 0);
    }
}

// A million values far above their spread: a plain running sum rounds the spread away (its sum
// reaches 2^60, where doubles are 256 apart), the roughness keeps every digit. 1029 x 1001 values
// hold whole cycles of the seven-step pattern and end in a part of a vector step.
TEST(BasicOps, RoughnessKeepsItsDigitsOnLargePictures)
{
    constexpr int cols = 1029;
    constexpr int rows = 1001;
    const double offset = std::ldexp(1.0, 40);
    const auto pattern = [offset](int64_t i) { return offset + double(i % 7 - 3) / 4; };
    const int64_t n = int64_t(cols) * rows;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Without the values 500000 (deviation 1/4) and 700001 (deviation -1/2), whose removal
    // leaves the mean at the offset (it moves by less than half a step of doubles there).
    const double gapSquares = double(n / 7) * 1.75 - 0.0625 - 0.25;
    const double gapSD
        = std::sqrt((gapSquares - 0.25 * 0.25 / double(n - 2)) / double(n - 2));
    struct Case
    {
        const char *name;
        std::function<double(int64_t)> value;
        int64_t count;
        double mean, sd;
    } cases[] = {
        {"offset and a symmetric spread", pattern, n, offset, 0.5},
        {"flat", [](int64_t) { return 0.1; }, n, 0.1, 0},
        {"NaN and an infinity among them",
         [&](int64_t i) { return i == 500000 ? nan : i == 700001 ? -inf : pattern(i); }, n - 2,
         offset, gapSD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSXMPicture p;
        ASSERT_TRUE(p.SetPictureSize(cols, rows));
        double plainSum = 0;
        for (int64_t i = 0; i < n; ++i) {
            p.values()[i] = c.value(i);
            plainSum += p.values()[i];
        }
        const Roughness2D r = roughness2D(p);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.Mean, c.mean);
        EXPECT_NEAR(r.SD, c.sd, 1e-12);
        if (c.sd == 0.5) {
            EXPECT_NE(plainSum / double(n), offset) << "the picture no longer defeats a plain sum";
        }
    }
}

TEST(BasicOps, RoughnessMessageTexts)
{
    auto p = makePicture(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(roughnessMessage(roughness2D(*p), "nm"), "Mean = 2.5 nm\nSD = 1.118033989 nm");
    auto nan = makePicture(1, 1, {std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(roughnessMessage(roughness2D(*nan), "nm"), "Mean = NaN nm\nSD = NaN nm");
    EXPECT_EQ(formatGeneralThreeDigitExponent(1.5e-7, 10), "1.5E-007");
    EXPECT_EQ(formatGeneralThreeDigitExponent(2e20, 10), "2E+020");
    EXPECT_EQ(formatGeneralThreeDigitExponent(-1234.5, 10), "-1234.5");
}

// numpy's rot90 and flip on the data arrays are the independent reference: a clockwise turn of the
// shown image (row 0 at the bottom) is rot90 of the data array, counter-clockwise rot90(-1).
TEST(BasicOpsInterop, RotateAndMirrorAgreeWithNumpy)
{
    SKIP_WITHOUT_PYTHON_MODULE("numpy", "python3-numpy");

    const int cols = 5;
    const int rows = 3;
    auto original = randomPicture(cols, rows, 11);
    QString input;
    for (double v : valuesOf(*original))
        input += formatGeneral(v, 17) + ' ';
    const char *script = R"(
import sys, numpy as np
a = np.array([float(t) for t in sys.stdin.read().split()]).reshape(3, 5)
for b in (np.rot90(a, 1), np.rot90(a, -1), np.fliplr(a), np.flipud(a)):
    print(b.shape[1], b.shape[0], ' '.join(repr(float(x)) for x in b.ravel()))
)";
    const CheckerRun python = runSystemPython(script, {}, input.toLatin1());
    ASSERT_TRUE(python.finished);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    const QStringList lines = QString::fromLatin1(python.output).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);

    const std::function<void(TSXMPicture &)> operations[] = {
        [](TSXMPicture &p) {
            FrameScratch s;
            rotateFrame(p, QuarterTurn::Clockwise, s);
        },
        [](TSXMPicture &p) {
            FrameScratch s;
            rotateFrame(p, QuarterTurn::CounterClockwise, s);
        },
        [](TSXMPicture &p) { mirrorFrame(p, MirrorAxis::LeftRight); },
        [](TSXMPicture &p) { mirrorFrame(p, MirrorAxis::TopBottom); },
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto p = makePicture(cols, rows, valuesOf(*original));
        operations[i](*p);
        const QStringList fields = lines[i].split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(fields.size(), 2 + cols * rows);
        EXPECT_EQ(p->XPixel, fields[0].toInt());
        EXPECT_EQ(p->YPixel, fields[1].toInt());
        std::vector<double> expected;
        for (int k = 2; k < fields.size(); ++k)
            expected.push_back(*parseDouble(fields[k]));
        EXPECT_EQ(valuesOf(*p), expected);
    }
}
