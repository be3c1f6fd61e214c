// Tests of Quelnor channel loading: data kinds, several headers and channels, spectroscopy
// tables, the old layout, and bad input.
#include "LoadTestSupport.h"

#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace {

// The rows of a picture, bottom row (row 0) first.
std::vector<std::vector<double>> rowsOf(const TSXMPicture &pic)
{
    // Each row copies XPixel values starting at Rows[r], so index r of the result is picture row r
    // and a whole picture compares with == against a Rows literal; a picture with YPixel zero
    // gives an empty vector.
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < pic.YPixel; ++r)
        rows.emplace_back(pic.Rows[size_t(r)], pic.Rows[size_t(r)] + pic.XPixel);
    return rows;
}

using Rows = std::vector<std::vector<double>>;

// One load's results: dialogs records every shown text and hands out queued answers, and doc
// receives the loaded channels and frames.
struct Loaded
{
    OpenerStandIn dialogs;
    ImageDocument doc;
    // Starts true, so a Loaded whose load never ran or was never reported counts as aborted.
    bool aborted = true;
};

// The chooser takes every channel, as the expected ChannelNames of the tests show. report turns
// the load's result into the aborted flag.
void loadAll(Loaded &l, const QStringList &headers)
{
    AllChannelsChooser chooser;
    l.aborted = l.dialogs.report(LoadQuelnorFiles(headers, l.doc, chooser, l.dialogs));
}

// One block, with caption Topography, unit nm, and by default scale 0.5 and offset 10. The other
// header fields come from HeaderSpec, which the first test shows gives 2x2 pixels, XScanRange 100
// and Speed 10.
HeaderSpec oneChannel(const QByteArray &fileName, const QByteArray &scale = "0.5",
                      const QByteArray &offset = "10")
{
    HeaderSpec h;
    h.blocks = {{fileName, "Topography", scale, "nm", offset}};
    return h;
}

} // namespace

// Worked .int case: file rows [1,2] and [3,4] go top row first, so [1,2] lands in row 1 as
// 1*0.5+10 = 10.5 and 2*0.5+10 = 11, and [3,4] lands in row 0 as 11.5 and 12. The .sin case keeps
// file order and adds no offset, so row 0 is 0.5, 1. In the negative case, INT32_MIN*0.5+10 =
// -1073741824+10 and -1*0.5+10 = 9.5.
TEST(LoadChannelData, IntAndSinRowOrderScaleAndOffset)
{
    struct Case
    {
        const char *name;
        QByteArray fileName;
        QByteArray bytes;
        Rows expected; // row 0 first
    };
    // Values 1, 2, 3, 4 stored in file order; .int stores the top row first and adds Offset,
    // .sin stores the bottom row first and ignores it.
    const Case cases[] = {
        {".int", "a.int", int32Bytes({1, 2, 3, 4}), {{11.5, 12}, {10.5, 11}}},
        {".sin", "a.sin", float32Bytes({1, 2, 3, 4}), {{0.5, 1}, {1.5, 2}}},
        {"capital extension", "A.INT", int32Bytes({1, 2, 3, 4}), {{11.5, 12}, {10.5, 11}}},
        {"negative int",
         "n.int",
         int32Bytes({-2147483647 - 1, -1, 0, 2147483647}),
         {{10, 2147483647 * 0.5 + 10}, {-1073741824.0 + 10, 9.5}}},
        {"bytes after the data ignored",
         "t.int",
         int32Bytes({1, 2, 3, 4, 99}),
         {{11.5, 12}, {10.5, 11}}},
        {"other extension stays zero", "x.raw", int32Bytes({1, 2, 3, 4}), {{0, 0}, {0, 0}}},
    };
    // Each case gets its own folder and Loaded, so no file or dialog text leaks from one case into
    // the next.
    for (const Case &c : cases) {
        QuelnorFolder folder;
        folder.write(c.fileName, c.bytes);
        Loaded l;
        // The data file is written before its header, because the header only names the file.
        loadAll(l, {folder.write("scan.txt", newLayoutHeader(oneChannel(c.fileName)))});
        // All shown dialog texts are joined into the failure message to tell why a case aborted.
        ASSERT_FALSE(l.aborted) << c.name << l.dialogs.texts().join('|').toStdString();
        ASSERT_EQ(l.doc.frameCount(0), 1) << c.name;
        const TSXMPicture &pic = *l.doc.Pictures[0][0];
        EXPECT_EQ(rowsOf(pic), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(pic.ScanPara.Scale, 0.5) << c.name;
        EXPECT_DOUBLE_EQ(pic.ScanPara.Offset, 10) << c.name;
        EXPECT_EQ(pic.ScanPara.PhysUnit, "nm") << c.name;
        EXPECT_EQ(pic.ScanPara.XPhysUnit, "nm") << c.name;
        EXPECT_DOUBLE_EQ(pic.ScanPara.XScanRange, 100) << c.name;
        EXPECT_DOUBLE_EQ(pic.ScanPara.Speed, 10) << c.name;
        EXPECT_EQ(l.doc.ChannelNames, QStringList {"Topography"}) << c.name;
        // A good load shows no dialog at all, not even a warning.
        EXPECT_TRUE(l.dialogs.shown.empty()) << c.name;
    }
}

TEST(LoadChannelData, RowsReadInSeveralPiecesLandInTheirPlaces)
{
    // The file is read a piece at a time: pieces of several rows with a short last one, rows
    // longer than a piece, and many one-value rows. Value i of the file is i, so a row read into
    // the wrong place or a piece read twice shows.
    struct Case
    {
        // 37000, 60000 and 70000 values. All are below 2^24, so float(i) in the .sin files is
        // exact and can be compared with ==.
        int cols, rows;
    } cases[] = {{1000, 37}, {20000, 3}, {1, 70000}};
    for (const Case &c : cases) {
        for (const QuelnorDataKind kind : {QuelnorDataKind::Int, QuelnorDataKind::Sin}) {
            const bool isInt = kind == QuelnorDataKind::Int;
            SCOPED_TRACE(testing::Message()
                         << c.cols << "x" << c.rows << (isInt ? " .int" : " .sin"));
            // Qt::Uninitialized is enough because the loop below overwrites every byte.
            QByteArray bytes(qsizetype(c.cols) * c.rows * 4, Qt::Uninitialized);
            for (int32_t i = 0; i < c.cols * c.rows; ++i) {
                char *at = bytes.data() + 4 * qsizetype(i);
                const float asFloat = float(i);
                if (isInt)
                    std::memcpy(at, &i, 4);
                else
                    std::memcpy(at, &asFloat, 4);
            }
            QuelnorFolder folder;
            const QString path = folder.write(isInt ? "p.int" : "p.sin", bytes);
            TSXMPicture pic;
            ASSERT_TRUE(pic.SetPictureSize(c.cols, c.rows));
            // The last two arguments, 1 and 0, make the expected value the raw file value, as the
            // check below relies on.
            ASSERT_TRUE(decodeChannelFile(path, kind, pic, 1, 0));
            // Mismatches are counted and checked once, so a bad load gives one failure rather than
            // up to 70000.
            int wrong = 0;
            for (int stored = 0; stored < c.rows; ++stored) {
                // .int stores the top row first, .sin the bottom row.
                const double *row = pic.Rows[size_t(isInt ? c.rows - 1 - stored : stored)];
                for (int col = 0; col < c.cols; ++col)
                    wrong += row[col] != double(stored) * c.cols + col;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// NaN and both infinities pass through the scale unchanged. The last value is 1*0.5 with no
// offset, because .sin ignores Offset.
TEST(LoadChannelData, NonFiniteFloatsLoadAsTheyAre)
{
    QuelnorFolder folder;
    folder.write("a.sin", float32Bytes({std::nanf(""), INFINITY, -INFINITY, 1}));
    Loaded l;
    loadAll(l, {folder.write("scan.txt", newLayoutHeader(oneChannel("a.sin")))});
    ASSERT_FALSE(l.aborted);
    const TSXMPicture &pic = *l.doc.Pictures[0][0];
    EXPECT_TRUE(std::isnan(pic.Rows[0][0]));
    EXPECT_EQ(pic.Rows[0][1], INFINITY);
    EXPECT_EQ(pic.Rows[1][0], -INFINITY);
    EXPECT_EQ(pic.Rows[1][1], 0.5);
}

// The header names Topo.int and the disk holds topo.INT, so both the base name and the extension
// are matched ignoring case.
TEST(LoadChannelData, DataFileNamedInAnotherLetterCaseIsFound)
{
    QuelnorFolder folder;
    folder.write("topo.INT", int32Bytes({1, 2, 3, 4}));
    Loaded l;
    loadAll(l, {folder.write("scan.txt", newLayoutHeader(oneChannel("Topo.int")))});
    ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(rowsOf(*l.doc.Pictures[0][0]), (Rows {{11.5, 12}, {10.5, 11}}));
}

TEST(LoadChannelData, SeveralChannelsOfSeveralHeaders)
{
    QuelnorFolder folder;
    HeaderSpec h;
    h.xPixel = "3";
    h.yPixel = "1";
    h.blocks = {{"a1.int", "Height", "1", "nm", "0"}, {"b1.sin", "Current", "2", "nA", ""}};
    HeaderSpec h2 = h;
    h2.blocks = {{"a2.int", "Height", "1", "nm", "100"}, {"b2.sin", "Current", "2", "nA", ""}};
    folder.write("a1.int", int32Bytes({1, 2, 3}));
    folder.write("b1.sin", float32Bytes({0.25f, 0.5f, 0.75f}));
    folder.write("a2.int", int32Bytes({4, 5, 6}));
    folder.write("b2.sin", float32Bytes({-1, -2, -3}));
    const QString first = folder.write("one.txt", newLayoutHeader(h));
    const QString second = folder.write("two.txt", newLayoutHeader(h2));

    std::vector<QString> tabs;
    Loaded l;
    l.doc.onChannelCreated
        = [&](const QString &caption, int, int, int) { tabs.push_back(caption); };
    loadAll(l, {first, second});
    ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(l.doc.ChannelNames, (QStringList {"Height", "Current"}));
    EXPECT_EQ(tabs, (std::vector<QString> {"Height [2/2]", "Current [2/2]"}));
    // Index 0 of each channel's frames is the first header's frame, and index 1 is the second's.
    ASSERT_EQ(l.doc.frameCount(0), 2);
    ASSERT_EQ(l.doc.frameCount(1), 2);
    EXPECT_EQ(rowsOf(*l.doc.Pictures[0][0]), (Rows {{1, 2, 3}}));
    EXPECT_EQ(rowsOf(*l.doc.Pictures[0][1]), (Rows {{104, 105, 106}}));
    EXPECT_EQ(rowsOf(*l.doc.Pictures[1][0]), (Rows {{0.5, 1, 1.5}}));
    EXPECT_EQ(rowsOf(*l.doc.Pictures[1][1]), (Rows {{-2, -4, -6}}));
    EXPECT_EQ(l.doc.Pictures[1][1]->ScanPara.PhysUnit, "nA");
    // Channels load from the last; each group is the first header, then frames last to first.
    EXPECT_EQ(l.doc.DataFileNames,
              (QStringList {first, "b2.sin", "b1.sin", first, "a2.int", "a1.int"}));
    // The ranges agree, so nothing is marked mixed and no question is asked.
    EXPECT_FALSE(l.doc.MixedScanRanges);
    EXPECT_EQ(l.doc.ChannelIndex, 0);
    // The scan text shows the first header, line by line.
    EXPECT_EQ(l.doc.ScanInfoLines.value(0), "[Quelnor scan]");
    EXPECT_TRUE(l.doc.ScanInfoLines.contains("FileName   : a1.int"));
}

TEST(LoadChannelData, DifferingScanRangesAskOnce)
{
    // The same three-header load runs once per answer. One question covers all three headers,
    // because only one answer is queued and only one text is expected.
    for (const unsigned answer : {unsigned(mbYes), unsigned(mbNo)}) {
        QuelnorFolder folder;
        HeaderSpec h = oneChannel("a.int");
        HeaderSpec h2 = oneChannel("b.int");
        h2.xRange = "200";
        HeaderSpec h3 = oneChannel("c.int");
        h3.xRange = "300";
        folder.write("a.int", int32Bytes({1, 2, 3, 4}));
        folder.write("b.int", int32Bytes({1, 2, 3, 4}));
        folder.write("c.int", int32Bytes({1, 2, 3, 4}));
        Loaded l;
        // answers is a queue, so a second question would find no answer left.
        l.dialogs.answers = {answer};
        loadAll(l,
                {folder.write("1.txt", newLayoutHeader(h)),
                 folder.write("2.txt", newLayoutHeader(h2)),
                 folder.write("3.txt", newLayoutHeader(h3))});
        EXPECT_EQ(l.dialogs.texts(), QStringList {"Inconsistent scan ranges!\nLoad anyway?"});
        EXPECT_EQ(l.aborted, answer == mbNo);
        // In this layout a Yes marks the document as holding mixed scan ranges.
        EXPECT_EQ(l.doc.MixedScanRanges, answer == mbYes);
        if (answer == mbYes) {
            // Frames load from the last header: its range is the one answered for.
            EXPECT_DOUBLE_EQ(l.doc.Pictures[0][2]->ScanPara.XScanRange, 300);
            EXPECT_DOUBLE_EQ(l.doc.Pictures[0][0]->ScanPara.XScanRange, 300);
        }
    }
}

// The x range is given only as text that fails to parse. The expected texts hold the warning and
// no range question, so both readings give 1.
TEST(LoadChannelData, OneHeaderNeverDisagreesWithItself)
{
    // The y range before the x range and an unparsable x range: read the same way both times.
    QuelnorFolder folder;
    HeaderSpec h = oneChannel("a.int");
    QByteArray text = newLayoutHeader(h);
    // The replace matches only the exact lines that newLayoutHeader writes. If that text changes,
    // nothing is replaced and the test no longer covers the reordering.
    text.replace("XScanRange : 100\r\nYScanRange : 50\r\n",
                 "YScanRange : 50\r\nXScanRange : abc\r\n");
    folder.write("a.int", int32Bytes({1, 2, 3, 4}));
    Loaded l;
    loadAll(l, {folder.write("s.txt", text)});
    EXPECT_FALSE(l.aborted);
    EXPECT_EQ(l.dialogs.texts(), QStringList {"\"abc\" is no valid float!\n 1 is assumed!"});
    EXPECT_DOUBLE_EQ(l.doc.Pictures[0][0]->ScanPara.XScanRange, 1);
    EXPECT_DOUBLE_EQ(l.doc.Pictures[0][0]->ScanPara.YScanRange, 50);
}

// The first block leaves caption, scale, unit and offset empty. The expected results show an
// unfound Scale falls back to 1 and the unit to empty.
TEST(LoadChannelData, BlockKeysAreReadInOrderWithinTheBlock)
{
    QuelnorFolder folder;
    HeaderSpec h;
    h.blocks = {{"top.int", "", "", "", ""}, {"stop.int", "Stop", "3", "pA", "1"}};
    // The search text starts with the key and its padding, so it cannot also match the line naming
    // stop.int.
    QByteArray text = newLayoutHeader(h);
    // Scale before Caption in the first block is not found.
    text.replace("FileName   : top.int\r\n",
                 "FileName   : top.int\r\nScale      : 7\r\nCaption    : T\r\n");
    folder.write("top.int", int32Bytes({1, 2, 3, 4}));
    folder.write("stop.int", int32Bytes({1, 2, 3, 4}));
    Loaded l;
    loadAll(l, {folder.write("s.txt", text)});
    ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(l.doc.ChannelNames, (QStringList {"T", "Stop"}));
    EXPECT_DOUBLE_EQ(l.doc.Pictures[0][0]->ScanPara.Scale, 1);
    EXPECT_EQ(l.doc.Pictures[0][0]->ScanPara.PhysUnit, "");
    EXPECT_DOUBLE_EQ(l.doc.Pictures[1][0]->ScanPara.Scale, 3);
    // Stop has scale 3 and offset 1. File row [1,2] lands in row 1 as 4 and 7, and [3,4] lands in
    // row 0 as 10 and 13.
    EXPECT_EQ(rowsOf(*l.doc.Pictures[1][0]), (Rows {{10, 13}, {4, 7}}));
}

TEST(LoadChannelSpectroscopy, TableRowsMatchTheirPoints)
{
    // 4 lines, 5 fields: 2 samples (columns) of 2 points (rows); '.' and ',' both accepted and
    // a TAB at a line's end adds no field. Fields 3 and 4 of lines 0 and 1 place the points.
    const QByteArray table = "Bias\tZ\tTime\t10\t0\t\r\n"
                             "V\tnm\ts\t0\t5\n"
                             "0,5\t1\t2\t3.25\t4,75\r\n"
                             "1.5\t6\t7\t8\t9";
    // The header's ranges, centre and angle are what map the points' positions into the picture,
    // worked below.
    HeaderSpec h;
    h.xRange = "40";
    h.yRange = "20";
    h.xCenter = "0";
    h.yCenter = "0";
    h.angle = "90";
    h.blocks = {{"spec.dat", "Spectra", "", "", ""}};
    // The table's size holds whatever the header states for the scan, which costs nothing.
    h.xPixel = h.yPixel = "100000";
    QuelnorFolder folder;
    folder.write("spec.dat", table);
    Loaded l;
    int createdPixels = 0;
    // Keeps the size of the last created channel. The expected 1 shows the channel was not created
    // at the header's size.
    l.doc.onChannelCreated = [&](const QString &, int cols, int rows, int) {
        createdPixels = cols * rows;
    };
    loadAll(l, {folder.write("s.txt", newLayoutHeader(h))});
    ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(createdPixels, 1);
    const TSXMPicture &pic = *l.doc.Pictures[0][0];
    EXPECT_EQ(pic.IsSpectroscopy, 1);
    // XPixel counts the sample lines and YPixel counts the points.
    EXPECT_EQ(pic.XPixel, 2);
    EXPECT_EQ(pic.YPixel, 2);
    EXPECT_EQ(rowsOf(pic), (Rows {{3.25, 8}, {4.75, 9}})); // row p = field p + 3
    // Point 0 at (10, 0) turned by -90 degrees is (0, -10); point 1 at (0, 5) is (5, 0).
    ASSERT_EQ(pic.SpecPoints.size(), 2u);
    // Positions are divided by the range and shifted by 0.5. Point 0 turned to (0, -10) gives
    // 0/40+0.5 = 0.5 and -10/20+0.5 = 0. Point 1 at (5, 0) gives 0.625 and 0.5.
    EXPECT_NEAR(pic.SpecPoints[0].x, 0.5, 1e-12);
    EXPECT_NEAR(pic.SpecPoints[0].y, -10.0 / 20 + 0.5, 1e-12);
    EXPECT_NEAR(pic.SpecPoints[1].x, 5.0 / 40 + 0.5, 1e-12);
    EXPECT_NEAR(pic.SpecPoints[1].y, 0.5, 1e-12);
    EXPECT_EQ(pic.SpecAbscissae[0], (TRealArray {0.5, 1.5}));
    EXPECT_EQ(pic.SpecAbscissae[1], (TRealArray {1, 6}));
    EXPECT_EQ(pic.SpecAbscissae[2], (TRealArray {2, 7}));
    EXPECT_EQ(pic.SpecAbscissaNames, (QStringList {"Bias [V]", "Z [nm]", "Time [s]"}));
}

TEST(LoadChannelSpectroscopy, CountsFieldsLikeTheFileDoes)
{
    // The two steps are called on their own here: counting first, then parsing with the counted
    // sizes.
    TLoadState s;
    s.DatLines = {"a\tb\t", "1\t2\t3\t4", "", "x"};
    int fields = 0;
    int lines = 0;
    s.CountDatColumns(fields, lines);
    EXPECT_EQ(fields, 4);
    EXPECT_EQ(lines, 4);
    s.ParseDatTable(fields, lines);
    EXPECT_EQ(s.DatTable[1], (std::vector<double> {0, 0, 0, 4})); // fields 0..2 of line 1: units
    EXPECT_EQ(s.DatLabels, (QStringList {"a [1]", "b [2]"}));
    EXPECT_EQ(s.DatTable[3], (std::vector<double> {0, 0, 0, 0})); // "x" is no number
}

TEST(LoadChannelSpectroscopy, LargeTableLandsInItsRowsAndLackingFieldsAreZero)
{
    // 70 points of 130 samples, more than one block of lines in each direction. Sample s of
    // point p is s * 1000 + p, written with ',' on odd lines; line 7 (sample 5) lacks its last
    // 30 points; line 2 holds fields written in other ways.
    const int points = 70;
    // 70 points times 130 samples gives 9100 values, a size the expected results below pin down.
    const int samples = 130;
    QByteArray table = "Bias\tZ\tTime";
    for (int p = 0; p < points; ++p)
        table += "\t" + QByteArray::number(p);
    table += "\r\nV\tnm\ts";
    for (int p = 0; p < points; ++p)
        table += "\t0";
    table += "\r\n";
    for (int s = 0; s < samples; ++s) {
        // Sample s is on line s+2, after the name line and the unit line. Field 0 holds s, which
        // SpecAbscissae[0] checks at the end.
        QByteArray line = QByteArray::number(s) + "\t0\t0";
        // Sample 5 writes only points 0 to 39. The points it lacks must load as 0.
        const int written = s == 5 ? 40 : points;
        for (int p = 0; p < written; ++p)
            line += "\t" + QByteArray::number(s * 1000 + p) + ".5";
        if (s % 2 == 1)
            line.replace('.', ',');
        // Sample 0's first six points are replaced with odd spellings, and the line resumes at
        // point 6, whose value 0*1000+6+.5 is 6.5.
        if (s == 0)
            line = "0\t0\t0\t 2,5 \tnan\t1e-400\t+7\t1.2.3\t\xC2\xBD"
                + line.mid(line.indexOf("\t6.5"));
        table += line + "\n";
    }
    QuelnorFolder folder;
    folder.write("spec.dat", table);
    HeaderSpec h;
    h.blocks = {{"spec.dat", "Spectra", "", "", ""}};
    Loaded l;
    loadAll(l, {folder.write("s.txt", newLayoutHeader(h))});
    ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
    const TSXMPicture &pic = *l.doc.Pictures[0][0];
    ASSERT_EQ(pic.XPixel, samples);
    ASSERT_EQ(pic.YPixel, points);
    for (int p = 0; p < points; ++p) {
        // Sample 0 is skipped here and checked on its own below.
        for (int s = 1; s < samples; ++s) {
            const double expected = s == 5 && p >= 40 ? 0 : s * 1000 + p + 0.5;
            // ASSERT stops at the first wrong value instead of giving up to 9100 failures.
            ASSERT_EQ(pic.Rows[size_t(p)][s], expected) << "point " << p << ", sample " << s;
        }
    }
    // The expected results for sample 0: " 2,5 " reads as 2.5, and "+7" reads as 7. "nan",
    // "1e-400", "1.2.3" and the non-ASCII field each load as 0.
    const std::vector<double> firstSamples = {2.5, 0, 0, 7, 0, 0, 6.5, 7.5};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(pic.Rows[size_t(p)][0], firstSamples[size_t(p)]) << p;
    EXPECT_EQ(pic.SpecAbscissae[0][129], 129);
}

QByteArray oldHeader101(const QByteArray &eol)
{
    // The old layout lists each channel after "Files" as four lines: file name, caption, scale and
    // unit. It has no offset line.
    QByteArray text = "Version : 1.01\r\n"
                      "ScanRange [nm]: 250\r\n"
                      "Speed : 8 lines/s\r\n"
                      "Pixel in X : 2\r\n"
                      "Pixel in Y : 2\r\n"
                      "Files\r\n"
                      "topo.int\r\nHeight\r\n0.5\r\nnm\r\n"
                      "curr.SIN\r\nCurrent\r\n2\r\nnA\r\n";
    // The text is written with CRLF, and the replace gives the LF and CR variants.
    return text.replace("\r\n", eol);
}

TEST(LoadChannelOldLayout, ReadsScaleUnitAndCaptionOfEachChannel)
{
    for (const char *eol : {"\r\n", "\n", "\r"}) {
        QuelnorFolder folder;
        folder.write("topo.int", int32Bytes({1, 2, 3, 4}));
        folder.write("curr.SIN", float32Bytes({1, 2, 3, 4}));
        Loaded l;
        loadAll(l, {folder.write("old.txt", oldHeader101(eol))});
        ASSERT_FALSE(l.aborted) << l.dialogs.texts().join('|').toStdString();
        EXPECT_EQ(l.doc.ChannelNames, (QStringList {"Height", "Current"}));
        // topo.int has scale 0.5 and no offset, and goes top row first. [1,2] lands in row 1 as
        // 0.5 and 1.
        EXPECT_EQ(rowsOf(*l.doc.Pictures[0][0]), (Rows {{1.5, 2}, {0.5, 1}})); // no Offset
        // curr.SIN has scale 2 and goes bottom row first, so row 0 is 2 and 4.
        EXPECT_EQ(rowsOf(*l.doc.Pictures[1][0]), (Rows {{2, 4}, {6, 8}}));
        EXPECT_EQ(l.doc.Pictures[1][0]->ScanPara.PhysUnit, "nA");
        EXPECT_DOUBLE_EQ(l.doc.Pictures[1][0]->ScanPara.Scale, 2);
        // The range comes from the line "ScanRange [nm]: 250".
        EXPECT_DOUBLE_EQ(l.doc.Pictures[1][0]->ScanPara.XScanRange, 250);
        EXPECT_TRUE(l.dialogs.shown.empty());
    }
}

TEST(LoadChannelOldLayout, DifferingRangesAskOnceAndLeaveTheWindowUnmarked)
{
    for (const unsigned answer : {unsigned(mbYes), unsigned(mbNo)}) {
        QuelnorFolder folder;
        folder.write("topo.int", int32Bytes({1, 2, 3, 4}));
        QByteArray header = oldHeader101("\r\n");
        // Only topo.int is kept, so both headers share one data file that exists.
        header.replace("curr.SIN\r\nCurrent\r\n2\r\nnA\r\n", "");
        QByteArray other = header;
        // Both the number and the unit in brackets differ from the first header.
        other.replace("ScanRange [nm]: 250", "ScanRange [um]: 300");
        Loaded l;
        l.dialogs.answers = {answer};
        loadAll(l, {folder.write("1.txt", header), folder.write("2.txt", other)});
        EXPECT_EQ(l.dialogs.texts(), QStringList {"Inconsistent scan ranges!\nLoad anyway?"});
        EXPECT_EQ(l.aborted, answer == mbNo);
        // Unlike the new layout, even a Yes here leaves MixedScanRanges false.
        EXPECT_FALSE(l.doc.MixedScanRanges);
        if (answer == mbNo)
            continue;
        // Frames load from the last header: the one that first disagrees keeps the ranges and
        // units read before it; the frames after it take the answered ones.
        const TScanPara &last = l.doc.Pictures[0][1]->ScanPara;
        EXPECT_DOUBLE_EQ(last.XScanRange, 250);
        EXPECT_EQ(last.XPhysUnit, "nm");
        const TScanPara &first = l.doc.Pictures[0][0]->ScanPara;
        EXPECT_DOUBLE_EQ(first.XScanRange, 300);
        // Both axes take the one ScanRange value and its unit.
        EXPECT_DOUBLE_EQ(first.YScanRange, 300);
        EXPECT_EQ(first.XPhysUnit, "um");
        EXPECT_EQ(first.YPhysUnit, "um");
    }
}

TEST(LoadChannelBadInput, EachGivesItsMessageAndLoadsNothingHalfWay)
{
    struct Case
    {
        const char *name;
        // The function gets an empty folder, so a case can also make directories or special files.
        std::function<QStringList(QuelnorFolder &)> make; // writes the set, returns headers
        QString message;
    };
    // The lambda captures by value, so each case keeps its own data and header. An empty dataName
    // writes no data file.
    const auto single = [](const QByteArray &dataName, const QByteArray &data,
                           HeaderSpec h = oneChannel("a.int")) {
        return [=](QuelnorFolder &folder) {
            if (!dataName.isEmpty())
                folder.write(dataName, data);
            return QStringList {folder.write("s.txt", newLayoutHeader(h))};
        };
    };
    // 100000x100000 is 10^10 pixels. The final check of the loop below shows nothing that large
    // was allocated before the size was refused.
    HeaderSpec huge = oneChannel("a.int");
    huge.xPixel = "100000";
    huge.yPixel = "100000";
    HeaderSpec largest = oneChannel("a.int");
    // The message repeats the counts as written, both here and for the 10-digit count beyond 32
    // bits.
    largest.xPixel = largest.yPixel = "2147483647";
    HeaderSpec beyond32 = oneChannel("a.int");
    beyond32.yPixel = "9999999999";
    HeaderSpec tooBig = oneChannel("a.int");
    // 100001x1 with exactly 100001 values on disk, so only the picture limit can refuse it.
    tooBig.xPixel = "100001";
    tooBig.yPixel = "1";
    HeaderSpec negative = oneChannel("a.int");
    // A negative count is refused as too small, not as missing.
    negative.xPixel = "-2";
    // Data of no known kind stay zeros of the scan's size.
    HeaderSpec otherKind = oneChannel("a.xyz");
    otherKind.xPixel = otherKind.yPixel = "20000";
    HeaderSpec absurdRange = oneChannel("a.int");
    // 1e999 overflows a double. This is the one case that only warns and goes on with 1, as the
    // check in the loop shows.
    absurdRange.xRange = "1e999";
    // The two table cases below fail with one line of fields, or with only two fields per line.
    HeaderSpec dat = oneChannel("a.dat");
    // The header is written in sub/, so the name resolves to the folder's outside.int. That file
    // exists and is still reported as not existing.
    HeaderSpec outside = oneChannel("../outside.int");
    const Case cases[] = {
        {"data file outside the header's folder",
         [outside](QuelnorFolder &folder) {
             QDir(folder.folder()).mkdir("sub");
             folder.write("outside.int", int32Bytes({1, 2, 3, 4}));
             return QStringList {folder.write("sub/s.txt", newLayoutHeader(outside))};
         },
         "File ../outside.int does not exist\nin "},
        {"spectroscopy tables of different sizes",
         [dat](QuelnorFolder &folder) {
             HeaderSpec other = oneChannel("b.dat");
             // a.dat holds one sample line and b.dat two, so the tables differ in size.
             folder.write("a.dat", "a\tb\tc\tp\r\nu\tv\tw\t1\r\n1\t2\t3\t4\r\n");
             folder.write("b.dat", "a\tb\tc\tp\r\nu\tv\tw\t1\r\n1\t2\t3\t4\r\n5\t6\t7\t8\r\n");
             return QStringList {folder.write("1.txt", newLayoutHeader(dat)),
                                 folder.write("2.txt", newLayoutHeader(other))};
         },
         "File sizes do not match!\n"},
        {"truncated data, one header", single("a.int", int32Bytes({1, 2, 3})),
         "File a.int is not sized \n2x2px"},
        {"truncated data, two headers",
         [](QuelnorFolder &folder) {
             folder.write("a.int", int32Bytes({1, 2, 3, 4}));
             // With two headers a short file is reported as a size mismatch, not as not sized.
             folder.write("b.int", int32Bytes({1, 2, 3}));
             return QStringList {folder.write("1.txt", newLayoutHeader(oneChannel("a.int"))),
                                 folder.write("2.txt", newLayoutHeader(oneChannel("b.int")))};
         },
         "File sizes do not match!\n"},
        {"missing data file", single("", ""), "File a.int does not exist\nin "},
        {"truncated data, old layout",
         [](QuelnorFolder &folder) {
             folder.write("topo.int", int32Bytes({1, 2, 3, 4}));
             folder.write("curr.SIN", float32Bytes({1, 2, 3}));
             return QStringList {folder.write("old.txt", oldHeader101("\r\n"))};
         },
         "File curr.SIN is not sized \n2x2px"},
        {"directory named like the data file",
         [](QuelnorFolder &folder) {
             // A directory named like the data file is reported as a missing file.
             QDir(folder.folder()).mkdir("a.int");
             return QStringList {folder.write("s.txt", newLayoutHeader(oneChannel("a.int")))};
         },
         "File a.int does not exist\nin "},
        {"FIFO named like the data file",
         [](QuelnorFolder &folder) {
             ::mkfifo(QFile::encodeName(folder.path("a.int")).constData(), 0600);
             // The FIFO made above has no writer. The expected message shows it is reported as not
             // existing.
             return QStringList {folder.write("s.txt", newLayoutHeader(oneChannel("a.int")))};
         },
         "File a.int does not exist\nin "},
        {"zero pixel count",
         single("a.int", int32Bytes({1}),
                [] {
                    HeaderSpec h = oneChannel("a.int");
                    // A zero count is reported as a missing count.
                    h.xPixel = "0";
                    return h;
                }()),
         "No Pixel in X found!\nLoad aborted"},
        {"huge pixel counts, small file", single("a.int", int32Bytes({1, 2, 3, 4}), huge),
         "File a.int is not sized \n100000x100000px"},
        {"largest int32 pixel counts", single("a.int", int32Bytes({1, 2, 3, 4}), largest),
         "File a.int is not sized \n2147483647x2147483647px"},
        {"pixel count beyond 32 bits", single("a.int", int32Bytes({1, 2, 3, 4}), beyond32),
         "File a.int is not sized \n2x9999999999px"},
        {"beyond the picture limit", single("a.int", QByteArray(100001 * 4, '\0'), tooBig),
         "Picture too big! (Limit is 100000px.)"},
        {"negative pixel count", single("a.int", int32Bytes({1, 2, 3, 4}), negative),
         "Picture too small!"},
        {"absurd range", single("a.int", int32Bytes({1, 2, 3, 4}), absurdRange),
         "\"1e999\" is no valid float!\n 1 is assumed!"},
        {"other kind too small for its scan", single("a.xyz", "abc", otherKind),
         "File a.xyz is not sized \n20000x20000px"},
        {"table of one line", single("a.dat", "a\tb\tc\td\r\n", dat),
         "File a.dat is no spectroscopy table!"},
        {"table of two fields", single("a.dat", "a\tb\r\n1\t2\r\n3\t4\r\n", dat),
         "File a.dat is no spectroscopy table!"},
        {"256 unclosed blocks before 10 MB of text",
         [](QuelnorFolder &folder) {
             HeaderSpec h = oneChannel("a.int");
             QByteArray text = newLayoutHeader(h);
             // Each of the 256 blocks opens with FileDescBegin and is never closed. The expected
             // message shows the block count alone refuses the header, before the 10 MB after it
             // matter.
             for (int i = 0; i < 256; ++i)
                 text += "FileDescBegin\r\nFileName : c" + QByteArray::number(i) + ".int\r\n";
             text += QByteArray(10 * 1024 * 1024, 'x');
             return QStringList {folder.write("s.txt", text)};
         },
         "Too many files to open! - Skip a few."},
        {"header larger than any header",
         [](QuelnorFolder &folder) {
             const QString path = folder.write("s.txt", newLayoutHeader(oneChannel("a.int")));
             // The file is extended with zero bytes to one byte past the largest header that is
             // read.
             QFile(path).resize(TLoadState::MaxHeaderBytes + 1);
             return QStringList {path};
         },
         "s.txt can't be read!"},
        {"10 MB of junk as header",
         [](QuelnorFolder &folder) {
             QByteArray junk(10 * 1024 * 1024, '\0');
             // Each byte follows a fixed formula, so the junk is the same on every run.
             for (qsizetype i = 0; i < junk.size(); ++i)
                 junk[i] = char((i * 7919 + 13) % 251);
             return QStringList {folder.write("s.txt", junk)};
         },
         "This File-Version is not supported!"},
    };
    for (const Case &c : cases) {
        QuelnorFolder folder;
        const QStringList headers = c.make(folder);
        Loaded l;
        loadAll(l, headers);
        const QStringList texts = l.dialogs.texts();
        // Messages are matched by containment, because some end with a folder path after "in ".
        const bool found = std::any_of(texts.begin(), texts.end(),
                                       [&](const QString &t) { return t.contains(c.message); });
        EXPECT_TRUE(found) << c.name << ": " << texts.join('|').toStdString();
        if (c.message.startsWith("\"1e999\"")) {
            EXPECT_FALSE(l.aborted) << c.name; // a warning only
            continue;
        }
        EXPECT_TRUE(l.aborted) << c.name;
        // Nothing was allocated for a load refused before its data were read.
        for (const auto &frames : l.doc.Pictures)
            for (const auto &pic : frames)
                EXPECT_TRUE(pic == nullptr || pic->XPixel * int64_t(pic->YPixel) <= 100001)
                    << c.name;
    }
}

TEST(LoadChannelBadInput, PaddedFilesCostLittle)
{
    // Millions of empty lines once became millions of strings: a table before it was refused
    // for its size, a header as its scan-information text.
    QuelnorFolder folder;
    // 8 MiB of newlines, one empty line per byte.
    const QByteArray padding(8 * 1024 * 1024, '\n');
    HeaderSpec table = oneChannel("a.dat");
    // One field-name line and no sample lines, followed by the padding. The load is refused with a
    // memory message.
    folder.write("a.dat", "a\tb\tc\tp\r\n" + padding);
    HeaderSpec padded = oneChannel("b.int");
    folder.write("b.int", int32Bytes({1, 2, 3, 4}));

    Loaded tableLoad;
    loadAll(tableLoad, {folder.write("t.txt", newLayoutHeader(table))});
    EXPECT_TRUE(tableLoad.aborted);
    EXPECT_EQ(tableLoad.dialogs.texts(), QStringList {"Can't get memory!"});

    Loaded headerLoad;
    // The padding follows a good header, so the load succeeds. The scan text is capped at 65536
    // lines.
    loadAll(headerLoad, {folder.write("h.txt", newLayoutHeader(padded) + padding)});
    ASSERT_FALSE(headerLoad.aborted) << headerLoad.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(headerLoad.doc.ScanInfoLines.value(0), "[Quelnor scan]");
    EXPECT_LE(headerLoad.doc.ScanInfoLines.size(), 65536);
}

TEST(LoadChannelData, FileShrinkingWhileItIsReadIsNoCrash)
{
    // An instrument may still be writing a file, or a shared folder replace it, while it loads:
    // a mapped file that shrinks kills the program with SIGBUS on the next read of the lost end.
    QuelnorFolder folder;
    constexpr int side = 512;
    // Every byte is 0x01, so each int32 value read is 0x01010101 wherever it lands.
    const QString path = folder.write("live.int", QByteArray(side * side * 4, '\1'));
    TSXMPicture pic;
    ASSERT_TRUE(pic.SetPictureSize(side, side));
    std::atomic<bool> done = false;
    // Toggles the file between one row (side*4 bytes) and its full size until done is set.
    std::thread writer([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return;
        while (!done) {
            file.resize(side * 4);
            file.resize(qint64(side) * side * 4);
        }
    });
    // Each read either completes or is short; neither may crash.
    for (int i = 0; i < 300; ++i)
        decodeChannelFile(path, QuelnorDataKind::Int, pic, 1, 0);
    done = true;
    writer.join();
    // Shrinking and regrowing leaves zeros after the first row, so the full content is written
    // again before the final check.
    writeFile(path, QByteArray(side * side * 4, '\1'));
    ASSERT_TRUE(decodeChannelFile(path, QuelnorDataKind::Int, pic, 1, 0));
    // With the arguments 1 and 0 the value is the raw 0x01010101. The first and last pixel show
    // the whole picture was read.
    EXPECT_EQ(pic.Rows[0][0], 0x01010101);
    EXPECT_EQ(pic.Rows[side - 1][side - 1], 0x01010101);
}

TEST(LoadChannelData, MissingFileCheckLeavesChannelsOutInsteadOfEndingTheLoad)
{
    // Three channels, the second one's data file missing; the program's check runs between the
    // choice and the load.
    QuelnorFolder folder;
    HeaderSpec h;
    h.blocks = {{"a.int", "First", "1", "nm", "0"},
                {"b.int", "Second", "1", "nm", "0"},
                {"c.int", "Third", "1", "nm", "0"}};
    folder.write("a.int", int32Bytes({1, 2, 3, 4}));
    folder.write("c.int", int32Bytes({5, 6, 7, 8}));
    const QString header = folder.write("scan.txt", newLayoutHeader(h));

    Loaded checked;
    AllChannelsChooser chooser;
    checked.aborted = checked.dialogs.report(LoadQuelnorFiles(
        {header}, checked.doc, chooser, checked.dialogs, nullptr, dropMissingChannels));
    ASSERT_FALSE(checked.aborted);
    // The check's own note, "not found!", differs from the load's "does not exist" error shown at
    // the end.
    EXPECT_EQ(checked.dialogs.texts(), QStringList {"File b.int not found!"});
    EXPECT_EQ(checked.doc.ChannelNames, QStringList({"First", "Third"}));
    // Third moves up to index 1. c.int [5,6] goes top row first, so Rows[1][0] is 5 with scale 1
    // and offset 0.
    ASSERT_EQ(checked.doc.frameCount(1), 1);
    EXPECT_EQ(checked.doc.Pictures[1][0]->Rows[1][0], 5);

    // Every channel left out: nothing to load, and nothing to say beyond the notes.
    ASSERT_TRUE(QFile::remove(folder.path("a.int")));
    ASSERT_TRUE(QFile::remove(folder.path("c.int")));
    Loaded none;
    none.aborted = none.dialogs.report(
        LoadQuelnorFiles({header}, none.doc, chooser, none.dialogs, nullptr, dropMissingChannels));
    EXPECT_TRUE(none.aborted);
    // The report is a cancel, and the only texts are the three notes.
    EXPECT_TRUE(none.dialogs.last.cancelled());
    EXPECT_EQ(
        none.dialogs.texts(),
        QStringList({"File a.int not found!", "File b.int not found!", "File c.int not found!"}));
    // The data files are restored so the unchecked load fails only on b.int.
    folder.write("a.int", int32Bytes({1, 2, 3, 4}));
    folder.write("c.int", int32Bytes({5, 6, 7, 8}));

    // Without the check the missing file ends the load.
    Loaded unchecked;
    // loadAll passes no check, so the missing b.int ends the load.
    loadAll(unchecked, {header});
    EXPECT_TRUE(unchecked.aborted);
    ASSERT_EQ(unchecked.dialogs.texts().size(), 1);
    EXPECT_TRUE(unchecked.dialogs.texts()[0].startsWith("File b.int does not exist\nin "));
}
