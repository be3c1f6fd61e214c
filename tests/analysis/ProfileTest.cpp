// Tests of the line-profile engines: band averaging and its edges, row, column, free-line and
// radial sampling on analytic pictures, the band-width limit, angles and the window layout.
#include "analysis/Profile.h"
#include "analysis/AnaLineLayout.h"

#include "AnalysisPictures.h"

#include "data/Picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

std::unique_ptr<TSXMPicture> emptyLike(const TSXMPicture &picture)
{
    auto out = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(out->SetPictureSize(picture.XPixel, picture.YPixel));
    return out;
}

// The band means written out the plain way, one sum per output value.
double directRowMean(const TSXMPicture &p, int x, int displayRow, int w)
{
    const int rows = p.YPixel;
    double sum = 0;
    for (int k = 0; k < w; ++k) {
        int r = rows - 1 - (displayRow + k - w / 2);
        if (r < 0)
            r = -r;
        if (r >= rows)
            r = 2 * rows - 1 - r;
        sum += p.Rows[r][x];
    }
    return sum / w;
}

double directColumnMean(const TSXMPicture &p, int x, int displayRow, int w)
{
    const int cols = p.XPixel;
    double sum = 0;
    for (int k = 0; k < w; ++k) {
        int j = x - w / 2 + k;
        if (j < 0)
            j = -j;
        if (j >= cols)
            j = cols - 1;
        sum += p.Rows[p.YPixel - 1 - displayRow][j];
    }
    return sum / w;
}

void expectNear(double actual, double expected)
{
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected);
        return;
    }
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::abs(expected)));
}

// Cancels once `after` rows are done.
class CancelAfter final : public Progress
{
public:
    explicit CancelAfter(int64_t after) : after_(after) { }
    void step(int64_t done, int64_t) override { done_ = done; }
    bool cancelled() const override { return done_ >= after_; }

private:
    int64_t after_;
    int64_t done_ = 0;
};

} // namespace

TEST(ProfileBands, EdgeRowsAndColumnsOfTheBand)
{
    // Data row r holds 10^r, column c holds 1000^c: each mean tells which rows or columns it read.
    auto rowsPicture = makePicture(1, 4, [](int, int r) { return std::pow(10.0, r); });
    auto smoothed = emptyLike(*rowsPicture);
    NoProgress none;
    ASSERT_TRUE(SmoothRows(*rowsPicture, *smoothed, 3, none));
    // Display row 0 is data row 3: rows 0, 0 and 1 in display order (the top row counts twice).
    expectNear(smoothed->Rows[0][0], (1000 + 1000 + 100) / 3.0);
    // Display row 3 (data row 0): display rows 2, 3, 2, i.e. data rows 1, 0, 1.
    expectNear(smoothed->Rows[3][0], (10 + 1 + 10) / 3.0);
    // Width 4 reaches rows y - 2 .. y + 1: display row 2 reads display rows 0..3.
    ASSERT_TRUE(SmoothRows(*rowsPicture, *smoothed, 4, none));
    expectNear(smoothed->Rows[2][0], 1111 / 4.0);

    auto colsPicture = makePicture(5, 1, [](int c, int) { return std::pow(1000.0, c); });
    auto smoothedCols = emptyLike(*colsPicture);
    ASSERT_TRUE(SmoothColumns(*colsPicture, *smoothedCols, 3, none));
    // Column 0 reads columns 1, 0, 1; the last column reads X - 2, X - 1, X - 1.
    expectNear(smoothedCols->Rows[0][0], (1e3 + 1 + 1e3) / 3);
    expectNear(smoothedCols->Rows[0][4], (1e9 + 1e12 + 1e12) / 3);
}

TEST(ProfileBands, BandMeansAgreeWithDirectMeansOnRandomPictures)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-5e3, 5e3);
    struct Case
    {
        int cols, rows, width;
    } cases[] = {{1, 9, 3},    {9, 1, 4},     {17, 12, 1},   {17, 12, 5},  {31, 40, 12},
                 {40, 31, 31}, {150, 5, 127}, {300, 4, 100}, {1100, 3, 9}, {700, 2, 300}};
    NoProgress none;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " width " << c.width);
        auto picture = makePicture(c.cols, c.rows, [&](int, int) { return value(random); });
        picture->Rows[c.rows / 2][c.cols / 2] = NaN;
        // Infinities of both signs: apart they give infinite means, together NaN.
        picture->Rows[0][c.cols - 1] = Inf;
        picture->Rows[c.rows - 1][0] = -Inf;
        auto byRows = emptyLike(*picture);
        auto byCols = emptyLike(*picture);
        ASSERT_TRUE(SmoothRows(*picture, *byRows, std::min(c.width, c.rows), none));
        ASSERT_TRUE(SmoothColumns(*picture, *byCols, std::min(c.width, c.cols), none));
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.cols; ++x) {
                const double rowMean = directRowMean(*picture, x, y, std::min(c.width, c.rows));
                const double colMean = directColumnMean(*picture, x, y, std::min(c.width, c.cols));
                // A NaN spoils exactly the bands that hold it.
                EXPECT_EQ(std::isnan(byRows->Rows[y][x]), std::isnan(rowMean));
                EXPECT_EQ(std::isnan(byCols->Rows[y][x]), std::isnan(colMean));
                if (!std::isnan(rowMean))
                    expectNear(byRows->Rows[y][x], rowMean);
                if (!std::isnan(colMean))
                    expectNear(byCols->Rows[y][x], colMean);
            }
        }
    }
}

TEST(ProfileBands, CancelStopsAndWrongSizesAreRefused)
{
    auto picture = makePicture(8, 8, [](int c, int r) { return c + 10 * r; });
    auto smoothed = emptyLike(*picture);
    CancelAfter cancel(3);
    const EngineResult result = SmoothRows(*picture, *smoothed, 3, cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);

    TSXMPicture other;
    ASSERT_TRUE(other.SetPictureSize(4, 8));
    NoProgress none;
    EXPECT_FALSE(SmoothColumns(*picture, other, 3, none).ok);
}

TEST(ProfileBands, BandWidthLimitAroundTheLine)
{
    struct Case
    {
        int width, position, count, expected;
    } cases[] = {
        {7, 1, 100, 2},     {7, 0, 100, 1},   {7, 98, 100, 2},  {7, 50, 100, 7},
        {0, 50, 100, 1},    {-4, 50, 100, 1}, {9, 100, 100, 1}, // a line on row Y itself (the
                                                                // setter allows it)
        {40, 100, 256, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.position << " of " << c.count);
        EXPECT_EQ(limitBandWidth(c.width, c.position, c.count), c.expected);
    }
}

TEST(ProfileSampling, RowsAndColumnsOfTheSecondPicture)
{
    // First picture 6 x 4, second 3 x 8 (twice the rows, half the columns), both smoothed with
    // width 1, i.e. in display order.
    auto first = makePicture(6, 4, [](int c, int r) { return c + 10 * r; });
    auto second = makePicture(3, 8, [](int c, int r) { return 100 + c + 10 * r; });
    auto s1 = emptyLike(*first);
    auto s2 = emptyLike(*second);
    NoProgress none;
    ASSERT_TRUE(SmoothRows(*first, *s1, 1, none));
    ASSERT_TRUE(SmoothRows(*second, *s2, 1, none));
    ProfileData profile;
    profile.reserve(profileCapacity(*first));

    ExtractRowSamples(*s1, s2.get(), 1, profile);
    ASSERT_EQ(profile.ProfileCount, 6);
    EXPECT_EQ(profile.ProfileY[5], 1);
    EXPECT_EQ(profile.Profile[5], 5 + 10 * 2); // display row 1 = data row 2
    // Second row Round(1 / 4 x 8) = 2, display row 2 of 8 = data row 5; columns past 2 stay on 2.
    EXPECT_EQ(profile.Profile2[1], 100 + 1 + 50);
    EXPECT_EQ(profile.Profile2[5], 100 + 2 + 50);

    // A row typed past the picture is read from the last row.
    ExtractRowSamples(*s1, nullptr, 500, profile);
    EXPECT_EQ(profile.ProfileY[0], 3);
    EXPECT_EQ(profile.Profile[2], 2);

    ExtractColumnSamples(*s1, s2.get(), 4, profile);
    ASSERT_EQ(profile.ProfileCount, 4);
    EXPECT_EQ(profile.ProfileX[0], 4);
    EXPECT_EQ(profile.ProfileY[3], 3);
    EXPECT_EQ(profile.Profile[0], 4 + 30); // runs from the top row down
    // Second column Round(4 / 6 x 3) = 2; row i of the second's display rows.
    EXPECT_EQ(profile.Profile2[0], 100 + 2 + 70);
}

TEST(ProfileSampling, FreeLineOnAPlaneIsStraight)
{
    // A plane 2 x column + 3 x data row: along any line the values change linearly with the
    // distance, so every band mean equals the centre value when the band is symmetric.
    auto plane = makePicture(40, 30, [](int c, int r) { return 2.0 * c + 3.0 * r; });
    ProfileData profile;
    profile.reserve(profileCapacity(*plane));

    struct Case
    {
        FreeLine line;
        int width, count;
    } cases[] = {
        {{0, 5, 10, 5}, 1, 11}, // horizontal: 11 samples on display row 5
        {{0, 0, 3, 4}, 1, 6}, // 3-4-5: Round(6)
        {{7, 7, 7, 7}, 1, 2}, // a point: two samples at that pixel
        {{2, 20, 30, 20}, 3, 29}, // band on a horizontal line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line.x1 << "," << c.line.y1 << " -> " << c.line.x2
                                        << "," << c.line.y2 << " width " << c.width);
        SampleFreeLine(*plane, nullptr, c.line, c.width, profile);
        ASSERT_EQ(profile.ProfileCount, c.count);
        EXPECT_EQ(profile.ProfileX[0], c.line.x1);
        EXPECT_EQ(profile.ProfileY[0], c.line.y1);
        EXPECT_EQ(profile.ProfileX[c.count - 1], c.line.x2);
        EXPECT_EQ(profile.ProfileY[c.count - 1], c.line.y2);
        for (int i = 0; i < c.count; ++i) {
            const int dataRow = 29 - profile.ProfileY[i];
            if (c.width == 1) {
                EXPECT_EQ(profile.Profile[i], 2.0 * profile.ProfileX[i] + 3.0 * dataRow) << i;
            }
        }
    }
    // The 3-4-5 line: steps of (0.6, -0.8) in column and data row.
    SampleFreeLine(*plane, nullptr, {0, 0, 3, 4}, 1, profile);
    EXPECT_EQ(profile.ProfileX[1], 1); // Round(0.6)
    EXPECT_EQ(profile.ProfileY[1], 1); // 29 - Round(28.2)
    expectNear(ProfileDistance(profile, 5, 1, 1), 5);
    expectNear(ProfileDistance(profile, 5, 0.5, 2), std::sqrt(1.5 * 1.5 + 8.0 * 8.0));
    EXPECT_EQ(ProfileDistance(profile, -3, 1, 1), -3);
}

TEST(ProfileSampling, FreeLineBandOffsetsRoundHalfToEven)
{
    // Data row r holds 10^r: a mean of three rows tells which rows were read.
    auto rows = makePicture(20, 20, [](int, int r) { return std::pow(10.0, r / 2.0); });
    ProfileData profile;
    profile.reserve(profileCapacity(*rows));
    struct Case
    {
        int dataRow, width;
        std::vector<int> readRows;
    } cases[] = {
        {10, 3, {12, 10, 10}}, // offsets -1.5, -0.5, 0.5 -> 11.5, 10.5, 9.5
        {11, 3, {12, 12, 10}},
        {10, 2, {11, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "data row " << c.dataRow << " width " << c.width);
        const int displayRow = 19 - c.dataRow;
        SampleFreeLine(*rows, nullptr, {2, displayRow, 12, displayRow}, c.width, profile);
        double expected = 0;
        for (int r : c.readRows)
            expected += std::pow(10.0, r / 2.0);
        expectNear(profile.Profile[4], expected / c.width);
    }
}

TEST(ProfileSampling, FreeLineSecondPictureAndClamping)
{
    auto first = makePicture(10, 10, [](int c, int r) { return c + 100.0 * r; });
    auto second = makePicture(4, 4, [](int c, int r) { return 1000 + c + 100.0 * r; });
    ProfileData profile;
    profile.reserve(profileCapacity(*first));
    const FreeLine line = clampFreeLine({-5, 0, 300, 9}, 10, 10);
    EXPECT_EQ(line, (FreeLine {0, 0, 9, 9}));
    SampleFreeLine(*first, second.get(), line, 1, profile);
    ASSERT_EQ(profile.ProfileCount, 14); // Round(sqrt(162) + 1)
    // The second picture is read at the first's pixel coordinates, limited to its own size.
    EXPECT_EQ(profile.Profile2[0], 1000 + 0 + 300); // column 0, data row 9 -> 3
    EXPECT_EQ(profile.Profile2[13], 1000 + 3 + 0); // column 9 -> 3, data row 0
    EXPECT_EQ(SecondProfileValueAt(nullptr, 1, 1), 0);
}

TEST(ProfileRadial, ConeGivesAStraightLineInEveryDirection)
{
    // A cone around the centre (column 32, data row 32): the value is the distance. Arc means keep
    // the radius, so the profile rises by one per sample whatever the width.
    auto cone = makePicture(65, 65, [](int c, int r) { return std::hypot(c - 32.0, r - 32.0); });
    ProfileData profile;
    profile.reserve(profileCapacity(*cone));
    RadialAverager averager;
    for (int width : {1, 30, 360}) {
        averager.reset(cone.get(), width);
        for (double angle : {0.0, 90.0, 180.0, 270.0}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " angle " << angle);
            SampleRadial(averager, nullptr, angle, profile);
            ASSERT_EQ(profile.ProfileCount, 32);
            for (int i = 0; i < 32; ++i)
                EXPECT_NEAR(profile.Profile[i], i, 0.75) << i;
        }
    }
    // At 45 degrees the samples stay on the diagonal.
    averager.reset(cone.get(), 1);
    SampleRadial(averager, nullptr, 45, profile);
    EXPECT_EQ(profile.ProfileX[10], 32 + 7);
    EXPECT_EQ(profile.ProfileY[10], 64 - (32 + 7));
}

TEST(ProfileRadial, RaysOfEvenAndNonSquarePicturesAndTheSecondPicture)
{
    auto square = makePicture(256, 256, [](int c, int r) { return c + 1000.0 * r; });
    ProfileData profile;
    profile.reserve(profileCapacity(*square));
    RadialAverager averager;
    // Width 1 near the centre takes the pixel turned by -0.5 degrees: the pixel itself.
    averager.reset(square.get(), 1);
    SampleRadial(averager, nullptr, 0, profile);
    ASSERT_EQ(profile.ProfileCount, 127);
    EXPECT_EQ(profile.ProfileX[0], 128);
    EXPECT_EQ(profile.ProfileX[126], 254);
    EXPECT_EQ(profile.ProfileY[5], 127);
    EXPECT_EQ(profile.Profile[5], 133 + 128000.0);
    SampleRadial(averager, nullptr, 90, profile);
    EXPECT_EQ(profile.ProfileY[0], 127);
    EXPECT_EQ(profile.ProfileY[126], 1);

    auto wide = makePicture(100, 50, [](int, int) { return 0.0; });
    EXPECT_EQ(radialSampleCount(*wide), 24);

    // A second picture twice the size is sampled at twice the radius step from its own centre.
    auto big = makePicture(512, 512, [](int c, int r) { return c + 1000.0 * r; });
    RadialAverager second;
    second.reset(big.get(), 1);
    SampleRadial(averager, &second, 0, profile);
    EXPECT_EQ(profile.Profile2[10], float(256 + 20 + 256000.0));
}

TEST(ProfileRadial, AnglesFromTextAndPointer)
{
    struct Normalized
    {
        double in, out;
    } typed[] = {{400, 40}, {-30, 330}, {720, 0}, {-360, 360}, {360, 360}, {90, 90}};
    for (const Normalized &c : typed)
        EXPECT_EQ(normalizeRadialAngle(c.in), c.out) << c.in;
    EXPECT_EQ(normalizeRadialAngle(NaN), 0);

    struct Pointer
    {
        double dx, dy, angle;
    } pointers[] = {{10, 0, 0}, {0, 10, 90}, {-10, 0, 180}, {0, -10, 270},
                    {0, 0, 90}, {5, 5, 45},  {-5, -5, 225}, {5, -5, 315}};
    for (const Pointer &c : pointers)
        EXPECT_NEAR(radialAngleOf(c.dx, c.dy), c.angle, 1e-12) << c.dx << "," << c.dy;
}

TEST(AnaLineLayout, PicturesAndChartForSeveralSizes)
{
    struct Case
    {
        const char *name;
        AnaLineLayoutInput in;
        int side;
        QRect picture, secondPicture, chart;
    } cases[] = {
        {"single, aspect 2",
         {982, 639, false, 2, 1, 0},
         320,
         {483, 32, 160, 320},
         {},
         {403, 384, 320, 218}},
        {"single, status bar 20",
         {982, 639, false, 1, 1, 20},
         320,
         {403, 32, 320, 320},
         {},
         {403, 384, 320, 198}},
        {"dual, square",
         {982, 639, true, 1, 1, 0},
         320,
         {219, 32, 320, 320},
         {589, 32, 320, 320},
         {219, 384, 690, 218}},
        // 641 / 2 = 320.5 goes to the even 320.
        {"halves to even",
         {982, 641, false, 1, 1, 0},
         320,
         {403, 32, 320, 320},
         {},
         {403, 384, 320, 220}},
        // Narrow window: S from the width, a flat picture centred vertically.
        {"narrow, aspect 0.5",
         {600, 900, false, 0.5, 1, 0},
         273,
         {145 + 91, 68 + 27, 273, 136},
         {},
         {145 + 91, 273 + 54, 273, 900 - 81 - 273 - 5}},
        // A measurement grid grown for long values widens the column of controls by 40.
        {"wider column of controls",
         {982, 639, false, 1, 1, 20, 185},
         320,
         {185 + 238, 32, 320, 320},
         {},
         {185 + 238, 384, 320, 198}},
        {"bad aspect",
         {982, 639, false, NaN, 1, 0},
         320,
         {403, 32, 320, 320},
         {},
         {403, 384, 320, 218}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AnaLineLayout layout = anaLineLayout(c.in);
        EXPECT_EQ(layout.side, c.side);
        EXPECT_EQ(layout.picture, c.picture);
        if (c.in.dual) {
            EXPECT_EQ(layout.secondPicture, c.secondPicture);
        }
        EXPECT_EQ(layout.chart, c.chart);
    }
}
