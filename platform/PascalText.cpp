// Pascal-style number text (general, fixed, exponent, default scientific) and locale-free parsing.
#include "platform/PascalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A finite value as decimal digits: |x| = d0.d1d2... * 10^exponent (digits "0" for zero).
struct Decimal
{
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.find_first_not_of('0') == std::string::npos; }
};

Decimal roundToDigits(Decimal d, int count);

void stripTrailingZeros(std::string &digits)
{
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// The run-time kept 15 significant digits of a double before rounding to the style's digits.
constexpr int pascalPrecision = 15;

// The shortest digits that read back as x, cut to `limit` significant digits. Rounding to fewer
// digits starts from these rather than from the exact binary value, as the Pascal run-time did:
// 2.675 gives 2.68, 0.125 gives 0.13, and 1.2345e-8 / 1e-9 (12.344999999999999) gives 12.35.
Decimal decimalOf(double x, int limit = pascalPrecision)
{
    Decimal d;
    d.negative = std::signbit(x);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                      std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            d.digits += text[i];
    }
    d.exponent = std::stoi(text.substr(e + 1));
    if (static_cast<int>(d.digits.size()) > limit) {
        d = roundToDigits(d, limit);
        stripTrailingZeros(d.digits);
    }
    return d;
}

// Rounds to `count` significant digits, halves away from zero; pads with zeros when longer. A
// count of 0 or less keeps nothing before the first digit's position: the result is zero or, when
// rounding carries into it, a 1 one place higher.
Decimal roundToDigits(Decimal d, int count)
{
    if (count <= 0) {
        const bool carries = count == 0 && d.digits[0] >= '5';
        d.digits.assign(1, carries ? '1' : '0');
        d.exponent += carries ? 1 : 0;
        return d;
    }
    const std::size_t keep = static_cast<std::size_t>(count);
    if (d.digits.size() <= keep) {
        d.digits.append(keep - d.digits.size(), '0');
        return d;
    }
    const bool roundUp = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (roundUp) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exponent;
        }
    }
    return d;
}

// Plain notation of d with exactly `decimals` decimals; digits beyond those d holds are zeros.
std::string plainText(const Decimal &d, int decimals)
{
    const auto digitAt = [&](int position) -> char { // position 0 is the units digit
        const int index = d.exponent - position;
        return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
    };
    std::string text;
    if (d.negative && !d.isZero())
        text += '-';
    for (int position = std::max(d.exponent, 0); position >= 0; --position)
        text += digitAt(position);
    if (decimals > 0) {
        text += '.';
        for (int position = -1; position >= -decimals; --position)
            text += digitAt(position);
    }
    return text;
}

std::string exponentText(int exponent, bool alwaysSign, int minimumDigits)
{
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < minimumDigits)
        digits.insert(0, minimumDigits - digits.size(), '0');
    if (exponent < 0)
        return '-' + digits;
    return alwaysSign ? '+' + digits : digits;
}

std::string mantissaText(const Decimal &d)
{
    std::string text;
    if (d.negative && !d.isZero())
        text += '-';
    text += d.digits[0];
    if (d.digits.size() > 1)
        text += '.' + d.digits.substr(1);
    return text;
}

QString nonFiniteText(double x)
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    return x < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text without surrounding blanks as ASCII, or empty when it holds anything else.
std::string asciiTrimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && isBlank(text[end - 1].unicode()))
        --end;
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 128)
            return {};
        ascii += static_cast<char>(c);
    }
    return ascii;
}

// from_chars takes no '+'; Pascal's conversions do. A second sign after it stays an error.
std::string_view withoutPlus(std::string_view text)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

// A number beyond the range of a double: too small to hold reads as zero (as in Pascal), too
// large is no number we can keep. A long double tells which when it can hold the number; past
// its range too, a negative exponent means tiny.
std::optional<double> outOfRangeValue(std::string_view number)
{
    long double wide = 0;
    const auto widened = std::from_chars(number.data(), number.data() + number.size(), wide,
                                         std::chars_format::general);
    if (widened.ec == std::errc()) {
        if (std::fabs(wide) < 1)
            return static_cast<double>(wide);
        return std::nullopt;
    }
    const bool tiny = number.find("e-") != std::string_view::npos
        || number.find("E-") != std::string_view::npos;
    if (!tiny)
        return std::nullopt;
    return number[0] == '-' ? -0.0 : 0.0;
}

} // namespace

namespace {

// Near the largest double a text rounded to few digits lies beyond it ("1.79769313486232E308"),
// and a saved range or setting would not read back. Such values get the digits it takes; 17
// always read back.
constexpr double roundsBeyondRange = 1.7e308;
constexpr int roundTripDigits = 17;

QString generalText(double x, int precision)
{
    Decimal d = roundToDigits(decimalOf(x, std::max(precision, pascalPrecision)), precision);
    stripTrailingZeros(d.digits);
    if (d.exponent >= precision || d.exponent < -5)
        return QString::fromStdString(mantissaText(d) + 'E' + exponentText(d.exponent, false, 1));
    const int decimals = std::max(0, static_cast<int>(d.digits.size()) - 1 - d.exponent);
    return QString::fromStdString(plainText(d, decimals));
}

template<typename Format> QString readableText(double x, int precision, Format format)
{
    QString text = format(precision);
    while (std::fabs(x) > roundsBeyondRange && precision < roundTripDigits && !parseDouble(text))
        text = format(++precision);
    return text;
}

} // namespace

QString formatGeneral(double x, int precision)
{
    if (!std::isfinite(x))
        return nonFiniteText(x);
    if (x == 0)
        return QStringLiteral("0");
    precision = std::clamp(precision, 1, 30);
    return readableText(x, precision, [x](int digits) { return generalText(x, digits); });
}

QString formatFixed(double x, int decimals)
{
    if (!std::isfinite(x))
        return nonFiniteText(x);
    decimals = std::clamp(decimals, 0, 40);
    Decimal d = decimalOf(x);
    if (!d.isZero())
        d = roundToDigits(d, d.exponent + 1 + decimals);
    return QString::fromStdString(plainText(d, decimals));
}

QString formatExponent(double x, int precision, int exponentDigits)
{
    if (!std::isfinite(x))
        return nonFiniteText(x);
    precision = std::clamp(precision, 1, 30);
    exponentDigits = std::clamp(exponentDigits, 0, 4);
    return readableText(x, precision, [x, exponentDigits](int digits) {
        // Digits that make the text read back must be the value's own, not padding zeros.
        const bool nearLimit = std::fabs(x) > roundsBeyondRange;
        Decimal d = decimalOf(x, nearLimit ? std::max(digits, pascalPrecision) : pascalPrecision);
        if (d.isZero())
            d.exponent = 0;
        d = roundToDigits(d, digits);
        return QString::fromStdString(mantissaText(d) + 'E'
                                      + exponentText(d.exponent, true, exponentDigits));
    });
}

QString formatDefaultScientific(double x)
{
    if (!std::isfinite(x))
        return nonFiniteText(x);
    const QString text = formatExponent(std::fabs(x), 15, 3);
    return (x < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + text;
}

std::optional<double> parseDouble(QStringView text)
{
    return parseDouble(std::string_view(asciiTrimmed(text)));
}

std::optional<double> parseDouble(std::string_view text)
{
    const std::string_view number = withoutPlus(trimmed(text));
    if (number.empty())
        return std::nullopt;
    // Only digits, signs, '.' and exponent letters: this keeps out "nan", "inf", hex forms and
    // every byte that is no ASCII.
    if (number.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    if (result.ptr != number.data() + number.size())
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range)
        return outOfRangeValue(number);
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(QStringView text)
{
    const std::string ascii = asciiTrimmed(text);
    const std::string_view number = withoutPlus(ascii);
    if (number.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value, 10);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    return value;
}
