// Number text in the styles of the Pascal run-time, independent of the C locale.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>

// General style with `precision` significant digits (FloatToStrF ffGeneral): plain notation
// unless the exponent is >= precision or < -5, trailing zeros removed; exponent form "1.5E-7".
// With the default precision of 15 this is FloatToStr.
QString formatGeneral(double x, int precision = 15);

// Fixed style with `decimals` decimals (FloatToStrF ffFixed); no separator when decimals is 0.
QString formatFixed(double x, int decimals);

// Exponent style (FloatToStrF ffExponent): one digit, '.', precision-1 digits, 'E', sign, and
// at least `exponentDigits` exponent digits: formatExponent(123456, 3, 1) == "1.23E+5".
QString formatExponent(double x, int precision, int exponentDigits);

// The default text of Pascal's Str(x) / x:0 for doubles: 22 characters, a leading blank or
// minus, 15 significant digits, 'E', sign and three exponent digits: " 1.00000000000000E-001".
QString formatDefaultScientific(double x);

// Non-finite values in every style above come out as "NaN", "Inf" and "-Inf".

// Parses a whole text (leading and trailing blanks allowed) with '.' as decimal separator;
// accepts an exponent; rejects empty text, "nan", "inf" and trailing junk.
std::optional<double> parseDouble(QStringView text);
// The same for text in 8-bit form (a field of a file): only ASCII bytes make a number.
std::optional<double> parseDouble(std::string_view text);

// Parses a whole text as a decimal integer (leading and trailing blanks allowed, optional sign).
std::optional<int64_t> parseInteger(QStringView text);
