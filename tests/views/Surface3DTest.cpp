// Tests of the 3-D view's model: surface arrays, palette sampling, camera state, scale bars, the
// mouse rules, the spin thread's step and the clipboard bitmap.
#include "views/ShowThread.h"
#include "views/Surface3D.h"

#include "SteppedRun.h"

#include "data/Picture.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A palette whose entry k is (k, 255 - k, k / 2): every entry tells its index.
TLogPalette indexPalette()
{
    // Entry k is (k, 255 - k, k / 2) with flags 1, so a sampled colour tells its entry, e.g. entry
    // 76 is (76, 179, 38).
    TLogPalette palette;
    for (int k = 0; k < 256; ++k)
        palette[k] = {uint8_t(k), uint8_t(255 - k), uint8_t(k / 2), 1};
    return palette;
}

// value(i, j) fills column i of row j; FindMinMax sets ZMin and ZMax, and the fixed scan ranges
// and units serve the scale bar and step tests.
std::unique_ptr<TSXMPicture> makePicture(int cols, int rows,
                                         const std::function<double(int, int)> &value,
                                         double aspect = 1)
{
    auto picture = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(picture->SetPictureSize(cols, rows));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            picture->Rows[std::size_t(j)][i] = value(i, j);
    picture->FindMinMax();
    picture->LogPalette = indexPalette();
    picture->ScanPara.Aspect = aspect;
    picture->ScanPara.XScanRange = 100;
    picture->ScanPara.YScanRange = 75;
    picture->ScanPara.XPhysUnit = QStringLiteral("nm");
    picture->ScanPara.YPhysUnit = QStringLiteral("nm");
    picture->ScanPara.PhysUnit = QStringLiteral("pm");
    return picture;
}

Surface3D surfaceOf(const TSXMPicture &picture, int gain = DefaultZGain)
{
    Surface3D surface;
    QString message;
    // A refusal is reported with the model's message, and the surface is still returned.
    EXPECT_TRUE(surface.SetPicture(picture, gain, message)) << message.toStdString();
    return surface;
}

// Colour of palette level s as the model stores it.
TColor3f levelColor(const Surface3D &surface, int s)
{
    // palette101 holds 0..255 channels; dividing by 255 gives the 0..1 floats a vertex colour
    // holds.
    const Rgb101 &c = surface.palette101()[std::size_t(s)];
    return {float(c.red / 255.0), float(c.green / 255.0), float(c.blue / 255.0)};
}

void expectColor(const TColor3f &actual, const TColor3f &expected, const std::string &where)
{
    // EXPECT_FLOAT_EQ allows a few units in the last place, so colours computed along different
    // paths still match.
    EXPECT_FLOAT_EQ(actual.r, expected.r) << where;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << where;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << where;
}

TEST(Surface3D, NormalsOfPlanesAreThePlaneNormalInsideAndZeroOnTheBorder)
{
    struct Case { const char *name; double a, b; };
    const Case cases[] = {{"flat along x", 1, 0}, {"along y", 0, 2}, {"diagonal", 1, 1},
                          {"falling", -3, 0.5}};
    for (const Case &c : cases) {
        const auto picture = makePicture(6, 5, [&](int i, int j) { return c.a * i + c.b * j; });
        const Surface3D surface = surfaceOf(*picture, 40);
        // Heights are the values scaled by 100 / span (normalising) and by the gain.
        const double span = picture->ZMax - picture->ZMin;
        // With gain 40 the factor is 0.4. For "flat along x" on 6 x 5 points the span is 5, so A =
        // 1 * 100 / 5 * 0.4 = 8 and the normal is (-8, 0, 1) / sqrt(65).
        const double A = c.a * 100 / span * 0.4, B = c.b * 100 / span * 0.4;
        const double length = std::sqrt(A * A + B * B + 1);
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 5; ++j) {
                const TVertex3f &n = surface.normal(i, j);
                // Inner points are those with all eight neighbours; the columns 0 and 5 and rows 0
                // and 4 of the border must have the zero normal.
                const bool inner = i >= 1 && i <= 4 && j >= 1 && j <= 3;
                EXPECT_NEAR(n.x, inner ? -A / length : 0, 1e-6) << c.name << i << j;
                EXPECT_NEAR(n.y, inner ? -B / length : 0, 1e-6) << c.name << i << j;
                EXPECT_NEAR(n.z, inner ? 1 / length : 0, 1e-6) << c.name << i << j;
            }
        }
    }
}

TEST(Surface3D, RidgeNormalsAverageTheSixTriangles)
{
    // A ridge along y at column 2: the top's normal points straight up, the flanks lean out.
    const auto picture = makePicture(5, 4, [](int i, int) { return i == 2 ? 1.0 : 0.0; });
    // With gain 100 the ridge at column 2 is 100 units high.
    const Surface3D surface = surfaceOf(*picture, 100);
    EXPECT_NEAR(surface.normal(2, 1).x, 0, 1e-6);
    EXPECT_NEAR(surface.normal(2, 1).y, 0, 1e-6);
    EXPECT_NEAR(surface.normal(2, 1).z, 1, 1e-6);
    // Column 1 rises toward the ridge, so its normal leans to negative x; column 3 falls away from
    // it, so its normal leans to positive x.
    EXPECT_LT(surface.normal(1, 1).x, 0);
    EXPECT_GT(surface.normal(3, 1).x, 0);
}

TEST(Surface3D, HeightsAndColoursFollowTheGainFromTopToBottom)
{
    // Values 10i + j give the minimum 0 at (0, 0) and the maximum 32 at (3, 2).
    const auto picture = makePicture(4, 3, [](int i, int j) { return 10.0 * i + j; });
    for (int gain : {1, 50, 100}) {
        Surface3D surface = surfaceOf(*picture, gain);
        // The highest point lies at height 0 and the lowest at -gain, so heights span -gain..0.
        EXPECT_DOUBLE_EQ(surface.height(3, 2), 0) << gain;
        EXPECT_DOUBLE_EQ(surface.height(0, 0), -gain) << gain;
        // The top takes palette level 100 and the bottom takes level 0.
        expectColor(surface.color(3, 2), levelColor(surface, 100), "top");
        expectColor(surface.color(0, 0), levelColor(surface, 0), "bottom");
        // Halfway up: 100 - Round(|-gain/2 / gain| * 100) = 50.
        surface.setGain(gain);
        EXPECT_EQ(surface.ZGain(), gain);
    }
    // The colours do not depend on the gain.
    const Surface3D low = surfaceOf(*picture, 10);
    const Surface3D high = surfaceOf(*picture, 90);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            expectColor(low.color(i, j), high.color(i, j), "gain");
}

TEST(Surface3D, FlatPictureLiesOnTheBasePlaneInLevelZero)
{
    // A flat picture has span zero: every point sits at -gain in level 0, and the inner normal
    // points straight up.
    const auto picture = makePicture(4, 4, [](int, int) { return 7.5; });
    const Surface3D surface = surfaceOf(*picture, 30);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_DOUBLE_EQ(surface.height(i, j), -30);
            expectColor(surface.color(i, j), levelColor(surface, 0), "flat");
        }
    }
    EXPECT_FLOAT_EQ(surface.normal(1, 1).z, 1);
}

TEST(Surface3D, NonFiniteHeightsTakeTheLowestLevel)
{
    auto picture = makePicture(4, 4, [](int i, int j) { return i + j; });
    // One NaN and one infinity go into a grid of values i + j.
    picture->Rows[1][1] = NAN;
    picture->Rows[2][2] = INFINITY;
    // A damaged range, as a picture that was never rendered may carry.
    picture->ZMin = NAN;
    const Surface3D surface = surfaceOf(*picture, 50);
    EXPECT_DOUBLE_EQ(surface.height(1, 1), -50);
    EXPECT_DOUBLE_EQ(surface.height(2, 2), -50);
    expectColor(surface.color(1, 1), levelColor(surface, 0), "NaN");
    EXPECT_DOUBLE_EQ(surface.sourceZMin(), 0);
    EXPECT_DOUBLE_EQ(surface.sourceZMax(), 6);
    // The maximum at (3, 3) lies on the top plane at height 0.
    EXPECT_DOUBLE_EQ(surface.height(3, 3), 0);
    // Normals of the points around the non-finite values stay finite.
    for (int i = 1; i < 3; ++i)
        for (int j = 1; j < 3; ++j)
            EXPECT_TRUE(std::isfinite(surface.normal(i, j).z)) << i << j;
}

TEST(Surface3D, PictureWithoutDataIsRefusedWithTheMessage)
{
    TSXMPicture empty;
    Surface3D surface;
    QString message;
    // A default picture has no data, so SetPicture refuses it, sets the message and leaves the
    // surface empty.
    EXPECT_FALSE(surface.SetPicture(empty, 50, message));
    EXPECT_EQ(message, QStringLiteral("Not possible to show 3D!\rPlease restart Vovizid and try again"));
    EXPECT_TRUE(surface.empty());
}

// The vertices the panel draws are the model's points: position in surface units, the unit
// normal and the colour of the current gain, column after column.
TEST(Surface3D, VerticesCarryTheModelOfTheCurrentGain)
{
    // Seven columns by five rows, with aspect 2.
    const auto picture = makePicture(
        7, 5, [](int i, int j) { return std::sin(i * 0.9) * j; }, 2);
    Surface3D surface = surfaceOf(*picture, 30);
    for (int gain : {30, 85}) {
        surface.setGain(gain);
        // fillVertices(2, 5) fills columns 2 to 4 column after column, so column c of the run
        // starts at index c * rows.
        std::vector<SurfaceVertex> vertices(std::size_t(3 * surface.rows()));
        surface.fillVertices(2, 5, vertices.data());
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j < surface.rows(); ++j) {
                const SurfaceVertex &v = vertices[std::size_t(c * surface.rows() + j)];
                const int i = 2 + c;
                const std::string where
                    = std::to_string(gain) + " " + std::to_string(i) + "," + std::to_string(j);
                // The x and y products are done in float, as the vertex holds them, so the
                // comparison is exact.
                EXPECT_EQ(v.position.x, float(i) * float(surface.xStep())) << where;
                EXPECT_EQ(v.position.y, float(j) * float(surface.yStep())) << where;
                EXPECT_EQ(v.position.z, float(surface.height(i, j))) << where;
                EXPECT_EQ(v.normal.z, surface.normal(i, j).z) << where;
                expectColor(v.color, surface.color(i, j), where);
            }
        }
        // The last column is a border: its normals stay (0, 0, 0).
        SurfaceVertex last[5];
        // Columns 6 to 7 give the single column 6, five vertices; last[2] is its row 2.
        surface.fillVertices(6, 7, last);
        EXPECT_EQ(last[2].normal.z, 0);
    }
}

// The column loops give each vertex bit for bit what the model's point functions give, at every
// gain, and a gain change gives the vertices of a surface built at that gain; a run of columns
// is the same slice of the whole.
TEST(Surface3D, VerticesAreThePointModelBitForBitAfterGainChanges)
{
    struct Case
    {
        const char *name;
        int cols, rows;
    };
    // Three rows and one row or two columns leave few or no inner points, so most or all normals
    // come from the border rule.
    const Case cases[] = {{"noise, a step and holes", 37, 23}, {"three rows", 9, 3},
                          {"two columns", 2, 6}, {"one row", 5, 1}};
    for (const Case &c : cases) {
        const auto picture = makePicture(c.cols, c.rows, [](int i, int j) {
            // Points with (7i + 3j) mod 17 == 0 are NaN, e.g. (0, 0) and (1, 13).
            if ((i * 7 + j * 3) % 17 == 0)
                return std::nan("");
            // Above column 15 the values step up by 40.
            return std::sin(i * 0.7) * std::cos(j * 1.3) * 50 + (i > 15 ? 40 : 0)
                   + ((i * 31 + j * 17) % 13) * 0.37;
        });
        Surface3D surface = surfaceOf(*picture, DefaultZGain);
        const std::size_t points = std::size_t(c.cols) * std::size_t(c.rows);
        for (int gain : {1, 37, 100, DefaultZGain}) {
            const std::string where = std::string(c.name) + " at " + std::to_string(gain);
            surface.setGain(gain);
            // changed comes from the surface built at DefaultZGain and then set to this gain;
            // fresh comes from a surface built at this gain.
            std::vector<SurfaceVertex> changed(points);
            surface.fillVertices(0, c.cols, changed.data());
            std::vector<SurfaceVertex> fresh(points);
            surfaceOf(*picture, gain).fillVertices(0, c.cols, fresh.data());
            // memcmp demands byte equality, so even a last-bit rounding difference between the two
            // paths fails.
            EXPECT_EQ(std::memcmp(changed.data(), fresh.data(), points * sizeof(SurfaceVertex)), 0)
                << where;
            for (int i = 0; i < c.cols; ++i) {
                for (int j = 0; j < c.rows; ++j) {
                    // The point is built with the same float casts as the vertex, so the two must
                    // agree byte for byte.
                    const SurfaceVertex point
                        = {{float(i) * float(surface.xStep()), float(j) * float(surface.yStep()),
                            float(surface.height(i, j))},
                           surface.normal(i, j),
                           surface.color(i, j)};
                    // The whole run of columns is column-major: point (i, j) is at i * rows + j.
                    const SurfaceVertex &v = changed[std::size_t(i * c.rows + j)];
                    EXPECT_EQ(std::memcmp(&v, &point, sizeof point), 0)
                        << where << " " << i << "," << j;
                }
            }
            if (c.cols > 4) {
                std::vector<SurfaceVertex> run(std::size_t(3 * c.rows));
                // Columns 1 to 3 must equal the slice of the whole that starts one column, c.rows
                // vertices, in.
                surface.fillVertices(1, 4, run.data());
                EXPECT_EQ(std::memcmp(run.data(), changed.data() + c.rows,
                                      run.size() * sizeof(SurfaceVertex)), 0) << where;
            }
        }
    }
}

// The copy is fed in steps of at most a step's bytes of the model, also the pass that finds the
// range of a picture whose stored range is damaged; stopped at any step, it leaves the surface
// empty and says nothing; run to the end, it is the model built in one go.
TEST(Surface3D, CopyIsFedInStepsAndStopsAtAnyOfThem)
{
    struct Case
    {
        const char *name;
        bool damagedRange;
    };
    const Case cases[] = {{"stored range", false}, {"damaged range", true}};
    for (const Case &c : cases) {
        // Values i * i - 3j on 40 columns by 30 rows.
        const auto picture = makePicture(40, 30, [](int i, int j) { return i * i - 3 * j; });
        // A NaN ZMax makes the copy find the range itself, which adds a pass over the data.
        if (c.damagedRange)
            picture->ZMax = NAN;
        // The reference model is built in one go, without a progress.
        const Surface3D whole = surfaceOf(*picture);
        // 30 rows * 3 columns * 8 bytes = 720 bytes a step; SmallSteps puts the step size back
        // when it goes out of scope at the end of the case.
        const SmallSteps small(30 * 3 * sizeof(double)); // three columns of the model a step
        SteppedRun run;
        Surface3D surface;
        QString message;
        ASSERT_TRUE(surface.SetPicture(*picture, DefaultZGain, message, run)) << c.name;
        // No step may advance by more than one step's worth of points.
        EXPECT_LE(run.largestAdvance, Surface3D::pointsPerStep(sizeof(double))) << c.name;
        EXPECT_FALSE(run.backwards) << c.name;
        EXPECT_EQ(run.lastDone, run.lastTotal) << c.name;
        // The integer division gives 40 / 3 = 13 steps at least, and 80 / 3 = 26 when the range
        // pass adds its own steps.
        EXPECT_GE(run.steps, (c.damagedRange ? 2 : 1) * 40 / 3) << c.name;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 30; ++j)
                ASSERT_EQ(surface.normalized(i, j), whole.normalized(i, j)) << c.name;
        // Each stop from the first step to the last is tried; the message is set beforehand so
        // that clearing it shows.
        for (int stop = 1; stop <= run.steps; ++stop) {
            SteppedRun stopped(stop);
            message = QStringLiteral("before");
            EXPECT_FALSE(surface.SetPicture(*picture, DefaultZGain, message, stopped))
                << c.name << " " << stop;
            EXPECT_TRUE(message.isEmpty()) << c.name << " " << stop;
            EXPECT_TRUE(surface.empty()) << c.name << " " << stop;
            // steps equal to stop show the work ends at the first step where cancelled() is true.
            EXPECT_EQ(stopped.steps, stop) << c.name;
        }
    }
}

TEST(Surface3D, PaletteSamplingAndBar)
{
    // The pairs agree with level * 255 / 100 rounded with halves to even: 30 gives 76.5, so 76,
    // and 50 gives 127.5, so 128.
    const int expected[][2] = {{0, 0},   {1, 3},    {2, 5},    {3, 8},   {4, 10}, {5, 13},
                               {30, 76}, {50, 128}, {99, 252}, {100, 255}};
    for (const auto &e : expected)
        EXPECT_EQ(paletteEntryOfLevel(e[0]), e[1]) << e[0];

    const auto picture = makePicture(3, 3, [](int i, int) { return i; });
    const Surface3D surface = surfaceOf(*picture);
    // Level 30 samples entry 76 of indexPalette: red 76, green 179.
    EXPECT_EQ(surface.palette101()[30].red, 76);
    EXPECT_EQ(surface.palette101()[30].green, 255 - 76);
    const QImage &bar = surface.paletteBar();
    // The bar is 32 pixels wide and 302 high.
    ASSERT_EQ(bar.size(), QSize(32, 302));
    const QRgb grey = qRgb(128, 128, 128);
    // Columns 0 and 31 stay grey; level s fills rows 298 - 3s to 300 - 3s, so level 0 is rows 298
    // to 300 and level 99 is rows 1 to 3.
    EXPECT_EQ(bar.pixel(0, 300), grey);   // column 0 stays grey
    EXPECT_EQ(bar.pixel(31, 300), grey);
    EXPECT_EQ(bar.pixel(1, 300), qRgb(0, 255, 0));     // level 0 at the bottom
    EXPECT_EQ(bar.pixel(30, 298), qRgb(0, 255, 0));
    // Level 1 samples entry 3, (3, 252, 1), and level 99 samples entry 252, (252, 3, 126).
    EXPECT_EQ(bar.pixel(15, 297), qRgb(3, 252, 1));    // level 1
    EXPECT_EQ(bar.pixel(15, 1), qRgb(252, 3, 126));    // level 99 at the top
    EXPECT_EQ(bar.pixel(15, 0), grey);                 // level 100 is not painted
    EXPECT_EQ(bar.pixel(15, 301), grey);
}

TEST(Surface3D, StepsAndCentringFollowTheAspect)
{
    // Aspect 2 halves the x step and 0.5 halves the y step; NaN and a negative aspect give the
    // steps of aspect 1. The centre is minus half of each span.
    struct Case { double aspect; double xStep, yStep; Point3 centre; };
    // 16 x 16 points: the surface spans 256 units, 16 per step, before the aspect.
    const Case cases[] = {{1, 16, 16, {-128, -128, 0}},
                          {2, 8, 16, {-64, -128, 0}},
                          {0.5, 16, 8, {-128, -64, 0}},
                          {NAN, 16, 16, {-128, -128, 0}},
                          {-3, 16, 16, {-128, -128, 0}}};
    for (const Case &c : cases) {
        const auto picture = makePicture(16, 16, [](int i, int) { return i; }, c.aspect);
        const Surface3D surface = surfaceOf(*picture);
        EXPECT_DOUBLE_EQ(surface.xStep(), c.xStep) << c.aspect;
        EXPECT_DOUBLE_EQ(surface.yStep(), c.yStep) << c.aspect;
        // The centring takes the aspect the surface kept, not the picture's raw value.
        const Point3 centre = centringTranslation(surface.aspect());
        EXPECT_EQ(centre.x, c.centre.x) << c.aspect;
        EXPECT_EQ(centre.y, c.centre.y) << c.aspect;
    }
}

TEST(ScaleBars, PlacementByRotation)
{
    TScanPara scan;
    scan.XScanRange = 100;
    scan.XPhysUnit = QStringLiteral("nm");
    scan.YScanRange = 0.0123456;
    scan.YPhysUnit = QStringLiteral("µm");
    scan.PhysUnit = QStringLiteral("pm");
    struct Case { double rotZ; float xBarY, yBarX, zCornerX, zCornerY; };
    // -10 and 265 lie 10 units outside the 0..255 square; each row gives the side of the x and y
    // bars and the corner of the z bar for one rotation, and 300 and 360 place them as 270 does.
    const Case cases[] = {{0, -10, -10, 265, -10},    {90, -10, -10, -10, -10},
                          {135, 265, -10, -10, -10},  {180, 265, -10, -10, 265},
                          {270, -10, 265, 265, 265},  {300, -10, 265, 265, 265},
                          {360, -10, 265, 265, 265}};
    for (const Case &c : cases) {
        const auto bars = scaleBars(c.rotZ, 50, 1, scan, 1, 3.5);
        EXPECT_EQ(bars[0].from.y, c.xBarY) << c.rotZ;
        EXPECT_EQ(bars[0].to.x, 255) << c.rotZ;
        EXPECT_EQ(bars[1].from.x, c.yBarX) << c.rotZ;
        EXPECT_EQ(bars[2].from.x, c.zCornerX) << c.rotZ;
        EXPECT_EQ(bars[2].from.y, c.zCornerY) << c.rotZ;
        EXPECT_EQ(bars[2].from.z, 0) << c.rotZ;
        // The z bar runs from 0 down to -50, the negative of the second argument.
        EXPECT_EQ(bars[2].to.z, -50) << c.rotZ;
    }
    const auto bars = scaleBars(0, 51, 2, scan, 1, 3.5);
    // 255 / 2 = 127.5 rounds half to even, to 128.
    EXPECT_EQ(bars[0].to.x, 128); // LX = Round(255 / 2)
    EXPECT_EQ(bars[0].base[1][0].x, 118);
    EXPECT_EQ(bars[0].base[1][0].z, -49);
    EXPECT_EQ(bars[0].base[1][4].z, -49); // the fan closes on its first base vertex
    EXPECT_EQ(bars[0].label.x, 128 / 2 + 7);
    EXPECT_EQ(bars[0].label.y, -20);
    EXPECT_EQ(bars[1].label.y, 255 / 2 + 8);
    // With 51 the z label is at half of -51, -25.5, which rounds to -26.
    EXPECT_EQ(bars[2].label.z, -26); // Round(-25.5), halves to even
    EXPECT_EQ(bars[0].text, QStringLiteral("100 nm"));
    EXPECT_EQ(bars[1].text, QStringLiteral("0.01235 µm"));
    EXPECT_EQ(bars[2].text, QStringLiteral("2.5 pm"));
}

TEST(View3DState, RotationWrapsOnceAndKeeps360)
{
    struct Case { double delta; double rotZ; };
    // The delta counts in tenths of a degree: 3600 gives 360, which is kept, 3610 gives 361, which
    // wraps to 1, and -10 gives -1, which wraps to 359.
    const Case cases[] = {{3600, 360}, {3610, 1}, {-10, 359}, {25, 2.5}};
    for (const Case &c : cases) {
        View3DState state;
        state.RotateZ(c.delta);
        EXPECT_DOUBLE_EQ(state.RotZ, c.rotZ) << c.delta;
        // RotX follows the same rule from its own start.
        state.RotateX(c.delta);
        EXPECT_DOUBLE_EQ(state.RotX, c.rotZ) << c.delta;
    }
}

TEST(View3DState, PanAndZoomStopAtTheirBounds)
{
    View3DState state;
    state.reset();
    // A positive y delta lowers PanY, which stops at -500 and leaves PanX alone.
    for (int k = 0; k < 100; ++k)
        state.PanViewY(30);
    EXPECT_EQ(state.PanY, -500);
    EXPECT_EQ(state.PanX, 0);
    for (int k = 0; k < 100; ++k)
        state.PanViewY(-30);
    EXPECT_EQ(state.PanY, 500);
    state.PanViewX(3); // Round(2) = 2
    EXPECT_EQ(state.PanX, 2);
    // 1.5 rounds half to even, to 2, so PanX goes from 2 to 4.
    state.PanViewX(2.25); // Round(1.5) = 2
    EXPECT_EQ(state.PanX, 4);

    // The wheel: one notch forward is ZoomView(-12).
    state.ZoomView(-120 / 10.0);
    // From the reset value -500, one notch raises ZoomZ by 12, to -488.
    EXPECT_EQ(state.ZoomZ, -488);
    for (int k = 0; k < 100; ++k)
        state.ZoomView(-12);
    // Zooming in stops at 24, and a huge outward delta stops at -1000.
    EXPECT_EQ(state.ZoomZ, 24);
    state.ZoomView(1e300);
    EXPECT_EQ(state.ZoomZ, -1000);

    // Deltas of any size only clamp, as for the zoom.
    for (double delta : {1e300, -1e300}) {
        state.PanViewX(delta);
        state.PanViewY(delta);
        // PanY moves against the delta, so +1e300 clamps it to -500.
        EXPECT_EQ(state.PanX, delta > 0 ? 500 : -500);
        EXPECT_EQ(state.PanY, delta > 0 ? -500 : 500);
    }
}

TEST(View3DMouse, PressChoosesTheMode)
{
    struct Case { Qt::MouseButton button; bool shift, ctrl; int mode; };
    // Left alone gives mode 1, with Shift 3, with Ctrl 2 even when Shift is held too; other
    // buttons give 0.
    const Case cases[] = {{Qt::LeftButton, false, false, 1}, {Qt::LeftButton, true, false, 3},
                          {Qt::LeftButton, false, true, 2},  {Qt::LeftButton, true, true, 2},
                          {Qt::MiddleButton, true, true, 0}, {Qt::RightButton, false, false, 0}};
    for (const Case &c : cases) {
        View3DState state;
        state.SpinZ = 5;
        View3DMouse mouse(state);
        mouse.Panel1MouseDown(c.button, c.shift, c.ctrl, 10, 10, 1000);
        EXPECT_EQ(state.MouseMode, c.mode) << int(c.button) << c.shift << c.ctrl;
        // Any press clears the spin that was set before it.
        EXPECT_FALSE(state.spinning());
    }
}

TEST(View3DMouse, DragsTurnPanAndZoom)
{
    View3DState state;
    state.reset();
    View3DMouse mouse(state);
    mouse.Panel1MouseDown(Qt::LeftButton, false, false, 100, 100, 0);
    // dx 10 turns RotZ by -1 to 359 and dy 30 turns RotX by 3; 1000 after the press, the move is
    // too slow to start a spin.
    mouse.Panel1MouseMove(110, 130, 489, 1000); // slow: no spin
    EXPECT_DOUBLE_EQ(state.RotZ, 359); // dx turned round while RotX < 180
    EXPECT_DOUBLE_EQ(state.RotX, 3);
    EXPECT_FALSE(state.spinning());
    // 100 after the last move, the move is fast, so its step, dx 10, becomes SpinZ -10, and dy 0
    // gives SpinX 0.
    mouse.Panel1MouseMove(120, 130, 489, 1100); // fast: spins by the last step
    EXPECT_DOUBLE_EQ(state.SpinZ, -10);
    EXPECT_DOUBLE_EQ(state.SpinX, 0);
    mouse.Panel1MouseUp();
    EXPECT_EQ(state.MouseMode, 0);
    // The release ends the drag mode but the spin goes on.
    EXPECT_TRUE(state.spinning());

    // Upside down the same drag turns the other way.
    state.reset();
    // With RotX past 180 the surface is upside down, so dx 10 turns RotZ by +1.
    state.RotX = 200;
    mouse.Panel1MouseDown(Qt::LeftButton, false, false, 0, 0, 0);
    mouse.Panel1MouseMove(10, 0, 489, 10);
    EXPECT_DOUBLE_EQ(state.RotZ, 1);

    state.reset();
    mouse.Panel1MouseDown(Qt::LeftButton, false, true, 0, 0, 0);
    mouse.Panel1MouseMove(15, 30, 489, 10);
    // With Ctrl, dx 15 moves PanX by 10 and dy 30 moves PanY by -20.
    EXPECT_EQ(state.PanX, 10);
    EXPECT_EQ(state.PanY, -20);
    mouse.Panel1MouseDown(Qt::LeftButton, true, false, 0, 0, 0);
    mouse.Panel1MouseMove(50, -40, 489, 10);
    // With Shift, the drag takes ZoomZ from -500 to -460.
    EXPECT_EQ(state.ZoomZ, -460);

    // Moves without a press do nothing.
    mouse.Panel1MouseUp();
    mouse.Panel1MouseMove(500, 500, 489, 20);
    EXPECT_EQ(state.ZoomZ, -460);
}

TEST(ShowThread, StepTurnsOnlyWhileNoDragRuns)
{
    View3DState state;
    // The empty callback means no frame is drawn.
    TShowThread thread(state, {});
    EXPECT_FALSE(thread.step());
    state.SpinZ = 20;
    state.SpinX = -10;
    // Each step adds a tenth of the spin: SpinZ 20 turns RotZ to 2, and SpinX -10 turns RotX to
    // 359.
    EXPECT_TRUE(thread.step());
    EXPECT_DOUBLE_EQ(state.RotZ, 2);
    EXPECT_DOUBLE_EQ(state.RotX, 359);
    state.MouseMode = 1;
    // While a drag runs (mode 1), step turns nothing and returns false.
    EXPECT_FALSE(thread.step());
    EXPECT_DOUBLE_EQ(state.RotZ, 2);
}

TEST(ShowThread, StopEndsTheThreadAndNoFrameFollows)
{
    View3DState state;
    state.SpinZ = 1;
    // The counter is atomic because frames are counted on the thread.
    std::atomic<int> frames {0};
    TShowThread thread(state, [&frames] { ++frames; });
    thread.start();
    thread.stop();
    // stop returns only once the thread has finished.
    EXPECT_TRUE(thread.isFinished());
    const int afterStop = frames;
    thread.wake();
    thread.stop(); // a second stop is harmless
    EXPECT_EQ(frames, afterStop);
}

TEST(Bitmap32, HeadersAndBottomUpRows)
{
    QImage frame(3, 2, QImage::Format_RGB32);
    frame.fill(qRgb(1, 2, 3));
    frame.setPixel(0, 0, qRgb(200, 100, 50)); // top left
    const QByteArray bytes = bottomUpBitmap32(frame);
    // A 14-byte file header and a 40-byte info header make 54 bytes, followed by 3 * 2 pixels of 4
    // bytes each.
    ASSERT_EQ(bytes.size(), 54 + 3 * 2 * 4);
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // The file size is 78 and the pixels start at 54; width 3 and a positive height 2 mean
    // bottom-up rows, with 1 plane, 32 bits, compression 0 and 24 image bytes.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b + 2), 54u + 24);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b + 10), 54u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b + 14), 40u);
    EXPECT_EQ(qFromLittleEndian<int32_t>(b + 18), 3);
    EXPECT_EQ(qFromLittleEndian<int32_t>(b + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 26), 1);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 28), 32);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b + 30), 0u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b + 34), 24u);
    // The top row comes last: its first pixel starts at 54 + 12, in B, G, R, A order.
    EXPECT_EQ(b[54], 3);
    EXPECT_EQ(b[54 + 12], 50);
    EXPECT_EQ(b[54 + 13], 100);
    EXPECT_EQ(b[54 + 14], 200);
    // The alpha byte of every pixel is 255.
    EXPECT_EQ(b[54 + 15], 255);
}

} // namespace
