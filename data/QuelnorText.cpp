// Text helpers of the Quelnor readers: header value decoding and separator-tolerant numbers.
#include "data/QuelnorText.h"

#include "platform/PascalText.h"

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; undefined bytes map to themselves.
constexpr char16_t Cp1252High[32]
    = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromCp1252(QByteArrayView raw)
{
    QString text(raw.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        out[i] = byte >= 0x80 && byte < 0xA0 ? QChar(Cp1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Valid UTF-8; a sequence cut off by the end counts as valid when `allowCutTail` is set (the
// value may have been cut while it was collected).
bool isValidUtf8(const QByteArray &raw, bool allowCutTail)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n;) {
        const int len = sequenceLength(bytes[i]);
        if (len == 0)
            return false;
        if (i + len > n)
            return allowCutTail && [&] {
                for (qsizetype j = i + 1; j < n; ++j)
                    if ((bytes[j] & 0xC0) != 0x80)
                        return false;
                return true;
            }();
        for (int j = 1; j < len; ++j)
            if ((bytes[i + j] & 0xC0) != 0x80)
                return false;
        // Overlong forms and surrogates are no valid UTF-8.
        if (len == 3
            && ((bytes[i] == 0xE0 && bytes[i + 1] < 0xA0)
                || (bytes[i] == 0xED && bytes[i + 1] >= 0xA0)))
            return false;
        if (len == 4
            && ((bytes[i] == 0xF0 && bytes[i + 1] < 0x90)
                || (bytes[i] == 0xF4 && bytes[i + 1] >= 0x90)))
            return false;
        i += len;
    }
    return true;
}

// How a text is read: the bytes after a UTF-8 byte-order mark, or valid UTF-8, as UTF-8;
// anything else as Windows-1252.
struct GuessedEncoding
{
    qsizetype markBytes = 0;
    bool utf8 = false;

    QString decode(QByteArrayView bytes) const
    {
        return utf8 ? QString::fromUtf8(bytes) : fromCp1252(bytes);
    }
};

GuessedEncoding guessEncoding(const QByteArray &raw, bool allowCutTail)
{
    if (raw.startsWith("\xEF\xBB\xBF"))
        return {3, true};
    return {0, isValidUtf8(raw, allowCutTail)};
}

QString decodeGuessed(const QByteArray &raw, bool allowCutTail)
{
    const GuessedEncoding encoding = guessEncoding(raw, allowCutTail);
    return encoding.decode(QByteArrayView(raw).sliced(encoding.markBytes));
}

// The longest prefix of `text` whose UTF-8 form has at most `maxBytes` bytes.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i].unicode();
        qsizetype step = 1;
        qsizetype need = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            step = 2;
            need = 4;
        } else if (unit >= 0x800) {
            need = 3;
        } else if (unit >= 0x80) {
            need = 2;
        }
        if (bytes + need > maxBytes)
            break;
        bytes += need;
        i += step;
    }
    return text.left(i);
}

} // namespace

QString decodeHeaderValue(const QByteArray &raw, qsizetype maxUtf8Bytes, bool rawWasCut)
{
    QString text = decodeGuessed(raw, rawWasCut);
    // A sequence cut while collecting decodes to a replacement character at the end; drop it.
    if (rawWasCut && !text.isEmpty() && text.back() == QChar::ReplacementCharacter
        && !raw.endsWith("\xEF\xBF\xBD"))
        text.chop(1);
    return cutToUtf8Bytes(text, maxUtf8Bytes);
}

QStringList decodeTextLines(const QByteArray &raw, qsizetype textLines)
{
    const GuessedEncoding encoding = guessEncoding(raw, false);
    const QByteArrayView text = QByteArrayView(raw).sliced(encoding.markBytes);
    QStringList lines;
    forEachTextLine(text, [&](qsizetype begin, qsizetype end) {
        const QByteArrayView line = text.sliced(begin, end - begin);
        if (textLines >= 0 && lines.size() >= textLines)
            lines.append(QString::fromLatin1(line));
        else
            lines.append(encoding.decode(line));
    });
    return lines;
}

std::optional<double> parseAnySeparator(const QString &text)
{
    // A second separator of either kind is left as it is, so that the text is no number.
    QString normalised = text;
    const qsizetype comma = normalised.indexOf(',');
    if (comma >= 0)
        normalised[comma] = '.';
    return parseDouble(normalised);
}
