// Half-to-even rounding, truncation and the checked double-to-integer conversions.
#include "platform/Rounding.h"

#include <cmath>
#include <limits>

namespace {

// The bounds are exact powers of two, so comparing the already integral value against them
// decides without any rounding of its own whether the conversion is defined.
template<typename Int> Int toIntegerChecked(double integral)
{
    constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min()); // 2^(bits-1)
    if (!std::isfinite(integral) || integral >= upper || integral < -upper)
        throw RangeError();
    return static_cast<Int>(integral);
}

} // namespace

double roundHalfEven(double x)
{
    // nearbyint honours the current rounding mode, which the program never changes from
    // round-to-nearest-even; std::round would send halves away from zero.
    return std::nearbyint(x);
}

int32_t Round(double x)
{
    return toIntegerChecked<int32_t>(roundHalfEven(x));
}
int64_t Round64(double x)
{
    return toIntegerChecked<int64_t>(roundHalfEven(x));
}
int32_t Trunc(double x)
{
    return toIntegerChecked<int32_t>(std::trunc(x));
}
int64_t Trunc64(double x)
{
    return toIntegerChecked<int64_t>(std::trunc(x));
}
int32_t checkedInt(double x)
{
    return Trunc(x);
}
