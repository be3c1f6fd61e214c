// Tests of the unit-cell engines: the cell mask and cell picture, the cross-correlation against a
// direct sum, the match search against scipy, the nearest-match index against a plain scan, and
// lattices found on synthetic pictures.
#include "analysis/UnitCell.h"
#include "analysis/UnitCellAverage.h"
#include "analysis/UnitCellLattice.h"
#include "analysis/UnitCellMatch.h"

#include "AnalysisPictures.h"

#include "data/Picture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

std::unique_ptr<TSXMPicture> randomPicture(int cols, int rows, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    return makePicture(cols, rows, [&](int, int) { return value(generator); });
}

// Gaussian bumps on the lattice origin + i a + j b (data coordinates).
std::unique_ptr<TSXMPicture> latticePicture(int side, double ax, double ay, double bx, double by)
{
    return makePicture(side, side, [&](int x, int y) {
        // Nearest lattice point through the inverse of the lattice matrix.
        const double det = ax * by - ay * bx;
        // u and v solve (x - 128, y - 128) = u a + v b by Cramer's rule, so rounding them gives a
        // nearby lattice point; for the 20 px square lattice, pixel (148, 128) gives det 400, u =
        // 400 / 400 = 1 and v = 0.
        const double u = ((x - 128.0) * by - (y - 128.0) * bx) / det;
        const double v = (ax * (y - 128.0) - ay * (x - 128.0)) / det;
        double value = 0;
        // Summing over a 5 x 5 block around the rounded point also covers the true nearest point
        // on oblique lattices, where rounding u and v separately can pick a neighbour of it.
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j) {
                const double cx = 128.0 + (std::round(u) + i) * ax + (std::round(v) + j) * bx;
                const double cy = 128.0 + (std::round(u) + i) * ay + (std::round(v) + j) * by;
                // Each bump is a Gaussian with standard deviation 2 px (exp(-d² / 8)), so a pixel
                // 2 px from a centre gets exp(-0.5) from it, and points two periods away add
                // almost nothing.
                value += std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 8.0);
            }
        return value;
    });
}

} // namespace

TEST(UnitCell, DefaultCellFillsItsSquareCentredWithRadius26)
{
    auto source = makePicture(256, 256, [](int x, int y) { return x * 0.5 + y * y * 0.01; });
    const CellCorners corners = defaultCorners(256, 256);
    // Pins the default corners of a 256 x 256 picture, a 37-pixel square near the middle, so the
    // counts below refer to a known cell.
    ASSERT_EQ(corners, (CellCorners {CellPoint {109, 146}, {146, 146}, {146, 109}}));
    EXPECT_FALSE(cornersAreBad(corners, 256, 256));
    CellMask mask;
    TSXMPicture cell;
    UnitCellBuild build;
    ASSERT_TRUE(BuildUnitCell(*source, corners, mask, cell, build));
    // The 1519 cell pixels run 109..147 in both directions, one pixel past the corners on the
    // right and bottom, as the mask probes at 147 show.
    EXPECT_EQ(build.PixelCount, 1519);
    EXPECT_EQ(mask.count(), 1519);
    EXPECT_FALSE(mask.at(147, 109));
    EXPECT_FALSE(mask.at(109, 147));
    EXPECT_TRUE(mask.at(147, 147));
    EXPECT_EQ(build.Bounds.MinX, 109);
    EXPECT_EQ(build.Bounds.MaxX, 147);
    EXPECT_EQ(build.Bounds.MinY, 109);
    EXPECT_EQ(build.Bounds.MaxY, 147);
    EXPECT_EQ(build.Shift, (CellPoint {0, 0}));
    EXPECT_EQ(build.CellRadius, 26);
    EXPECT_EQ(build.VectorA, (CellPoint {37, 0}));
    EXPECT_EQ(build.VectorB, (CellPoint {0, -37}));
    // Unshifted: inside the cell the source minus the mean, zero outside; the values sum to 0.
    double sum = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Mask coordinates are overlay coordinates with row 0 at the top, while Rows is
            // indexed by data row, so overlay row y is data row 255 - y.
            const double expected = mask.at(x, y) ? source->Rows[size_t(255 - y)][x] - build.Mean : 0;
            ASSERT_DOUBLE_EQ(cell.Rows[size_t(255 - y)][x], expected) << x << ", " << y;
            sum += cell.Rows[size_t(255 - y)][x];
        }
    // Subtracting the cell mean makes the written values cancel, up to rounding over 1519 terms.
    EXPECT_NEAR(sum, 0, 1e-7);
    TSXMPicture preview;
    // With radius 26 the preview is 2 * 26 + 1 = 53 pixels square, and its centre (26, 26) must
    // hold the cell value at data row and column 128.
    ASSERT_TRUE(MakeCellPreview(cell, build.CellRadius, 1, preview));
    EXPECT_EQ(preview.XPixel, 53);
    EXPECT_EQ(preview.YPixel, 53);
    EXPECT_EQ(preview.Rows[26][26], cell.Rows[128][128]);
}

TEST(UnitCell, CellsAtEdgesAndOfOnePixel)
{
    struct Case
    {
        const char *name;
        CellCorners corners;
        int64_t pixels; // -1: refused
        int32_t radius;
    };
    // Besides -1 for refused corners, -2 marks a cell that is built but whose pixel count and
    // radius are not pinned, as the test below only checks counts that are 0 or more.
    const Case cases[] = {
        {"three corners on one pixel", {CellPoint {40, 30}, {40, 30}, {40, 30}}, 2, 2},
        {"corner in the last column and row", {CellPoint {50, 63}, {63, 63}, {63, 50}}, 196, 10},
        {"fourth corner outside", {CellPoint {0, 10}, {10, 10}, {20, 0}}, -2, 0},
        {"corner outside", {CellPoint {-1, 10}, {10, 10}, {10, 0}}, -1, 0},
        {"corner past the last row", {CellPoint {1, 64}, {10, 10}, {10, 0}}, -1, 0},
    };
    // A seeded random picture makes it very unlikely that a value minus the mean is exactly zero,
    // which the count of written values relies on.
    auto source = randomPicture(64, 64, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CellMask mask;
        TSXMPicture cell;
        UnitCellBuild build;
        // A sentinel radius of 99 shows that a refused build leaves the build record untouched, as
        // checked below.
        build.CellRadius = 99;
        const bool built = BuildUnitCell(*source, c.corners, mask, cell, build).ok;
        EXPECT_EQ(built, c.pixels != -1);
        if (!built) {
            EXPECT_EQ(mask.count(), 0);
            EXPECT_EQ(build.CellRadius, 99);
            continue;
        }
        if (c.pixels >= 0) {
            EXPECT_EQ(build.PixelCount, c.pixels);
            EXPECT_EQ(build.CellRadius, c.radius);
        }
        // However the cell is cut or shifted, its values stay mean-free and inside the picture.
        double sum = 0;
        int64_t written = 0;
        // Written counts the non-zero values; when the cell is cut by the picture border fewer
        // than PixelCount can land, and the zero sum is checked only when every cell pixel was
        // written.
        for (int64_t i = 0; i < cell.pixelCount(); ++i) {
            sum += cell.values()[i];
            written += cell.values()[i] != 0;
        }
        EXPECT_LE(written, build.PixelCount);
        if (written == build.PixelCount) {
            EXPECT_NEAR(sum, 0, 1e-9);
        }
    }
}

TEST(UnitCell, BadCornersAreTooCloseTooFarOrOutside)
{
    struct Case
    {
        CellCorners corners;
        bool bad;
    };
    const Case cases[] = {
        {{CellPoint {109, 146}, {146, 146}, {146, 109}}, false},
        {{CellPoint {109, 146}, {112, 146}, {146, 109}}, true}, // 3 apart
        {{CellPoint {100, 146}, {130, 146}, {146, 110}}, false}, // P1-P3 58 apart ...
        {{CellPoint {100, 146}, {130, 146}, {165, 146}}, true}, // ... but 65 exactly is too far
        {{CellPoint {109, 146}, {146, 146}, {146, 256}}, true},
    };
    // The first corner's x and the third corner's x and y are enough to tell the cases apart in a
    // failure message.
    for (const Case &c : cases)
        EXPECT_EQ(cornersAreBad(c.corners, 256, 256), c.bad)
            << c.corners[0].x << "," << c.corners[2].x << "," << c.corners[2].y;
}

// The correlation equals the circular correlation of the mean-free picture (zero-padded at row 0,
// column 0 of the n x n square) with the kernel window, read back at the middle shift.
TEST(UnitCellCorrelation, EqualsDirectCircularCorrelation)
{
    struct Case
    {
        int cols, rows, radius;
    };
    // Square, wide and tall pictures with different radii exercise both padding offsets and a
    // kernel window clipped by the picture.
    for (const Case c : {Case {16, 16, 4}, Case {20, 12, 3}, Case {9, 14, 5}}) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        auto source = randomPicture(c.cols, c.rows, 11);
        auto cell = randomPicture(c.cols, c.rows, 12);
        TSXMPicture correlation;
        NoProgress progress;
        ASSERT_TRUE(CrossCorrelate(*source, *cell, c.radius, correlation, progress).ok);
        const int n = correlationSize(c.cols, c.rows);
        // The reference works in plain zero-padded n x n arrays: the mean-free picture at the top
        // left, and the kernel window at its place in the cell.
        std::vector<double> p(size_t(n * n), 0.0), k(size_t(n * n), 0.0);
        double mean = 0;
        for (int64_t i = 0; i < source->pixelCount(); ++i)
            mean += source->values()[i] / double(source->pixelCount());
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x)
                p[size_t(y * n + x)] = source->Rows[size_t(y)][x] - mean;
        const int cx = c.cols / 2, cy = c.rows / 2;
        // The reference window spans rows cy - radius through cy + radius - 1 and columns cx -
        // radius through cx + radius, each clipped to the picture.
        for (int y = std::max(cy - c.radius, 0); y < std::min(cy + c.radius, c.rows); ++y)
            for (int x = std::max(cx - c.radius, 0); x <= std::min(cx + c.radius, c.cols - 1); ++x)
                k[size_t(y * n + x)] = cell->Rows[size_t(y)][x];
        // ox and oy centre the picture in the n x n square; together with n / 2 they choose the
        // shift at which the circular sum is read for output pixel (x, y).
        const int ox = (n - c.cols) / 2, oy = (n - c.rows) / 2;
        double largest = 0;
        // The tolerance scales with the largest correlation value, because transform rounding
        // grows with the size of the values.
        for (int64_t i = 0; i < correlation.pixelCount(); ++i)
            largest = std::max(largest, std::abs(correlation.values()[i]));
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                double direct = 0;
                // Direct circular correlation: every kernel cell u, v multiplies the picture cell
                // shifted by the output position, wrapping modulo n.
                for (int v = 0; v < n; ++v)
                    for (int u = 0; u < n; ++u)
                        direct += p[size_t(((v + y + oy + n / 2) % n) * n + (u + x + ox + n / 2) % n)]
                                  * k[size_t(v * n + u)];
                ASSERT_NEAR(correlation.Rows[size_t(y)][x], direct, 1e-6 * largest) << x << ", " << y;
            }
    }
}

TEST(UnitCellCorrelation, CellAtItsOwnPlacePeaksOneRowAboveItsCentroid)
{
    // An even and an odd width check both ways of rounding the middle column: 64 expects column
    // 32, 65 expects column 33.
    for (const int cols : {64, 65}) {
        auto source = randomPicture(cols, 64, 5);
        CellMask mask;
        TSXMPicture cell, correlation;
        UnitCellBuild build;
        ASSERT_TRUE(BuildUnitCell(*source, defaultCorners(cols, 64), mask, cell, build));
        NoProgress progress;
        ASSERT_TRUE(CrossCorrelate(*source, cell, build.CellRadius, correlation, progress).ok);
        int bestX = 0, bestY = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < cols; ++x)
                if (correlation.Rows[size_t(y)][x] > correlation.Rows[size_t(bestY)][bestX]) {
                    bestX = x;
                    bestY = y;
                }
        // The centroid sits at overlay (cols div 2, 32), data row 31.
        EXPECT_EQ(bestX, cols / 2 + cols % 2) << cols;
        EXPECT_EQ(bestY, 32) << cols;
    }
}

TEST(UnitCellCorrelation, RefusesPicturesLargerThanTheTransform)
{
    TSXMPicture wide;
    // The picture is one column wider than the transform allows, with only two rows; if it cannot
    // be allocated the test is skipped rather than failed.
    if (!wide.SetPictureSize(MaxCorrelationSize + 1, 2))
        GTEST_SKIP() << "no memory for the picture";
    TSXMPicture correlation;
    NoProgress progress;
    const EngineResult result = CrossCorrelate(wide, wide, 2, correlation, progress);
    EXPECT_FALSE(result.ok);
    // A refusal must explain itself and leave the output picture without data.
    EXPECT_TRUE(result.message.contains(QStringLiteral("too large")));
    EXPECT_FALSE(correlation.hasData());
}

// Regions, centroids, areas and peaks from scipy.ndimage (label, center_of_mass) for random
// values with many small regions, diagonal contacts and a smooth bump; see
// tests/fixtures/unitcell/make_expected.py.
TEST(UnitCellMatches, InteropRegionsMatchScipyLabels)
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/unitcell/matches.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The fixture holds a header line "cols rows border", then all values row by row on one line,
    // then one line "x y area peak" for each expected match, in the engine's order.
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10);
    const QStringList head = lines[0].split(' ');
    const int cols = head[0].toInt(), rows = head[1].toInt();
    const double border = head[2].toDouble();
    const QStringList values = lines[1].split(' ');
    ASSERT_EQ(values.size(), cols * rows);
    auto picture = makePicture(cols, rows, [&](int x, int y) { return values[y * cols + x].toDouble(); });
    const MatchSearch search = FindMatches(*picture, border);
    ASSERT_FALSE(search.TooLarge);
    ASSERT_EQ(search.Matches.size(), size_t(lines.size() - 2));
    for (size_t i = 0; i < search.Matches.size(); ++i) {
        const QStringList fields = lines[int(i) + 2].split(' ');
        const TCell &m = search.Matches[i];
        EXPECT_NEAR(m.X, fields[0].toDouble(), 1e-9) << i;
        EXPECT_NEAR(m.Y, fields[1].toDouble(), 1e-9) << i;
        EXPECT_EQ(m.Area, fields[2].toInt()) << i;
        // The peak is compared exactly, since it should be one of the input values and not a
        // computed one.
        EXPECT_EQ(m.Peak, fields[3].toDouble()) << i;
        // Match search alone leaves every neighbour slot at -1; links come only from building the
        // lattice.
        EXPECT_EQ(m.Neighbours, (std::array<int32_t, 6> {-1, -1, -1, -1, -1, -1}));
    }
}

TEST(UnitCellMatches, RegionSizesBordersAndZeroWeights)
{
    struct Case
    {
        const char *name;
        std::function<double(int, int)> f;
        double border;
        size_t matches;
        bool tooLarge;
    };
    // 37 x 27 = 999 pixels still counts as a match, 40 x 25 = 1000 stops the search as too large;
    // diagonal contact yields two regions, and a value equal to the border does not count as above
    // it.
    const Case cases[] = {
        {"999 pixels are a match", [](int x, int y) { return x < 37 && y < 27 ? 1.0 : 0.0; }, 0.5, 1, false},
        {"1000 pixels end the search", [](int x, int y) { return x < 40 && y < 25 ? 1.0 : 0.0; }, 0.5, 0, true},
        {"diagonal contact: two", [](int x, int y) { return (x == 3 && y == 3) || (x == 4 && y == 4) ? 1.0 : 0.0; }, 0.5, 2, false},
        {"value at the border is no match", [](int, int) { return 0.5; }, 0.5, 0, false},
        {"NaN is no match", [](int x, int y) { return x == 5 ? std::nan("") : x < 10 && y < 10 ? 0.0 : -2.0; }, -1, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = makePicture(50, 40, c.f);
        const MatchSearch search = FindMatches(*picture, c.border);
        EXPECT_EQ(search.Matches.size(), c.matches);
        EXPECT_EQ(search.TooLarge, c.tooLarge);
    }
    // Weights summing to 0 count as 1: the centroid is then the plain weighted sums.
    auto zero = makePicture(10, 10, [](int x, int y) { return y == 2 && (x == 3 || x == 4) ? (x == 3 ? 0.25 : -0.25) : -1.0; });
    const MatchSearch search = FindMatches(*zero, -0.5);
    ASSERT_EQ(search.Matches.size(), 1U);
    EXPECT_DOUBLE_EQ(search.Matches[0].X, 3 * 0.25 - 4 * 0.25);
    EXPECT_DOUBLE_EQ(search.Matches[0].Y, 0);
}

TEST(UnitCellLattice, NearestMatchAgreesWithAPlainScanIncludingTies)
{
    struct Case
    {
        int count;
        bool integral; // integral positions make many equal distances
    };
    // The engine is seeded by the count, so the two 3000 cases draw the same numbers but round
    // them differently.
    for (const Case c : {Case {1, false}, Case {40, true}, Case {3000, false}, Case {3000, true}}) {
        std::mt19937 generator(unsigned(c.count));
        std::uniform_real_distribution<double> along(0, 200);
        std::vector<TCell> matches(size_t(c.count));
        for (TCell &m : matches) {
            // Integral cases snap matches to a 10 x 20 grid and queries to whole numbers, so many
            // matches are equally far from a query.
            m.X = c.integral ? std::floor(along(generator) / 10) * 10 : along(generator);
            m.Y = c.integral ? std::floor(along(generator) / 20) * 20 : along(generator) * 0.6;
        }
        const MatchIndex index(matches, 200, 120);
        for (int q = 0; q < 2000; ++q) {
            const double x = c.integral ? std::floor(along(generator)) : along(generator);
            const double y = c.integral ? std::floor(along(generator) * 0.6) : along(generator) * 0.6;
            int32_t expected = -1;
            // Starting at 120² means only matches strictly closer than 120 count; queries within
            // 10 px of the 200 x 120 edge expect -1.
            double best = 120.0 * 120.0;
            if (x >= 10 && y >= 10 && x < 190 && y < 110)
                for (size_t i = 0; i < matches.size(); ++i) {
                    const double d = (x - matches[i].X) * (x - matches[i].X)
                                     + (y - matches[i].Y) * (y - matches[i].Y);
                    // Strict less-than keeps the lowest index among equal distances, so the index
                    // must resolve ties the same way.
                    if (d < best) {
                        best = d;
                        expected = int32_t(i);
                    }
                }
            ASSERT_EQ(index.NearestMatch(x, y), expected) << c.count << " at " << x << ", " << y;
        }
    }
}

TEST(UnitCellLattice, OneWayLinksAreDropped)
{
    std::vector<TCell> matches(3);
    // The test treats slots 3 and 1 as opposite directions, and slots 0 and 2 likewise; a link is
    // kept only when the target's opposite slot points back.
    matches[0].Neighbours[3] = 1; // 0 -> 1 along +a, 1 links back along -a
    matches[1].Neighbours[1] = 0;
    matches[1].Neighbours[0] = 2; // 1 -> 2 along +b, 2 does not link back
    matches[2].Neighbours[2] = 0; // 2 -> 0 along -b, 0 does not link back
    // Expected: 0 -> 1 survives because 1 points back through slot 1; 1 -> 2 and 2 -> 0 are
    // cleared because their targets' opposite slots hold other indices.
    KeepMutualLinks(matches);
    EXPECT_EQ(matches[0].Neighbours[3], 1);
    EXPECT_EQ(matches[1].Neighbours[1], 0);
    EXPECT_EQ(matches[1].Neighbours[0], -1);
    EXPECT_EQ(matches[2].Neighbours[2], -1);
}

// The whole chain on pictures of bumps: cell, correlation, matches, lattice and averages give the
// period and angle the picture was made with.
TEST(UnitCellLattice, SyntheticLatticesGiveTheirPeriodAndAngle)
{
    struct Case
    {
        const char *name;
        double ax, ay, bx, by; // data coordinates
        double angle;
    };
    // c10 and s10 are 20 cos 10° and 20 sin 10°, about 19.70 and 3.47, so the turned lattice keeps
    // a 20 px period.
    const double c10 = 20 * std::cos(M_PI / 18), s10 = 20 * std::sin(M_PI / 18);
    const Case cases[] = {
        {"square, 20 px", 20, 0, 0, 20, 90},
        {"square turned by 10 degrees", c10, s10, -s10, c10, 90},
        {"oblique, 60 degrees", 20, 0, 10, 20 * std::sqrt(0.75), 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto source = latticePicture(256, c.ax, c.ay, c.bx, c.by);
        source->ScanPara.XScanRange = 256;
        source->ScanPara.YScanRange = 256;
        // A manual cell roughly on the lattice: a and b in overlay coordinates (rows down).
        const CellPoint p1 {118, 138};
        // Overlay rows grow downward, so data y components are negated; for the 20 px square, p2 =
        // (138, 138) and p3 = (138, 118).
        const CellPoint p2 = p1 + CellPoint {int32_t(std::lround(c.ax)), -int32_t(std::lround(c.ay))};
        const CellPoint p3 = p2 + CellPoint {int32_t(std::lround(c.bx)), -int32_t(std::lround(c.by))};
        const CellCorners corners {p1, p2, p3};
        CellMask mask;
        TSXMPicture cell, correlation;
        UnitCellBuild build;
        ASSERT_TRUE(BuildUnitCell(*source, corners, mask, cell, build));
        NoProgress progress;
        ASSERT_TRUE(CrossCorrelate(*source, cell, build.CellRadius, correlation, progress).ok);
        correlation.FindMinMax();
        // Regions above the border set at 70 between the correlation's minimum and maximum become
        // the matches, one expected per correlation peak.
        MatchSearch search = FindMatches(correlation, thresholdBorder(correlation.ZMin, correlation.ZMax, 70));
        ASSERT_FALSE(search.TooLarge);
        ASSERT_GT(search.Matches.size(), 100U);
        const int32_t start = BuildLattice(search.Matches, corners, 256, 256);
        ASSERT_GE(start, 0);
        // Centroids of pixel regions carry a sub-pixel error where bumps sit between pixels.
        int linkedAll = 0;
        for (const TCell &m : search.Matches) {
            // Matches within 40 px of an edge are skipped, since their neighbours may lie outside
            // the picture.
            if (m.X < 40 || m.Y < 40 || m.X > 216 || m.Y > 216)
                continue;
            // Only matches with all four lattice links set must carry local vectors within half a
            // pixel of the generating ones.
            const bool all = std::all_of(m.Neighbours.begin(), m.Neighbours.begin() + 4,
                                         [](int32_t n) { return n >= 0; });
            linkedAll += all;
            if (all) {
                EXPECT_NEAR(m.AX, c.ax, 0.5);
                EXPECT_NEAR(m.AY, c.ay, 0.5);
                EXPECT_NEAR(m.BX, c.bx, 0.5);
                EXPECT_NEAR(m.BY, c.by, 0.5);
            }
        }
        EXPECT_GT(linkedAll, 50);
        // The expected lengths of 20 are the lattice period in pixels, and the angle is the one
        // between a and b.
        const LatticeAverages averages = latticeAverages(search.Matches, 1, 1);
        ASSERT_TRUE(averages.LengthA && averages.LengthB && averages.Angle);
        EXPECT_NEAR(*averages.LengthA, 20, 0.05);
        EXPECT_NEAR(*averages.LengthB, 20, 0.05);
        EXPECT_NEAR(*averages.Angle, c.angle, 0.2);
    }
}

TEST(UnitCellLattice, ManualLatticeVisitsEveryPointOnceWithoutDeepCalls)
{
    struct Case
    {
        CellPoint start, a, b;
        int width, height;
        int64_t points;
    };
    // From (109, 146) with 20 px steps, x runs 9..249 and y 6..246, 13 values each; zero vectors
    // give just the start; a = (3, 0) and b = (6, 0) give x = 2, 5, 8.
    const Case cases[] = {
        {{109, 146}, {20, 0}, {0, -20}, 256, 256, 13 * 13},
        {{0, 0}, {1, 0}, {0, 1}, 1200, 1000, 1200 * 1000}, // a recursion would overflow
        {{5, 5}, {0, 0}, {0, 0}, 10, 10, 1},
        {{5, 5}, {3, 0}, {6, 0}, 10, 10, 3}, // a and b parallel: one line of points
    };
    for (const Case &c : cases) {
        int64_t visits = 0;
        // The callback must see only points inside the picture, each once; a million points on the
        // unit lattice would overflow the stack if the walk recursed.
        DrawLatticeFrom(c.start, c.a, c.b, c.width, c.height, [&](CellPoint p) {
            ++visits;
            EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < c.width && p.y < c.height);
        });
        EXPECT_EQ(visits, c.points) << c.width;
    }
}

TEST(UnitCellAverage, NewCellFromTheLatticeAndItsGaps)
{
    // Matches on a 20-pixel square lattice of a 200 x 200 picture.
    std::vector<TCell> matches;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            TCell cell;
            cell.X = 20 + 20 * i;
            cell.Y = 20 + 20 * j;
            matches.push_back(cell);
        }
    // A manual 20 px square cell in overlay coordinates, matching the spacing of the matches.
    const CellCorners manual {CellPoint {90, 110}, {110, 110}, {110, 90}};
    const int32_t start = BuildLattice(matches, manual, 200, 200);
    ASSERT_GE(start, 0);
    // With shift (-10, -10) a complete new cell starts at the start match moved by -10 in each
    // direction; overlay y is 199 minus data Y on this 200-row picture.
    const NewCellCorners cell = newCellFromLattice(matches, start, manual, 200, {-10, -10});
    ASSERT_TRUE(cell.complete);
    EXPECT_EQ(cell.corners[1] - cell.corners[0], (CellPoint {20, 0}));
    EXPECT_EQ(cell.corners[2] - cell.corners[1], (CellPoint {0, -20}));
    EXPECT_EQ(cell.corners[0], (CellPoint {int32_t(matches[size_t(start)].X) - 10,
                                           199 - int32_t(matches[size_t(start)].Y) - 10}));

    // Without the +b neighbour of the +a neighbour only P1 and P2 move, unshifted.
    const int32_t plusA = matches[size_t(start)].Neighbours[3];
    // Clearing the +b link of the +a neighbour leaves the third corner without a lattice point, so
    // the result is moved but not complete.
    matches[size_t(plusA)].Neighbours[0] = -1;
    const NewCellCorners partial = newCellFromLattice(matches, start, manual, 200, {-10, -10});
    EXPECT_TRUE(partial.moved);
    EXPECT_FALSE(partial.complete);
    // The third corner keeps its manual place, and P1 sits on the start match without the shift.
    EXPECT_EQ(partial.corners[2], manual[2]);
    EXPECT_EQ(partial.corners[0], (CellPoint {int32_t(matches[size_t(start)].X),
                                              199 - int32_t(matches[size_t(start)].Y)}));
    // No start match: nothing moves.
    EXPECT_FALSE(newCellFromLattice(matches, -1, manual, 200, {}).moved);
    // Start indices -1 and one past the last match are both refused without moving anything.
    EXPECT_FALSE(newCellFromLattice(matches, int32_t(matches.size()), manual, 200, {}).moved);
}

// On a picture that repeats every 20 pixels every window holds the same motif, so the average is
// the motif itself, mean-free; windows cut by the border only lower the counts.
TEST(UnitCellAverage, AverageOfAPeriodicPictureIsItsMotif)
{
    auto motif = [](int x, int y) { return std::sin(x * M_PI / 10) * 3 + std::cos(y * M_PI / 10) + (x % 20) * 0.1; };
    // Every coordinate is taken modulo 20, so each 20 px block of the picture repeats the same
    // motif.
    auto source = makePicture(100, 100, [&](int x, int y) { return motif(x % 20, y % 20); });
    std::vector<TCell> matches;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            TCell cell;
            cell.X = 10 + 20 * i;
            cell.Y = 10 + 20 * j;
            matches.push_back(cell);
        }
    constexpr int r = 12;
    TSXMPicture average, cellPicture;
    ASSERT_TRUE(cellPicture.SetPictureSize(100, 100));
    const AverageResult counts = AverageUnitCell(*source, matches, r, {0, 0}, {}, average, cellPicture);
    // Matches sit at 10 + 20 i; with r = 12 a window reaches 2 px past the border for the first
    // and last row and column of matches, so a corner pixel is inside for 4 x 4 = 16 windows.
    EXPECT_EQ(counts.MaxCount, 25);
    EXPECT_EQ(counts.MinCount, 16); // a window corner: outside for one of five rows and columns
    double mean = 0;
    // The mean is taken from float-rounded motif values, as the engine's sums start from stored
    // picture values; the 1e-5 tolerance covers what is left.
    for (int v = 0; v <= 2 * r; ++v)
        for (int u = 0; u <= 2 * r; ++u)
            mean += double(float(motif((10 + u - r + 20) % 20, (10 + v - r + 20) % 20))) / ((2 * r + 1) * (2 * r + 1));
    for (int v = 0; v <= 2 * r; ++v)
        for (int u = 0; u <= 2 * r; ++u) {
            const double expected = motif((10 + u - r + 20) % 20, (10 + v - r + 20) % 20) - mean;
            ASSERT_NEAR(average.Rows[size_t(v)][u], expected, 1e-5) << u << ", " << v;
            // The cell picture receives the average centred on pixel (50, 50), the same 25 x 25
            // values.
            EXPECT_EQ(cellPicture.Rows[size_t(50 - r + v)][50 - r + u], average.Rows[size_t(v)][u]);
        }

    // Restricted to a cell outline: outside 0, inside mean-free.
    CellMask mask;
    TSXMPicture manualCell;
    UnitCellBuild build;
    ASSERT_TRUE(BuildUnitCell(*source, {CellPoint {45, 55}, {55, 55}, {55, 45}}, mask, manualCell, build));
    // Average pixel (u, v) maps to overlay point (38 + u, 62 - v), the same mapping the loop below
    // uses to probe the mask.
    const AverageRestriction restriction {&mask, {50 - r, 50 + r}};
    AverageUnitCell(*source, matches, r, {0, 0}, restriction, average, cellPicture);
    double insideSum = 0;
    int inside = 0;
    for (int v = 0; v <= 2 * r; ++v)
        for (int u = 0; u <= 2 * r; ++u) {
            if (mask.at(50 - r + u, 50 + r - v)) {
                insideSum += average.Rows[size_t(v)][u];
                ++inside;
            } else {
                EXPECT_EQ(average.Rows[size_t(v)][u], 0.0);
            }
        }
    // The 10 px cell at 45..55 lies wholly inside the 25 px window, so every cell pixel is counted
    // once.
    EXPECT_EQ(inside, build.PixelCount);
    EXPECT_NEAR(insideSum, 0, 1e-4);
}
