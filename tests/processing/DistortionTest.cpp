// Tests of the polynomial distortion correction: the root the solver picks, maps that always name
// a sample, the identity for zero coefficients, a known cubic undone, and pictures too thin.
#include "processing/Distortion.h"

#include "FilterPictures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

double cubic(double u, double c, double d)
{
    return (1 - c - d) * u + c * u * u + d * u * u * u;
}

TEST(Distortion, SolverPicksTheRootNearestToZeroOrNone)
{
    // expected NAN: any root will do, checked through f(u) = x.
    struct Case { double x, c, d, expected; };
    const Case cases[] = {
        {0.5, 0, 0, 0.5},          // no distortion
        {0.5, 0.1, 0, 0.524938},   // 0.9u + 0.1u^2 = 0.5
        {0.3, 0, 0.2, NAN},        // one real root (Cardano)
        {0.7, 0.4, -0.9, NAN},     // three real roots
        {1.0, -0.5, 0.3, NAN},
        {0.1, 3, 0, -0.0467251417}, // 3u^2 - 2u = 0.1: the negative root lies nearer to 0
    };
    for (const Case &k : cases) {
        const double u = SolveDistortionCubic(k.x, k.c, k.d);
        ASSERT_NE(u, NoDistortionRoot) << k.x << " " << k.c << " " << k.d;
        EXPECT_NEAR(cubic(u, k.c, k.d), k.x, 1e-9) << k.x << " " << k.c << " " << k.d;
        if (!std::isnan(k.expected)) {
            EXPECT_NEAR(u, k.expected, 1e-6) << k.x << " " << k.c << " " << k.d;
        }
    }
    // 3u^2 - 2u never reaches -0.5; u = 5 lies beyond the window of +-1.2.
    EXPECT_EQ(SolveDistortionCubic(-0.5, 3, 0), NoDistortionRoot);
    EXPECT_EQ(SolveDistortionCubic(5, 0, 0), NoDistortionRoot);
    EXPECT_EQ(SignedCubeRoot(-27), -3);
    EXPECT_EQ(SignedCubeRoot(8), 2);
}

// Whatever the coefficients (folds, no roots, numbers that are none), every position names a
// sample: finite and within 0 .. n - 1; the ends stay where they are when f maps 0..1 onto itself.
TEST(Distortion, MapsStayInsideThePicture)
{
    struct Case { int n; double c, d; };
    const Case cases[] = {{2, 0, 0},  {101, 0.1, 0},  {64, 3, 0},         {64, -3, 0},
                          {50, 5, -7}, {50, 0, 40},   {33, NAN, 0},       {33, 0, INFINITY},
                          {7, -0.4, 0.9}};
    for (const Case &k : cases) {
        const std::vector<double> map = distortionMap(k.n, k.c, k.d);
        ASSERT_EQ(map.size(), size_t(k.n));
        for (double p : map) {
            EXPECT_TRUE(std::isfinite(p)) << k.n << " " << k.c << " " << k.d;
            EXPECT_GE(p, 0);
            EXPECT_LE(p, k.n - 1);
        }
    }
    // Each axis is normalised by its own length: the last row maps onto the last row.
    for (int n : {2, 17, 200}) {
        const std::vector<double> map = distortionMap(n, 0.2, -0.1);
        EXPECT_NEAR(map.front(), 0, 1e-12);
        EXPECT_NEAR(map.back(), n - 1, 1e-9) << n;
    }
    EXPECT_NEAR(distortionMap(101, 0.1, 0)[50], 52.4938, 1e-3);
}

TEST(Distortion, ZeroCoefficientsGiveTheSourceOnSquareWideAndTallPictures)
{
    for (auto [cols, rows] : {std::pair{16, 16}, {40, 7}, {5, 31}, {2, 2}}) {
        const auto source = randomPicture(cols, rows, unsigned(cols * rows));
        auto work = randomPicture(cols, rows, 99);
        ASSERT_TRUE(CorrectDistortion(*source, *work, {}).ok);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                ASSERT_NEAR(valueAt(*work, c, r), valueAt(*source, c, r), 1e-12)
                    << cols << "x" << rows << " at " << c << "," << r;
    }
}

// A picture whose value is the position a ramp reached after the cubic stretched it, along x and
// along y: the correction brings the straight ramp back (up to the linear interpolation).
TEST(Distortion, AKnownCubicIsUndoneAlongBothAxes)
{
    const int cols = 201, rows = 121;
    const double cx = 0.15, dx = 0.1, cy = -0.2, dy = 0.05;
    const auto source = makePicture(cols, rows, [&](int c, int r) {
        return 1000 * cubic(c / double(cols - 1), cx, dx) + cubic(r / double(rows - 1), cy, dy);
    });
    auto work = makePicture(cols, rows, [](int, int) { return 0.0; });
    ASSERT_TRUE(CorrectDistortion(*source, *work, {cx, dx, cy, dy}).ok);
    for (int r = 0; r < rows; r += 5)
        for (int c = 0; c < cols; c += 5) {
            const double expected = 1000 * c / double(cols - 1) + r / double(rows - 1);
            ASSERT_NEAR(valueAt(*work, c, r), expected, 0.05) << c << "," << r;
        }
}

TEST(Distortion, PicturesOfOneRowOrColumnAreRefusedAndLeftAlone)
{
    for (auto [cols, rows] : {std::pair{1, 20}, {20, 1}, {1, 1}}) {
        const auto source = randomPicture(cols, rows, 5);
        auto work = randomPicture(cols, rows, 6);
        const double before = valueAt(*work, 0, 0);
        const EngineResult result = CorrectDistortion(*source, *work, {0.1, 0, 0.1, 0});
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_EQ(valueAt(*work, 0, 0), before);
    }
}

} // namespace
