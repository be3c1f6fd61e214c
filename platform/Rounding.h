// Rounding and checked double-to-integer conversion shared by every numeric routine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised where a computed value cannot become an integer (NaN, infinity, out of range). Handlers
// that report "Sorry - Math Error!" catch this.
class RangeError : public std::range_error
{
public:
    explicit RangeError(const std::string &what = "Range check error") : std::range_error(what) {}
};

// Nearest integer with halves to even, as the Pascal Round did. Throws RangeError when x is not
// finite or outside the int32 range.
int32_t Round(double x);
int64_t Round64(double x);

// Drops the fraction (toward zero). Throws RangeError like Round.
int32_t Trunc(double x);
int64_t Trunc64(double x);

// Converts a value that is already integral (or whose fraction does not matter) after checking it
// is finite and in range; the one place where a double becomes an int.
int32_t checkedInt(double x);

// Halves to even without conversion: the double nearest to x with an integral value.
double roundHalfEven(double x);
