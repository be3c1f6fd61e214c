// Text helpers of the Quelnor readers: header value decoding and separator-tolerant numbers.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Converts the raw bytes of one header value to text: a UTF-8 byte-order mark or valid UTF-8
// is read as UTF-8, anything else as Windows-1252 (the code page of the instrument PCs). The
// result is cut to at most `maxUtf8Bytes` UTF-8 bytes, never inside a character. `rawWasCut`
// tells that the bytes were cut while collected, so a broken last sequence is no evidence.
QString decodeHeaderValue(const QByteArray &raw, qsizetype maxUtf8Bytes, bool rawWasCut = false);

// Decodes a whole text file (such as a .dat table) by the same guess, without a length limit.
QString decodeHeaderText(const QByteArray &raw);

// Parses a number whose decimal separator may be '.' or ',' (the first of each is taken as the
// separator), blanks around it allowed; nullopt when it is no number.
std::optional<double> parseAnySeparator(const QString &text);
