// Reading delimited number tables into picture rows, and the header text an ASCII import attaches.
#include "data/ImportASCII.h"

#include "data/NumberText.h"
#include "data/Picture.h"

#include <QIODevice>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Bytes asked of the device per refill of the chunk buffer; readByte hands them out one at a time.
constexpr int64_t kChunkSize = 1 << 16;

// Every byte at or below the blank counts, so tab, CR, LF and NUL go too; the unsigned cast keeps
// bytes above 127 as text even where char is signed.
bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// A token of nothing but blanks and control bytes becomes empty, which both converters reject.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

// Parses into int32_t, so a value outside that range fails with from_chars' range error; trailing
// text fails too. For example "+12" gives 12, while "12a" and "++5" give nothing.
std::optional<double> convertInteger(std::string_view s)
{
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // from_chars would take a sign after the '+' removed here: "+-5" is no number.
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    // One leading '+' was removed above; a second one or an empty rest is no number.
    if (s.empty() || s.front() == '+')
        return std::nullopt;
    int32_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Copies the token into a fixed buffer of kMaxTokenLength + 1 bytes, rejecting longer tokens
// first, and maps the chosen separator to the '.' that from_chars reads. With separator ',', "1,5"
// gives 1.5 and "1.5" gives nothing.
std::optional<double> convertFloat(std::string_view s, char separator)
{
    if (s.empty() || s.size() > static_cast<std::size_t>(kMaxTokenLength))
        return std::nullopt;
    char text[kMaxTokenLength + 1];
    std::size_t n = 0;
    for (char c : s) {
        // Only the chosen separator marks the fraction; the other one is an error, not a
        // silently different number.
        if (c == '.' || c == ',') {
            if (c != separator)
                return std::nullopt;
            c = '.';
        }
        text[n++] = c;
    }
    const char *begin = text;
    const char *end = text + n;
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-')
            return std::nullopt;
    }
    // from_chars would accept "nan" and "inf"; a number starts with a digit or the separator.
    const char *first = (begin < end && *begin == '-') ? begin + 1 : begin;
    // After an optional '-', the first byte must be a digit or the separator, so ".5" and "-.5"
    // pass, while "nan", "inf" and "e5" fail.
    if (first == end || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return std::nullopt;
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be used up, so "1.5x" fails; out-of-range and non-finite results fail as
    // well.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The token as Latin-1 between double quotes, as the error messages show it.
QString quoted(std::string_view token)
{
    return QLatin1Char('"') + QString::fromLatin1(token.data(), qsizetype(token.size()))
        + QLatin1Char('"');
}

QString raggedLineMessage(int64_t lineNumber, int64_t valueCount, int64_t firstCount)
{
    return QStringLiteral("Line %1 holds %2 values, the first line %3!")
        .arg(lineNumber)
        .arg(valueCount)
        .arg(firstCount);
}

// Month and day are written without leading zeros and the year is padded to four digits; an
// invalid date gives an empty string, so the header line ends after its label.
QString monthDayYear(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QStringLiteral("%1/%2/%3")
        .arg(date.month())
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// Hour 0 shows as 12 AM and hour 13 as 1 PM; minutes and seconds always take two digits, as in
// "1:05:09 PM".
QString twelveHourTime(const QTime &time)
{
    if (!time.isValid())
        return {};
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2:%3 %4")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace

// Stores the delimiter as its character code in decimal text, which delimiterFromSetting reads
// back.
QString delimiterSettingText(AsciiDelimiter delimiter)
{
    switch (delimiter) {
    case AsciiDelimiter::Blank:
        // A stored blank would be trimmed away by the settings file; its code survives.
        return QStringLiteral("32");
    case AsciiDelimiter::Tab:
        return QStringLiteral("9");
    // LineEnd leaves the switch and shares the final return, which also answers any value outside
    // the listed enumerators.
    case AsciiDelimiter::LineEnd:
        break;
    }
    return QStringLiteral("13");
}

// An empty string means the format is usable; with equal delimiters, roleOf would give every
// delimiter byte the value role and no line would ever end.
QString asciiFormatProblem(const AsciiFormat &format)
{
    if (format.valueDelimiter == format.lineDelimiter)
        return QStringLiteral("The delimiters for values and for the 2nd dimension must differ!");
    return {};
}

// Accepts the codes written by delimiterSettingText as well as the literal characters; "10" (LF)
// also means LineEnd, any text starting with a blank means Blank, and anything else gives the
// fallback.
AsciiDelimiter delimiterFromSetting(const QString &text, AsciiDelimiter fallback)
{
    if (text == QLatin1String("9") || text == QLatin1String("\t"))
        return AsciiDelimiter::Tab;
    if (text == QLatin1String("13") || text == QLatin1String("10"))
        return AsciiDelimiter::LineEnd;
    if (text == QLatin1String("32") || text.startsWith(QLatin1Char(' ')))
        return AsciiDelimiter::Blank;
    return fallback;
}

// A QIODevice cannot be copied, so device_ refers to the caller's device, which must stay open for
// as long as the reader reads.
AsciiLineReader::AsciiLineReader(QIODevice &device, const AsciiFormat &format)
    : device_(device), format_(format), chunk_(kChunkSize)
{ }

// Returns a byte as 0..255, or -1 at the end of the data or after a read failure; a byte put back
// by unreadByte comes first.
int AsciiLineReader::readByte()
{
    if (pushedBack_ >= 0) {
        const int c = pushedBack_;
        pushedBack_ = -1;
        return c;
    }
    // A loop, not a test: a chunk holding nothing but the byte-order mark (an empty document
    // saved as "UTF-8 with BOM") is used up before its first byte is returned.
    while (chunkPosition_ == chunkLength_) {
        if (failed_)
            return -1;
        chunkLength_ = device_.read(chunk_.data(), kChunkSize);
        chunkPosition_ = 0;
        // A failed read is ended like the end of data, but failed_ makes every later call return
        // -1 at once and lets callers tell the two apart.
        if (chunkLength_ < 0) {
            failed_ = true;
            chunkLength_ = 0;
        }
        if (chunkLength_ == 0)
            return -1;
        // Windows editors often start a text with a UTF-8 byte-order mark; it is no value.
        if (!startSeen_) {
            startSeen_ = true;
            if (chunkLength_ >= 3 && std::memcmp(chunk_.data(), "\xEF\xBB\xBF", 3) == 0)
                chunkPosition_ = 3;
        }
    }
    ++consumed_;
    return static_cast<unsigned char>(chunk_[chunkPosition_++]);
}

// Classifies one byte by the format. previousWasCR_ is updated on every byte, so an LF right after
// a CR is skipped and CR LF ends one line, not two. The value delimiter is checked before the line
// delimiter, and a whitespace byte that is neither delimiter is text.
AsciiLineReader::Role AsciiLineReader::roleOf(int c)
{
    const bool wasCR = previousWasCR_;
    previousWasCR_ = c == '\r';
    AsciiDelimiter kind;
    if (c == '\r' || c == '\n') {
        kind = AsciiDelimiter::LineEnd;
    } else if (c == '\t') {
        kind = AsciiDelimiter::Tab;
    } else if (c == ' ') {
        kind = AsciiDelimiter::Blank;
    } else {
        return Role::Text;
    }
    if (format_.valueDelimiter == kind) {
        if (c == '\n' && wasCR)
            return Role::Skip;
        return Role::ValueEnd;
    }
    if (format_.lineDelimiter == kind) {
        if (c == '\n' && wasCR)
            return Role::Skip;
        return Role::LineEnd;
    }
    return Role::Text;
}

// Fields past kMaxStoredFields are counted but not stored. Bytes past kMaxTokenLength are dropped
// and the field is marked truncated, so readAsciiValues rejects it instead of converting a
// shortened number.
void AsciiLineReader::appendText(AsciiLine &line, char c)
{
    const bool stored = line.fieldCount < kMaxStoredFields;
    if (!fieldOpen_) {
        fieldOpen_ = true;
        if (stored)
            line.fields.push_back({static_cast<uint32_t>(line.text.size()), 0, false});
    }
    if (!stored)
        return;
    AsciiField &field = line.fields.back();
    if (field.length < static_cast<uint32_t>(kMaxTokenLength)) {
        line.text.push_back(c);
        ++field.length;
    } else {
        field.truncated = true;
    }
}

// The count grows even when the field is not stored, so fieldCount always gives the line's true
// number of values.
void AsciiLineReader::closeField(AsciiLine &line)
{
    // An empty field between two value delimiters is still a value (one that will not convert).
    if (!fieldOpen_ && line.fieldCount < kMaxStoredFields)
        line.fields.push_back({static_cast<uint32_t>(line.text.size()), 0, false});
    ++line.fieldCount;
    fieldOpen_ = false;
}

// Line numbers are 1-based and count every line end read, including those of blank lines, so they
// match the line numbers of the file.
void AsciiLineReader::startLine(AsciiLine &line)
{
    line.text.clear();
    line.fields.clear();
    line.fieldCount = 0;
    line.lineNumber = linesEnded_ + 1;
    fieldOpen_ = false;
}

// Returns true with a line holding at least one field. It returns false at the end of data with
// nothing pending, or on a read failure even when a partial line is pending; blank lines are
// passed over.
bool AsciiLineReader::next(AsciiLine &line)
{
    startLine(line);
    bool blankPending = false; // a blank delimiter waits for the next text
    Role pendingRole = Role::Text;
    for (;;) {
        const int c = readByte();
        // A last line without a line end is still returned, and its open field is closed first.
        if (c < 0) {
            if (failed_)
                return false;
            if (fieldOpen_)
                closeField(line);
            return line.fieldCount > 0;
        }
        const Role role = roleOf(c);
        if (role == Role::Skip)
            continue;
        // With blank as a delimiter, "1   2" separates once, and blanks before the first text or
        // after the last vanish.
        if (c == ' ' && role != Role::Text) {
            // Blanks only separate text from text: leading, trailing and repeated ones vanish.
            if (fieldOpen_) {
                blankPending = true;
                pendingRole = role;
            }
            continue;
        }
        if (role == Role::Text) {
            if (blankPending) {
                blankPending = false;
                closeField(line);
                if (pendingRole == Role::LineEnd) {
                    // With blank as the line delimiter, the text byte after the blanks starts the
                    // next line, so it is put back for the next call.
                    unreadByte(c);
                    ++linesEnded_;
                    return true;
                }
            }
            appendText(line, static_cast<char>(c));
            continue;
        }
        // A tab or line end after pending blanks takes their place, and the blanks count for
        // nothing.
        blankPending = false;
        if (role == Role::ValueEnd) {
            closeField(line);
            continue;
        }
        // Counted even for an empty line, so that later line numbers stay right.
        ++linesEnded_;
        // A value delimiter just before the line end leaves no open field and adds nothing.
        if (fieldOpen_)
            closeField(line);
        if (line.fieldCount > 0)
            return true;
        // An empty line restarts the line record, giving it the number of the next line.
        startLine(line);
    }
}

// First pass: the column count comes from the first non-empty line, and only the first line that
// differs from it is recorded. The device is read to its end, so the second pass needs it back at
// its start.
AsciiShape scanAsciiShape(QIODevice &device, const AsciiFormat &format)
{
    AsciiShape shape;
    AsciiLineReader reader(device, format);
    AsciiLine line;
    while (reader.next(line)) {
        if (shape.RowCount == 0)
            shape.ColCount = line.fieldCount;
        else if (line.fieldCount != shape.ColCount && shape.raggedLine == 0) {
            shape.raggedLine = line.lineNumber;
            shape.raggedValueCount = line.fieldCount;
        }
        ++shape.RowCount;
    }
    shape.readFailed = reader.readFailed();
    return shape;
}

// The checks run in a fixed order: read failure, no values, a ragged line, then the size limit; an
// empty string means the table can be loaded.
QString asciiShapeProblem(const AsciiShape &shape)
{
    if (shape.readFailed)
        return QStringLiteral("The file could not be read!");
    // A file of blank lines, or of nothing but the byte-order mark an editor saves first.
    if (shape.RowCount == 0)
        return QStringLiteral("The file holds no values!");
    if (shape.raggedLine > 0)
        return raggedLineMessage(shape.raggedLine, shape.raggedValueCount, shape.ColCount);
    if (shape.ColCount > MaxPictureSide || shape.RowCount > MaxPictureSide)
        return QStringLiteral("The table has %1 x %2 values; a picture holds at most %3 per side!")
            .arg(shape.ColCount)
            .arg(shape.RowCount)
            .arg(MaxPictureSide);
    return {};
}

// Blank and control bytes around the token are trimmed first, so a CR that is not a delimiter does
// not spoil the last value of a line.
std::optional<double> convertAsciiToken(std::string_view token, const AsciiFormat &format)
{
    const std::string_view s = trimmed(token);
    if (format.integerData)
        return convertInteger(s);
    return convertFloat(s, format.decimalSeparator);
}

QString invalidTokenMessage(std::string_view token, bool integerData)
{
    return quoted(token)
        + (integerData ? QStringLiteral(" is no valid Integer!")
                       : QStringLiteral(" is no valid Float!"));
}

// Second pass: each of the rowCount pointers in rows must point to colCount doubles, and each
// value is stored as number * zScale + zBias (a 2 with scale 0.5 and bias 1 becomes 2). It stops
// at the first problem with a message, or on Cancel without one; rows written before that stay
// written.
AsciiReadResult readAsciiValues(QIODevice &device, const AsciiFormat &format, double zScale,
                                double zBias, double *const *rows, int64_t colCount,
                                int64_t rowCount, Progress *progress)
{
    AsciiReadResult result;
    AsciiLineReader reader(device, format);
    AsciiLine line;
    for (int64_t r = 0; r < rowCount; ++r) {
        if (progress) {
            progress->step(r, rowCount);
            if (progress->cancelled()) {
                result.cancelled = true;
                return result;
            }
        }
        // A file with fewer lines than rowCount reports an empty quoted token unless the read
        // itself failed.
        if (!reader.next(line)) {
            result.message = reader.readFailed() ? QStringLiteral("The file could not be read!")
                                                 : invalidTokenMessage({}, format.integerData);
            return result;
        }
        if (line.fieldCount != colCount) {
            result.message = raggedLineMessage(line.lineNumber, line.fieldCount, colCount);
            return result;
        }
        double *out = rows[r];
        for (int64_t c = 0; c < colCount; ++c) {
            const std::string_view token = line.field(std::size_t(c));
            const std::optional<double> number = line.fields[std::size_t(c)].truncated
                ? std::nullopt
                : convertAsciiToken(token, format);
            if (!number) {
                result.message = invalidTokenMessage(token, format.integerData);
                return result;
            }
            out[c] = *number * zScale + zBias;
        }
    }
    // The final step reports the whole count done.
    if (progress)
        progress->step(rowCount, rowCount);
    result.ok = true;
    return result;
}

// Builds the header as a list of lines, starting with an empty one; the file name's extension
// follows integerData, and the date and time come from FileDate through the helpers above, each
// left empty when invalid.
QStringList BuildImportHeader(const ImportHeaderFields &f)
{
    const QString extension = f.integerData ? QStringLiteral(".int") : QStringLiteral(".sin");
    return {
        QString(),
        QStringLiteral(";QUELNOR Parameterfile"),
        QString(),
        QStringLiteral("Version : 1.12"),
        QStringLiteral("Date : ") + monthDayYear(f.FileDate.date()),
        QStringLiteral("Time : ") + twelveHourTime(f.FileDate.time()),
        QStringLiteral("UserName : supervisor"),
        QString(),
        QStringLiteral("SetPoint         :    0.000"),
        QStringLiteral("SetPointPhysUnit : mV"),
        QStringLiteral("FeedBackModus    : cmAFM"),
        QStringLiteral("Bias             :     0.000"),
        QStringLiteral("BiasPhysUnit     : mV"),
        QStringLiteral("Ki               :   0"),
        QStringLiteral("Kp               :    0"),
        QString(),
        QStringLiteral("XScanRange :    ") + FormatValue(4, f.XRange),
        QStringLiteral("YScanRange :    ") + FormatValue(4, f.YRange),
        QStringLiteral("XPhysUnit  : ") + f.XUnit,
        QStringLiteral("YPhysUnit  : ") + f.YUnit,
        QStringLiteral("Speed      : 1.000 ; lines/sec"),
        QStringLiteral("Angle      : 0.0"),
        QStringLiteral("xPixel     :    ") + QString::number(f.ColCount),
        QStringLiteral("yPixel     :    ") + QString::number(f.RowCount),
        QStringLiteral("yCenter    :     ") + FormatValue(4, f.YBias),
        QStringLiteral("xCenter    :     ") + FormatValue(4, f.XBias),
        QStringLiteral("dzdx       : dz/dx=0.000\u00B0"),
        QStringLiteral("dzdy       : dz/dy=0.000\u00B0"),
        QString(),
        QStringLiteral("FileDescBegin"),
        QStringLiteral("FileName : ") + f.ImportFileName + extension,
        QStringLiteral("Caption  : ") + f.Caption,
        QStringLiteral("Scale    : ") + FormatValue(4, f.ZScale),
        QStringLiteral("PhysUnit : ") + f.ZUnit,
        QStringLiteral("Offset   :  ") + FormatValue(4, f.ZBias),
        QStringLiteral("FileDescEnd"),
    };
}
