// Tests of the Quelnor writer: factor search, header text, data order, refusals and read-back.
#include "data/QuelnorWriter.h"
#include "TestUtil.h"
#include "WriterTestSupport.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/PascalText.h"

#include <QDir>
#include <QtEndian>
#include <random>

namespace {

// A picture from a formula with the scan parameters of a 100 x 50 nm scan.
template<typename F> std::unique_ptr<TSXMPicture> makeScannedPicture(int cols, int rows, F value)
{
    auto pic = makePicture(cols, rows, value);
    pic->ScanPara.Scale = 1;
    pic->ScanPara.XScanRange = 100;
    pic->ScanPara.YScanRange = 50;
    pic->ScanPara.XPhysUnit = "nm";
    pic->ScanPara.YPhysUnit = "nm";
    pic->ScanPara.PhysUnit = "pA";
    pic->ScanPara.Speed = 2.5;
    return pic;
}

QStringList headerLinesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split("\r\n");
    EXPECT_EQ(lines.takeLast(), QString()); // every line, the last too, ends with CR LF
    return lines;
}

// A new-layout header as the reader leaves it in the scan information.
const QStringList quelnorScanInfo = {
    "",
    ";QUELNOR Parameterfile",
    "Version    : 1.13",
    "UserName   : lab",
    "XScanRange : 512",
    "YScanRange : 512",
    "XPhysUnit  : nm",
    "YPhysUnit  : nm",
    "Speed      : 20.5 ; lines/sec",
    "Angle      : 0",
    "xPixel     : 512",
    "yPixel     : 512",
    "yCenter    : 1.5",
    "xCenter    : -2",
    "FileDescBegin",
    "FileName : old.int",
    "Caption  : Topography",
    "Scale    : 0.001",
    "FileDescEnd",
};

} // namespace

TEST(QuelnorWriter, FactorSearch)
{
    struct Case
    {
        const char *name;
        double zMin, zMax, scale, factor;
    } cases[] = {
        {"range 0..2", 0, 2, 1, 500000},
        {"flat keeps 1", 5, 5, 1, 1},
        {"scale enters", 0, 2, 0.5, 250000},
        {"large offset divides", 1e6, 1e6 + 1, 1, 100},
        {"large flat value", 3e12, 3e12, 1, 1e-4},
        {"range below 1e-9", 1e-12, 1.5e-12, 1, 1e6 / 0.5e-12},
        {"beyond the usual floor", 1e20, 1e20, 1, 1e-11},
    };
    for (const Case &c : cases) {
        const double f = quelnorIntFactor(c.zMin, c.zMax, c.scale);
        EXPECT_NEAR(f, c.factor, c.factor * 1e-9) << c.name;
        EXPECT_LE(std::fabs(f * c.zMax / c.scale), 2.0e9) << c.name;
    }
    // The range itself overflows: the factor still keeps both extremes within int32.
    const double f = quelnorIntFactor(-1e308, 1e308, 1);
    EXPECT_GT(f, 0);
    EXPECT_LE(f * 1e308, 2.0e9);
    EXPECT_EQ(usableQuelnorScale(0), 1);
    EXPECT_EQ(usableQuelnorScale(-3), 1);
    EXPECT_EQ(usableQuelnorScale(std::nan("")), 1);
    EXPECT_EQ(usableQuelnorScale(0.25), 0.25);
}

TEST(QuelnorWriter, IntFileOfAValueRangeFromZeroToTwo)
{
    QTemporaryDir dir;
    auto pic = makeScannedPicture(3, 2, [](int r, int c) { return (3 * r + c) * 0.4; }); // 0 .. 2
    const QString header = dir.filePath("scan.txt");
    const WriteResult result = SaveQuelnorFile(*pic, "Height", {}, header, QuelnorIntKind);
    ASSERT_TRUE(result.ok) << result.message.toStdString();

    const QByteArray data = readFile(dir.filePath("scan.int"));
    ASSERT_EQ(data.size(), 24);
    const int32_t expected[] = {600000, 800000, 1000000, 0, 200000, 400000}; // row 1 first
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(qFromLittleEndian<int32_t>(data.constData() + 4 * i), expected[i]) << i;

    const QStringList lines = headerLinesOf(header);
    const QStringList block = lines.mid(lines.indexOf("FileDescBegin"));
    EXPECT_EQ(block,
              QStringList({"FileDescBegin", "FileName : scan.int", "Caption  : Height",
                           "Scale    : 2E-6", "PhysUnit : pA", "FileDescEnd"}));
}

TEST(QuelnorWriter, SinFileKeepsRowZeroFirstUnscaled)
{
    QTemporaryDir dir;
    auto pic = makeScannedPicture(3, 2, [](int r, int c) { return 0.1 + 3 * r + c; });
    pic->ScanPara.Scale = 7; // not applied to float data
    ASSERT_TRUE(SaveQuelnorFile(*pic, "I", {}, dir.filePath("s.txt"), QuelnorSinKind).ok);
    const QByteArray data = readFile(dir.filePath("s.sin"));
    ASSERT_EQ(data.size(), 24);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(qFromLittleEndian<float>(data.constData() + 4 * i), float(0.1 + i)) << i;
    EXPECT_TRUE(headerLinesOf(dir.filePath("s.txt")).contains("Scale    : 1"));
}

TEST(QuelnorWriter, FlatPicturesRoundHalvesToEven)
{
    QTemporaryDir dir;
    struct Case
    {
        double value, scale;
        int32_t stored;
    } cases[] = {{2.5, 1, 2}, {3.5, 1, 4}, {-2.5, 1, -2}, {7.5, 2.5, 3}, {1.25, -1, 1}};
    int n = 0;
    for (const Case &c : cases) {
        auto pic = makeScannedPicture(2, 1, [&](int, int) { return c.value; });
        pic->ScanPara.Scale = c.scale;
        const QString header = dir.filePath(QStringLiteral("flat%1.txt").arg(n++));
        ASSERT_TRUE(SaveQuelnorFile(*pic, "Z", {}, header, QuelnorIntKind).ok);
        const QByteArray data = readFile(quelnorDataFileName(header, QuelnorIntKind));
        ASSERT_EQ(data.size(), 8);
        EXPECT_EQ(qFromLittleEndian<int32_t>(data.constData()), c.stored) << c.value;
        const QString scaleLine = "Scale    : " + formatGeneral(usableQuelnorScale(c.scale));
        EXPECT_TRUE(headerLinesOf(header).contains(scaleLine)) << c.value;
    }
}

TEST(QuelnorWriter, NewLayoutScanInfoIsKeptAndBroughtUpToDate)
{
    auto pic = makeScannedPicture(256, 4, [](int, int) { return 1.0; });
    pic->ScanPara.XScanRange = 256;
    pic->ScanPara.XPhysUnit = QString::fromUtf8("µm");
    const QStringList lines = quelnorHeaderLines(*pic, "Topo", quelnorScanInfo, "x.int", 1);
    const QStringList expected = {
        "",
        ";QUELNOR Parameterfile",
        "Version    : 1.13",
        "UserName   : lab",
        "XScanRange : 256",
        "YScanRange : 50",
        QString::fromUtf8("XPhysUnit  : µm"),
        "YPhysUnit  : nm",
        "Speed      : 20.5 ; lines/sec",
        "Angle      : 0",
        "xPixel     : 256",
        "yPixel     : 4",
        "yCenter    : 1.5",
        "xCenter    : -2",
        "FileDescBegin",
        "FileName : x.int",
        "Caption  : Topo",
        "Scale    : 1",
        "PhysUnit : pA",
        "FileDescEnd",
    };
    EXPECT_EQ(lines, expected);

    // Without a description block the whole text stays before the new block.
    const QStringList noBlock = quelnorScanInfo.mid(0, quelnorScanInfo.indexOf("FileDescBegin"));
    EXPECT_EQ(quelnorHeaderLines(*pic, "Topo", noBlock, "x.int", 1), expected);
}

TEST(QuelnorWriter, MissingRangesAndUnitsAreAddedAndEveryOtherLineKept)
{
    // An instrument header without the optional y entries: its user, set point, bias, gains,
    // free text and version must survive the save.
    const QStringList scanInfo = {
        "UserName   : lab", "Version    : 1.11", "SetPoint   : 0.5", "Bias       : -0.2",
        "Ki         : 3",   "XScanRange : 512",  "XPhysUnit  : nm",  "Speed      : 20 ; lines/sec",
        "xPixel     : 512", "yPixel     : 512",  "free text of the run",
    };
    auto pic = makeScannedPicture(4, 2, [](int r, int c) { return r + c; });
    pic->ScanPara.XScanRange = 40;
    pic->ScanPara.YScanRange = 20;
    pic->ScanPara.XPhysUnit = "nm";
    pic->ScanPara.YPhysUnit = "nm";
    const QStringList lines = quelnorHeaderLines(*pic, "Topo", scanInfo, "x.sin", 1);
    const QStringList expected = {
        "UserName   : lab", "Version    : 1.11", "YScanRange : 20",   "YPhysUnit  : nm",
        "SetPoint   : 0.5", "Bias       : -0.2", "Ki         : 3",    "XScanRange : 40",
        "XPhysUnit  : nm",  "Speed      : 20 ; lines/sec",            "xPixel     : 4",
        "yPixel     : 2",   "free text of the run",
    };
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_EQ(lines.value(expected.size()), "FileDescBegin");

    // The program's reader takes it back as written.
    QTemporaryDir dir;
    const QString header = dir.filePath("kept.txt");
    ASSERT_TRUE(SaveQuelnorFile(*pic, "Topo", scanInfo, header, QuelnorSinKind).ok);
    ReadBack back(header);
    ASSERT_FALSE(back.aborted) << back.dialogs.texts().join('|').toStdString();
    const TScanPara &read = back.picture()->ScanPara;
    EXPECT_DOUBLE_EQ(read.XScanRange, 40);
    EXPECT_DOUBLE_EQ(read.YScanRange, 20);
    EXPECT_EQ(read.YPhysUnit, "nm");
    EXPECT_DOUBLE_EQ(read.Speed, 10);
    EXPECT_TRUE(back.doc.ScanInfoLines.contains("SetPoint   : 0.5"));
}

TEST(QuelnorWriter, ValuesCannotBreakTheirLine)
{
    auto pic = makeScannedPicture(2, 2, [](int, int) { return 1.0; });
    pic->ScanPara.PhysUnit = "pA\r\nScale    : 1000";
    pic->ScanPara.XPhysUnit = "n\nm";
    const QStringList lines = quelnorHeaderLines(*pic, "Name\rxPixel : 9", {}, "d.int", 1);
    EXPECT_TRUE(lines.contains("Caption  : Name xPixel : 9"));
    EXPECT_TRUE(lines.contains("PhysUnit : pA  Scale    : 1000"));
    EXPECT_TRUE(lines.contains("XPhysUnit  : n m"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains('\r') || line.contains('\n')) << line.toStdString();
}

TEST(QuelnorWriter, OtherScanInformationGetsAFreshHeader)
{
    auto pic = makeScannedPicture(5, 3, [](int, int) { return 1.0; });
    pic->ScanPara.xCenter = 0.5;
    pic->ScanPara.Angle = 30;
    const QStringList fresh = {
        "Version    : 1.13", "XScanRange : 100", "YScanRange : 50", "XPhysUnit  : nm",
        "YPhysUnit  : nm",   "Speed      : 5",   "xPixel     : 5",  "yPixel     : 3",
        "yCenter    : 0",    "xCenter    : 0.5", "Angle      : 30",
    };
    QStringList asciiWithComma = quelnorScanInfo;
    asciiWithComma[12] = "yCenter    :     1,5";
    QStringList upperCasePixels = quelnorScanInfo;
    upperCasePixels[10] = "XPIXEL     : 512";
    const struct
    {
        const char *name;
        QStringList scanInfo;
    } cases[] = {
        {"nothing (bitmap)", {}},
        {"old layout",
         {"Version : 1.01", "ScanRange [nm]: 100", "Pixel in X : 5", "Files", "a.int", "Topo", "1",
          "nm"}},
        {"Burleigh", {"max scan range X : 100 Angstoem", "5 * 3 pixel"}},
        {"version with a trailing blank", {"Version : 1.13 ", "xPixel : 5", "yPixel : 3"}},
        {"comma in a centre value", asciiWithComma},
        {"pixel key in other letter case", upperCasePixels},
    };
    for (const auto &c : cases) {
        const QStringList lines = quelnorHeaderLines(*pic, "C", c.scanInfo, "d.int", 1);
        EXPECT_EQ(lines.mid(0, fresh.size()), fresh) << c.name;
        EXPECT_EQ(lines.value(fresh.size()), "FileDescBegin") << c.name;
    }
}

TEST(QuelnorWriter, RefusesWithoutTouchingAnything)
{
    QTemporaryDir dir;
    auto pic = makeScannedPicture(2, 2, [](int r, int c) { return r + c; });
    const QString header = dir.filePath("a.txt");

    writeFile(header, "keep me");
    WriteResult result = SaveQuelnorFile(*pic, "C", {}, header, QuelnorIntKind);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, header + " already exists! Abort!");
    EXPECT_EQ(readFile(header), "keep me");
    EXPECT_FALSE(QFile::exists(dir.filePath("a.int")));

    const QString header2 = dir.filePath("b.txt");
    writeFile(dir.filePath("b.sin"), "old data");
    result = SaveQuelnorFile(*pic, "C", {}, header2, QuelnorSinKind);
    EXPECT_EQ(result.message, dir.filePath("b.sin") + " already exists! Abort!");
    EXPECT_FALSE(QFile::exists(header2));
    EXPECT_EQ(readFile(dir.filePath("b.sin")), "old data");

    const QString header3 = dir.filePath("c.txt");
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        pic->Rows[1][0] = bad;
        result = SaveQuelnorFile(*pic, "C", {}, header3, QuelnorIntKind);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message,
                  "The picture holds values that are no numbers (NaN or Inf)! Nothing saved.");
    }
    result = SaveQuelnorFile(*makeScannedPicture(2, 2, [](int, int) { return 1.0; }), "C", {},
                             header3, 4);
    EXPECT_FALSE(result.ok);
    TSXMPicture empty;
    EXPECT_FALSE(SaveQuelnorFile(empty, "C", {}, header3, QuelnorIntKind).ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.txt", "b.sin"}));

    result = SaveQuelnorFile(*makeScannedPicture(2, 2, [](int, int) { return 1.0; }), "C", {},
                             dir.filePath("line\nbreak.txt"), QuelnorIntKind);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.txt", "b.sin"}));

    // A header named like its data file would overwrite the data and still report success.
    for (const auto &[name, kind] : {std::pair {"d.int", QuelnorIntKind}, {"d.sin", QuelnorSinKind}}) {
        result = SaveQuelnorFile(*makeScannedPicture(2, 2, [](int, int) { return 1.0; }), "C", {},
                                 dir.filePath(name), kind);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "The header cannot have the name of its data file!");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.txt", "b.sin"}));

    const WriteResult noFolder
        = SaveQuelnorFile(*makeScannedPicture(2, 2, [](int, int) { return 1.0; }), "C", {},
                          dir.filePath("no/x.txt"), 3);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_TRUE(noFolder.message.startsWith("Could not write "));
}

TEST(QuelnorWriter, FloatDataKeepsNaNAndInf)
{
    QTemporaryDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    auto pic = makeScannedPicture(2, 2, [inf](int r, int c) {
        return r == 0 ? (c == 0 ? std::nan("") : -inf) : (c == 0 ? inf : 2.5);
    });
    const QString header = dir.filePath("nan.txt");
    const WriteResult result = SaveQuelnorFile(*pic, "C", {}, header, QuelnorSinKind);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    ReadBack back(header);
    ASSERT_FALSE(back.aborted) << back.dialogs.texts().join('|').toStdString();
    const TSXMPicture &read = *back.picture();
    EXPECT_TRUE(std::isnan(read.Rows[0][0]));
    EXPECT_EQ(read.Rows[0][1], -inf);
    EXPECT_EQ(read.Rows[1][0], inf);
    EXPECT_EQ(read.Rows[1][1], 2.5);
}

// A write the disk cannot take whole (it fills up in the data file or in the header) fails and
// leaves no file of the set; with room again the set is written.
TEST(QuelnorWriter, FailedWriteLeavesNeitherFile)
{
    struct Case
    {
        const char *name;
        int side; // of the picture written
        rlim_t diskBytes; // writes past this many bytes fail
        const char *failed; // the file the message names
    };
    const Case cases[] = {
        {"disk full in the data file", 64, 4096, "full.int"},
        {"disk full in the header", 2, 64, "full.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto pic = makeScannedPicture(c.side, c.side, [](int r, int c) { return r * c * 0.01; });
        const QString header = dir.filePath("full.txt");
        WriteResult result;
        {
            FileSizeLimit limit(c.diskBytes);
            result = SaveQuelnorFile(*pic, "C", {}, header, QuelnorIntKind);
        }
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.startsWith("Could not write " + dir.filePath(c.failed)))
            << result.message.toStdString();
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(SaveQuelnorFile(*pic, "C", {}, header, QuelnorIntKind).ok);
    }
}

TEST(QuelnorWriter, ReadsBackWithTheProgramsReader)
{
    QTemporaryDir dir;
    std::mt19937 random(17);
    std::uniform_real_distribution<double> uniform(-3, 40);
    const struct
    {
        const char *name;
        QStringList scanInfo;
        int kind;
    } cases[] = {
        {"int, new layout", quelnorScanInfo, QuelnorIntKind},
        {"sin, new layout", quelnorScanInfo, QuelnorSinKind},
        {"int, old layout",
         {"Version : 1", "ScanRange [nm]: 512", "Speed : 4 lines/s", "Pixel in X : 512",
          "Pixel in Y : 512", "Files", "old.int", "1", "nm"},
         QuelnorIntKind},
        {"sin, bitmap source", {}, QuelnorSinKind},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto pic = makeScannedPicture(7, 4, [&](int, int) { return uniform(random); });
        pic->ScanPara.XPhysUnit = QString::fromUtf8("µm");
        pic->ScanPara.YPhysUnit = QString::fromUtf8("µm");
        pic->ScanPara.XScanRange = 3.25;
        pic->ScanPara.YScanRange = 1.5;
        pic->ZMin = pic->ZMax = 0; // stale extremes must not matter
        const QString header = dir.filePath(QStringLiteral("rt%1.txt").arg(n++));
        const WriteResult result = SaveQuelnorFile(*pic, "Current", c.scanInfo, header, c.kind);
        ASSERT_TRUE(result.ok) << result.message.toStdString();

        ReadBack back(header);
        ASSERT_FALSE(back.aborted) << back.dialogs.texts().join(" | ").toStdString();
        ASSERT_NE(back.picture(), nullptr);
        const double step = c.kind == QuelnorIntKind ? 43.0 / 1e6 : 40 * 1e-7;
        expectValuesClose(*pic, *back.picture(), step);
        EXPECT_EQ(back.doc.ChannelNames.value(0).trimmed(), "Current");
        const TScanPara &sp = back.picture()->ScanPara;
        EXPECT_EQ(sp.XScanRange, 3.25);
        EXPECT_EQ(sp.YScanRange, 1.5);
        EXPECT_EQ(sp.XPhysUnit.trimmed(), QString::fromUtf8("µm"));
        EXPECT_EQ(sp.YPhysUnit.trimmed(), QString::fromUtf8("µm"));
        EXPECT_EQ(sp.PhysUnit.trimmed(), "pA");
    }
}

TEST(QuelnorWriter, LargeValuesAndOddScalesReadBack)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        double base, spread, scale;
    } cases[] = {
        {"values far beyond int32", 5e15, 1e9, 1},
        {"scale zero counts as one", 10, 5, 0},
        {"negative scale counts as one", -10, 5, -2},
        {"tiny values", 1e-12, 1e-13, 1},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto pic = makeScannedPicture(
            4, 3, [&](int r, int col) { return c.base + c.spread * (r - col); });
        pic->ScanPara.Scale = c.scale;
        const QString header = dir.filePath(QStringLiteral("big%1.txt").arg(n++));
        ASSERT_TRUE(SaveQuelnorFile(*pic, "Z", {}, header, QuelnorIntKind).ok);
        ReadBack back(header);
        ASSERT_FALSE(back.aborted);
        const double magnitude = std::fabs(c.base) + 6 * c.spread;
        expectValuesClose(*pic, *back.picture(), magnitude * 1e-6);
    }
}

TEST(QuelnorWriter, DocumentEntrySavesTheCurrentPicture)
{
    QTemporaryDir dir;
    ImageDocument doc;
    doc.setChannelCount(2);
    doc.ChannelNames = QStringList {"First", "Second"};
    for (int ch = 1; ch >= 0; --ch) {
        doc.ChannelIndex = ch;
        ASSERT_TRUE(doc.CreateChannel(3, 2, 1));
        doc.Pictures[ch][0]->Rows[0][0] = ch + 1;
    }
    doc.ChannelIndex = 1;
    doc.FrameIndex = 0;
    doc.ScanInfoLines = quelnorScanInfo;
    const QString header = dir.filePath("doc.txt");
    ASSERT_TRUE(SaveQuelnorFile(doc, header, QuelnorSinKind).ok);
    EXPECT_TRUE(headerLinesOf(header).contains("Caption  : Second"));
    EXPECT_EQ(qFromLittleEndian<float>(readFile(dir.filePath("doc.sin")).constData()), 2.0f);

    doc.FrameIndex = 5;
    EXPECT_FALSE(SaveQuelnorFile(doc, dir.filePath("none.txt"), QuelnorSinKind).ok);
}
