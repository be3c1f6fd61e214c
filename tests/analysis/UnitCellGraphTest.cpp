// Tests of the unit-cell graph: points of the lattice and of the matches, the fits (also against
// numpy.polyfit), their texts, deletion with the link rewriting, the exports, the plot mapping,
// and the cross-check with the filter tool: a distortion put into a synthetic lattice, measured
// here and handed on as coefficients, is undone by the filter's distortion correction.
#include "analysis/UnitCell.h"
#include "analysis/UnitCellGraph.h"
#include "analysis/UnitCellLattice.h"
#include "analysis/UnitCellMatch.h"
#include "analysis/UnitCellPlot.h"

#include "AnalysisPictures.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "processing/Distortion.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

TCell match(double x, double y, std::array<int32_t, 6> links = {-1, -1, -1, -1, -1, -1})
{
    TCell m;
    m.X = x;
    m.Y = y;
    m.Neighbours = links;
    return m;
}

std::vector<TData> points(std::initializer_list<std::pair<double, double>> xy)
{
    std::vector<TData> result;
    for (const auto &[x, y] : xy)
        result.push_back({x, y, -1, false});
    return result;
}

// A rows x cols lattice of matches 10 pixels apart with all four links and their vectors.
std::vector<TCell> gridOfMatches(int cols, int rows)
{
    std::vector<TCell> matches;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            matches.push_back(match(20 + 10 * i, 20 + 10 * j));
    auto at = [cols, rows](int i, int j) { return i < 0 || j < 0 || i >= cols || j >= rows ? -1 : j * cols + i; };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            matches[size_t(at(i, j))].Neighbours = {at(i, j + 1), at(i - 1, j), at(i, j - 1), at(i + 1, j), -1, -1};
    ComputeCellVectors(matches);
    return matches;
}

} // namespace

TEST(UnitCellGraph, LatticePointsPerQuantityAndNeighbour)
{
    // Match 0 has +a and +b, match 1 only +a (its vector b is zero), match 2 only +b (its a is
    // zero, so it gives no angle).
    std::vector<TCell> matches {match(10, 20, {2, -1, -1, 1, -1, -1}), match(30, 20, {-1, 0, -1, 0, -1, -1}),
                                match(10, 40, {0, -1, -1, -1, -1, -1})};
    matches[0].AX = 3, matches[0].AY = 4, matches[0].BX = 0, matches[0].BY = 2;
    matches[1].AX = -6, matches[1].AY = 0; // b stays zero
    matches[2].BX = 1, matches[2].BY = 1;
    struct Case
    {
        const char *name;
        LatticeQuantity quantity;
        bool alongX;
        std::vector<std::pair<int32_t, double>> expected; // match, y
    };
    const Case cases[] = {
        {"|a| from +a", LatticeQuantity::LengthA, true, {{0, std::hypot(3 * 2.0, 4 * 0.5)}, {1, 12}}},
        {"|b| from +b", LatticeQuantity::LengthB, true, {{0, 1}, {2, std::hypot(2.0, 0.5)}}},
        {"angle", LatticeQuantity::Angle, false, {{0, std::acos(8 / 10.0) * 180 / M_PI}}},
        {"ax", LatticeQuantity::AX, true, {{0, 6}, {1, -12}}},
        {"ay", LatticeQuantity::AY, false, {{0, 2}, {1, 0}}},
        {"bx", LatticeQuantity::BX, true, {{0, 0}, {2, 2}}},
        {"by", LatticeQuantity::BY, false, {{0, 1}, {2, 0.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TData> graph = CreateLatticeData(matches, c.quantity, c.alongX, 2, 0.5);
        ASSERT_EQ(graph.size(), c.expected.size());
        for (size_t i = 0; i < graph.size(); ++i) {
            const TCell &m = matches[size_t(c.expected[i].first)];
            EXPECT_EQ(graph[i].CellIndex, c.expected[i].first);
            EXPECT_DOUBLE_EQ(graph[i].X, c.alongX ? m.X * 2 : m.Y * 0.5);
            EXPECT_NEAR(graph[i].Y, c.expected[i].second, 1e-12);
            EXPECT_FALSE(graph[i].Excluded);
        }
    }
    // No match with the neighbour: an empty graph.
    EXPECT_TRUE(CreateLatticeData({match(5, 5)}, LatticeQuantity::LengthA, true, 1, 1).empty());
}

TEST(UnitCellGraph, MatchStatisticsCountSizesAndHeights)
{
    std::vector<TCell> matches {match(1, 1), match(2, 2), match(3, 3)};
    matches[0].Area = 5, matches[0].Peak = 0.5;
    matches[1].Area = 9, matches[1].Peak = 0.9;
    matches[2].Area = 5, matches[2].Peak = 0.7;
    auto xy = [](const std::vector<TData> &graph) {
        std::vector<std::pair<double, double>> out;
        for (const TData &p : graph)
            out.emplace_back(p.X, p.Y);
        return out;
    };
    using Pairs = std::vector<std::pair<double, double>>;
    EXPECT_EQ(xy(CreateAreaCountData(matches, false)), (Pairs {{5, 2}, {9, 1}}));
    EXPECT_EQ(xy(CreateAreaCountData(matches, true)), (Pairs {{std::sqrt(5.0), 2}, {3, 1}}));
    EXPECT_EQ(xy(CreateAreaHeightData(matches, false)), (Pairs {{5, 0.5}, {9, 0.9}, {5, 0.7}}));
    EXPECT_EQ(xy(CreateAreaHeightData(matches, true)), (Pairs {{std::sqrt(5.0), 0.5}, {3, 0.9}, {std::sqrt(5.0), 0.7}}));
    EXPECT_TRUE(CreateAreaCountData({}, false).empty());
    EXPECT_TRUE(CreateAreaHeightData({}, true).empty());
}

TEST(UnitCellGraph, FitsOfExactAndDegenerateData)
{
    // Exact data far from the origin: centred sums keep the digits.
    std::vector<TData> line, parabola;
    for (int i = 0; i < 20; ++i) {
        const double x = 1000 + 13.0 * i;
        line.push_back({x, 0.02 * x + 5, -1, false});
        parabola.push_back({x, -3e-5 * x * x + 0.1 * x - 7, -1, false});
    }
    GraphFit fit {9, 9, 9};
    ASSERT_TRUE(FitGraphLine(line, fit));
    EXPECT_NEAR(fit.c1, 0.02, 1e-12);
    EXPECT_NEAR(fit.c0, 5, 1e-9);
    EXPECT_EQ(fit.c2, 9); // the line leaves c2 alone
    ASSERT_TRUE(FitGraphParabola(parabola, fit));
    EXPECT_NEAR(fit.c2, -3e-5, 1e-14);
    EXPECT_NEAR(fit.c1, 0.1, 1e-10);
    EXPECT_NEAR(fit.c0, -7, 1e-7);

    // One x only: slope 0 through the mean; the parabola refuses and keeps its coefficients.
    fit = {1, 2, 3};
    ASSERT_TRUE(FitGraphLine(points({{4, 1}, {4, 3}}), fit));
    EXPECT_EQ(fit.c1, 0);
    EXPECT_EQ(fit.c0, 2);
    fit = {1, 2, 3};
    EXPECT_FALSE(FitGraphParabola(points({{1, 1}, {2, 3}, {1, 2}, {2, 5}}), fit));
    EXPECT_EQ(fit.c2, 1);
    EXPECT_EQ(fit.c1, 2);
    EXPECT_EQ(fit.c0, 3);
    EXPECT_FALSE(FitGraphLine({}, fit));
    EXPECT_FALSE(FitGraphParabola({}, fit));
    // A value that is no number: the parabola's arithmetic fails and gives 0, 0, 0.
    fit = {1, 2, 3};
    EXPECT_FALSE(FitGraphParabola(points({{1, 1}, {2, NAN}, {3, 2}}), fit));
    EXPECT_EQ(fit.c2, 0);
    EXPECT_EQ(fit.c1, 0);
    EXPECT_EQ(fit.c0, 0);
}

TEST(UnitCellGraph, InteropFitsMatchNumpyPolyfit)
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/unitcell/fits.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const int n = lines[0].toInt();
    ASSERT_EQ(lines.size(), n + 3);
    std::vector<TData> graph;
    for (int i = 1; i <= n; ++i) {
        const QStringList xy = lines[i].split(' ');
        graph.push_back({xy[0].toDouble(), xy[1].toDouble(), -1, false});
    }
    const QStringList line = lines[n + 1].split(' ');
    const QStringList parabola = lines[n + 2].split(' ');
    GraphFit fit;
    ASSERT_TRUE(FitGraphLine(graph, fit));
    EXPECT_NEAR(fit.c1, line[1].toDouble(), 1e-12 * std::abs(line[1].toDouble()));
    EXPECT_NEAR(fit.c0, line[2].toDouble(), 1e-12 * std::abs(line[2].toDouble()));
    ASSERT_TRUE(FitGraphParabola(graph, fit));
    EXPECT_NEAR(fit.c2, parabola[1].toDouble(), 1e-9 * std::abs(parabola[1].toDouble()));
    EXPECT_NEAR(fit.c1, parabola[2].toDouble(), 1e-9 * std::abs(parabola[2].toDouble()));
    EXPECT_NEAR(fit.c0, parabola[3].toDouble(), 1e-11 * std::abs(parabola[3].toDouble()));
}

TEST(UnitCellGraph, FitTextsAndCoefficientsForTheFilter)
{
    // y = 0.02 x + 5 over 100: average 6, c = -1/6.
    const GraphFit line {0, 0.02, 5};
    const FitTexts texts = fitTexts(line, false, 100, QStringLiteral("nm"));
    EXPECT_EQ(texts.formula, QStringLiteral("fit = 0.020 * x +5.000 (x є [0; ScanRange])"));
    EXPECT_EQ(texts.memoLines, (QStringList {texts.formula, "average = 6 nm", "calculated c = -0.1666667"}));
    EXPECT_DOUBLE_EQ(texts.average, 6);
    const auto c = distortionFromFit(line, false, 100);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->c, -1.0 / 6, 1e-15);
    EXPECT_TRUE(distortionCoefficientText(c->c).startsWith(QStringLiteral("-0.1666666666666666")));
    EXPECT_EQ(StrToFloatAnySep(distortionCoefficientText(c->c)), c->c); // survives the round trip
    EXPECT_EQ(StrToFloatAnySep(distortionCoefficientText(0.1 + 0.2)), 0.1 + 0.2);
    EXPECT_EQ(distortionCoefficientText(c->d), QStringLiteral("0"));

    // Three decimals, so a tiny x^2 coefficient reads 0.000; an integer part of more than 4
    // digits gives the exponent form; negative terms carry their own sign.
    const GraphFit parabola {-2.696e-5, 0.004, -20000};
    const FitTexts curved = fitTexts(parabola, true, 200, QStringLiteral("nm"));
    EXPECT_EQ(curved.formula, QStringLiteral("fit = 0.000 * x² +0.004 * x -2.000E+4"));
    EXPECT_EQ(curved.memoLines.size(), 2);
    EXPECT_DOUBLE_EQ(curved.average, -2.696e-5 * 10000 + 0.4 - 20000);

    // Nothing to hand on: an average of 0, c0 of 0 for the parabola, a spacing that reaches 0.
    const FitTexts flat = fitTexts({0, 1, -50}, false, 100, QStringLiteral("nm"));
    EXPECT_EQ(flat.memoLines.last(), QStringLiteral("calculated c = (average is 0)"));
    EXPECT_FALSE(distortionFromFit({0, 1, -50}, false, 100));
    EXPECT_FALSE(distortionFromFit({1e-3, 0.1, 0}, true, 100));
    EXPECT_FALSE(distortionFromFit({1e-3, -0.2, 5}, true, 200)); // zero at x = 50 (and 150)

    // A parabola that is a straight line gives about the line's first-order c (-0.0196), and d
    // near 0.
    const auto nearlyLine = distortionFromFit({0, 0.002, 5}, true, 100);
    ASSERT_TRUE(nearlyLine);
    EXPECT_NEAR(nearlyLine->c, -0.02, 1e-3);
    EXPECT_NEAR(nearlyLine->d, 0, 1e-3);
}

TEST(UnitCellGraph, DeletionRewritesLinksPointsAndTheStartMatch)
{
    std::vector<TCell> matches = gridOfMatches(5, 4);
    const std::vector<TCell> original = matches;
    std::vector<TData> graph = CreateLatticeData(matches, LatticeQuantity::AX, true, 1, 1);
    ASSERT_EQ(graph.size(), 16U); // the last column has no +a
    // Marked: the first point, one in the middle and the last point; the last point's match is
    // not the last match, whose place some other match then takes.
    for (size_t i : {size_t(0), size_t(6), graph.size() - 1})
        graph[i].Excluded = true;
    std::set<std::pair<double, double>> deleted;
    for (const TData &p : graph)
        if (p.Excluded)
            deleted.insert({matches[size_t(p.CellIndex)].X, matches[size_t(p.CellIndex)].Y});
    int32_t start = graph[6].CellIndex;
    ASSERT_EQ(DeleteExcludedPoints(graph, &matches, start), 3);
    EXPECT_EQ(start, -1); // the start match was deleted
    EXPECT_EQ(graph.size(), 13U);
    ASSERT_EQ(matches.size(), original.size() - 3);

    // Every remaining match keeps exactly the neighbours it had, by position; links to deleted
    // matches are -1; every point still names the match it came from.
    std::map<std::pair<double, double>, int32_t> byPosition;
    for (size_t i = 0; i < original.size(); ++i)
        byPosition[{original[i].X, original[i].Y}] = int32_t(i);
    for (const TCell &m : matches) {
        ASSERT_FALSE(deleted.count({m.X, m.Y}));
        const TCell &was = original[size_t(byPosition.at({m.X, m.Y}))];
        for (size_t slot = 0; slot < 4; ++slot) {
            const int32_t before = was.Neighbours[slot];
            const int32_t now = m.Neighbours[slot];
            if (before < 0 || deleted.count({original[size_t(before)].X, original[size_t(before)].Y})) {
                EXPECT_EQ(now, -1);
            } else {
                ASSERT_GE(now, 0);
                ASSERT_LT(size_t(now), matches.size());
                EXPECT_EQ(matches[size_t(now)].X, original[size_t(before)].X);
                EXPECT_EQ(matches[size_t(now)].Y, original[size_t(before)].Y);
            }
        }
    }
    for (const TData &p : graph) {
        ASSERT_GE(p.CellIndex, 0);
        ASSERT_LT(size_t(p.CellIndex), matches.size());
        EXPECT_EQ(p.X, matches[size_t(p.CellIndex)].X);
        EXPECT_FALSE(p.Excluded);
    }

    // A start match that moves follows its match: delete match 0 of a fresh grid whose start is
    // the last match, which moves into place 0.
    matches = gridOfMatches(3, 3);
    graph = CreateLatticeData(matches, LatticeQuantity::BY, true, 1, 1);
    graph[0].Excluded = true;
    start = int32_t(matches.size()) - 1;
    const TCell last = matches.back();
    ASSERT_EQ(DeleteExcludedPoints(graph, &matches, start), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(matches[0].X, last.X);
    EXPECT_EQ(matches[0].Y, last.Y);

    // Match statistics: points go, matches stay.
    std::vector<TData> counts = points({{1, 2}, {3, 4}, {5, 6}});
    counts[2].Excluded = counts[0].Excluded = true;
    start = 0;
    EXPECT_EQ(DeleteExcludedPoints(counts, nullptr, start), 2);
    ASSERT_EQ(counts.size(), 1U);
    EXPECT_EQ(counts[0].X, 3);
    EXPECT_EQ(start, 0);
}

TEST(UnitCellGraph, ExportTextsAndSaveName)
{
    const std::vector<TData> graph = points({{1.5, -0.25}, {1e-7, 123456789.125}});
    EXPECT_EQ(graphClipboardText(graph), QStringLiteral("1.5\t-0.25\r\n1E-7\t123456789.125"));
    EXPECT_EQ(graphDataFile(graph), QByteArray(" 1.50000000000000E+000\t-2.50000000000000E-001\r\n"
                                               " 1.00000000000000E-007\t 1.23456789125000E+008\r\n"));
    EXPECT_EQ(graphSaveFileName(QStringLiteral("Find Unit Cell in scan.v2.sxm")),
              QStringLiteral("Find Unit Cell in scan.v2"));
    EXPECT_EQ(graphSaveFileName(QStringLiteral("cell")), QStringLiteral("cell"));
}

TEST(UnitCellGraph, PlotRangesMappingAndNearestPoint)
{
    const std::vector<TData> graph = points({{10, 2}, {50, 4}, {90, -1}});
    const GraphRanges ranges = graphRanges(graph, false);
    EXPECT_EQ(ranges.xMin, 0);
    EXPECT_EQ(ranges.xMax, 90);
    EXPECT_EQ(ranges.yMin, -1);
    EXPECT_EQ(ranges.yMax, 4);
    EXPECT_EQ(graphRanges(points({{5, 1}}), false).yMin, 0); // positive values still start at 0
    const QFont font = QGuiApplication::font();
    const GraphFrame frame = graphFrame(ranges, font);
    EXPECT_EQ(frame.width, frame.left + GraphBaseWidth);
    // The top of the y range sits at row 5, the bottom on the axis; x 0 on the y axis.
    EXPECT_EQ(graphPixel(frame, 0, 4), QPoint(frame.left, 5));
    EXPECT_EQ(graphPixel(frame, 90, -1), QPoint(frame.width - 5, frame.height - frame.bottom));
    const QPointF back = graphValueAt(frame, graphPixel(frame, 50, 4));
    EXPECT_NEAR(back.x(), 50, 1 / frame.scaleX);
    EXPECT_NEAR(back.y(), 4, 1 / frame.scaleY);
    // The nearest cross within the limit; nothing beyond it.
    const QPoint second = graphPixel(frame, 50, 4);
    EXPECT_EQ(nearestGraphPoint(frame, graph, second + QPoint(2, 1), 10), 1);
    EXPECT_EQ(nearestGraphPoint(frame, graph, second + QPoint(20, 0), 10), -1);
    // Absurd values are pinned, not turned into integers that overflow.
    EXPECT_LT(graphPixel(frame, 1e300, 0).x(), 200000);

    // Marked crosses are red, the others blue; the fit is green.
    std::vector<TData> marked = graph;
    marked[1].Excluded = true;
    const QImage image = drawGraph(frame, ranges, marked, GraphFit {0, 0.01, 1}, font, QColor(240, 240, 240));
    EXPECT_EQ(image.size(), QSize(frame.width, frame.height));
    EXPECT_EQ(image.pixelColor(second + QPoint(3, 0)), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(graphPixel(frame, 10, 2) + QPoint(0, 3)), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(graphPixel(frame, 30, 1.3)), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(0, frame.height - 1), QColor(240, 240, 240));
}

namespace {

// The spacing of a lattice of bumps 16 pixels apart, laid down through the correction f of the
// filter tool along x: the bump of lattice position X sits where 255 f(x / 255) = X, so that the
// correction with (c, d) maps it back onto a regular lattice.
std::unique_ptr<TSXMPicture> distortedLattice(double c, double d)
{
    auto picture = makePicture(256, 256, [c, d](int x, int y) {
        const double u = x / 255.0;
        const double X = 255 * ((1 - c - d) * u + c * u * u + d * u * u * u);
        const double dx = std::remainder(X - 8, 16.0), dy = std::remainder(y - 8.0, 16.0);
        return std::exp(-(dx * dx + dy * dy) / 8);
    });
    picture->ScanPara.XScanRange = 256;
    picture->ScanPara.YScanRange = 256;
    return picture;
}

// Finds the lattice of `picture` from a cell on the bumps at the middle and returns its ax
// points against x.
std::vector<TData> measureAx(const TSXMPicture &picture)
{
    // a right and b up on the screen, one period of the undistorted lattice.
    const CellCorners corners {CellPoint {120, 136}, {136, 136}, {136, 120}};
    CellMask mask;
    TSXMPicture cell, correlation;
    UnitCellBuild build;
    EXPECT_TRUE(BuildUnitCell(picture, corners, mask, cell, build));
    NoProgress progress;
    EXPECT_TRUE(CrossCorrelate(picture, cell, build.CellRadius, correlation, progress).ok);
    correlation.FindMinMax();
    MatchSearch search = FindMatches(correlation, thresholdBorder(correlation.ZMin, correlation.ZMax, 70));
    EXPECT_FALSE(search.TooLarge);
    EXPECT_GE(BuildLattice(search.Matches, corners, 256, 256), 0);
    return CreateLatticeData(search.Matches, LatticeQuantity::AX, true, 1, 1);
}

// The spread of the spacing along x: the fitted line's change over the scan.
double spacingDrift(const std::vector<TData> &ax)
{
    GraphFit fit;
    EXPECT_TRUE(FitGraphLine(ax, fit));
    return std::abs(fit.c1 * 256);
}

} // namespace

TEST(UnitCellGraph, DistortionMeasuredHereIsUndoneByTheFilter)
{
    struct Case
    {
        const char *name;
        double c, d;
        bool parabola;
        double tolerance;
    };
    const Case cases[] = {
        {"linear drift, first-order c", 0.1, 0, false, 0.02},
        {"curved drift, parabola", 0.1, 0.12, true, 0.04},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto distorted = distortedLattice(k.c, k.d);
        const std::vector<TData> before = measureAx(*distorted);
        ASSERT_GT(before.size(), 100U);
        GraphFit fit;
        ASSERT_TRUE(k.parabola ? FitGraphParabola(before, fit) : FitGraphLine(before, fit));
        const auto measured = distortionFromFit(fit, k.parabola, distorted->ScanPara.XScanRange);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(measured->c, k.c, k.tolerance);
        EXPECT_NEAR(measured->d, k.d, k.tolerance);

        // Through the settings' text into the filter's correction.
        DistortionCoefficients coefficients;
        coefficients.cx = StrToFloatAnySep(distortionCoefficientText(measured->c));
        coefficients.dx = StrToFloatAnySep(distortionCoefficientText(measured->d));
        TSXMPicture corrected;
        ASSERT_TRUE(CorrectDistortion(*distorted, corrected, coefficients).ok);
        const std::vector<TData> after = measureAx(corrected);
        ASSERT_GT(after.size(), 100U);
        EXPECT_LT(spacingDrift(after), 0.25 * spacingDrift(before));
        // The corrected lattice is the regular one: spacing 16 everywhere.
        double worst = 0;
        for (const TData &p : after)
            if (p.X > 24 && p.X < 232)
                worst = std::max(worst, std::abs(p.Y - 16));
        EXPECT_LT(worst, 0.8);
    }
}
