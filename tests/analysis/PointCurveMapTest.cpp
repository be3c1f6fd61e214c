// Tests of the point-spectroscopy core: the grid test, the map, picking and area spectra.
#include "analysis/PointCurveMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sample s of point p: odd samples rise with s, even ones fall, so that the mean, the minimum
// and the maximum of a window all differ.
double sampleValue(int p, int s)
{
    // Odd samples add s and even ones subtract it: point 2 gives 5 at sample 3 and -2 at sample 4,
    // so a window's mean, minimum and maximum come apart.
    return p + (s % 2 == 1 ? s : -s);
}

// Points on a rows x cols grid, point 0 at the top left, running row by row from the top, the
// last `missing` points left out; `samples` samples per point with abscissa s on choice 0 and
// 10 s on choice 1.
std::unique_ptr<TSXMPicture> gridSpectra(int rows, int cols, int samples, int missing = 0)
{
    // Missing points are dropped from the end of the row-by-row order: 5 x 5 short of 4 gives 21
    // points, and the bottom row keeps only its first column.
    const int points = rows * cols - missing;
    auto spectra = std::make_unique<TSXMPicture>();
    // The first size is the sample count and the second the point count, so Rows[p][s] holds
    // sample s of point p.
    EXPECT_TRUE(spectra->SetPictureSize(samples, points));
    spectra->IsSpectroscopy = 1;
    for (int p = 0; p < points; ++p) {
        const int i = p / cols;
        const int j = p % cols;
        // Each point sits at the centre of its cell, with y counted up from the bottom: on a 3 x 3
        // grid, row 0 has y 5/6 and column 0 has x 1/6.
        spectra->SpecPoints.push_back({(j + 0.5) / cols, 1 - (i + 0.5) / rows});
        for (int s = 0; s < samples; ++s)
            spectra->Rows[p][s] = sampleValue(p, s);
    }
    // Three abscissa choices share the same samples: s, 10 s and a falling -s.
    for (int s = 0; s < samples; ++s) {
        spectra->SpecAbscissae[0].push_back(s);
        spectra->SpecAbscissae[1].push_back(10.0 * s);
        spectra->SpecAbscissae[2].push_back(-s);
    }
    spectra->SpecAbscissaNames = QStringList {"Bias [V]", "Time [s]", "Z [nm]"};
    return spectra;
}

// The map takes one pixel per grid cell, with grid.Cols as the first size, so Rows[r][c] has r
// below grid.Rows.
std::unique_ptr<TSXMPicture> sizedMap(const PointGrid &grid)
{
    auto map = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(map->SetPictureSize(grid.Cols, grid.Rows));
    return map;
}

} // namespace

TEST(SpectroscopyMap, PointGridIsFoundOnlyForNearlyFullGrids)
{
    // A fixed seed keeps the scattered case the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0, 1);
    std::vector<TRealPoint> scattered(40);
    for (TRealPoint &p : scattered)
        p = {position(random), position(random)};

    struct Case
    {
        const char *name;
        std::vector<TRealPoint> points;
        std::optional<PointGrid> expected;
    } cases[] = {
        {"full 16 x 16", gridSpectra(16, 16, 1)->SpecPoints, PointGrid {16, 16}},
        {"3 x 3", gridSpectra(3, 3, 1)->SpecPoints, PointGrid {3, 3}},
        {"3 rows of 5", gridSpectra(3, 5, 1)->SpecPoints, PointGrid {3, 5}},
        {"5 x 5 short of 4 points", gridSpectra(5, 5, 1, 4)->SpecPoints, PointGrid {5, 5}},
        {"6 x 6 short of 5 points", gridSpectra(6, 6, 1, 5)->SpecPoints, std::nullopt},
        {"a missing last row leaves a smaller grid", gridSpectra(4, 4, 1, 4)->SpecPoints,
         PointGrid {3, 4}},
        {"8 points", gridSpectra(2, 4, 1)->SpecPoints, std::nullopt},
        {"scattered", scattered, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each point set is checked against the same 64 x 64 picture.
        const std::optional<PointGrid> grid = DetectPointGrid(c.points, 64, 64);
        ASSERT_EQ(grid.has_value(), c.expected.has_value());
        if (grid) {
            EXPECT_EQ(grid->Rows, c.expected->Rows);
            EXPECT_EQ(grid->Cols, c.expected->Cols);
        }
    }

    // Absurd positions never form a grid and never fail.
    std::vector<TRealPoint> absurd(9, TRealPoint {std::numeric_limits<double>::quiet_NaN(), 1e300});
    // NaN x and 1e300 y must give no grid rather than a failure.
    EXPECT_FALSE(DetectPointGrid(absurd, 64, 64).has_value());
}

TEST(SpectroscopyMap, MapHoldsMeanMinimumAndMaximumInsideTheWindow)
{
    // Window (2, 7) uses samples 3, 4, 5 and 6 (2 and 7 lie on the bounds and are not used):
    // values p+3, p-4, p+5, p-6.
    struct Case
    {
        const char *name;
        SpectroscopyMath kind;
        double offset; // map value minus point index
    } cases[] = {
        {"mean", SpectroscopyMath::Average, (3 - 4 + 5 - 6) / 4.0},
        {"minimum", SpectroscopyMath::Minimum, -6},
        {"maximum", SpectroscopyMath::Maximum, 5},
    };
    // A square grid and a 3 x 5 grid are both used, so mixing up rows and columns fails the 3 x 5
    // case.
    const PointGrid shapes[] = {{8, 8}, {3, 5}};
    for (const PointGrid &shape : shapes) {
        auto spectra = gridSpectra(shape.Rows, shape.Cols, 10);
        const std::optional<PointGrid> grid = DetectPointGrid(spectra->SpecPoints, 64, 64);
        ASSERT_TRUE(grid.has_value());
        auto map = sizedMap(*grid);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(shape.Rows) + " x "
                         + std::to_string(shape.Cols));
            // Point row i lands in map row Rows - 1 - i, because y rises upwards. On 8 x 8, point
            // 0 fills Rows[7][0] and gets 0 plus the offset.
            ComputeSpectroscopyMap(*spectra, spectra->SpecAbscissae[0], 2, 7, c.kind, *map);
            for (int i = 0; i < shape.Rows; ++i)
                for (int j = 0; j < shape.Cols; ++j)
                    EXPECT_DOUBLE_EQ(map->Rows[shape.Rows - 1 - i][j],
                                     i * shape.Cols + j + c.offset)
                        << "point row " << i << " column " << j;
        }
    }
}

TEST(SpectroscopyMap, PixelsWithoutSamplesOrPointsAreZero)
{
    // 13 points on a 4 x 4 grid: the last three pixels of the top-down order have no point.
    auto spectra = gridSpectra(4, 4, 6, 3);
    // 13 of 16 points are still accepted as a 4 x 4 grid.
    const std::optional<PointGrid> grid = DetectPointGrid(spectra->SpecPoints, 100, 100);
    ASSERT_TRUE(grid.has_value());
    auto map = sizedMap(*grid);
    // The maximum is taken over the window (15, 25) on the 10 s abscissae.
    ComputeSpectroscopyMap(*spectra, spectra->SpecAbscissae[1], 15, 25, SpectroscopyMath::Maximum,
                           *map);
    // Abscissa choice 1 is 10 s: only sample 2 lies inside, value p - 2.
    EXPECT_EQ(map->Rows[3][0], -2);
    // Map row 0 is the bottom point row, whose column 0 is point 12: 12 - 2 = 10.
    EXPECT_EQ(map->Rows[0][0], 10);
    // Pixels 1 to 3 of the bottom row would hold points 13 to 15, which were left out.
    for (int j = 1; j < 4; ++j)
        EXPECT_EQ(map->Rows[0][j], 0) << "missing point " << 12 + j;

    // A window between two samples uses none: zero in all three operations.
    for (int kind = 0; kind < 3; ++kind) {
        // No whole-number sample lies strictly between 2 and 3, so every pixel is empty.
        ComputeSpectroscopyMap(*spectra, spectra->SpecAbscissae[0], 2, 3, spectroscopyMathAt(kind),
                               *map);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(map->Rows[r][c], 0) << "kind " << kind;
    }
    // Indices outside the three operations fall back to the mean, both above and below.
    EXPECT_EQ(spectroscopyMathAt(7), SpectroscopyMath::Average);
    EXPECT_EQ(spectroscopyMathAt(-1), SpectroscopyMath::Average);
}

TEST(SpectroscopyMap, NearestPointWinsAndTiesGoToTheLowerIndex)
{
    // The four points are the cell centres of a 2 x 2 grid.
    const std::vector<TRealPoint> points = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
    struct Case
    {
        const char *name;
        std::vector<TRealPoint> points;
        double x;
        double y;
        int expected;
    } cases[] = {
        {"on a point", points, 0.75, 0.75, 3},
        {"near a point", points, 0.7, 0.3, 1},
        {"between two points", points, 0.5, 0.75, 2},
        {"in the middle of all four", points, 0.5, 0.5, 0},
        {"single point", {{0.9, 0.9}}, 0.1, 0.1, 0},
        {"no point", {}, 0.5, 0.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // (0.5, 0.75) is as near to point 2 as to point 3, and (0.5, 0.5) is as near to all four;
        // the lowest index wins. An empty list gives 0.
        EXPECT_EQ(nearestSpectroscopyPoint(c.points, c.x, c.y), c.expected);
    }
}

TEST(SpectroscopyMap, AreaSpectrumAveragesThePointsInsideBoundsIncluded)
{
    // 3 x 3 grid: point x positions 1/6, 1/2, 5/6; y positions 5/6 (top row), 1/2, 1/6.
    auto spectra = gridSpectra(3, 3, 4);
    struct Case
    {
        const char *name;
        NormalisedArea area;
        std::vector<int> pointsInside;
    } cases[] = {
        {"top left four", {0, 0.6, 0.4, 1}, {0, 1, 3, 4}},
        {"a point on the edge counts", {0.5, 0.5, 0.5, 0.5}, {4}},
        {"whole picture", {0, 1, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"no point inside", {0.6, 0.7, 0.6, 0.7}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read as x from, x to, y from and y to, {0, 0.6, 0.4, 1} keeps x 1/6 and 1/2 with y 5/6
        // and 1/2, which are points 0, 1, 3 and 4. The degenerate {0.5, 0.5, 0.5, 0.5} keeps point
        // 4 only because bounds count.
        const std::vector<double> mean = areaSpectrum(*spectra, c.area);
        if (c.pointsInside.empty()) {
            // An area holding no point gives an empty spectrum, not zeros.
            EXPECT_TRUE(mean.empty());
            continue;
        }
        ASSERT_EQ(mean.size(), 4u);
        for (int s = 0; s < 4; ++s) {
            double expected = 0;
            for (int p : c.pointsInside)
                expected += sampleValue(p, s);
            // For the top left four at sample 1, the values are p + 1, which are 1, 2, 4 and 5,
            // with mean 3.
            EXPECT_DOUBLE_EQ(mean[s], expected / double(c.pointsInside.size())) << "sample " << s;
        }
    }
}

TEST(SpectroscopyMap, MapChannelCarriesTheMapSizeInItsScanParameters)
{
    auto spectra = gridSpectra(3, 5, 7);
    // These scan sizes describe the spectra (7 samples by 15 points) and must be replaced by the
    // map size in the channel.
    spectra->ScanPara.xPixel = 7;
    spectra->ScanPara.yPixel = 15;
    spectra->ScanPara.XScanRange = 120;
    spectra->ScanPara.PhysUnit = "nA";
    TSXMPicture copy;
    // The copy must keep the points, the abscissae and the spectroscopy flag, so it can stand in
    // for the source below.
    ASSERT_TRUE(copySpectroscopyPicture(*spectra, copy));
    EXPECT_EQ(copy.SpecPoints, spectra->SpecPoints);
    EXPECT_EQ(copy.SpecAbscissae, spectra->SpecAbscissae);
    EXPECT_EQ(copy.IsSpectroscopy, 1);

    auto map = sizedMap({3, 5});
    // (-1, 10) encloses all 7 samples 0 to 6, so each pixel holds p + 5.
    ComputeSpectroscopyMap(copy, copy.SpecAbscissae[0], -1, 10, SpectroscopyMath::Maximum, *map);
    // The value range is found before the channel is made, so the channel's ZMin and ZMax can be
    // compared with it.
    map->FindMinMax();
    QString refusal;
    const std::unique_ptr<TSXMPicture> channel
        = spectroscopyMapChannel(*map, copy.ScanPara, refusal);
    ASSERT_TRUE(channel);
    // The channel takes the map's 5 x 3 pixels, while the scan range and unit come from the
    // spectra's parameters.
    EXPECT_EQ(channel->XPixel, 5);
    EXPECT_EQ(channel->YPixel, 3);
    EXPECT_EQ(channel->ScanPara.xPixel, 5);
    EXPECT_EQ(channel->ScanPara.yPixel, 3);
    EXPECT_EQ(channel->ScanPara.XScanRange, 120);
    EXPECT_EQ(channel->ScanPara.PhysUnit, "nA");
    EXPECT_EQ(channel->IsSpectroscopy, 0);
    EXPECT_EQ(channel->ZMin, map->ZMin);
    EXPECT_EQ(channel->ZMax, map->ZMax);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(channel->Rows[r][c], map->Rows[r][c]);
}
