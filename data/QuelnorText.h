// Text helpers of the Quelnor readers: header value decoding and separator-tolerant numbers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <optional>

// Converts the raw bytes of one header value to text: a UTF-8 byte-order mark or valid UTF-8
// is read as UTF-8, anything else as Windows-1252 (the code page of the instrument PCs). The
// result is cut to at most `maxUtf8Bytes` UTF-8 bytes, never inside a character. `rawWasCut`
// tells that the bytes were cut while collected, so a broken last sequence is no evidence.
QString decodeHeaderValue(const QByteArray &raw, qsizetype maxUtf8Bytes, bool rawWasCut = false);

// Calls line(begin, end) for the byte range of each line of `text`: CR, LF and CR LF end a line,
// and a final line break starts no line. These bytes are the same in every encoding the readers
// guess, so lines can be found before the text is decoded.
template<typename LineFn> void forEachTextLine(QByteArrayView text, LineFn &&line)
{
    const char *const start = text.data();
    const char *const end = start + text.size();
    // The next CR and LF are sought with memchr and kept until passed, so that a text with only
    // one kind of line end is still walked once.
    const auto next = [end](const char *from, char ch) {
        const void *found = from < end ? std::memchr(from, ch, size_t(end - from)) : nullptr;
        return found ? static_cast<const char *>(found) : end;
    };
    const char *cr = next(start, '\r');
    const char *lf = next(start, '\n');
    const char *begin = start;
    while (begin < end) {
        if (cr < begin)
            cr = next(begin, '\r');
        if (lf < begin)
            lf = next(begin, '\n');
        const char *stop = std::min(cr, lf);
        line(begin - start, stop - start);
        if (stop == end)
            return;
        begin = stop + (stop == cr && stop + 1 == lf ? 2 : 1);
    }
}

// The lines of a whole text file (split as forEachTextLine splits them), decoded by the guess
// decodeHeaderValue makes, made once for the whole file and without a length limit. Lines from
// `textLines` on (when not negative) are taken byte for byte as Latin-1, much faster, for files
// whose later lines hold nothing but numbers: their digits are the same bytes in every encoding,
// and any other byte is no digit in any of them.
QStringList decodeTextLines(const QByteArray &raw, qsizetype textLines = -1);

// Parses a number whose decimal separator may be '.' or ',' (the first of each is taken as the
// separator), blanks around it allowed; nullopt when it is no number.
std::optional<double> parseAnySeparator(const QString &text);
