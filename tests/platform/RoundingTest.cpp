// Tests of half-to-even rounding, truncation and the checked conversions.
#include "platform/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Each case holds a value, its half-to-even rounding and its truncation toward zero: 2.5 rounds to
// 2 because 2 is even, 1.5 rounds to 2, and -7.9 rounds to -8 but truncates to -7. The last two
// cases sit at the edges of int32_t.
TEST(Rounding, HalvesGoToEven)
{
    struct Case
    {
        double x;
        int32_t rounded;
        int32_t truncated;
    };
    const Case cases[] = {
        {0.5, 0, 0},
        {1.5, 2, 1},
        {2.5, 2, 2},
        {-0.5, 0, 0},
        {-1.5, -2, -1},
        {-2.5, -2, -2},
        {2.4999, 2, 2},
        {2.5001, 3, 2},
        {-7.9, -8, -7},
        {0.0, 0, 0},
        {2147483647.4, 2147483647, 2147483647},
        {-2147483648.0, -2147483648, -2147483648},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Round(c.x), c.rounded) << c.x;
        EXPECT_EQ(Trunc(c.x), c.truncated) << c.x;
        // For a value in range, checkedInt gives the same result as Trunc.
        EXPECT_EQ(checkedInt(c.x), c.truncated) << c.x;
        // The 64-bit forms must agree with the 32-bit ones wherever the value fits in int32_t.
        EXPECT_EQ(Round64(c.x), c.rounded) << c.x;
        EXPECT_EQ(Trunc64(c.x), c.truncated) << c.x;
    }
    EXPECT_EQ(roundHalfEven(4.5), 4.0);
    // roundHalfEven returns a double, so a value beyond every integer type comes back unchanged
    // instead of raising.
    EXPECT_EQ(roundHalfEven(1e300), 1e300);
}

TEST(Rounding, UnrepresentableValuesRaiseRangeError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.5 is a tie whose even neighbour, 2147483648, is one past INT32_MAX, so Round
    // throws.
    for (double x : {nan, inf, -inf, 2147483647.5, 2147483648.0, -2147483649.0, 1e300}) {
        EXPECT_THROW(Round(x), RangeError) << x;
    }
    for (double x : {nan, inf, -inf, 2147483648.0, -2147483649.0, 1e300})
        EXPECT_THROW(checkedInt(x), RangeError) << x;
    // Trunc of 2147483647.9 is in range, Round of it is not.
    EXPECT_EQ(Trunc(2147483647.9), 2147483647);
    EXPECT_THROW(Trunc(2147483648.0), RangeError);
    EXPECT_THROW(Trunc(-2147483649.0), RangeError);
    // 9223372036854775808.0 is 2^63, one past INT64_MAX. -9223372036854777856.0 is the next double
    // below -2^63, because doubles there are 2048 apart. Both lie outside int64_t, while -2^63
    // itself is accepted.
    for (double x : {nan, inf, 9223372036854775808.0, -9223372036854777856.0}) {
        EXPECT_THROW(Round64(x), RangeError) << x;
        EXPECT_THROW(Trunc64(x), RangeError) << x;
    }
    EXPECT_EQ(Round64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Round64(5e9), int64_t(5000000000));
}
