// Tests of value labels, SI prefixes and separator-tolerant parsing against exact texts.
#include "data/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

TEST(NumberText, FormatValueExactTexts)
{
    struct Case
    {
        double x;
        const char *text;
    };
    // The cases fix where plain notation turns to exponent form: 0.0000123 stays plain, while
    // 0.00000123 becomes 1.23E-6, and 123456 takes a signed exponent while 12346 does not.
    const Case cases[] = {
        {0, "0"},
        {123456, "1.23E+5"},
        {-123456, "-1.23E+5"},
        {12346, "1.235E4"},
        {99999.9, "1E5"},
        {1234.56, "1235"},
        {3.14159, "3.142"},
        {0.5, "0.5"},
        {100, "100"},
        {0.001234, "0.001234"},
        {0.0000123, "0.0000123"},
        {0.00000123, "1.23E-6"},
        {0.0000045, "4.50E-6"},
        {1e12, "1.00E+12"},
        {-0.25, "-0.25"},
        {1e-300, "1.00E-300"},
        // The offset of 1e-27 cancels: the logarithm is -inf.
        {-1e-27, "-1.00E-27"},
        // Near the largest double, as many digits as it takes to read back.
        {std::numeric_limits<double>::max(), "1.79769E+308"},
        {-std::numeric_limits<double>::max(), "-1.79769E+308"},
        {1.7e308, "1.70E+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const Case &c : cases) {
        // Each case must give the same text at 2, 3 and 5 digits, so these values pin output that
        // the digits argument does not change.
        for (int digits : {2, 3, 5})
            EXPECT_EQ(FormatValue(digits, c.x), QString::fromUtf8(c.text)) << c.x << " " << digits;
    }
}

TEST(NumberText, FormatWithSIPrefixExactTexts)
{
    struct Case
    {
        const char *unit;
        double value;
        const char *text;
    };
    // The value is read in the stated unit and shown with the prefix that fits it. For example,
    // 1500 nm becomes 1.500 µm, and 0.25 µm becomes 250.0 nm. A unit with no prefix gets a blank
    // in the prefix's place, as in "2.500  V".
    const Case cases[] = {
        {"nm", 1500, "1.500 µm"},
        {"m", 0.00123, "1.230 mm"},
        {"kHz", 2.5, "2.500 kHz"},
        {"V", 2.5, "2.500  V"},
        {"V", 0, "0.000  V"},
        {"µm", 0.25, "250.0 nm"},
        {"m", 2, "2.000  m"},
        {"m", 2000, "2.000 km"},
        {"m", 5e14, "5.00E+5 Gm"},
        {"m", 5e-25, "0.000 am"},
        {"nm", 999.96, "1.000 µm"},
        {"m", -0.0456, "-45.60 mm"},
        {"pA", 12345, "12.35 nA"},
        {"V", std::numeric_limits<double>::quiet_NaN(), "NaN V"},
        {"nm", std::numeric_limits<double>::infinity(), "Inf nm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatWithSIPrefix(QString::fromUtf8(c.unit), c.value), QString::fromUtf8(c.text))
            << c.unit << " " << c.value;
}

TEST(NumberText, UnitPrefixFactor)
{
    struct Case
    {
        const char *unit;
        double factor;
    };
    // A lone "a" or "m" counts as factor 1, while "aA" counts as 1e-18. A leading blank or an
    // empty unit also gives 1.
    const Case cases[] = {
        {"nm", 1e-9}, {"µm", 1e-6}, {"kHz", 1e3},  {" V", 1},    {"V", 1}, {"m", 1},
        {"°C", 1},    {"a", 1},     {"aA", 1e-18}, {"GHz", 1e9}, {"", 1},  {"fA", 1e-15},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(UnitPrefixFactor(QString::fromUtf8(c.unit)), c.factor) << c.unit;
}

TEST(NumberText, StrToFloatAnySep)
{
    struct Case
    {
        const char *text;
        double value;
    };
    // Either a comma or a point is accepted as the decimal separator, and blanks around the number
    // are allowed.
    const Case cases[] = {{"1,5", 1.5}, {"1.5", 1.5}, {"2,5e-3", 0.0025}, {" -7 ", -7}, {"3", 3}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatAnySep(c.text), c.value) << c.text;

    // The text is refused when it mixes both separators, repeats one, is empty, or is no number,
    // "nan" included.
    for (const char *bad : {"", "1,234.5", "1.2.3", "abc", "nan", "1,5,0"})
        EXPECT_THROW(StrToFloatAnySep(bad), ConversionError) << bad;
    // FAIL() is reached only if the call returns. Otherwise the catch checks the exact message,
    // including the quoted input.
    try {
        StrToFloatAnySep("x1");
        FAIL();
    } catch (const ConversionError &error) {
        EXPECT_STREQ(error.what(), "\"x1\" is an invalid float");
    }
    EXPECT_TRUE(IsWindows7OrLater());
}
