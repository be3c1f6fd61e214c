// Number text for labels, SI prefixes on units, and separator-tolerant parsing.
#pragma once

#include <QString>

// The value with 4 significant digits in general style, or 3 in exponent style when its decimal
// exponent (truncated toward zero) is above 4 or below -4. `Digits` does not change the text.
// 0 gives "0"; non-finite values give "NaN", "Inf" or "-Inf".
QString FormatValue(int Digits, double X);

// Number, blank, SI prefix (a blank when none), unit: FormatWithSIPrefix("nm", 1500) is
// "1.500 µm".
QString FormatWithSIPrefix(const QString &Unit, double Value);

// The factor of the unit's SI prefix ("nm" gives 1e-9); 1 for a unit without one.
double UnitPrefixFactor(const QString &Unit);

// Parses with '.' or ',' as decimal separator. Throws ConversionError when S is no number.
double StrToFloatAnySep(const QString &S);

// The system test that decides the settings folder (the per-user one, else the program's) and
// whether touch input is taken; true on every system this program runs on.
bool IsWindows7OrLater();

// Raised by StrToFloatAnySep; what() is the text in double quotes followed by
// " is an invalid float".
#include <stdexcept>
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
