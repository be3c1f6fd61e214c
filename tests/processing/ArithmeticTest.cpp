// Tests of the arithmetic between two pictures: values against numpy, units, the size check, the
// factor's scroll range and the phase loops against std::atan2.
#include "processing/Arithmetic.h"
#include "processing/PhaseKernels.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a picture of cols x rows and fills it row by row, pixel (c, r) taking values[r * cols +
// c], so `values` needs at least cols * rows entries. A failed SetPictureSize is only recorded by
// EXPECT_TRUE, and filling goes on regardless. The unit defaults to "nm" for the tests that don't
// look at units.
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
    // Reads the pixels as one block of pixelCount() values starting at values(); the tests compare
    // this block with vectors laid out in the r * cols + c order makePicture uses.
    return std::vector<double>(p.values(), p.values() + p.pixelCount());
}

// The operands make_expected.py describes.
constexpr int fixtureCols = 7;
// 7 x 5 gives 35 pixels, so each values line of the expected file must hold 35 numbers for the
// size check in the test to pass.
constexpr int fixtureRows = 5;

// The right operand is rounded to whole numbers from -2 to 2, zeros among them, so the quotient
// meets a divisor of zero. For example, p = 2 gives 2 cos(1.8) ≈ -0.45, which rounds to -0.
std::unique_ptr<TSXMPicture> fixtureOperand(bool left)
{
    std::vector<double> values;
    for (int p = 0; p < fixtureCols * fixtureRows; ++p)
        values.push_back(left ? 3 * std::sin(0.7 * p) : std::nearbyint(2 * std::cos(0.9 * p)));
    return makePicture(fixtureCols, fixtureRows, values);
}

// One case read from the expected file: the operation text is kept only for the trace, the
// parameters drive the calculation, and `values` holds the expected pixels in row order.
struct ExpectedCase
{
    QString operation;
    ArithParams params;
    std::vector<double> values;
};

// Reads pairs of lines: a head "case <operation> <factor> <offset>", then one line of the expected
// pixels separated by single spaces.
std::vector<ExpectedCase> readExpected()
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/arithmetic/expected.txt"));
    std::vector<ExpectedCase> cases;
    // A file that cannot be opened gives no cases; the count assertion in the test then fails with
    // the path in its message.
    if (!file.open(QIODevice::ReadOnly))
        return cases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList head = in.readLine().split(u' ');
        // Reading stops at the first line that is not a four-field head starting with "case". A
        // blank last line splits into one empty field and ends the loop the same way.
        if (head.size() != 4 || head[0] != "case")
            break;
        ExpectedCase c;
        c.operation = head[1];
        // An operation text that isn't recognised falls back to Add, so a misspelt case runs as a
        // sum and its values fail to match.
        c.params.operation = arithOperationFromText(head[1]).value_or(ArithOperation::Add);
        c.params.Multiplier = head[2].toDouble();
        c.params.PhiOffset = head[3].toDouble();
        for (const QString &field : in.readLine().split(u' '))
            c.values.push_back(field.toDouble());
        cases.push_back(c);
    }
    return cases;
}

// A Progress that reports no cancel until step() has been called once; after that it always
// reports a cancel, so the engine stops at its first check after a step.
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
    // The file is expected to hold nine cases; fewer, for example from a truncated file, stop the
    // test here rather than passing on a subset.
    ASSERT_EQ(cases.size(), 9u) << "tests/fixtures/arithmetic/expected.txt";
    auto left = fixtureOperand(true);
    auto right = fixtureOperand(false);
    // One result picture is reused for every case, so each calculation must fully overwrite what
    // the previous case left in it.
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

// Phases are in degrees from atan2(left, right), then the offset is added and the sum wrapped
// once. For example, (0, -1) gives 180, and adding 100 gives 280, which wraps to -80; (-1, -1)
// gives -135, and adding -100 gives -235, which becomes 125. With the 720 offset, 90 + 720 = 810
// loses 360 only once, giving 450.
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

// The unit rules, as the cases show: a sum or difference keeps the left unit, a product joins both
// units with a space, and a quotient of equal units has no unit. A magnitude keeps the shared unit
// and has none when the units differ, while a phase always gets the same text whatever the
// operands are.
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
        // The operation's enum value is used directly as an index into the list of texts.
        const QString what = arithOperationTexts()[int(c.operation)] + " " + c.left + " " + c.right;
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(arithmeticUnit(c.operation, c.left, c.right), c.expected);
        // The calculated picture carries the same unit and the left operand's other parameters.
        auto left = makePicture(2, 1, {1, 2}, c.left);
        // Only the left operand gets a scan range, so 250 in the result shows the parameters are
        // copied from the left picture.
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
    // The row counts differ (256 against 128) while the column counts match, so the check must
    // compare both dimensions.
    auto right = makePicture(256, 128, std::vector<double>(256 * 128, 2.0));
    auto previous = makePicture(2, 2, {7, 8, 9, 10});
    NoProgress progress;
    // The refusal comes back in the EngineResult message, with the two sizes as columns x rows
    // separated by carriage returns; no dialog is shown, as the empty `dialogs.shown` proves.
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
    // A default-constructed picture has no data; it is refused in either operand position, and the
    // result is left without data.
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
    // The NaN pixel stays NaN, while ZMin and ZMax cover only the finite products: 4 * 2 = 8 and
    // -6 * 3 = -18.
    ASSERT_TRUE(CalculateArithmetic(*left, *right, {ArithOperation::Multiply}, result, progress));
    EXPECT_TRUE(std::isnan(result.Rows[0][0]));
    EXPECT_EQ(result.ZMin, -18);
    EXPECT_EQ(result.ZMax, 8);

    CancelAfterFirstStep cancelling;
    // Once cancelled, the result is not ok and is flagged as cancelled, which tells a stop by the
    // user apart from a refusal.
    const EngineResult stopped
        = CalculateArithmetic(*left, *right, {ArithOperation::Add}, result, cancelling);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
}

// The scroll position is the factor rounded half to even, with the range spanning 1000 on each
// side. For example, 2.5 gives position 2 and range -998..1002. Huge factors are kept inside int
// by moving the whole window against INT_MAX or -INT_MAX, and NaN gives position 0.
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
    // An index one past the last operation, or a negative index, gives Add, not the nearest valid
    // operation.
    EXPECT_EQ(arithOperationAt(5), ArithOperation::Phase);
    EXPECT_EQ(arithOperationAt(6), ArithOperation::Add);
    EXPECT_EQ(arithOperationAt(-1), ArithOperation::Add);
    EXPECT_EQ(arithOperationFromText("Phi"), ArithOperation::Phase);
    // The lookup by text is case-sensitive.
    EXPECT_FALSE(arithOperationFromText("phi").has_value());
}

TEST(Arithmetic, PicturesSharedAmongThreadsGiveEveryPixelItsValue)
{
    // Large enough for the rows to be split among threads, with an odd row count and zeros in
    // the divisor; every pixel is checked against the scalar formula.
    constexpr int cols = 1201;
    // 1201 * 1999 = 2,400,799 pixels; every seventh divisor is zero.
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
        // The same single wrap as in the engine, applied only above 180; with an offset of 45, no
        // sum can fall below -180.
        degrees = degrees > 180 ? degrees - 360 : degrees;
        wrong += result.values()[i] != degrees;
    }
    EXPECT_EQ(wrong, 0u);
}

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal bits (so -0 differs from +0); any NaN equals any NaN.
bool samePhase(double a, double b)
{
    // Bit equality makes -0 and +0 different, which the signed-zero cases need, while any two NaNs
    // count as equal whatever their payload.
    return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

std::string describe(double value)
{
    char text[64];
    // Hexadecimal notation prints the exact bits of the double, so a mismatch of one unit in the
    // last place is visible in the message.
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The phase loop of `set` over the pairs, against the plain formula with std::atan2: the first
// pair that differs, or an empty text.
std::string firstPhaseMismatch(const PhaseKernelSet &set, const std::vector<double> &left,
                               const std::vector<double> &right, double offset)
{
    std::vector<double> out(left.size());
    // The whole row is computed in one call with a single offset, so the loop runs its vector
    // lanes and then its scalar tail over the same data.
    set.phaseRow(left.data(), right.data(), out.data(), int64_t(out.size()), offset);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // phaseDegrees applied to std::atan2 is the reference; any pair whose output differs in
        // even one bit from it is reported.
        const double expected = phaseDegrees(std::atan2(left[i], right[i]), offset);
        if (!samePhase(out[i], expected))
            return "atan2(" + describe(left[i]) + ", " + describe(right[i]) + ") offset "
                + describe(offset) + ": " + describe(out[i]) + " instead of " + describe(expected);
    }
    return {};
}

} // namespace

// Each case is checked twice: bitwise against phaseDegrees of std::atan2, and against the
// hand-written value. Zero and NaN expectations are compared bitwise so that the sign of a zero
// counts; other values allow the few ulps EXPECT_DOUBLE_EQ accepts. For example, 90 + 91 = 181
// wraps to -179, but 90 + 90 = 180 stays, because only sums above 180 are wrapped.
TEST(Arithmetic, EveryPhaseLoopKeepsTheSpecialCasesOfAtan2)
{
    struct Case
    {
        double left;
        double right;
        double offset;
        double expected;
    } cases[] = {
        // Signed zeros and the axes give exact angles. The sign of a zero angle shows only with
        // the offset -0: adding +0 makes it +0.
        {0.0, 0.0, -0.0, 0.0},
        {-0.0, 0.0, -0.0, -0.0},
        {-0.0, 0.0, 0, 0.0},
        {0.0, -0.0, 0, 180},
        {-0.0, -0.0, 0, -180},
        {0.0, 5, -0.0, 0.0},
        {-0.0, 5, -0.0, -0.0},
        {0.0, -5, 0, 180},
        {-0.0, -5, 0, -180},
        {5, 0.0, 0, 90},
        {5, -0.0, 0, 90},
        {-5, 0.0, 0, -90},
        {-5, -0.0, 0, -90},
        {1e-300, 0.0, 0, 90},
        {-DBL_MAX, -0.0, 0, -90},
        // Infinities.
        {Inf, Inf, 0, 45},
        {Inf, -Inf, 0, 135},
        {-Inf, Inf, 0, -45},
        {-Inf, -Inf, 0, -135},
        {Inf, 1, 0, 90},
        {-Inf, -3, 0, -90},
        {1, Inf, -0.0, 0.0},
        {-1, Inf, -0.0, -0.0},
        {1, -Inf, 0, 180},
        {-1, -Inf, 0, -180},
        // NaN in either operand or in the offset stays NaN.
        {NaN, 1, 0, NaN},
        {1, NaN, 0, NaN},
        {NaN, NaN, 0, NaN},
        {0.0, NaN, 0, NaN},
        {Inf, NaN, 0, NaN},
        {1, 1, NaN, NaN},
        // The diagonals, subnormals, extreme magnitudes and ratios.
        {1, 1, 0, 45},
        {-2, -2, 0, -135},
        {3, -3, 0, 135},
        {1e-310, 1e-310, 0, 45},
        {DBL_MAX, DBL_MAX, 0, 45},
        {DBL_MAX, -DBL_MAX, 0, 135},
        {DBL_TRUE_MIN, 1, 0, DBL_TRUE_MIN * 180 / std::numbers::pi},
        {1, DBL_TRUE_MIN, 0, 90},
        {-1e300, 1e-300, 0, -90},
        {1e-300, -1e300, 0, 180},
        // The offset is added and the sum brought back into -180..180 once.
        {0.0, -1, 180, 0},
        {0.0, -1, -180, 0},
        {1, 0.0, 90, 180},
        {-1, 0.0, -90, -180},
        {1, 0.0, 91, -179},
        {-1, 0.0, -91, 179},
        {0.0, -1, 720, 540},
        {0.0, 1, -720, -360},
        {1, 1, Inf, Inf},
    };
    constexpr std::size_t caseCount = std::size(cases);
    // Runs every kernel set that supportedPhaseKernels() returns.
    for (const PhaseKernelSet *set : supportedPhaseKernels()) {
        // Every case in every lane position and in the scalar tail: the row starts with `shift`
        // ordinary pairs, and the cases around them are of either kind.
        for (int shift = 0; shift < 8; ++shift)
            for (const Case &c : cases) {
                // The filler pairs (0.75, -2.5) are ordinary values; shifts 0 to 7 move each case
                // through eight successive positions in the row.
                std::vector<double> left(std::size_t(shift), 0.75);
                std::vector<double> right(std::size_t(shift), -2.5);
                for (const Case &other : cases) {
                    left.push_back(other.left);
                    right.push_back(other.right);
                }
                std::vector<double> out(left.size());
                // The offset applies to the whole row, so the row is recomputed for each case with
                // that case's offset, and only the case's own output is checked.
                set->phaseRow(left.data(), right.data(), out.data(), int64_t(out.size()), c.offset);
                // The case's index in the array, found by pointer difference, plus the number of
                // leading filler pairs.
                const std::size_t at = std::size_t(shift) + std::size_t(&c - cases);
                const double got = out[at];
                SCOPED_TRACE(std::string(set->name) + " shift " + std::to_string(shift) + " atan2("
                             + describe(c.left) + ", " + describe(c.right) + ") offset "
                             + describe(c.offset) + " gave " + describe(got));
                ASSERT_EQ(out.size(), std::size_t(shift) + caseCount);
                EXPECT_TRUE(samePhase(got, phaseDegrees(std::atan2(c.left, c.right), c.offset)));
                if (std::isnan(c.expected) || c.expected == 0)
                    EXPECT_TRUE(samePhase(got, c.expected));
                else
                    EXPECT_DOUBLE_EQ(got, c.expected);
            }
    }
}

TEST(Arithmetic, EveryPhaseLoopEqualsStdAtan2AcrossMagnitudes)
{
    // Pairs of every kind the fast path meets or hands on: any two doubles (subnormals, huge
    // ratios, infinities and NaN included), neighbouring magnitudes around the edges of the fast
    // range, scan-like values with zeros, and ratios at and next to the steps of the angle table.
    std::mt19937_64 random(20260411);
    // The fixed seed makes every run test the same 900,000 pairs: nine pairs are added on each of
    // the 100,000 iterations.
    std::uniform_int_distribution<uint64_t> anyBits;
    std::uniform_real_distribution<double> uniform(-10, 10);
    std::uniform_int_distribution<int> exponent(-560, 560);
    std::uniform_int_distribution<int> spread(-70, 70);
    std::uniform_int_distribution<int> step(0, 32);
    const auto signedMantissa = [&] {
        // Keeps the sign and fraction bits of a random word and sets the exponent field to that of
        // 1.0, giving a magnitude in [1, 2) with a random sign.
        return std::bit_cast<double>((anyBits(random) & 0x800fffffffffffff) | 0x3ff0000000000000);
    };
    std::vector<double> left;
    std::vector<double> right;
    const auto add = [&](double l, double r) {
        left.push_back(l);
        right.push_back(r);
    };
    for (int i = 0; i < 100000; ++i) {
        add(std::bit_cast<double>(anyBits(random)), std::bit_cast<double>(anyBits(random)));
        const int e = exponent(random);
        // Both values share the exponent e, give or take up to 70, so the ratios reach about 2^70
        // either way.
        add(std::ldexp(signedMantissa(), e), std::ldexp(signedMantissa(), e + spread(random)));
        add(std::ldexp(signedMantissa(), e + spread(random)), std::ldexp(signedMantissa(), e));
        // Every sixteenth iteration uses a zero divisor, and the next one uses a left value of -0,
        // so signed zeros appear among ordinary values.
        add(uniform(random), i % 16 == 0 ? 0.0 : uniform(random));
        add(i % 16 == 1 ? -0.0 : uniform(random), uniform(random));
        const double x = std::ldexp(signedMantissa(), e);
        // y / x is k / 32 for a whole k from 0 to 32, which hits the steps exactly; the next three
        // pairs move one ulp off them and flip signs.
        const double y = x * step(random) / 32;
        add(y, x);
        add(std::nextafter(y, Inf), -x);
        add(-std::nextafter(y, -Inf), x);
        add(std::nextafter(x, 0.0), -x);
    }
    // An empty text means every pair matched; otherwise the first mismatch is printed along with
    // the kernel set's name.
    for (const PhaseKernelSet *set : supportedPhaseKernels())
        for (double offset : {0.0, 30.0, -150.0, 179.75})
            EXPECT_EQ(firstPhaseMismatch(*set, left, right, offset), "") << set->name;
}
