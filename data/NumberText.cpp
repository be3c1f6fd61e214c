// Value labels, SI prefixes on units and separator-tolerant number parsing.
#include "data/NumberText.h"

#include "data/QuelnorText.h"
#include "platform/PascalText.h"

#include <algorithm>
#include <cmath>

namespace {

// The prefixes from giga down to atto; entry 3 (a blank) stands for no prefix. Entry i has the
// factor 1000^(3 - i).
const QString &prefixTable()
{
    static const QString table = QString::fromUtf8("GMk mµnpfa");
    return table;
}

constexpr int noPrefixIndex = 3;

// 1000^power by repeated multiplication, as exact as the run-time's integer power.
double powerOfThousand(int power)
{
    double result = 1;
    for (int i = 0; i < std::abs(power); ++i)
        result *= 1000;
    return power < 0 ? 1 / result : result;
}

// The table entry of the unit's first character, when the unit is long enough to carry one.
int prefixIndexOf(const QString &unit)
{
    if (unit.size() < 2)
        return -1;
    return static_cast<int>(prefixTable().indexOf(unit[0]));
}

// The decimal exponent of |value| after rounding to 4 significant digits (9.99999 gives 1).
int roundedDecimalExponent(double value)
{
    const QString text = formatExponent(std::fabs(value), 4, 1);
    return parseInteger(QStringView(text).mid(text.indexOf(u'E') + 1)).value_or(0);
}

// The power of 1000 whose prefix suits the value, from atto (-6) to giga (3).
int thousandsPower(double value)
{
    if (value == 0)
        return 0;
    const int exponent = roundedDecimalExponent(value);
    const int power = exponent >= 0 ? exponent / 3 : (exponent - 2) / 3;
    return std::clamp(power, -6, 3);
}

QString prefixedNumberText(double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e5)
        return formatExponent(value, 3, 1);
    if (magnitude >= 1000)
        return formatFixed(value, 0);
    if (magnitude >= 100)
        return formatFixed(value, 1);
    if (magnitude >= 10)
        return formatFixed(value, 2);
    return formatFixed(value, 3);
}

} // namespace

QString FormatValue(int /*Digits*/, double X)
{
    if (X == 0)
        return QStringLiteral("0");
    if (!std::isfinite(X))
        return formatGeneral(X);
    // The tiny offset keeps log10 away from zero for most inputs; a value that cancels it exactly
    // (X = -1e-27) has a logarithm of -inf and is plainly very small: exponent style.
    const double logarithm = std::log10(std::fabs(X + 1e-27));
    const bool exponentStyle
        = !std::isfinite(logarithm) || std::trunc(logarithm) > 4 || std::trunc(logarithm) < -4;
    return exponentStyle ? formatExponent(X, 3, 1) : formatGeneral(X, 4);
}

QString FormatWithSIPrefix(const QString &Unit, double Value)
{
    QString unit = Unit;
    double value = Value;
    const int givenPrefix = prefixIndexOf(unit);
    if (givenPrefix >= 0) {
        value *= powerOfThousand(noPrefixIndex - givenPrefix);
        unit.remove(0, 1);
    }
    // A value that is not finite has no order of magnitude to choose a prefix from.
    if (!std::isfinite(value))
        return formatGeneral(value) + u' ' + Unit;
    const int power = thousandsPower(value);
    value /= powerOfThousand(power);
    return prefixedNumberText(value) + u' ' + prefixTable()[noPrefixIndex - power] + unit;
}

double UnitPrefixFactor(const QString &Unit)
{
    const int index = prefixIndexOf(Unit);
    return index >= 0 ? powerOfThousand(noPrefixIndex - index) : 1.0;
}

double StrToFloatAnySep(const QString &S)
{
    // A ',' typed or stored instead of '.' is taken as the separator; a second separator makes
    // the text invalid ("1,234.5").
    if (const std::optional<double> value = parseAnySeparator(S))
        return *value;
    throw ConversionError(("\"" + S + "\" is an invalid float").toStdString());
}

bool IsWindows7OrLater()
{
    return true;
}
