// What the file commands write and compute without a window: the ASCII table export, names for
// the save dialogs, and the printed picture's rectangle.
#include "shell/FileOutput.h"

#include "data/FileNames.h"
#include "data/Picture.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The number of significant digits kept, and also the point where formatGeneral15 switches to
// exponent form: a first digit at decimal exponent 15 or more is written with E.
constexpr int kDigits = 15;

// Shortest round-trip digits of |x| (no dot) and the decimal exponent of the first digit.
int shortestDigits(double magnitude, char *digits, int &exponent)
{
    // Scientific to_chars without a precision gives the shortest text that reads back to the same
    // double; for example 125 gives "1.25e+02". Forty bytes hold any such text.
    char text[40];
    const auto result
        = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    int count = 0;
    const char *p = text;
    // Copies the mantissa digits and skips the dot until the 'e'. For "1.25e+02" this gives "125",
    // count 3.
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int value = 0;
    // from_chars takes a leading '-' but not '+', so a '+' is stepped over along with the 'e'.
    // "e+02" gives 2 and "e-05" gives -5.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, value);
    exponent = value;
    return count;
}

// Keeps `keep` digits, halves away from zero, as the Pascal run-time rounded decimal digits.
int roundDigits(char *digits, int count, int keep, int &exponent)
{
    if (count <= keep)
        return count;
    // Only the first dropped digit decides the rounding. With keep 15, a 16th digit of '6' rounds
    // up.
    const bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
        int i = keep - 1;
        // The carry turns trailing 9s into 0s. If every kept digit was 9, the digits become
        // "100…0" and the exponent rises by one, so 9.999…(16 nines) becomes 1 at the next decade.
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            std::fill(digits + 1, digits + keep, '0');
            ++exponent;
        }
    }
    return count;
}

int stripZeros(const char *digits, int count)
{
    // At least one digit always stays, so a value of all zeros still writes "0".
    while (count > 1 && digits[count - 1] == '0')
        --count;
    return count;
}

int writeExponentForm(const char *digits, int count, int exponent, char *out)
{
    // Writes d.dddE<exp>. to_chars adds no '+' and no leading zeros, so digits "15" at exponent 20
    // give "1.5E20".
    char *p = out;
    *p++ = digits[0];
    if (count > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, std::size_t(count - 1));
        p += count - 1;
    }
    *p++ = 'E';
    p = std::to_chars(p, p + 8, exponent).ptr;
    return int(p - out);
}

int writePlainForm(const char *digits, int count, int exponent, char *out)
{
    char *p = out;
    // With a negative exponent, zeros follow "0.": digits "125" at exponent -3 give "0.00125".
    if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i)
            *p++ = '0';
        std::memcpy(p, digits, std::size_t(count));
        return int(p + count - out);
    }
    // Integer positions beyond the digits are padded with '0'. Digits "12" at exponent 3 give
    // "1200", and digits "12345" at exponent 1 give "12.345".
    for (int position = 0; position <= exponent; ++position)
        *p++ = position < count ? digits[position] : '0';
    if (count > exponent + 1) {
        *p++ = '.';
        std::memcpy(p, digits + exponent + 1, std::size_t(count - exponent - 1));
        p += count - exponent - 1;
    }
    return int(p - out);
}

int copyText(const char *text, char *out)
{
    const int n = int(std::strlen(text));
    std::memcpy(out, text, std::size_t(n));
    return n;
}

} // namespace

int formatGeneral15(double x, char *out)
{
    // NaN, the infinities and zero are handled first. The digit path would not give these texts,
    // and zero has no leading digit.
    if (std::isnan(x))
        return copyText("NaN", out);
    if (std::isinf(x))
        return copyText(x < 0 ? "-Inf" : "Inf", out);
    if (x == 0)
        return copyText("0", out);
    // Near the largest double 15 digits can round beyond it; those rare values take the general
    // text, which adds the digits it needs to read back.
    if (std::fabs(x) > 1.7e308)
        return copyText(formatGeneral(x).toLatin1().constData(), out);
    int length = 0;
    if (x < 0)
        out[length++] = '-';
    char digits[40];
    int exponent = 0;
    int count = shortestDigits(std::fabs(x), digits, exponent);
    // For 0.1+0.2 the shortest digits are "30000000000000004" at exponent -1. Rounding to 15
    // digits gives "300000000000000", and stripping zeros leaves "3", written as "0.3".
    count = stripZeros(digits, roundDigits(digits, count, kDigits, exponent));
    // Exponents from -5 to 14 stay plain. 0.00001 stays "0.00001", while 1e-6 gives "1E-6" and
    // 1e15 gives "1E15".
    if (exponent >= kDigits || exponent < -5)
        return length + writeExponentForm(digits, count, exponent, out + length);
    return length + writePlainForm(digits, count, exponent, out + length);
}

bool writeAsciiTable(const TSXMPicture &picture, LittleEndianOutput &out)
{
    // A picture without data writes nothing. The result only reflects a failure the stream already
    // had.
    if (!picture.hasData())
        return !out.failed();
    char text[40];
    for (int32_t r = 0; r < picture.YPixel; ++r) {
        const double *row = picture.Rows[r];
        for (int32_t c = 0; c < picture.XPixel; ++c) {
            const int n = formatGeneral15(row[c], text);
            // The byte after the number becomes TAB, or CR at the row's end. The LF added after
            // the row completes CR LF.
            text[n] = c + 1 < picture.XPixel ? '\t' : '\r';
            out.putBytes(text, std::size_t(n + 1));
        }
        out.putU8('\n');
        // Failure is checked once per row, so a failing stream is abandoned after at most one more
        // row.
        if (out.failed())
            return false;
    }
    return out.flush();
}

WriteResult exportAsciiTable(const TSXMPicture &picture, const QString &fileName)
{
    return saveFileAtomically(
        fileName, [&picture](LittleEndianOutput &out) { return writeAsciiTable(picture, out); });
}

QString withExtension(const QString &fileName, const QString &extension)
{
    return withoutExtension(fileName) + extension;
}

QRect printRectangle(const QSize &picture, const QSize &page)
{
    // An empty picture gives a null rectangle before any division by its width or height.
    if (picture.isEmpty())
        return {};
    constexpr int margin = 10;
    constexpr int magnification = 5;
    // Example: a 100x50 picture on a 1000x400 page gives fit = min(9.9, 7.8) = 7.8, which is
    // clamped to 5, giving 500x250 at (10,10). A page narrower than the margin gives a negative
    // fit; it clamps to 0, and the picture is drawn 1x1.
    const double fit = std::min(double(page.width() - margin) / picture.width(),
                                double(page.height() - margin) / picture.height());
    // Five printer pixels per picture pixel unless the page is too small for that.
    const double scale = std::clamp(fit, 0.0, double(magnification));
    const int width = std::max(1, Trunc(picture.width() * scale));
    const int height = std::max(1, Trunc(picture.height() * scale));
    return QRect(margin, margin, width, height);
}
