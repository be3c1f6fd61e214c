// Tests of levelling: analytic planes and row or column polynomials removed, selections through
// the mask and points, and the refusals with their messages.
#include "processing/Level.h"

#include "FilterPictures.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

double maxAbsDeviation(const TSXMPicture &p, double from)
{
    double worst = 0;
    for (int r = 0; r < p.YPixel; ++r)
        for (int c = 0; c < p.XPixel; ++c)
            worst = std::max(worst, std::fabs(valueAt(p, c, r) - from));
    return worst;
}

TEST(Level, TiltedPlaneIsRemovedByEveryPlaneMethod)
{
    // z = 7 + 0.3 x - 0.2 y: the fits without a constant leave 7, the others 0.
    struct Case { const char *name; int method; int order; double remains; };
    const Case cases[] = {
        {"2Dim 1st", TwoDimMethod, FirstOrder, 7},  {"2Dim 2nd", TwoDimMethod, SecondOrder, 0},
        {"2Dim 3rd", TwoDimMethod, ThirdOrder, 0},  {"Lines 1st", LinesMethod, FirstOrder, 0},
        {"Lines 2nd", LinesMethod, SecondOrder, 0}, {"Lines 3rd", LinesMethod, ThirdOrder, 0},
        {"Cols 1st", ColsMethod, FirstOrder, 0},    {"Cols 2nd", ColsMethod, SecondOrder, 0},
        {"Cols 3rd", ColsMethod, ThirdOrder, 0},    {"Points", PointsMethod, FirstOrder, 7},
    };
    for (const Case &c : cases) {
        auto plane = makePicture(37, 23, [](int x, int y) { return 7 + 0.3 * x - 0.2 * y; });
        const std::vector<LevelPoint> points = {{1, 1}, {30, 4}, {12, 20}};
        ASSERT_TRUE(levelPicture(*plane, c.method, c.order, points).ok) << c.name;
        EXPECT_LT(maxAbsDeviation(*plane, c.remains), 1e-9) << c.name;
    }
}

TEST(Level, PlaneFitOverACorrelatedSelectionFindsTheTrueTilt)
{
    // Noisy plane; only a diagonal band is selected, so x and y correlate over the selection:
    // two separate one-dimensional slopes would each take up part of the other's tilt.
    std::mt19937 generator(5);
    std::normal_distribution<double> noise(0, 0.01);
    auto plane = makePicture(200, 150, [&](int x, int y) { return 2 + 0.5 * x + 0.8 * y + noise(generator); });
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            plane->Mask[y][x] = std::abs(x - y) < 8 ? 1 : 0;
    ASSERT_TRUE(levelPicture(*plane, TwoDimMethod, FirstOrder).ok);
    // What remains is 2 + noise everywhere, also far from the band.
    EXPECT_NEAR(valueAt(*plane, 199, 0), 2, 0.1);
    EXPECT_NEAR(valueAt(*plane, 0, 149), 2, 0.1);
}

TEST(Level, RowAndColumnPolynomialsOfEachOrderAreRemovedExactly)
{
    for (int order : {FirstOrder, SecondOrder, ThirdOrder}) {
        const int degree = order - 1;
        const auto poly = [degree](double t, int line) {
            double v = 0, power = 1;
            for (int k = 0; k <= degree; ++k, power *= t)
                v += (1.5 + 0.25 * k + 0.1 * line) * power;
            return v;
        };
        auto rows = makePicture(300, 9, [&](int x, int y) { return poly(x, y); });
        ASSERT_TRUE(levelPicture(*rows, LinesMethod, order).ok);
        EXPECT_LT(maxAbsDeviation(*rows, 0), 1e-6) << "rows, order " << degree;
        auto cols = makePicture(9, 300, [&](int x, int y) { return poly(y, x); });
        ASSERT_TRUE(levelPicture(*cols, ColsMethod, order).ok);
        EXPECT_LT(maxAbsDeviation(*cols, 0), 1e-6) << "columns, order " << degree;
    }
}

TEST(Level, MaskedPixelsDoNotTakePartButAreLevelled)
{
    // A plane with a raised block; the block is left out of the fit, so the plane goes and the
    // block keeps its height.
    auto picture = makePicture(40, 30, [](int x, int y) {
        return 0.1 * x + 0.05 * y + (x >= 10 && x < 20 && y >= 10 && y < 20 ? 5.0 : 0.0);
    });
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            picture->Mask[y][x] = (x >= 10 && x < 20 && y >= 10 && y < 20) ? 0 : 1;
    ASSERT_TRUE(levelPicture(*picture, LinesMethod, ThirdOrder).ok);
    EXPECT_NEAR(valueAt(*picture, 0, 0), 0, 1e-9);
    EXPECT_NEAR(valueAt(*picture, 15, 15), 5, 1e-9);
}

TEST(Level, LineMeansAndMedians)
{
    auto picture = makePicture(5, 2, [](int x, int y) { return y == 0 ? double(x * x) : 9.0; });
    for (int x = 0; x < 5; ++x)
        picture->Mask[1][x] = 0; // row 1: nothing selected
    picture->Mask[0][4] = 0; // row 0 selects 0, 1, 4, 9: lower middle is 1
    ASSERT_TRUE(levelPicture(*picture, LinesMethod, MedianOrder).ok);
    EXPECT_EQ(valueAt(*picture, 2, 0), 3.0);
    EXPECT_EQ(valueAt(*picture, 2, 1), 9.0);

    auto means = makePicture(3, 4, [](int x, int y) { return x + 10.0 * y; });
    ASSERT_TRUE(levelPicture(*means, ColsMethod, MeanOrder).ok);
    EXPECT_DOUBLE_EQ(valueAt(*means, 1, 0), -15.0);
    ASSERT_TRUE(levelPicture(*means, TwoDimMethod, MeanOrder).ok);
    EXPECT_NEAR(valueAt(*means, 1, 0), -15.0 + 0.0, 1e-12); // column means were already 0
}

TEST(Level, PointsOnOneColumnRemoveOnlyTheTiltAlongIt)
{
    auto plane = makePicture(20, 20, [](int x, int y) { return 0.5 * x + 2.0 * y; });
    ASSERT_TRUE(levelPicture(*plane, PointsMethod, FirstOrder, {{3, 2}, {3, 15}}).ok);
    EXPECT_NEAR(valueAt(*plane, 10, 19), 5.0, 1e-9);
    EXPECT_NEAR(valueAt(*plane, 10, 0), 5.0, 1e-9);
}

// Selections whose positions cannot determine a fit in one direction, however many pixels they
// hold: that direction gets no correction (its coefficients are 0), the others are fitted as
// usual. Pixels of such a selection repeat their few positions over many rows or columns, so a
// test of the pixel count alone lets rounding noise pick a polynomial.
TEST(Level, SelectionsOfTooFewPositionsCorrectNothingAlongThem)
{
    using Rule = std::function<double(int, int)>;
    using Selection = std::function<bool(int, int)>;
    const Rule plane = [](int x, int y) { return 1 + 0.3 * x + 0.2 * y; };
    const Rule planeLessX = [](int, int y) { return 1 + 0.2 * y; };
    const Rule planeLessY = [](int x, int) { return 1 + 0.3 * x; };
    // Least squares on a line fixes the tilt along it only: on the diagonal, 0.5 per step.
    const Rule planeLessDiagonal = [](int x, int y) { return 1 + 0.05 * x - 0.05 * y; };
    const Rule bow = [](int x, int y) { return 0.01 * x * x + y; };
    const Rule bowLessX = [](int, int y) { return y - 4.0; };
    // 5 in column (row) 3, 9 in column (row) 7, 0 elsewhere; the fit across them is 7.
    const Rule twoColumns = [](int x, int) { return x == 3 ? 5.0 : x == 7 ? 9.0 : 0.0; };
    const Rule twoColumnsLess7 = [&](int x, int y) { return twoColumns(x, y) - 7; };
    const Rule twoRows = [](int, int y) { return y == 3 ? 5.0 : y == 7 ? 9.0 : 0.0; };
    const Rule twoRowsLess7 = [&](int x, int y) { return twoRows(x, y) - 7; };
    const auto columns
        = [](int a, int b) -> Selection { return [a, b](int x, int) { return x == a || x == b; }; };
    const auto rows
        = [](int a, int b) -> Selection { return [a, b](int, int y) { return y == a || y == b; }; };
    const Selection nothing = [](int, int) { return false; };
    const Selection onePixel = [](int x, int y) { return x == 7 && y == 9; };
    const Selection diagonal = [](int x, int y) { return x == y; };
    const Selection rows5To7 = [](int, int y) { return y >= 5 && y <= 7; };
    struct Case
    {
        const char *name;
        int cols, rows, method, order;
        Rule value;
        Selection selected;
        Rule expected;
    };
    const Case cases[] = {
        {"2Dim 2nd, two columns", 1000, 10, TwoDimMethod, SecondOrder, twoColumns, columns(3, 7),
         twoColumnsLess7},
        {"2Dim 2nd, two rows", 20, 300, TwoDimMethod, SecondOrder, twoRows, rows(3, 7),
         twoRowsLess7},
        {"2Dim 2nd, one row", 60, 40, TwoDimMethod, SecondOrder, bow, rows(4, 4), bowLessX},
        {"2Dim 2nd, nothing selected", 30, 20, TwoDimMethod, SecondOrder, bow, nothing, bow},
        {"2Dim 1st, one row", 50, 40, TwoDimMethod, FirstOrder, plane, rows(13, 13), planeLessX},
        {"2Dim 1st, one column", 50, 40, TwoDimMethod, FirstOrder, plane, columns(29, 29),
         planeLessY},
        {"2Dim 1st, one pixel", 50, 40, TwoDimMethod, FirstOrder, plane, onePixel, plane},
        {"2Dim 1st, the diagonal", 40, 40, TwoDimMethod, FirstOrder, plane, diagonal,
         planeLessDiagonal},
        {"Lines 1st, one column", 30, 20, LinesMethod, FirstOrder, plane, columns(5, 5), plane},
        {"Lines 2nd, two columns", 30, 20, LinesMethod, SecondOrder, bow, columns(5, 9), bow},
        {"Cols 2nd, two rows", 30, 20, ColsMethod, SecondOrder, bow, rows(5, 9), bow},
        {"Cols 3rd, three rows", 30, 20, ColsMethod, ThirdOrder, bow, rows5To7, bow},
        // Cubic fits leave out the first two pixels of a line.
        {"Lines 3rd, columns 0 and 1", 30, 20, LinesMethod, ThirdOrder, bow, columns(0, 1), bow},
    };
    const auto worstDeviation = [](const TSXMPicture &picture, const Rule &expected) {
        double worst = 0;
        for (int y = 0; y < picture.YPixel; ++y)
            for (int x = 0; x < picture.XPixel; ++x)
                worst = std::max(worst, std::fabs(valueAt(picture, x, y) - expected(x, y)));
        return worst;
    };
    for (const Case &c : cases) {
        auto picture = makePicture(c.cols, c.rows, c.value);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x)
                picture->Mask[y][x] = c.selected(x, y) ? 1 : 0;
        ASSERT_TRUE(levelPicture(*picture, c.method, c.order).ok) << c.name;
        EXPECT_LT(worstDeviation(*picture, c.expected), 1e-9) << c.name;
    }
    // Marked points on one row give the tilt along x only; one spot twice gives none.
    struct PointsCase
    {
        const char *name;
        std::vector<LevelPoint> points;
        Rule expected;
    };
    const PointsCase pointsCases[] = {{"on one row", {{2, 5}, {9, 5}, {44, 5}}, planeLessX},
                                      {"one spot twice", {{8, 8}, {8, 8}}, plane}};
    for (const PointsCase &c : pointsCases) {
        auto picture = makePicture(50, 40, plane);
        ASSERT_TRUE(levelPicture(*picture, PointsMethod, FirstOrder, c.points).ok) << c.name;
        EXPECT_LT(worstDeviation(*picture, c.expected), 1e-9) << c.name;
    }
}

// Positions on one line see only the tilt along it. On a plane whose whole gradient lies along
// that line they see all of it, so nothing may remain, whatever the picture's aspect: the line and
// the tilt along it are measured in pixels, not in a coordinate scaled per axis.
TEST(Level, TiltAlongOneLineIsTheWholeGradientOnAnyPictureShape)
{
    struct Shape
    {
        const char *name;
        int cols, rows;
    };
    const Shape shapes[] = {{"square", 20, 20}, {"wide", 30, 20}, {"tall", 23, 31}};
    struct Line
    {
        const char *name;
        int col0, row0, dcol, drow;
    };
    const Line lines[] = {{"diagonal", 0, 0, 1, 1}, {"falling, 2 by 1", 1, 12, 2, -1}};
    for (const Shape &shape : shapes)
        for (const Line &line : lines) {
            const auto plane
                = [&line](int x, int y) { return 0.16 * (line.dcol * x + line.drow * y); };
            const auto onLine = [&line](int x, int y) {
                return (x - line.col0) * line.drow == (y - line.row0) * line.dcol;
            };
            const std::string name = std::string(shape.name) + ", " + line.name;

            // Points: the two marks the method needs at least.
            auto points = makePicture(shape.cols, shape.rows, plane);
            const std::vector<LevelPoint> marks
                = {{line.col0, line.row0}, {line.col0 + 5 * line.dcol, line.row0 + 5 * line.drow}};
            ASSERT_TRUE(levelPicture(*points, PointsMethod, FirstOrder, marks).ok) << name;
            EXPECT_LT(maxAbsDeviation(*points, 0), 1e-9) << "Points, " << name;

            // 2Dim: every pixel of the line inside the picture selected.
            auto selection = makePicture(shape.cols, shape.rows, plane);
            for (int y = 0; y < shape.rows; ++y)
                for (int x = 0; x < shape.cols; ++x)
                    selection->Mask[y][x] = onLine(x, y) ? 1 : 0;
            ASSERT_TRUE(levelPicture(*selection, TwoDimMethod, FirstOrder).ok) << name;
            EXPECT_LT(maxAbsDeviation(*selection, 0), 1e-9) << "2Dim, " << name;
        }
}

TEST(Level, RefusalsLeaveThePictureUnchanged)
{
    struct Case { const char *name; int cols, rows, method, order; size_t points; QString message; };
    const Case cases[] = {
        {"Points 2nd", 10, 10, PointsMethod, SecondOrder, 3, methodNotSupportedMessage()},
        {"2Dim median", 10, 10, TwoDimMethod, MedianOrder, 0, methodNotSupportedMessage()},
        {"Cols median", 10, 10, ColsMethod, MedianOrder, 0, methodNotSupportedMessage()},
        {"no method", 10, 10, -1, FirstOrder, 0, methodNotSupportedMessage()},
        {"one point", 10, 10, PointsMethod, FirstOrder, 1, notEnoughPointsMessage()},
        {"rows of 5, cubic", 5, 10, LinesMethod, ThirdOrder, 0, mathErrorMessage()},
        {"5 rows high, 2Dim cubic", 10, 5, TwoDimMethod, ThirdOrder, 0, mathErrorMessage()},
    };
    for (const Case &c : cases) {
        auto picture = makePicture(c.cols, c.rows, [](int x, int y) { return x * y + 1.0; });
        std::vector<LevelPoint> points;
        for (size_t i = 0; i < c.points; ++i)
            points.push_back({int(i), int(i * 2)});
        const EngineResult result = levelPicture(*picture, c.method, c.order, points);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(valueAt(*picture, c.cols - 1, c.rows - 1), (c.cols - 1) * (c.rows - 1) + 1.0)
            << c.name;
    }
}

TEST(Level, ValuesThatAreNoNumberDoNotSpreadOverTheirLine)
{
    auto picture = makePicture(10, 3, [](int x, int) { return 2.0 * x; });
    picture->Rows[1][4] = std::nan("");
    ASSERT_TRUE(levelPicture(*picture, LinesMethod, FirstOrder).ok);
    EXPECT_NEAR(valueAt(*picture, 9, 1), 0, 1e-9);
}

} // namespace
