// Reading delimited number tables into picture rows, and the header text an ASCII import attaches.
#pragma once

#include "platform/Progress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

// What ends a value or a line. A line end is CR, LF or CR LF; a blank delimiter takes a run of
// blanks as one and ignores blanks at the start and end of a line.
enum class AsciiDelimiter { Blank, Tab, LineEnd };

// The settings code of a delimiter: "9" tab, "13" line end, "32" blank, else the character
// itself.
QString delimiterSettingText(AsciiDelimiter delimiter);
// Reads a settings code back (a blank written as " " is read too); an empty or unknown text
// (such as "," or ";" of earlier versions) gives `fallback`.
AsciiDelimiter delimiterFromSetting(const QString &text, AsciiDelimiter fallback);

struct AsciiFormat
{
    AsciiDelimiter valueDelimiter = AsciiDelimiter::Tab;
    AsciiDelimiter lineDelimiter = AsciiDelimiter::LineEnd;
    bool integerData = true;
    // The decimal separator of float values: '.' or ','. Held by the import alone.
    char decimalSeparator = '.';
};

// One field of a line: a byte range of AsciiLine::text.
struct AsciiField
{
    uint32_t start = 0;
    uint32_t length = 0;
    bool truncated = false; // the token was longer than kMaxTokenLength
};

struct AsciiLine
{
    std::string text;
    std::vector<AsciiField> fields; // at most kMaxStoredFields are kept...
    int64_t fieldCount = 0; // ...but all are counted
    int64_t lineNumber = 0; // 1-based, counting every line delimiter of the file

    std::string_view field(std::size_t i) const
    {
        return std::string_view(text).substr(fields[i].start, fields[i].length);
    }
};

constexpr int kMaxTokenLength = 255;
// One more than a picture side may hold, so that an oversized line is still recognised.
constexpr int64_t kMaxStoredFields = 100001;

// Why the format cannot split a table (equal delimiters, a comma both delimiter and decimal
// separator), or empty.
QString asciiFormatProblem(const AsciiFormat &format);

// Splits a byte stream into lines of fields. Empty lines are skipped (their numbers still count);
// a value delimiter right before the line delimiter adds no empty value; the last line needs no
// line delimiter. Reads in chunks, so a file of any size streams through a small buffer.
class AsciiLineReader
{
public:
    AsciiLineReader(QIODevice &device, const AsciiFormat &format);

    // The next non-empty line; false at the end of the data or on a read error.
    bool next(AsciiLine &line);
    bool readFailed() const { return failed_; }
    // Bytes consumed so far (for progress).
    int64_t position() const { return consumed_; }

private:
    enum class Role { Text, ValueEnd, LineEnd, Skip };

    int readByte();
    void unreadByte(int c) { pushedBack_ = c; }
    Role roleOf(int c);
    void appendText(AsciiLine &line, char c);
    void closeField(AsciiLine &line);
    void startLine(AsciiLine &line);

    QIODevice &device_;
    AsciiFormat format_;
    std::vector<char> chunk_;
    int64_t chunkLength_ = 0;
    int64_t chunkPosition_ = 0;
    int64_t consumed_ = 0;
    bool startSeen_ = false; // the first chunk was read (and its byte-order mark skipped)
    int pushedBack_ = -1;
    bool previousWasCR_ = false;
    bool failed_ = false;
    bool fieldOpen_ = false; // text seen since the last delimiter
    int64_t linesEnded_ = 0;
};

// Columns of the first line, number of lines, and the first line whose value count differs.
struct AsciiShape
{
    int64_t ColCount = 0;
    int64_t RowCount = 0;
    int64_t raggedLine = 0; // 0 when every line holds ColCount values
    int64_t raggedValueCount = 0;
    bool readFailed = false;
};

AsciiShape scanAsciiShape(QIODevice &device, const AsciiFormat &format);

// The message for a table that cannot become a picture (among them the empty table of a file
// that holds no value), or empty when it can.
QString asciiShapeProblem(const AsciiShape &shape);

// One token as a number: integer mode takes an optional sign and decimal digits (32-bit range),
// float mode a decimal number with the format's separator and an optional exponent. Blanks and
// control characters around the token are ignored; "nan", "inf" and truncated tokens are refused.
std::optional<double> convertAsciiToken(std::string_view token, const AsciiFormat &format);

// `"token" is no valid Integer!` or `... Float!`.
QString invalidTokenMessage(std::string_view token, bool integerData);

struct AsciiReadResult
{
    bool ok = false;
    bool cancelled = false;
    QString message; // empty when ok or cancelled
};


// Reads `rowCount` lines of `colCount` values each into rows[r][c] (the file's first line is data
// row 0) as number * zScale + zBias. Stops at the first value that does not convert, a line of
// another length, missing lines or a read error, and says why. Allocates nothing per value.
// `progress` gets a step before each row (rows done, row count) and may cancel between rows.
AsciiReadResult readAsciiValues(QIODevice &device, const AsciiFormat &format, double zScale,
                                double zBias, double *const *rows, int64_t colCount,
                                int64_t rowCount, Progress *progress = nullptr);

// The values the import header is built from.
struct ImportHeaderFields
{
    QDateTime FileDate;
    QString ImportFileName; // the file name with its extension, without folder
    QString Caption;
    QString XUnit, YUnit, ZUnit;
    double XRange = 1, YRange = 1, ZScale = 1;
    double XBias = 0, YBias = 0, ZBias = 0;
    int64_t ColCount = 0, RowCount = 0;
    bool integerData = true;
};

// The 36 lines of the Quelnor-style header (version 1.12) the import attaches to its window.
// Numbers are written with '.', whatever separator the import reads.
QStringList BuildImportHeader(const ImportHeaderFields &fields);
