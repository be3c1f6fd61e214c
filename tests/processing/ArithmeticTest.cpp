// Tests of the arithmetic between two pictures: values against numpy, units, the size check and
// the factor's scroll range.
#include "processing/Arithmetic.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

std::unique_ptr<TSXMPicture> makePicture(int cols, int rows, const std::vector<double> &values,
                                         const QString &unit = "nm")
{
    auto p = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(p->SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            p->Rows[r][c] = values[std::size_t(r * cols + c)];
    p->ScanPara.PhysUnit = unit;
    return p;
}

std::vector<double> valuesOf(const TSXMPicture &p)
{
    return std::vector<double>(p.values(), p.values() + p.pixelCount());
}

// The operands make_expected.py describes.
constexpr int fixtureCols = 7;
constexpr int fixtureRows = 5;

std::unique_ptr<TSXMPicture> fixtureOperand(bool left)
{
    std::vector<double> values;
    for (int p = 0; p < fixtureCols * fixtureRows; ++p)
        values.push_back(left ? 3 * std::sin(0.7 * p) : std::nearbyint(2 * std::cos(0.9 * p)));
    return makePicture(fixtureCols, fixtureRows, values);
}

struct ExpectedCase
{
    QString operation;
    ArithParams params;
    std::vector<double> values;
};

std::vector<ExpectedCase> readExpected()
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/arithmetic/expected.txt"));
    std::vector<ExpectedCase> cases;
    if (!file.open(QIODevice::ReadOnly))
        return cases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList head = in.readLine().split(u' ');
        if (head.size() != 4 || head[0] != "case")
            break;
        ExpectedCase c;
        c.operation = head[1];
        c.params.operation = arithOperationFromText(head[1]).value_or(ArithOperation::Add);
        c.params.Multiplier = head[2].toDouble();
        c.params.PhiOffset = head[3].toDouble();
        for (const QString &field : in.readLine().split(u' '))
            c.values.push_back(field.toDouble());
        cases.push_back(c);
    }
    return cases;
}

class CancelAfterFirstStep : public Progress
{
public:
    void step(int64_t, int64_t) override { stepped = true; }
    bool cancelled() const override { return stepped; }
    bool stepped = false;
};

} // namespace

TEST(Arithmetic, EveryOperationMatchesNumpy)
{
    const std::vector<ExpectedCase> cases = readExpected();
    ASSERT_EQ(cases.size(), 9u) << "tests/fixtures/arithmetic/expected.txt";
    auto left = fixtureOperand(true);
    auto right = fixtureOperand(false);
    TSXMPicture result;
    for (const ExpectedCase &c : cases) {
        SCOPED_TRACE(c.operation.toStdString() + " factor " + std::to_string(c.params.Multiplier)
                     + " offset " + std::to_string(c.params.PhiOffset));
        NoProgress progress;
        ASSERT_TRUE(CalculateArithmetic(*left, *right, c.params, result, progress));
        const std::vector<double> got = valuesOf(result);
        ASSERT_EQ(got.size(), c.values.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.values[i], 1e-12 * std::max(1.0, std::abs(c.values[i])))
                << "pixel " << i;
    }
}

TEST(Arithmetic, EdgeValuesOfQuotientMagnitudeAndPhase)
{
    struct Case
    {
        const char *name;
        ArithOperation operation;
        double phiOffset;
        double left;
        double right;
        double expected;
    } cases[] = {
        {"quotient by zero is zero", ArithOperation::Divide, 0, 5, 0, 0},
        {"quotient by minus zero is zero", ArithOperation::Divide, 0, -5, -0.0, 0},
        {"zero by zero is zero", ArithOperation::Divide, 0, 0, 0, 0},
        {"magnitude of 3 and 4", ArithOperation::Magnitude, 0, 3, 4, 5},
        {"phase of the ordinate", ArithOperation::Phase, 0, 1, 0, 90},
        {"phase of the negative abscissa", ArithOperation::Phase, 0, 0, -1, 180},
        {"offset wraps down once", ArithOperation::Phase, 100, 0, -1, -80},
        {"offset wraps up once", ArithOperation::Phase, -100, -1, -1, 125},
        {"a large offset is wrapped only once", ArithOperation::Phase, 720, 1, 0, 450},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto left = makePicture(1, 1, {c.left});
        auto right = makePicture(1, 1, {c.right});
        TSXMPicture result;
        NoProgress progress;
        ASSERT_TRUE(
            CalculateArithmetic(*left, *right, {c.operation, 1, c.phiOffset}, result, progress));
        EXPECT_DOUBLE_EQ(result.Rows[0][0], c.expected);
    }
}

TEST(Arithmetic, ResultUnitFollowsTheOperation)
{
    struct Case
    {
        ArithOperation operation;
        const char *left;
        const char *right;
        QString expected;
    } cases[] = {
        {ArithOperation::Add, "nm", "V", "nm"},
        {ArithOperation::Subtract, "V", "nm", "V"},
        {ArithOperation::Multiply, "nm", "V", "nm V"},
        {ArithOperation::Divide, "nm", "nm", ""},
        {ArithOperation::Divide, "nm", "V", "nm/V"},
        {ArithOperation::Magnitude, "nA", "nA", "nA"},
        {ArithOperation::Magnitude, "nA", "pA", ""},
        {ArithOperation::Phase, "V", "V", QString::fromUtf8("\xC2\xB0")},
    };
    for (const Case &c : cases) {
        const QString what = arithOperationTexts()[int(c.operation)] + " " + c.left + " " + c.right;
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(arithmeticUnit(c.operation, c.left, c.right), c.expected);
        // The calculated picture carries the same unit and the left operand's other parameters.
        auto left = makePicture(2, 1, {1, 2}, c.left);
        left->ScanPara.XScanRange = 250;
        auto right = makePicture(2, 1, {3, 4}, c.right);
        TSXMPicture result;
        NoProgress progress;
        ASSERT_TRUE(CalculateArithmetic(*left, *right, {c.operation}, result, progress));
        EXPECT_EQ(result.ScanPara.PhysUnit, c.expected);
        EXPECT_EQ(result.ScanPara.XScanRange, 250);
    }
}

TEST(Arithmetic, DifferentSizesAreRefusedNamingBoth)
{
    ScopedScriptedDialogs dialogs;
    auto left = makePicture(256, 256, std::vector<double>(256 * 256, 1.0));
    auto right = makePicture(256, 128, std::vector<double>(256 * 128, 2.0));
    auto previous = makePicture(2, 2, {7, 8, 9, 10});
    NoProgress progress;
    const EngineResult refused = CalculateArithmetic(*left, *right, {}, *previous, progress);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message,
              "Pictures have different pixel number!\rLeft picture:  256x256\r"
              "Right picture: 256x128");
    // The previous result stays as it was.
    EXPECT_EQ(valuesOf(*previous), (std::vector<double> {7, 8, 9, 10}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(Arithmetic, AnOperandWithoutDataIsRefused)
{
    auto left = makePicture(2, 2, {1, 2, 3, 4});
    TSXMPicture empty;
    TSXMPicture result;
    NoProgress progress;
    EXPECT_FALSE(CalculateArithmetic(*left, empty, {}, result, progress).ok);
    EXPECT_FALSE(CalculateArithmetic(empty, *left, {}, result, progress).ok);
    EXPECT_FALSE(result.hasData());
}

TEST(Arithmetic, RangeSkipsNonFiniteValuesAndCancelStops)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto left = makePicture(3, 1, {nan, 4, -6});
    auto right = makePicture(3, 1, {1, 2, 3});
    TSXMPicture result;
    NoProgress progress;
    ASSERT_TRUE(CalculateArithmetic(*left, *right, {ArithOperation::Multiply}, result, progress));
    EXPECT_TRUE(std::isnan(result.Rows[0][0]));
    EXPECT_EQ(result.ZMin, -18);
    EXPECT_EQ(result.ZMax, 8);

    CancelAfterFirstStep cancelling;
    const EngineResult stopped
        = CalculateArithmetic(*left, *right, {ArithOperation::Add}, result, cancelling);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
}

TEST(Arithmetic, FactorScrollRangeIsCentredAndStaysRepresentable)
{
    struct Case
    {
        const char *name;
        double multiplier;
        MultiplierScrollRange expected;
    } cases[] = {
        {"default factor", 1, {-999, 1001, 1}},
        {"scrolled to five", 5, {-995, 1005, 5}},
        {"halves go to even", 2.5, {-998, 1002, 2}},
        {"huge factor", 1e12, {INT_MAX - 2000, INT_MAX, INT_MAX - 1000}},
        {"huge negative factor", -1e12, {-INT_MAX, -INT_MAX + 2000, -INT_MAX + 1000}},
        {"no number", std::numeric_limits<double>::quiet_NaN(), {-1000, 1000, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MultiplierScrollRange range = centeredMultiplierRange(c.multiplier, 1000);
        EXPECT_EQ(range.minimum, c.expected.minimum);
        EXPECT_EQ(range.maximum, c.expected.maximum);
        EXPECT_EQ(range.position, c.expected.position);
    }
}

TEST(Arithmetic, OperationListIndicesFromSettingsAreClamped)
{
    EXPECT_EQ(arithOperationAt(5), ArithOperation::Phase);
    EXPECT_EQ(arithOperationAt(6), ArithOperation::Add);
    EXPECT_EQ(arithOperationAt(-1), ArithOperation::Add);
    EXPECT_EQ(arithOperationFromText("Phi"), ArithOperation::Phase);
    EXPECT_FALSE(arithOperationFromText("phi").has_value());
}

TEST(Arithmetic, PicturesSharedAmongThreadsGiveEveryPixelItsValue)
{
    // Large enough for the rows to be split among threads, with an odd row count and zeros in
    // the divisor; every pixel is checked against the scalar formula.
    constexpr int cols = 1201;
    constexpr int rows = 1999;
    std::vector<double> l(std::size_t(cols) * rows);
    std::vector<double> q(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(0.001 * double(i)) * 5;
        q[i] = i % 7 == 0 ? 0.0 : std::cos(0.0007 * double(i)) - 0.5;
    }
    auto left = makePicture(cols, rows, l);
    auto right = makePicture(cols, rows, q);
    TSXMPicture result;
    NoProgress progress;
    ASSERT_TRUE(CalculateArithmetic(*left, *right, {ArithOperation::Divide}, result, progress));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        wrong += result.values()[i] != (q[i] == 0 ? 0.0 : l[i] / q[i]);
    EXPECT_EQ(wrong, 0u);
    ASSERT_TRUE(
        CalculateArithmetic(*left, *right, {ArithOperation::Phase, 1, 45}, result, progress));
    wrong = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        double degrees = std::atan2(l[i], q[i]) * 180 / std::numbers::pi + 45;
        degrees = degrees > 180 ? degrees - 360 : degrees;
        wrong += result.values()[i] != degrees;
    }
    EXPECT_EQ(wrong, 0u);
}
