// Tests of the ASCII table reader: delimiters, line ends, separators, ragged and bad input, header.
#include "data/ImportASCII.h"

#include <QBuffer>
#include <QByteArray>
#include <gtest/gtest.h>

#include <vector>

namespace {

using D = AsciiDelimiter;

struct Table
{
    int64_t cols = 0;
    int64_t rows = 0;
    std::vector<double> values;
    // The shape is kept so a test can check raggedLine or hand it to asciiShapeProblem.
    AsciiReadResult result;
    AsciiShape shape;
};

// Scans the shape, then reads the values as the import does (two passes over the bytes).
Table importTable(const QByteArray &bytes, const AsciiFormat &format, double scale = 1,
                  double bias = 0)
{
    Table table;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // First pass: counts columns and rows and notes a ragged line; it moves the buffer's position,
    // hence the seek below.
    table.shape = scanAsciiShape(buffer, format);
    table.cols = table.shape.ColCount;
    table.rows = table.shape.RowCount;
    // One contiguous row-major block of cols*rows values, with one pointer per row into it; the
    // read runs even when the shape check would refuse the file.
    table.values.assign(std::size_t(table.cols * table.rows), 0.0);
    std::vector<double *> rows;
    for (int64_t r = 0; r < table.rows; ++r)
        rows.push_back(table.values.data() + r * table.cols);
    buffer.seek(0);
    table.result
        = readAsciiValues(buffer, format, scale, bias, rows.data(), table.cols, table.rows);
    return table;
}

AsciiFormat format(D value, D line, bool integer, char separator = '.')
{
    AsciiFormat f;
    f.valueDelimiter = value;
    f.lineDelimiter = line;
    f.integerData = integer;
    f.decimalSeparator = separator;
    return f;
}

struct GoodCase
{
    const char *name;
    QByteArray bytes;
    AsciiFormat format;
    int64_t cols, rows;
    std::vector<double> values;
};

} // namespace

TEST(ImportASCII, ReadsTablesOfEveryDelimiterSeparatorAndLineEnd)
{
    // Covers CR, LF and CR LF ends, a missing last line end, runs of blanks, a trailing tab, blank
    // lines, a leading byte-order mark and swapped roles; in the last case "1\r\n2\t3\r\n4\t"
    // gives the rows 1,2 and 3,4.
    const std::vector<GoodCase> cases = {
        {"tab CR",
         "1\t2\t3\r4\t5\t6\r",
         format(D::Tab, D::LineEnd, true),
         3,
         2,
         {1, 2, 3, 4, 5, 6}},
        {"tab LF",
         "1\t2\t3\n4\t5\t6\n",
         format(D::Tab, D::LineEnd, true),
         3,
         2,
         {1, 2, 3, 4, 5, 6}},
        {"tab CRLF integer, signs",
         "-1\t+2\r\n3\t4\r\n",
         format(D::Tab, D::LineEnd, true),
         2,
         2,
         {-1, 2, 3, 4}},
        {"tab CRLF float",
         "1\t2\r\n3\t4\r\n",
         format(D::Tab, D::LineEnd, false),
         2,
         2,
         {1, 2, 3, 4}},
        {"last line without line end",
         "1\t2\t3\r4\t5\t6",
         format(D::Tab, D::LineEnd, true),
         3,
         2,
         {1, 2, 3, 4, 5, 6}},
        {"blank runs",
         "  1   2  3  \n 4 5     6\n",
         format(D::Blank, D::LineEnd, true),
         3,
         2,
         {1, 2, 3, 4, 5, 6}},
        {"tab delimiter, dot separator",
         "1.5\t-2\r\n3e2\t.25\r\n",
         format(D::Tab, D::LineEnd, false),
         2,
         2,
         {1.5, -2, 300, 0.25}},
        {"tab delimiter, comma separator",
         "1,5\t-2\n3\t0,25\n",
         format(D::Tab, D::LineEnd, false, ','),
         2,
         2,
         {1.5, -2, 3, 0.25}},
        {"blank delimiter, comma separator",
         "1,5 -2,25\n3,0E1 +4\n",
         format(D::Blank, D::LineEnd, false, ','),
         2,
         2,
         {1.5, -2.25, 30, 4}},
        {"tab, dot separator float",
         "0.5\t-2\t1E-6\r\n",
         format(D::Tab, D::LineEnd, false),
         3,
         1,
         {0.5, -2, 1e-6}},
        {"trailing tab before line end",
         "1\t2\t\r\n3\t4\t\r\n",
         format(D::Tab, D::LineEnd, true),
         2,
         2,
         {1, 2, 3, 4}},
        {"empty lines skipped",
         "\r\n1\t2\r\n\r\n\r\n3\t4\r\n\r\n",
         format(D::Tab, D::LineEnd, true),
         2,
         2,
         {1, 2, 3, 4}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "1\t2\r\n",
         format(D::Tab, D::LineEnd, true),
         2,
         1,
         {1, 2}},
        {"line end between values, tab between lines",
         "1\r\n2\t3\r\n4\t",
         format(D::LineEnd, D::Tab, true),
         2,
         2,
         {1, 2, 3, 4}},
    };
    for (const GoodCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Table t = importTable(c.bytes, c.format);
        EXPECT_EQ(t.cols, c.cols);
        EXPECT_EQ(t.rows, c.rows);
        // Zero means no line differed in length from the first.
        EXPECT_EQ(t.shape.raggedLine, 0);
        EXPECT_TRUE(t.result.ok) << t.result.message.toStdString();
        EXPECT_EQ(t.values, c.values);
    }
}

TEST(ImportASCII, ScaleAndBiasApplyToEveryValue)
{
    // Each value becomes v*2+1: 3 gives 7 and -1 gives -1.
    const Table t = importTable("3\t-1\r\n", format(D::Tab, D::LineEnd, true), 2, 1);
    ASSERT_TRUE(t.result.ok);
    EXPECT_EQ(t.values, (std::vector<double> {7, -1}));
}

struct BadCase
{
    const char *name;
    QByteArray bytes;
    AsciiFormat format;
    QString message; // of the shape check when it fails, else of the value reading
};

TEST(ImportASCII, ReportsWhatCannotBeRead)
{
    // 300 characters; the expected message quotes only the first 255, so the reader cuts a token
    // at that length.
    const QByteArray longToken = "0." + QByteArray(298, '1');
    const std::vector<BadCase> cases = {
        {"short second line", "1\t2\t3\r4\t5\r6", format(D::Tab, D::LineEnd, true),
         "Line 2 holds 2 values, the first line 3!"},
        {"long third line after blank lines", "1 2\n\n3 4\n5 6 7\n",
         format(D::Blank, D::LineEnd, true), "Line 4 holds 3 values, the first line 2!"},
        {"float in integer mode", "1\t2.5\r\n", format(D::Tab, D::LineEnd, true),
         "\"2.5\" is no valid Integer!"},
        {"comma under dot separator", "1,5\r\n", format(D::Tab, D::LineEnd, false),
         "\"1,5\" is no valid Float!"},
        {"dot under comma separator", "1.5\r\n", format(D::Tab, D::LineEnd, false, ','),
         "\"1.5\" is no valid Float!"},
        {"nan", "1\tnan\r\n", format(D::Tab, D::LineEnd, false), "\"nan\" is no valid Float!"},
        {"inf", "inf\t1\r\n", format(D::Tab, D::LineEnd, false), "\"inf\" is no valid Float!"},
        {"two signs, float", "1\t+-5\r\n", format(D::Tab, D::LineEnd, false),
         "\"+-5\" is no valid Float!"},
        {"two signs, integer", "+-5\r\n", format(D::Tab, D::LineEnd, true),
         "\"+-5\" is no valid Integer!"},
        {"overflow", "1e999\r\n", format(D::Tab, D::LineEnd, false),
         "\"1e999\" is no valid Float!"},
        {"integer beyond 32 bits", "4294967296\r\n", format(D::Tab, D::LineEnd, true),
         "\"4294967296\" is no valid Integer!"},
        {"empty value between tabs", "1\t\t3\r\n", format(D::Tab, D::LineEnd, true),
         "\"\" is no valid Integer!"},
        {"token over 255 characters", longToken + "\r\n", format(D::Tab, D::LineEnd, false),
         "\"" + QString::fromLatin1(longToken.left(255)) + "\" is no valid Float!"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Table t = importTable(c.bytes, c.format);
        // A shape problem takes precedence over a value message, since the shape check runs before
        // values are read.
        const QString problem = asciiShapeProblem(t.shape);
        const QString message = problem.isEmpty() ? t.result.message : problem;
        // Fails only when both the shape check and the value reading pass.
        EXPECT_FALSE(problem.isEmpty() && t.result.ok);
        EXPECT_EQ(message.toStdString(), c.message.toStdString());
    }
}

TEST(ImportASCII, FormatsThatCannotSplitATableAreNamed)
{
    // Tab for both values and rows could not split a table, so the pair is refused before any
    // reading.
    EXPECT_EQ(asciiFormatProblem(format(D::Tab, D::Tab, true)),
              "The delimiters for values and for the 2nd dimension must differ!");
    // Blank and line end under a comma separator is a valid combination and yields an empty
    // message.
    EXPECT_TRUE(asciiFormatProblem(format(D::Blank, D::LineEnd, false, ',')).isEmpty());
}

TEST(ImportASCII, ValueReadingChecksLinesAgainstTheScannedShape)
{
    // The file may change between the scan and the import: missing lines and a changed line
    // length stop the import with a message instead of reading out of bounds.
    QBuffer buffer;
    buffer.setData("1\t2\r\n");
    buffer.open(QIODevice::ReadOnly);
    std::vector<double> values(6);
    double *rows[3] = {values.data(), values.data() + 2, values.data() + 4};
    // The buffer holds one line but three rows are asked for, so the first missing value is
    // reported as an empty Integer.
    AsciiReadResult r = readAsciiValues(buffer, format(D::Tab, D::LineEnd, true), 1, 0, rows, 2, 3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "\"\" is no valid Integer!");

    buffer.seek(0);
    // Asking for three columns from a line of two yields the same ragged-line message the shape
    // check gives.
    r = readAsciiValues(buffer, format(D::Tab, D::LineEnd, true), 1, 0, rows, 3, 1);
    EXPECT_EQ(r.message, "Line 1 holds 2 values, the first line 3!");
}

TEST(ImportASCII, ProgressIsReportedPerRowAndCanCancel)
{
    QBuffer buffer;
    buffer.setData("1\r\n2\r\n3\r\n");
    buffer.open(QIODevice::ReadOnly);
    std::vector<double> values(3);
    // One column per row, so each row pointer points at a single value.
    double *rows[3] = {&values[0], &values[1], &values[2]};
    // Cancels once two rows are done.
    struct CancelAtTwo : Progress
    {
        std::vector<int64_t> seen;
        // Called before each row with the rows done so far; the total is the row count.
        void step(int64_t done, int64_t total) override
        {
            seen.push_back(done);
            EXPECT_EQ(total, 3);
        }
        // True once two rows are reported done, so the third row is never read and only the first
        // two values are checked.
        bool cancelled() const override { return seen.back() >= 2; }
    } progress;
    const AsciiReadResult r = readAsciiValues(buffer, format(D::Tab, D::LineEnd, true), 1, 0, rows,
                                              1, 3, &progress);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok);
    // Steps 0, 1 and 2 are reported, and reading stops after the cancel at 2 without a step for
    // the third row.
    EXPECT_EQ(progress.seen, (std::vector<int64_t> {0, 1, 2}));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
}

TEST(ImportASCII, LinesOfEveryLengthStreamThroughTheChunkBuffer)
{
    // Lines longer than the read chunk and a CR LF split across two chunks.
    QByteArray bytes;
    // Twenty thousand values per line with a CR LF after the last value; every value equals its
    // position, so the check below also proves the order.
    const int cols = 20000;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < cols; ++c) {
            bytes += QByteArray::number(r * cols + c);
            bytes += c + 1 < cols ? "\t" : "\r\n";
        }
    }
    const Table t = importTable(bytes, format(D::Tab, D::LineEnd, true));
    ASSERT_TRUE(t.result.ok) << t.result.message.toStdString();
    ASSERT_EQ(t.cols, cols);
    ASSERT_EQ(t.rows, 3);
    for (int i = 0; i < 3 * cols; ++i)
        ASSERT_EQ(t.values[std::size_t(i)], i);
}

TEST(ImportASCII, OversizedTablesAndEmptyFilesAreRefusedByTheShapeCheck)
{
    QByteArray wide;
    // 100001 columns in one line are counted in full, but asciiShapeProblem refuses so wide a
    // table.
    for (int c = 0; c < 100001; ++c)
        wide += "1 ";
    QBuffer buffer;
    buffer.setData(wide);
    buffer.open(QIODevice::ReadOnly);
    const AsciiShape shape = scanAsciiShape(buffer, format(D::Blank, D::LineEnd, true));
    EXPECT_EQ(shape.ColCount, 100001);
    EXPECT_EQ(shape.RowCount, 1);
    EXPECT_FALSE(asciiShapeProblem(shape).isEmpty());

    // Empty tables, among them what an editor saves for an empty "UTF-8 with BOM" document, are
    // refused for what they are.
    for (const QByteArray &text : {QByteArray("\r\n\r\n"), QByteArray(), QByteArray("\xEF\xBB\xBF"),
                                   QByteArray("\xEF\xBB\xBF\r\n")}) {
        QBuffer empty;
        empty.setData(text);
        empty.open(QIODevice::ReadOnly);
        const AsciiShape none = scanAsciiShape(empty, format(D::Tab, D::LineEnd, true));
        EXPECT_EQ(none.RowCount, 0) << text.toHex().toStdString();
        EXPECT_EQ(none.ColCount, 0) << text.toHex().toStdString();
        EXPECT_EQ(asciiShapeProblem(none), "The file holds no values!");
    }
}

TEST(ImportASCII, DelimiterSettingsReadBackWithFallback)
{
    // Character codes name tab and line end, a literal blank names the blank delimiter, and empty
    // or unknown text gives the default passed in.
    EXPECT_EQ(delimiterFromSetting("9", D::LineEnd), D::Tab);
    EXPECT_EQ(delimiterFromSetting("13", D::Tab), D::LineEnd);
    EXPECT_EQ(delimiterFromSetting(" ", D::Tab), D::Blank);
    EXPECT_EQ(delimiterFromSetting("", D::Tab), D::Tab);
    EXPECT_EQ(delimiterFromSetting("x", D::LineEnd), D::LineEnd);
    // The three delimiters of the dialog; the comma and semicolon an earlier version stored
    // fall back to the default.
    EXPECT_EQ(delimiterFromSetting(";", D::Tab), D::Tab);
    EXPECT_EQ(delimiterFromSetting(",", D::LineEnd), D::LineEnd);
    // Each delimiter survives a round trip through delimiterSettingText and delimiterFromSetting.
    for (D d : {D::Blank, D::Tab, D::LineEnd})
        EXPECT_EQ(delimiterFromSetting(delimiterSettingText(d), D::Tab), d);
}

TEST(ImportASCII, HeaderHasTheQuelnorLayoutWithDotNumbers)
{
    ImportHeaderFields f;
    f.FileDate = QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9));
    f.ImportFileName = "scan.txt";
    f.Caption = "scan";
    f.XUnit = "nm";
    f.YUnit = "nm";
    f.ZUnit = "pA";
    f.XRange = 1.5;
    f.ZScale = 2;
    f.ZBias = -0.25;
    f.ColCount = 3;
    f.RowCount = 2;
    f.integerData = false;
    const QStringList h = BuildImportHeader(f);
    // The header has 36 lines, starting with an empty line and ending with "FileDescEnd".
    ASSERT_EQ(h.size(), 36);
    EXPECT_EQ(h[0], "");
    EXPECT_EQ(h[1], ";QUELNOR Parameterfile");
    EXPECT_EQ(h[3], "Version : 1.12");
    // The date is written as month/day/year without leading zeros, and the time as a 12-hour clock
    // with AM or PM.
    EXPECT_EQ(h[4], "Date : 3/7/2009");
    EXPECT_EQ(h[5], "Time : 2:05:09 PM");
    EXPECT_EQ(h[16], "XScanRange :    1.5");
    EXPECT_EQ(h[17], "YScanRange :    1");
    EXPECT_EQ(h[18], "XPhysUnit  : nm");
    EXPECT_EQ(h[22], "xPixel     :    3");
    EXPECT_EQ(h[23], "yPixel     :    2");
    // yCenter is written as 0 because no Y bias was set, while YScanRange 1 keeps its default.
    EXPECT_EQ(h[24], "yCenter    :     0");
    // The slope line carries a degree sign, so the comparison is built from UTF-8.
    EXPECT_EQ(h[26], QString::fromUtf8("dzdx       : dz/dx=0.000\xC2\xB0"));
    EXPECT_EQ(h[30], "FileName : scan.txt.sin");
    EXPECT_EQ(h[31], "Caption  : scan");
    EXPECT_EQ(h[32], "Scale    : 2");
    EXPECT_EQ(h[33], "PhysUnit : pA");
    // Negative offsets are written with a dot, like every number in the header.
    EXPECT_EQ(h[34], "Offset   :  -0.25");
    EXPECT_EQ(h[35], "FileDescEnd");

    f.FileDate = QDateTime(QDate(2010, 12, 31), QTime(0, 0, 0));
    f.integerData = true;
    const QStringList midnight = BuildImportHeader(f);
    // Midnight is written as 12 AM, not 0, and integer data switches the file name suffix from
    // ".sin" to ".int".
    EXPECT_EQ(midnight[5], "Time : 12:00:00 AM");
    EXPECT_EQ(midnight[30], "FileName : scan.txt.int");
}
