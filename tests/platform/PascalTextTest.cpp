// Tests of the Pascal-style number texts against exact texts, and of locale-free parsing.
#include "platform/PascalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Every expected text is 22 characters: a sign column (blank when not negative), fifteen
// significant digits, then E with a sign and three exponent digits. For example, 9.999999999999999
// rounds up to 1.0 and carries into the exponent, giving E+001.
TEST(PascalText, DefaultScientificHasTwentyTwoCharacters)
{
    struct Case
    {
        double x;
        const char *text;
    };
    const Case cases[] = {
        {0.1, " 1.00000000000000E-001"},
        {-0.1, "-1.00000000000000E-001"},
        {0.0, " 0.00000000000000E+000"},
        {1.0, " 1.00000000000000E+000"},
        {123456.789, " 1.23456789000000E+005"},
        {1e300, " 1.00000000000000E+300"},
        {-2.5e-308, "-2.50000000000000E-308"},
        {0.1 + 0.2, " 3.00000000000000E-001"},
        {9.999999999999999, " 1.00000000000000E+001"},
    };
    for (const Case &c : cases) {
        const QString text = formatDefaultScientific(c.x);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.x;
        // The length is checked apart from the text so that the fixed width is named on its own
        // when it fails.
        EXPECT_EQ(text.size(), 22) << c.x;
    }
}

TEST(PascalText, GeneralStyle)
{
    struct Case
    {
        double x;
        int precision;
        const char *text;
    };
    // At precision 4, 12345.6 takes exponent form while 1234.56 stays plain, and 0.0000123 stays
    // plain while 0.00000123 takes exponent form. Trailing zeros are dropped, so 20000 gives
    // "2E4". 9999.5 rounds to 1E4 and then takes exponent form too.
    const Case cases[] = {
        // four significant digits, as the value labels use
        {12345.6, 4, "1.235E4"},
        {20000, 4, "2E4"},
        {99999.9, 4, "1E5"},
        {1234.56, 4, "1235"},
        {3.14159, 4, "3.142"},
        {0.5, 4, "0.5"},
        {100, 4, "100"},
        {0.00012346, 4, "0.0001235"},
        {0.0000123, 4, "0.0000123"},
        {0.00000123, 4, "1.23E-6"},
        {-3.14159, 4, "-3.142"},
        {9999.5, 4, "1E4"},
        {0, 4, "0"},
        {-0.0, 4, "0"},
        // FloatToStr: fifteen digits
        {0.1, 15, "0.1"},
        {0.1 + 0.2, 15, "0.3"},
        {1e15, 15, "1E15"},
        {123456789012345.0, 15, "123456789012345"},
        {1.5e-7, 15, "1.5E-7"},
        {-2.5, 15, "-2.5"},
        {1e-5, 15, "0.00001"},
        {2.675, 3, "2.68"},
        {kNaN, 15, "NaN"},
        {kInf, 15, "Inf"},
        {-kInf, 4, "-Inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatGeneral(c.x, c.precision), QString::fromLatin1(c.text))
            << c.x << " precision " << c.precision;
}

TEST(PascalText, FixedAndExponentStyles)
{
    struct FixedCase
    {
        double x;
        int decimals;
        const char *text;
    };
    // Halves round away from zero: 2.5 with no decimals gives "3" and 0.125 gives "0.13". 2.675,
    // 1.005 and 0.0005 are expected to round up even though their doubles lie just below the half.
    // A negative value that rounds to zero shows no minus sign. 1e20 is written out in full.
    const FixedCase fixed[] = {
        {12.3456, 2, "12.35"}, {1500, 0, "1500"},
        {2.5, 3, "2.500"},     {0, 3, "0.000"},
        {0.125, 2, "0.13"},    {2.5, 0, "3"},
        {-0.001, 2, "0.00"},   {-1.005, 2, "-1.01"},
        {999.96, 1, "1000.0"}, {0.0004, 3, "0.000"},
        {0.0005, 3, "0.001"},  {1e20, 1, "100000000000000000000.0"},
        {0.07, 0, "0"},        {0.7, 0, "1"},
        {kNaN, 2, "NaN"},      {1.2345e-8 / 1e-9, 2, "12.35"},
    };
    for (const FixedCase &c : fixed)
        EXPECT_EQ(formatFixed(c.x, c.decimals), QString::fromLatin1(c.text))
            << c.x << " decimals " << c.decimals;

    struct ExponentCase
    {
        double x;
        int precision;
        int digits;
        const char *text;
    };
    // The second number counts significant digits and the third is the least number of exponent
    // digits. 5e5 with two exponent digits gives "E+05". The exponent sign is always written.
    const ExponentCase exponent[] = {
        {123456, 3, 1, "1.23E+5"},   {0.0000045, 3, 1, "4.50E-6"}, {1e12, 3, 1, "1.00E+12"},
        {-123456, 3, 1, "-1.23E+5"}, {999.6, 3, 1, "1.00E+3"},     {0, 3, 1, "0.00E+0"},
        {5e5, 3, 2, "5.00E+05"},     {42, 1, 1, "4E+1"},           {-kInf, 3, 1, "-Inf"},
    };
    for (const ExponentCase &c : exponent)
        EXPECT_EQ(formatExponent(c.x, c.precision, c.digits), QString::fromLatin1(c.text)) << c.x;
}

TEST(PascalText, ParsingAcceptsWholeNumbersOnly)
{
    struct Case
    {
        const char *text;
        std::optional<double> value;
    };
    // The whole text must be one decimal number, with only surrounding white space allowed.
    // Underflow reads as zero, but overflow, hexadecimal, NaN, infinity, commas and doubled signs
    // are rejected.
    const Case cases[] = {
        {"1.5", 1.5},
        {"  -2.5e-3 ", -0.0025},
        {"+7", 7.0},
        {".5", 0.5},
        {"1E3", 1000.0},
        {"\t42\r\n", 42.0},
        {"1e-400", 0.0},
        {"-1e-99999", 0.0}, // beyond even a long double: the negative exponent decides
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1,5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"1e400", std::nullopt},
        {"1e99999", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseDouble(QString::fromLatin1(c.text)), c.value) << c.text;
    // A character outside Latin-1 trailing the number is also rejected.
    EXPECT_EQ(parseDouble(u"1.5\u00b5"), std::nullopt);
    // value_or(1) turns a failed parse into a positive value, so this line checks both that the
    // text parses and that the zero keeps its minus sign.
    EXPECT_TRUE(std::signbit(parseDouble(u"-1e-99999").value_or(1)));

    struct IntCase
    {
        const char *text;
        std::optional<int64_t> value;
    };
    // INT64_MAX is the edge: "9223372036854775807" is accepted and one more is rejected. Decimal
    // points and exponents are refused here.
    const IntCase integers[] = {
        {"42", 42},
        {" -17 ", -17},
        {"+3", 3},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"0x1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const IntCase &c : integers)
        EXPECT_EQ(parseInteger(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(PascalText, GeneralTextReadsBackExactlyWithSeventeenDigits)
{
    // Seventeen significant digits are enough for each value to read back unchanged, from the
    // smallest subnormal 5e-324 to the largest double.
    for (double x :
         {0.1, 1.0 / 3.0, 6.02214076e23, -1.602176634e-19, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(parseDouble(formatGeneral(x, 17)), x) << x;
}

TEST(PascalText, TextsNearTheLargestDoubleReadBack)
{
    // Rounded to fewer digits they would lie beyond the largest double and not read back.
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(formatGeneral(max), "1.7976931348623157E308");
    EXPECT_EQ(formatGeneral(-max), "-1.7976931348623157E308");
    // Asked for three digits, the text keeps six (1.79769E+308), because 1.80E+308 would lie
    // beyond the largest double.
    EXPECT_EQ(formatExponent(max, 3, 1), "1.79769E+308");
    // For every precision from 1 to 17, both forms must parse and stay within the largest double,
    // for the extremes and for values just below them.
    for (const double x : {max, -max, std::nextafter(max, 0.0), 1.79769e308}) {
        for (int precision = 1; precision <= 17; ++precision) {
            const auto general = parseDouble(formatGeneral(x, precision));
            const auto exponent = parseDouble(formatExponent(x, precision, 1));
            ASSERT_TRUE(general && exponent) << x << " " << precision;
            EXPECT_LE(std::fabs(*general), max);
        }
    }
}
