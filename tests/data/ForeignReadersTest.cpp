// Tests of the TopoMetrix, Burleigh and Windows bitmap readers on files built from byte tables.
#include "ForeignFileSupport.h"
#include "LoadTestSupport.h"
#include "TestUtil.h"
#include "WriterTestSupport.h"
#include "data/BitmapReader.h"
#include "data/Burleigh.h"
#include "data/ForeignReader.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/QuelnorWriter.h"
#include "data/TopoMetrix.h"
#include "platform/Dialogs.h"

#include <QRegularExpression>
#include <QtEndian>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace {

// A copy of `bytes` with the 32-bit field at `offset` set to `value`.
QByteArray withInt32(QByteArray bytes, int offset, int32_t value)
{
    // `bytes` is taken by value, so each damaged case starts from the same good bytes.
    putAt<int32_t>(bytes, offset, value);
    return bytes;
}

// A document prepared as the file opener prepares it for a single-file reader.
struct Opened
{
    ImageDocument doc;
    OpenerStandIn dialogs;
    bool aborted = false;

    // One channel is prepared, as the opener does. The reader fills channel 0, picture 0, which
    // picture() returns; the tests expect it to be null when nothing was read.
    Opened() { doc.setChannelCount(1); }
    const TSXMPicture *picture() const { return doc.picture(0, 0); }
};

using Reader = std::function<LoadResult(ImageDocument &, const QString &, LoadDialogue &)>;

// The readers that have nothing to ask, in the shape of the one that beeps.
LoadResult readTopoMetrix(ImageDocument &doc, const QString &path, LoadDialogue &)
{
    return LoadTopoMetrixFile(doc, path);
}

LoadResult readBitmap(ImageDocument &doc, const QString &path, LoadDialogue &)
{
    return ConvertBitmapFile(doc, path);
}

std::unique_ptr<Opened> openBytes(const Reader &reader, const QByteArray &bytes,
                                  const QString &name = "file")
{
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, bytes);
    auto opened = std::make_unique<Opened>();
    opened->aborted = opened->dialogs.report(reader(opened->doc, path, opened->dialogs));
    return opened;
}

// A damaged file and the one message the reader must give for it.
struct DamagedFile
{
    const char *name;
    QByteArray bytes;
    QString message;
    bool aborted = true; // false where the reader keeps what it read before the damage
};

// Each case must abort or not as stated, and must show exactly one text, its own message; a second
// message or none fails the case.
void expectEachGivesItsMessage(const Reader &reader, const std::vector<DamagedFile> &cases)
{
    for (const DamagedFile &c : cases) {
        const auto opened = openBytes(reader, c.bytes);
        EXPECT_EQ(opened->aborted, c.aborted) << c.name;
        EXPECT_EQ(opened->dialogs.texts(), QStringList {c.message}) << c.name;
    }
}

// Every shortened copy gives a message and no more than that.
void expectShortenedCopiesRefused(const QByteArray &bytes)
{
    // Cuts at 1, 20 and 60 bytes fall inside the file header, inside the information header and
    // just past the 54 header bytes. Cuts at half the size and three bytes short fall in later
    // data. Only the bitmap reader is tried.
    for (qsizetype cut :
         {qsizetype(1), qsizetype(20), qsizetype(60), bytes.size() / 2, bytes.size() - 3}) {
        const auto damaged = openBytes(readBitmap, bytes.left(cut));
        EXPECT_TRUE(damaged->aborted) << cut;
        EXPECT_EQ(damaged->dialogs.texts().size(), 1) << cut;
    }
}

} // namespace

// The default file holds 3 runs of 3 samples, with zFactor 0.5 and zOffset 10. Run i lands in
// column i, so run 1 sample 2 (raw 102) is Rows[2][1] = 102 * 0.5 + 10 = 61.
TEST(ForeignReaders, TopoMetrixSquareRunsFillColumns)
{
    const auto opened = openBytes(readTopoMetrix, topoMetrixFile({}));
    ASSERT_FALSE(opened->aborted);
    const TSXMPicture &pic = *opened->picture();
    ASSERT_EQ(pic.XPixel, 3);
    ASSERT_EQ(pic.YPixel, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(pic.Rows[j][i], (100 * i + j) * 0.5 + 10) << "run " << i << " sample " << j;
    EXPECT_EQ(pic.ScanPara.Speed, 2.5);
    // These lines follow the texts and numbers that topoMetrixFile wrote: the ranges at offsets
    // 482 to 506 carry the unit written at 548, and the Z unit is the one written at 538.
    EXPECT_EQ(opened->doc.ScanInfoLines,
              QStringList({"TopoMetrix image", "second line", "description : a test scan",
                           "X min  : -1.5um", "X max  : 1.5um", "Y min  : 0um", "Y max  : 2um",
                           "Z unit : nm"}));
    // A good file gives no message at all.
    EXPECT_TRUE(opened->dialogs.texts().isEmpty());
}

TEST(ForeignReaders, TopoMetrixNonSquareRunsStayInside)
{
    // 130 runs: more than two blocks of columns.
    for (auto [runs, length] :
         {std::pair {2, 5}, std::pair {5, 2}, std::pair {1, 4}, std::pair {130, 3}}) {
        // zFactor 1 and zOffset 0 make each sample equal its raw value, so only the placement is
        // checked. With 130 runs the largest raw value, 100 * 129 + 2 = 12902, still fits in 16
        // bits.
        TopoMetrixFields fields;
        fields.runs = runs;
        fields.runLength = length;
        fields.zFactor = 1;
        fields.zOffset = 0;
        const auto opened = openBytes(readTopoMetrix, topoMetrixFile(fields));
        ASSERT_FALSE(opened->aborted);
        const TSXMPicture &pic = *opened->picture();
        ASSERT_EQ(pic.XPixel, runs);
        ASSERT_EQ(pic.YPixel, length);
        for (int i = 0; i < runs; ++i)
            for (int j = 0; j < length; ++j)
                EXPECT_EQ(pic.Rows[j][i], 100 * i + j);
    }
}

TEST(ForeignReaders, TopoMetrixSpeedThatIsNoNumberLeavesZerosAndSaysSo)
{
    TopoMetrixFields fields;
    fields.speed = "fast";
    const auto opened = openBytes(readTopoMetrix, topoMetrixFile(fields));
    EXPECT_FALSE(opened->aborted);
    ASSERT_NE(opened->picture(), nullptr);
    // Read normally, this sample would be 202 * 0.5 + 10 = 111. Zero shows that the samples were
    // left unread while the file still opened.
    EXPECT_EQ(opened->picture()->Rows[2][2], 0);
    // The channel stays as the format's own software left it, but not without a word on why it
    // holds nothing but zeros.
    EXPECT_EQ(opened->dialogs.texts(),
              QStringList {"The scan speed \"fast\" is no number! The samples were not read; the "
                           "picture holds zeros."});
    EXPECT_EQ(opened->dialogs.shown.back().kind, MsgKind::Warning);
}

TEST(ForeignReaders, TopoMetrixDamagedFiles)
{
    const QString readError = "Read error encountered, process canceled";
    const QByteArray good = topoMetrixFile({});
    // Offsets 470, 474 and 260 hold the run count, the run length and the data offset that
    // topoMetrixFile writes. 30000 runs of 3, or 3 runs of 90000, ask for far more than the 18
    // sample bytes present. A count of 0x40000000 must give the picture-limit message instead of
    // the read error, and a negative count and a zero length each give their own message.
    expectEachGivesItsMessage(
        readTopoMetrix,
        {
            {"empty", QByteArray(), readError},
            {"header cut", good.left(599), readError},
            {"last sample cut", good.left(good.size() - 1), readError},
            {"absurd counts", withInt32(good, 470, 30000), readError},
            {"count product beyond the file", withInt32(good, 474, 90000), readError},
            {"count beyond the picture limit", withInt32(good, 474, 0x40000000),
             "Picture too big! (Limit is 100000px.)"},
            {"data offset beyond the file", withInt32(good, 260, 0x7fffffff), readError},
            {"negative data offset", withInt32(good, 260, -600), readError},
            {"negative run count", withInt32(good, 470, -3), "Picture too small!"},
            {"no runs samples", withInt32(good, 474, 0), "Can't get memory!"},
        });
}

// A 256 x 128 file holds k % 4096 for each k in file order. File row k / 256 must land in picture
// row 127 - k / 256, so the file's first row becomes the picture's last. For example, k = 300 is
// file row 1, column 44, and is found at Rows[126][44]. A step of 37 spreads the checks over the
// whole file.
TEST(ForeignReaders, BurleighTopRowComesFirst)
{
    BurleighFields fields;
    fields.cols = 256;
    fields.rows = 128;
    const auto opened = openBytes(LoadBurleighFile, burleighFile(fields));
    ASSERT_FALSE(opened->aborted);
    const TSXMPicture &pic = *opened->picture();
    ASSERT_EQ(pic.XPixel, 256);
    ASSERT_EQ(pic.YPixel, 128);
    for (int k = 0; k < 256 * 128; k += 37) {
        const int fileRow = k / 256;
        ASSERT_EQ(pic.Rows[127 - fileRow][k % 256], k % 4096) << k;
    }
    const TScanPara &sp = pic.ScanPara;
    // The test expects Speed to equal the delay field (40) and Scale to equal rangeZ (300). At
    // zoom 1 the X and Y ranges are the file's rangeX and rangeY unchanged.
    EXPECT_EQ(sp.Speed, 40);
    EXPECT_EQ(sp.Scale, 300);
    EXPECT_EQ(sp.XScanRange, 50000);
    EXPECT_EQ(sp.YScanRange, 25000);
    EXPECT_EQ(sp.XPhysUnit, QString::fromUtf8("Å"));
    EXPECT_EQ(sp.PhysUnit, QString::fromUtf8("Å"));
    EXPECT_EQ(opened->doc.ScanInfoLines,
              QStringList({"max scan range X : 100000 Angstoem",
                           "max scan range Y : 100000 Angstoem", "max scan range Z : 2000 Angstoem",
                           QString::fromUtf8("scan range X : 50000 Å"),
                           QString::fromUtf8("scan range Y : 25000 Å"),
                           QString::fromUtf8("scan range Z : 300 Å"), "2 ms delay between samples",
                           "zoom level : 1", "data type : Height", "bias voltage : -250.5 mV",
                           "tnneling current : unknown", "256 * 128 pixel"}));
    // Every default sample is at most 4095, so nothing is clamped and no beep sounds.
    EXPECT_EQ(opened->dialogs.beeps, 0);
}

TEST(ForeignReaders, BurleighZoomAndDataType)
{
    // Each case sets only the zoom and the data type, and rangeX stays 50000. xRange shows what
    // each zoom makes of it: zoom 4 gives 1000 and zoom 5 gives 200, while 7 and -1, which have no
    // known level, keep 50000. Data type 1 reads as Height in Å; both 2 and 0 read as Current in
    // pA.
    const struct
    {
        int16_t zoom;
        uint16_t dataType;
        double xRange;
        const char *zoomText, *typeText, *unit;
    } cases[] = {
        {4, 1, 1000, "zoom level : 50", "data type : Height", "Å"},
        {7, 2, 50000, "zoom level : unknown", "data type : Current", "pA"},
        {-1, 0, 50000, "zoom level : unknown", "data type : Current", "pA"},
        {5, 1, 200, "zoom level : 250", "data type : Height", "Å"},
    };
    for (const auto &c : cases) {
        BurleighFields fields;
        fields.zoom = c.zoom;
        fields.dataType = c.dataType;
        const auto opened = openBytes(LoadBurleighFile, burleighFile(fields));
        ASSERT_FALSE(opened->aborted);
        EXPECT_EQ(opened->picture()->ScanPara.XScanRange, c.xRange) << c.zoom;
        EXPECT_EQ(opened->picture()->ScanPara.PhysUnit, QString::fromUtf8(c.unit)) << c.zoom;
        EXPECT_TRUE(opened->doc.ScanInfoLines.contains(c.zoomText)) << c.zoom;
        EXPECT_TRUE(opened->doc.ScanInfoLines.contains(c.typeText)) << c.zoom;
    }
}

TEST(ForeignReaders, BurleighResynchronisesAndClampsWithOneBeep)
{
    BurleighFields fields;
    fields.cols = 4;
    fields.rows = 1;
    // 0x0123; 0x1234 slips: 0x12 + 256 * 0x05 = 0x512; 0x2034 slips to 0x20 + 256 * 0xFF, clamped;
    // 0x0FFF stays.
    fields.samples = QByteArray::fromHex("2301"
                                         "3412"
                                         "05"
                                         "3420"
                                         "ff"
                                         "ff0f");
    // Two of the four samples are clamped, yet the test expects one beep and no text.
    const auto opened = openBytes(LoadBurleighFile, burleighFile(fields));
    ASSERT_FALSE(opened->aborted);
    const double *row = opened->picture()->Rows[0];
    EXPECT_EQ(row[0], 0x0123);
    EXPECT_EQ(row[1], 0x0512);
    EXPECT_EQ(row[2], 4095);
    EXPECT_EQ(row[3], 4095);
    EXPECT_EQ(opened->dialogs.beeps, 1);
    EXPECT_TRUE(opened->dialogs.texts().isEmpty());

    // Many clamped samples still beep once.
    fields.cols = 64;
    // Each 3-byte group repeats the slipping, clamped sample of the first file, so all 64 samples
    // clamp.
    fields.samples = QByteArray();
    for (int k = 0; k < 64; ++k)
        fields.samples += QByteArray::fromHex("3420ff");
    const auto clamped = openBytes(LoadBurleighFile, burleighFile(fields));
    ASSERT_FALSE(clamped->aborted);
    EXPECT_EQ(clamped->picture()->Rows[0][63], 4095);
    EXPECT_EQ(clamped->dialogs.beeps, 1);
}

TEST(ForeignReaders, BurleighDamagedFiles)
{
    const QString readError = "Read error encountered, process canceled";
    const QString notBurleigh = "File no valid Burleigh-format!";
    // The default file has 8 bytes before the samples, 16 sample bytes and a 40-byte trailer.
    const QByteArray good = burleighFile({});
    QByteArray version2 = good;
    // A float 2.0 in the version word counts as a different version. It is refused with the format
    // message, as are an empty file and a file cut inside the version word.
    putAt<float>(version2, 0, 2.0f);
    QByteArray huge = good;
    // Offsets 4 and 6 hold the column and row counts; 32767 of each states far more samples than
    // the file holds.
    putAt<int16_t>(huge, 4, 32767);
    putAt<int16_t>(huge, 6, 32767);
    QByteArray negative = good;
    putAt<int16_t>(negative, 6, -2);
    // Every sample slips, so the data run through the trailer and out of the file.
    BurleighFields slipping;
    slipping.cols = 8;
    slipping.rows = 8;
    slipping.samples = QByteArray(128, char(0xF0));
    expectEachGivesItsMessage(LoadBurleighFile,
                              {
                                  {"empty", QByteArray(), notBurleigh},
                                  {"version 2.0", version2, notBurleigh},
                                  {"version cut", good.left(3), notBurleigh},
                                  {"no trailer", good.left(20), readError},
                                  {"no samples", good.left(8) + good.right(40), readError},
                                  {"sizes beyond the file", huge, readError, false},
                                  {"negative rows", negative, "Picture too small!"},
                                  {"samples run out", burleighFile(slipping), readError, false},
                              });
}

TEST(ForeignReaders, BurleighCutShortOpensTheRowsItHolds)
{
    // A 64 x 64 scan of which 4000 of the 8192 sample bytes arrived, then the trailer: the top
    // 31 rows whole, 16 samples of the next.
    BurleighFields fields;
    fields.cols = 64;
    fields.rows = 64;
    // 2000 16-bit samples are 4000 bytes. 31 whole rows of 64 take 1984 samples, and the other 16
    // start row 32, so the picture gets 32 rows.
    for (int k = 0; k < 2000; ++k)
        append<uint16_t>(fields.samples, uint16_t(k));
    const auto opened = openBytes(LoadBurleighFile, burleighFile(fields));
    EXPECT_FALSE(opened->aborted);
    EXPECT_EQ(opened->dialogs.texts(), QStringList {"Read error encountered, process canceled"});
    ASSERT_NE(opened->picture(), nullptr);
    const TSXMPicture &pic = *opened->picture();
    ASSERT_EQ(pic.XPixel, 64);
    ASSERT_EQ(pic.YPixel, 32);
    EXPECT_EQ(pic.Rows[31][0], 0); // the file's first sample, top left
    EXPECT_EQ(pic.Rows[31][63], 63);
    // Picture row 1 holds file row 30, whose last sample is 30 * 64 + 63 = 1983.
    EXPECT_EQ(pic.Rows[1][63], 30 * 64 + 63);
    EXPECT_EQ(pic.Rows[0][15], 1999); // the last sample read
    EXPECT_EQ(pic.Rows[0][16], 0); // the trailer is no sample
    EXPECT_EQ(opened->dialogs.beeps, 0);
    // Each row keeps its height on the scan area; the information tells the stated size.
    EXPECT_EQ(pic.ScanPara.YScanRange, 25000.0 * 32 / 64);
    EXPECT_EQ(pic.ScanPara.XScanRange, 50000);
    EXPECT_EQ(opened->doc.ScanInfoLines.last(), "64 * 64 pixel");
}

TEST(ForeignReaders, EightBitBitmapGivesPaletteIndices)
{
    // 5 pixels wide: 3 padding bytes per stored row, which must not become samples.
    QByteArray rows;
    // Stored rows run bottom first, so the first row appended becomes picture row 0 and holds
    // indices 1 to 5.
    rows += QByteArray::fromHex("0102030405") + QByteArray(3, char(0xEE)); // bottom row
    rows += QByteArray::fromHex("0a0b0c0d0e") + QByteArray(3, char(0xEE));
    // Both letter cases of the signature must be accepted.
    for (const char *signature : {"BM", "bm"}) {
        const auto opened
            = openBytes(readBitmap, bitmapFile(5, 2, 8, grayPalette(), rows, signature));
        ASSERT_FALSE(opened->aborted) << signature;
        const TSXMPicture &pic = *opened->picture();
        ASSERT_EQ(pic.XPixel, 5);
        ASSERT_EQ(pic.YPixel, 2);
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(pic.Rows[0][c], 1 + c);
            EXPECT_EQ(pic.Rows[1][c], 10 + c);
        }
        // With no physical size in the file, the ranges equal the pixel counts, the unit is
        // "Pixel" and the speed is 1.
        EXPECT_EQ(pic.ScanPara.XScanRange, 5);
        EXPECT_EQ(pic.ScanPara.YScanRange, 2);
        EXPECT_EQ(pic.ScanPara.PhysUnit, "Pixel");
        EXPECT_EQ(pic.ScanPara.Speed, 1);
    }
    // Stored top row first: the same picture.
    QByteArray topDown = rows.mid(8, 8) + rows.left(8);
    const auto opened = openBytes(readBitmap, bitmapFile(5, -2, 8, grayPalette(), topDown));
    ASSERT_FALSE(opened->aborted);
    EXPECT_EQ(opened->picture()->Rows[0][0], 1);
    EXPECT_EQ(opened->picture()->Rows[1][4], 14);
}

TEST(ForeignReaders, TrueColourBitmapSumsComponents)
{
    // Bottom row: white, red; top row: blue, (1, 2, 3). Rows of 6 bytes padded to 8.
    QByteArray rows;
    rows += QByteArray::fromHex("ffffff"
                                "0000ff"
                                "0000");
    rows += QByteArray::fromHex("ff0000"
                                "030201"
                                "0000");
    // With no palette, the rows start at offset 54. Each sample is the sum of the pixel's three
    // colour bytes; white, for example, gives 3 * 255 = 765.
    const auto opened = openBytes(readBitmap, bitmapFile(2, 2, 24, {}, rows));
    ASSERT_FALSE(opened->aborted) << opened->dialogs.texts().join("|").toStdString();
    const TSXMPicture &pic = *opened->picture();
    EXPECT_EQ(pic.Rows[0][0], 765);
    EXPECT_EQ(pic.Rows[0][1], 255);
    EXPECT_EQ(pic.Rows[1][0], 255);
    EXPECT_EQ(pic.Rows[1][1], 6);
}

TEST(ForeignReaders, BitmapDamagedFiles)
{
    const QString readError = "Error during loading!";
    // Rows of 5 one-byte pixels pad to 8 bytes, and there are 3 rows. good24 holds 2 rows of 2
    // three-byte pixels, each row padded to 8 bytes, 16 bytes in all.
    QByteArray rows8 = QByteArray(8 * 3, char(7));
    const QByteArray good8 = bitmapFile(5, 3, 8, grayPalette(), rows8);
    const QByteArray good24 = bitmapFile(2, 2, 24, {}, QByteArray(16, char(0x40)));
    const QString tooBig = "Picture too big! (Limit is 100000px.)";
    // In the header bitmapFile writes, offset 10 holds the pixel offset, 18 the width and 22 the
    // height. A height of 90000 rows of 8 bytes and a pixel offset of 0x7fffffff both point past
    // the end of the file. INT32_MIN has no positive counterpart in 32 bits, and the test expects
    // the too-big message for it.
    expectEachGivesItsMessage(
        readBitmap,
        {
            {"empty", QByteArray(), "Not a Bitmap image! Convert canceled"},
            {"wrong signature", "PK" + good8.mid(2), "Not a Bitmap image! Convert canceled"},
            {"header cut", good8.left(30), readError},
            {"8-bit rows cut", good8.left(good8.size() - 1), readError},
            {"8-bit height beyond the file", withInt32(good8, 22, 90000), readError},
            {"8-bit pixel offset beyond the file", withInt32(good8, 10, 0x7fffffff), readError},
            {"24-bit rows cut", good24.left(good24.size() - 6), readError},
            {"width too big", withInt32(good24, 18, 100001), tooBig},
            {"negative width", withInt32(good24, 18, -4), "Picture too small!"},
            {"zero height", withInt32(good24, 22, 0), "Can't get memory!"},
            {"most negative height", withInt32(good24, 22, INT32_MIN), tooBig},
        });
}

TEST(ForeignReaders, Rle8RunsGivePaletteIndicesAndSkippedPixelsZero)
{
    // 5 x 4 pixels, stored bottom row first: an encoded run and an absolute run of three (one
    // byte of padding) whose last pixel lies beyond the row; a run clipped at the row's end; a
    // delta to (2, 3); a run of two; the end of the bitmap before the rest.
    const QByteArray runs = QByteArray::fromHex("0307"
                                                "0003010203"
                                                "00"
                                                "0000"
                                                "0a09"
                                                "0000"
                                                "00020201"
                                                "0204"
                                                "0001");
    QByteArray bytes = bitmapFile(5, 4, 8, grayPalette(), runs);
    // Offset 30 is the compression field, which bitmapFile leaves at zero; 1 selects RLE8 for this
    // 8-bit bitmap.
    putAt<uint32_t>(bytes, 30, 1);
    const auto opened = openBytes(readBitmap, bytes);
    ASSERT_FALSE(opened->aborted) << opened->dialogs.texts().join("|").toStdString();
    const TSXMPicture &pic = *opened->picture();
    // Rows are listed bottom first. Row 2, and the pixels of row 3 that the delta passes over,
    // hold zero.
    const std::vector<std::vector<double>> expected
        = {{7, 7, 7, 1, 2}, {9, 9, 9, 9, 9}, {0, 0, 0, 0, 0}, {0, 0, 4, 4, 0}};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(std::vector<double>(pic.Rows[r], pic.Rows[r] + 5), expected[size_t(r)]) << r;

    // Runs that end before the bitmap does, with no end code, are refused before the picture.
    QByteArray cut = bitmapFile(5, 4, 8, grayPalette(), runs.left(13));
    // The compression is set again so that the cut codes are read as RLE8 runs, not as plain rows.
    putAt<uint32_t>(cut, 30, 1);
    const auto refused = openBytes(readBitmap, cut);
    EXPECT_TRUE(refused->aborted);
    EXPECT_EQ(refused->dialogs.texts(), QStringList {"Error during loading!"});
    EXPECT_EQ(refused->picture(), nullptr);
}

namespace {

// Sixteen colours whose component sums (28 i + 6) all differ; index 0 is not black, so that
// pixels the runs skip show whether they took its colour.
QByteArray sixteenColours()
{
    // Entry i holds the bytes 16i + 1, 8i + 2 and 4i + 3, then zero. At i = 15 these are 241, 122
    // and 63, all within a byte.
    QByteArray palette;
    for (int i = 0; i < 16; ++i)
        palette += QByteArray(1, char(16 * i + 1)) + char(8 * i + 2) + char(4 * i + 3) + '\0';
    return palette;
}

// An RLE4 bitmap of sixteen colours whose codes are `runs`.
QByteArray rle4Bitmap(int32_t width, int32_t height, const QByteArray &runs)
{
    QByteArray bytes = bitmapFile(width, height, 4, sixteenColours(), runs);
    // 2 at offset 30 selects RLE4, which belongs to 4-bit bitmaps.
    putAt<uint32_t>(bytes, 30, 2);
    return bytes;
}

// The stored rows of a 4-bit bitmap holding `indices` (bottom row first): two pixels a byte,
// high half first, each row padded to a multiple of four bytes.
QByteArray fourBitRows(const std::vector<std::vector<int>> &indices)
{
    QByteArray rows;
    for (const std::vector<int> &row : indices) {
        // (n + 7) / 8 * 4 rounds the n / 2 bytes of a row up to whole 4-byte groups: 7 pixels take
        // 4 bytes, and 9 pixels take 8.
        QByteArray stored(qsizetype(row.size() + 7) / 8 * 4, '\0');
        for (size_t x = 0; x < row.size(); ++x)
            stored[qsizetype(x / 2)] |= char(x % 2 == 0 ? row[x] << 4 : row[x]);
        rows += stored;
    }
    return rows;
}

} // namespace

TEST(ForeignReaders, Rle4RunsGiveTheSamplesOfTheSamePictureStoredPlainly)
{
    // Codes as hex, a literal for each stored row (the blanks are for reading only); the
    // indices they describe, bottom row first. Pixels no run describes hold index 0.
    const struct
    {
        const char *name;
        const char *runs;
        std::vector<std::vector<int>> indices;
    } cases[] = {
        {"repeated runs",
         "0833 0000"
         "0855 0001",
         {{3, 3, 3, 3, 3, 3, 3, 3}, {5, 5, 5, 5, 5, 5, 5, 5}}},
        {"alternating pairs over an odd width",
         "0712 0000"
         "05ab 02cd 0000"
         "0001",
         {{1, 2, 1, 2, 1, 2, 1}, {10, 11, 10, 11, 10, 12, 13}}},
        // Lengths 3 and 7 fill whole even byte counts, 4 too; 5 and 6 take a byte of padding.
        {"absolute runs of odd and even lengths",
         "0003 1230 0006 45678900 0000"
         "0005 abcde000 0004 f123 0000"
         "0007 76543210 028e 0001",
         {{1, 2, 3, 4, 5, 6, 7, 8, 9},
          {10, 11, 12, 13, 14, 15, 1, 2, 3},
          {7, 6, 5, 4, 3, 2, 1, 8, 14}}},
        {"rows ended before the width",
         "0345 0000"
         "0000"
         "01f0 0003 9ab0 0001",
         {{4, 5, 4, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {15, 9, 10, 11, 0, 0, 0}}},
        {"the end before the last rows", "03c5 0001", {{12, 5, 12}, {0, 0, 0}, {0, 0, 0}}},
        {"one pixel a row",
         "0150 0000"
         "0160 0000"
         "0170 0001",
         {{5}, {6}, {7}}},
        // An absolute and an encoded run clipped at the row's end; a delta of (2, 1) from the
        // second row to the third.
        {"runs past the row's end and a delta",
         "0003 1230 0005 45678000 0000"
         "0212 00020201"
         "0234 0000"
         "0912 0001",
         {{1, 2, 3, 4, 5}, {1, 2, 0, 0, 0}, {0, 0, 0, 0, 3}, {1, 2, 1, 2, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Width and height come from the index table, so the encoded and the plain bitmap state
        // the same size.
        const int32_t width = int32_t(c.indices[0].size());
        const int32_t height = int32_t(c.indices.size());
        const QByteArray encoded = rle4Bitmap(width, height, QByteArray::fromHex(c.runs));
        const auto rle = openBytes(readBitmap, encoded);
        const auto plain = openBytes(
            readBitmap, bitmapFile(width, height, 4, sixteenColours(), fourBitRows(c.indices)));
        ASSERT_FALSE(rle->aborted) << rle->dialogs.texts().join("|").toStdString();
        ASSERT_FALSE(plain->aborted) << plain->dialogs.texts().join("|").toStdString();
        const TSXMPicture &fromRuns = *rle->picture();
        const TSXMPicture &fromRows = *plain->picture();
        ASSERT_EQ(fromRuns.XPixel, width);
        ASSERT_EQ(fromRuns.YPixel, height);
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                // The plain bitmap anchors the check: each 4-bit sample is the component sum of
                // its palette colour, 28 * index + 6, not the index itself. The runs must then
                // give the same value at every place, including index 0 (sum 6) where no run
                // described a pixel.
                EXPECT_EQ(fromRows.Rows[r][x], 28 * c.indices[size_t(r)][size_t(x)] + 6)
                    << r << "," << x;
                EXPECT_EQ(fromRuns.Rows[r][x], fromRows.Rows[r][x]) << r << "," << x;
            }
        }
        // Each case's encoded file must also refuse every shortened copy.
        expectShortenedCopiesRefused(encoded);
    }
}

TEST(ForeignReaders, Rle4DamagedFilesAreRefusedBeforeThePicture)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"runs that stop short", rle4Bitmap(4, 2, QByteArray::fromHex("0412 0000 02"))},
        {"an absolute run beyond the data", rle4Bitmap(5, 1, QByteArray::fromHex("0005 1234"))},
        {"a delta beyond the data", rle4Bitmap(4, 2, QByteArray::fromHex("0002 01"))},
        // The runs alone would do: a bitmap of a few pixels may leave them all to the fill.
        {"no colour table",
         [] {
             QByteArray bytes = bitmapFile(4, 2, 4, {}, QByteArray::fromHex("0001"));
             putAt<uint32_t>(bytes, 30, 2);
             return bytes;
         }()},
        {"a colour table cut", rle4Bitmap(4, 2, {}).left(54 + 15 * 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = openBytes(readBitmap, c.bytes);
        EXPECT_TRUE(opened->aborted);
        EXPECT_EQ(opened->dialogs.texts(), QStringList {"Error during loading!"});
        EXPECT_EQ(opened->picture(), nullptr);
    }
}

TEST(ForeignReaders, BitmapEncodingsNotDecodedAreRefusedBeforeAnyAllocation)
{
    // A 56-byte file stating 100000 x 100000 pixels in an encoding the reader does not decode.
    const struct
    {
        const char *name;
        uint16_t bits;
        uint32_t compression;
    } cases[] = {
        {"RLE8 of a 4-bit bitmap", 4, 1},
        {"RLE4 of an 8-bit bitmap", 8, 2}, // each encoding belongs to one depth
        {"JPEG inside", 24, 4},
        {"PNG inside", 24, 5},
        {"unknown value", 24, 77},
    };
    for (const auto &c : cases) {
        // An empty palette and 2 row bytes make 54 + 2 = 56 bytes, which the next line confirms
        // before the compression field at 30 is replaced.
        QByteArray bytes = bitmapFile(100000, 100000, c.bits, {}, QByteArray(2, '\0'));
        putAt<uint32_t>(bytes, 30, c.compression);
        ASSERT_EQ(bytes.size(), 56);
        const auto opened = openBytes(readBitmap, bytes);
        EXPECT_TRUE(opened->aborted) << c.name;
        EXPECT_EQ(opened->dialogs.texts(), QStringList {"Error during loading!"}) << c.name;
        EXPECT_EQ(opened->picture(), nullptr) << c.name;
    }
}

TEST(ForeignReaders, BitmapDepthsAndHeadersNoDecoderTakesAreRefusedBeforeThePicture)
{
    // Rows of 0 bits take no bytes, so any stated size "fits" a file of headers alone: 34 bytes
    // once asked for a picture of 24576 x 27401 values (5.4 GB) before the decoder refused it.
    QByteArray tiny = bitmapFile(24576, 27401, 0, {}, {}).left(34);
    putAt<uint32_t>(tiny, 2, 34); // file size
    putAt<uint32_t>(tiny, 10, 34); // the rows start where the file ends
    // Headers the platform's decoder refuses: once refused only after the picture had asked for
    // memory, so that a large one was told "Can't get memory!" where memory was short.
    const QByteArray rgb = bitmapFile(2, 2, 24, {}, QByteArray(16, '\0'));
    QByteArray rgbOnTwoPlanes = rgb;
    // Offset 26 holds the plane count, which bitmapFile writes as 1. In the later cases, offset 30
    // is the compression and offset 14 the information header size.
    putAt<uint16_t>(rgbOnTwoPlanes, 26, 2);
    QByteArray indexOnTwoPlanes = bitmapFile(4, 2, 8, grayPalette(), QByteArray(8, '\0'));
    putAt<uint16_t>(indexOnTwoPlanes, 26, 2);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"the 34 bytes of a 0-bit header", tiny},
        {"0 bits", bitmapFile(4000, 3000, 0, {}, QByteArray(2, '\0'))},
        {"2 bits", bitmapFile(4000, 3000, 2, {}, QByteArray(3000 * 1000, '\0'))},
        {"7 bits", bitmapFile(8, 3000, 7, {}, QByteArray(3000 * 8, '\0'))},
        {"48 bits", bitmapFile(2, 2, 48, {}, QByteArray(2 * 12, '\0'))},
        {"24 bits on two planes", rgbOnTwoPlanes},
        {"8 bits on two planes", indexOnTwoPlanes},
        {"bit fields of 24 bits", withInt32(rgb, 30, 3)},
        {"an information header of 20 bytes", withInt32(rgb, 14, 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The channel-created hook counts each channel the document creates while reading. The
        // reader is called directly, not through openBytes, so that the hook is installed first.
        // Every case must end with no channel created and no picture.
        int created = 0;
        const auto opened = std::make_unique<Opened>();
        opened->doc.onChannelCreated = [&created](const QString &, int, int, int) { ++created; };
        QTemporaryDir dir;
        writeFile(dir.filePath("depth.bmp"), c.bytes);
        EXPECT_TRUE(
            opened->dialogs.report(ConvertBitmapFile(opened->doc, dir.filePath("depth.bmp"))));
        EXPECT_EQ(opened->dialogs.texts(), QStringList {"Error during loading!"});
        EXPECT_EQ(created, 0);
        EXPECT_EQ(opened->picture(), nullptr);
    }
}

TEST(ForeignReaders, StatedRowsAgainstTheFileLength)
{
    const struct
    {
        const char *name;
        int64_t offset, rowBytes, count, fileSize;
        bool fits;
    } cases[] = {
        {"exactly to the end", 10, 4, 5, 30, true},
        {"one byte short", 10, 4, 5, 29, false},
        {"no rows after the end", 31, 4, 0, 30, false},
        {"no rows at the end", 30, 4, 0, 30, true},
        {"negative offset", -1, 4, 1, 30, false},
        {"negative row size", 0, -4, 1, 30, false},
        {"negative count", 0, 4, -1, 30, false},
        {"product beyond 64 bits", 0, INT64_MAX / 2, 4, INT64_MAX, false},
    };
    // The cases expect a fit only when offset + rowBytes * count stays within fileSize and no
    // value is negative. 10 + 4 * 5 = 30 fits a 30-byte file but not a 29-byte one. An offset of
    // 31 fails even with no rows. The last product overflows 64 bits and must be refused rather
    // than wrap.
    for (const auto &c : cases)
        EXPECT_EQ(rowsFitInFile(c.offset, c.rowBytes, c.count, c.fileSize), c.fits) << c.name;
}

TEST(ForeignReaders, LargeBitmapBeyondTheDefaultImageLimit)
{
    // 10000 x 10000 at 24 bits: the decoded image needs about 400 MB, more than the image
    // reader allows by default.
    const int side = 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath("large.bmp");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bitmapFile(side, side, 24, {}, {}));
        // 10000 pixels of 3 bytes are 30000 bytes, a multiple of 4, so the rows need no padding.
        // The header is built with no rows, and the rows are written after it.
        QByteArray row(side * 3, '\0');
        for (int r = 0; r < side; ++r) {
            // Stored rows run bottom first, so stored row r becomes picture row r. Its first
            // sample is the component sum r % 256 + 0 + 0.
            row[0] = char(r % 256); // blue of the first pixel
            ASSERT_EQ(file.write(row), row.size());
        }
    }
    ImageDocument doc;
    doc.setChannelCount(1);
    OpenerStandIn dialogs;
    ASSERT_FALSE(dialogs.report(ConvertBitmapFile(doc, path)))
        << dialogs.texts().join("|").toStdString();
    const TSXMPicture &pic = *doc.picture(0, 0);
    ASSERT_EQ(pic.XPixel, side);
    ASSERT_EQ(pic.YPixel, side);
    EXPECT_EQ(pic.Rows[0][0], 0);
    EXPECT_EQ(pic.Rows[300][0], 300 % 256);
    EXPECT_EQ(pic.Rows[side - 1][0], (side - 1) % 256);
    EXPECT_EQ(pic.Rows[side - 1][1], 0);
}

TEST(ForeignReaders, PathsThatAreNoRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.bmp");
    // mkfifo makes a named pipe: a path that exists but is not a regular file. Together with the
    // folder itself and a missing name, it gives three kinds of path that are not regular files.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char *name;
        Reader reader;
        QString message;
    } readers[] = {{"TopoMetrix", readTopoMetrix, "Read error encountered, process canceled"},
                   {"Burleigh", LoadBurleighFile, "Read error encountered, process canceled"},
                   {"bitmap", readBitmap, "Error during loading!"}};
    for (const auto &r : readers) {
        for (const QString &path : {fifo, dir.path(), dir.filePath("missing")}) {
            Opened opened;
            // Each reader must report an abort with its own read-error text and leave no picture.
            EXPECT_TRUE(opened.dialogs.report(r.reader(opened.doc, path, opened.dialogs)))
                << r.name << " " << path.toStdString();
            EXPECT_EQ(opened.dialogs.texts(), QStringList {r.message}) << r.name;
            EXPECT_EQ(opened.picture(), nullptr);
        }
    }
}

TEST(ForeignReaders, ChannelListGrowsToTheChannelIndex)
{
    const struct
    {
        int channelIndex;
        int expectedChannel;
    } cases[] = {{-1, 0}, {0, 0}, {2, 2}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("scan.img");
        writeFile(path, burleighFile({}));
        // ChannelIndex chooses the channel the reader fills. -1 must end at 0, and 2 must grow the
        // document to three channels, with the default 4-column picture in channel 2.
        ImageDocument doc; // no channels prepared
        doc.ChannelIndex = c.channelIndex;
        OpenerStandIn dialogs;
        ASSERT_FALSE(dialogs.report(LoadBurleighFile(doc, path, dialogs))) << c.channelIndex;
        EXPECT_EQ(doc.ChannelIndex, c.expectedChannel);
        EXPECT_EQ(doc.channelCount(), c.expectedChannel + 1);
        ASSERT_NE(doc.picture(c.expectedChannel, 0), nullptr) << c.channelIndex;
        EXPECT_EQ(doc.picture(c.expectedChannel, 0)->XPixel, 4);
    }
}

TEST(ForeignReaders, SavedInQuelnorFormatOpensAgain)
{
    // Sources whose scan information is no Quelnor header: the writer gives them a fresh one.
    QByteArray rows24;
    // 4 pixels of 3 bytes give 12 bytes, already a multiple of 4.
    for (int r = 0; r < 3; ++r) // 12 bytes a row: no padding
        rows24 += QByteArray::fromHex("102030"
                                      "405060"
                                      "708090"
                                      "a0b0c0");
    BurleighFields burleigh;
    burleigh.cols = 6;
    burleigh.rows = 3;
    burleigh.zoom = 3;
    TopoMetrixFields topo;
    topo.runs = 4;
    topo.runLength = 3;
    const struct
    {
        const char *name;
        Reader reader;
        QByteArray bytes;
        const char *unit;
    } cases[] = {
        {"bitmap", readBitmap, bitmapFile(4, 3, 24, {}, rows24), "Pixel"},
        {"Burleigh", LoadBurleighFile, burleighFile(burleigh), "Å"},
        {"TopoMetrix", readTopoMetrix, topoMetrixFile(topo), ""},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = openBytes(c.reader, c.bytes);
        ASSERT_FALSE(opened->aborted);
        opened->doc.ChannelNames[0] = c.name;
        // Each source is saved in both Quelnor kinds, each to its own numbered header file. The
        // file is read back, and its values must match within 1e-3, with the same X range and X
        // unit; the TopoMetrix case expects an empty unit.
        for (int kind : {QuelnorIntKind, QuelnorSinKind}) {
            const QString header = dir.filePath(QStringLiteral("saved%1.txt").arg(n++));
            const WriteResult saved = SaveQuelnorFile(opened->doc, header, kind);
            ASSERT_TRUE(saved.ok) << saved.message.toStdString();

            const ReadBack back(header);
            ASSERT_FALSE(back.aborted) << back.dialogs.texts().join("|").toStdString();
            ASSERT_NE(back.picture(), nullptr);
            const TSXMPicture &written = *opened->picture();
            const TSXMPicture &read = *back.picture();
            ASSERT_NO_FATAL_FAILURE(expectValuesClose(written, read, 1e-3));
            EXPECT_EQ(read.ScanPara.XScanRange, written.ScanPara.XScanRange);
            EXPECT_EQ(read.ScanPara.XPhysUnit.trimmed(), QString::fromUtf8(c.unit));
        }
    }
}

namespace {

// The colours ImageMagick itself reads from `path`, as (x, y) -> 0xRRGGBB, top row y = 0.
std::map<std::pair<int, int>, uint32_t> magickColours(const QString &path)
{
    // In convert's txt output, each pixel line starts with x,y: and contains the colour after #.
    // The pattern takes x, y and the six hex digits, and every other line is skipped.
    const CheckerRun convert = runChecker("/usr/bin/convert", {path, "-depth", "8", "txt:-"});
    EXPECT_TRUE(convert.finished);
    EXPECT_EQ(convert.exitCode, 0) << convert.errors;
    std::map<std::pair<int, int>, uint32_t> colours;
    const QRegularExpression line("^(\\d+),(\\d+):.*#([0-9A-Fa-f]{6})");
    for (const QByteArray &text : convert.output.split('\n')) {
        const auto m = line.match(QString::fromLatin1(text));
        if (m.hasMatch())
            colours[{m.captured(1).toInt(), m.captured(2).toInt()}]
                = m.captured(3).toUInt(nullptr, 16);
    }
    return colours;
}

uint32_t componentSum(uint32_t rgb)
{
    // Each 8-bit component is added; 0x102030, for example, gives 0x10 + 0x20 + 0x30 = 96.
    return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF);
}

// The stored bottom-up bitmap `bmp` with its rows reversed and a negative height.
QByteArray asTopDown(const QByteArray &bmp)
{
    const uint32_t offset = qFromLittleEndian<uint32_t>(bmp.constData() + 10);
    const int32_t width = qFromLittleEndian<int32_t>(bmp.constData() + 18);
    const int32_t height = qFromLittleEndian<int32_t>(bmp.constData() + 22);
    const int bits = qFromLittleEndian<uint16_t>(bmp.constData() + 28);
    // Stored rows are padded to 4 bytes: 19 pixels at 24 bits take (456 + 31) / 32 * 4 = 60 bytes.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    // The headers and the palette before the pixel offset are copied unchanged; only the order of
    // the rows and the sign of the height change.
    QByteArray out = bmp.left(offset);
    for (int r = height - 1; r >= 0; --r)
        out += bmp.mid(offset + r * rowBytes, rowBytes);
    putAt<int32_t>(out, 22, -height);
    return out;
}

// A P6 picture of many colours, for ImageMagick to reduce as each bitmap depth demands.
QByteArray colourfulPpm(int w, int h)
{
    QByteArray ppm = QStringLiteral("P6 %1 %2 255\n").arg(w).arg(h).toLatin1();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ppm += QByteArray(1, char(x * 13)) + char(y * 23) + char(x * y * 7);
    return ppm;
}

// Converts `source` to `path` with ImageMagick; the last option is the output format prefix.
void magickConvert(const QString &source, QStringList options, const QString &path)
{
    // The format prefix is joined to the output path, for example "BMP3:" in front of it, so
    // ImageMagick writes that variant whatever the file's extension.
    const QString format = options.takeLast();
    const CheckerRun convert = runChecker(
        "/usr/bin/convert", QStringList {source} + options + QStringList {format + path});
    ASSERT_TRUE(convert.finished);
    ASSERT_EQ(convert.exitCode, 0) << convert.errors;
}

// Every sample of `pic` against the colour ImageMagick read at its place: the palette entry it
// indexes in `bytes` when samples are indices, else the sum of the colour's components.
void expectSamplesMatchColours(const TSXMPicture &pic, const QByteArray &bytes,
                               const std::map<std::pair<int, int>, uint32_t> &colours, bool indices)
{
    const int h = pic.YPixel;
    // The palette starts after the 14-byte file header and the information header, whose size is
    // the 32-bit field at offset 14.
    const uint32_t paletteStart = 14 + qFromLittleEndian<uint32_t>(bytes.constData() + 14);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < pic.XPixel; ++x) {
            // The colour map has y = 0 at the top row, while picture row 0 is the bottom row,
            // hence y = h - 1 - r.
            const uint32_t rgb = colours.at({x, h - 1 - r});
            const double sample = pic.Rows[r][x];
            if (indices) {
                ASSERT_TRUE(sample >= 0 && sample < 256);
                const char *entry = bytes.constData() + paletteStart + 4 * int(sample);
                // Palette entries are stored blue, green, red, so they are reassembled as 0xRRGGBB
                // before the comparison.
                const uint32_t paletteRgb = uint32_t(uchar(entry[2])) << 16
                    | uint32_t(uchar(entry[1])) << 8 | uchar(entry[0]);
                ASSERT_EQ(paletteRgb, rgb) << r << "," << x;
            } else {
                // Every case not marked as indices, including 1-bit and 4-bit, is compared as a
                // component sum.
                ASSERT_EQ(sample, componentSum(rgb)) << r << "," << x;
            }
        }
    }
}

} // namespace

TEST(ForeignReadersInterop, ImageMagickBitmaps)
{
    SKIP_WITHOUT_PROGRAM("/usr/bin/convert");
    QTemporaryDir dir;
    const int w = 19, h = 11;
    const QString source = dir.filePath("src.ppm");
    writeFile(source, colourfulPpm(w, h));
    const struct
    {
        const char *name;
        QStringList options;
        int bits;
        uint32_t compression;
        bool indices; // samples are palette indices
        bool topDown;
    } cases[] = {
        {"1-bit", {"-monochrome", "-compress", "None", "BMP3:"}, 1, 0, false, false},
        {"4-bit",
         {"-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"},
         4,
         0,
         false,
         false},
        {"8-bit", {"-type", "Palette", "-compress", "None", "BMP3:"}, 8, 0, true, false},
        {"RLE8", {"-type", "Palette", "-compress", "RLE", "BMP3:"}, 8, 1, true, false},
        {"24-bit", {"-type", "TrueColor", "-compress", "None", "BMP3:"}, 24, 0, false, false},
        {"32-bit", {"-alpha", "on", "BMP:"}, 32, 3, false, false},
        {"8-bit top-down", {"-type", "Palette", "-compress", "None", "BMP3:"}, 8, 0, true, true},
        {"24-bit top-down",
         {"-type", "TrueColor", "-compress", "None", "BMP3:"},
         24,
         0,
         false,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = dir.filePath(QString(c.name).replace(' ', '_') + ".bmp");
        ASSERT_NO_FATAL_FAILURE(magickConvert(source, c.options, path));
        QByteArray bytes = readFile(path);
        // The stated depth and compression are checked first, so each case covers the encoding it
        // names; if ImageMagick wrote a different variant, the test fails here.
        ASSERT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + 28), c.bits);
        ASSERT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 30), c.compression);
        const auto colours = magickColours(path);
        // 19 x 11 = 209 colours, one for each pixel.
        ASSERT_EQ(colours.size(), size_t(w * h));
        if (c.topDown) {
            // The colours were read from the bottom-up file, and the top-down copy must decode to
            // the same picture.
            bytes = asTopDown(bytes);
            writeFile(path, bytes);
        }
        const auto opened = openBytes(readBitmap, bytes);
        ASSERT_FALSE(opened->aborted) << opened->dialogs.texts().join("|").toStdString();
        const TSXMPicture &pic = *opened->picture();
        ASSERT_EQ(pic.XPixel, w);
        ASSERT_EQ(pic.YPixel, h);
        ASSERT_NO_FATAL_FAILURE(expectSamplesMatchColours(pic, bytes, colours, c.indices));
        expectShortenedCopiesRefused(bytes);
    }
}
