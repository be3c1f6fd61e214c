// Tests that what a reader allocates follows what its file holds: tiny files stating huge tables
// or pictures are refused (or opened at the size they can fill) without asking for gigabytes.
#include "ForeignFileSupport.h"
#include "LoadTestSupport.h"

#include "data/BitmapReader.h"
#include "data/Burleigh.h"
#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); nullopt when it cannot be read.
std::optional<int64_t> statusBytes(const QByteArray &key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        bool ok = false;
        const int64_t kib = line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? std::optional<int64_t>(kib * 1024) : std::nullopt;
    }
    return std::nullopt;
}

// What the process takes from the moment this is made. Two figures, since memory a reader asks
// for and never fills (a picture's values are fresh mappings that cost nothing until written)
// does not show in the resident memory: the growth of the peak resident memory, which Linux sets
// back to what the process holds now on request (so this works whatever ran before in the same
// process), and the growth of the address space, which shows what a reader left allocated
// while its result is still held.
class MemoryUse
{
public:
    MemoryUse()
    {
        QFile clear("/proc/self/clear_refs");
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        resident_ = statusBytes("VmRSS");
        mapped_ = statusBytes("VmSize");
        available_ = reset && resident_ && mapped_;
    }
    bool available() const { return available_; }
    // The larger of the two growths, in bytes.
    int64_t growth() const
    {
        const int64_t peak = statusBytes("VmHWM").value_or(INT64_MAX) - *resident_;
        const int64_t mapped = statusBytes("VmSize").value_or(INT64_MAX) - *mapped_;
        return std::max(peak, mapped);
    }

private:
    bool available_ = false;
    std::optional<int64_t> resident_;
    std::optional<int64_t> mapped_;
};

// How a load ended and the largest picture it left.
struct Outcome
{
    bool aborted = true;
    QStringList texts;
    int64_t largestPicture = 0; // pixels
    std::optional<int64_t> memoryGrowth; // bytes, with the result still held (when measurable)
};

Outcome outcomeOf(OpenerStandIn &dialogs, const LoadResult &result, const ImageDocument &doc)
{
    Outcome outcome;
    outcome.aborted = dialogs.report(result);
    outcome.texts = dialogs.texts();
    for (const auto &frames : doc.Pictures)
        for (const auto &pic : frames)
            if (pic && !pic->Rows.empty())
                outcome.largestPicture
                    = std::max(outcome.largestPicture, int64_t(pic->XPixel) * pic->YPixel);
    return outcome;
}

// The files as the program opens them: a spectroscopy table through its Quelnor header, the
// single-file formats through their readers.
enum class Kind { Table, Bitmap, Burleigh };

Outcome openAs(Kind kind, const QByteArray &bytes)
{
    QuelnorFolder folder;
    QString path;
    if (kind == Kind::Table) {
        folder.write("a.dat", bytes);
        HeaderSpec header;
        header.blocks = {{"a.dat", "Spectra", "", "", ""}};
        path = folder.write("s.txt", newLayoutHeader(header));
    } else {
        path = folder.write("file", bytes);
    }
    // Measured from here: the files' own writing is no part of it.
    const MemoryUse memory;
    OpenerStandIn dialogs;
    ImageDocument doc;
    LoadResult result;
    switch (kind) {
    case Kind::Table: {
        AllChannelsChooser chooser;
        result = LoadQuelnorFiles({path}, doc, chooser, dialogs);
        break;
    }
    case Kind::Bitmap:
        doc.setChannelCount(1);
        result = ConvertBitmapFile(doc, path);
        break;
    case Kind::Burleigh:
        doc.setChannelCount(1);
        result = LoadBurleighFile(doc, path, dialogs);
        break;
    }
    Outcome outcome = outcomeOf(dialogs, result, doc);
    if (memory.available())
        outcome.memoryGrowth = memory.growth();
    return outcome;
}

// A spectroscopy table whose line `wideLine` holds `tabs` TABs and whose other `lines` - 1 lines
// are empty.
QByteArray tabsOverEmptyLines(int tabs, int lines, int wideLine)
{
    QByteArray table;
    for (int line = 0; line < lines; ++line) {
        if (line == wideLine)
            table += QByteArray(tabs, '\t');
        table += '\n';
    }
    return table;
}

// A run-length encoded bitmap of `width` x `height` whose codes are `runs`: RLE8 of an 8-bit
// bitmap (its samples are indices, so it needs no colour table) or RLE4 of a 4-bit one of
// sixteen colours.
QByteArray rleBitmap(uint16_t bits, int32_t width, int32_t height, const QByteArray &runs)
{
    const QByteArray colours = bits == 4 ? grayPalette().left(16 * 4) : QByteArray();
    QByteArray bytes = bitmapFile(width, height, bits, colours, runs);
    putAt<uint32_t>(bytes, 30, bits == 8 ? 1 : 2);
    return bytes;
}

// Codes of both encodings: an encoded run, end of line, a delta, end of bitmap.
QByteArray run(int count, int index)
{
    return QByteArray(1, char(count)) + char(index);
}
const QByteArray endOfLine("\0\0", 2);
const QByteArray endOfBitmap("\0\1", 2);
QByteArray delta(int dx, int dy)
{
    return QByteArray("\0\2", 2) + char(dx) + char(dy);
}

} // namespace

TEST(ReaderMemory, TinyFilesStatingHugeSizesCostWhatTheyHold)
{
    const QString noTable = "File a.dat is no spectroscopy table!";
    const QString bitmapError = "Error during loading!";
    const QString readError = "Read error encountered, process canceled";
    QByteArray deltas;
    for (int i = 0; i < 40; ++i)
        deltas += delta(255, 255);
    BurleighFields huge;
    huge.cols = 32767;
    huge.rows = 32767;
    huge.samples = QByteArray(8, '\0'); // four samples
    const struct
    {
        const char *name;
        Kind kind;
        QByteArray bytes;
        QString message;
        bool aborted;
        int64_t largestPicture; // pixels of the picture it leaves
    } cases[] = {
        // A table's channel is made of one-pixel frames before its table is read.
        {"table: a line of 10000 TABs over 10000 empty lines (20 kB)", Kind::Table,
         tabsOverEmptyLines(10000, 10001, 0), noTable, true, 1},
        {"table: 14000 empty lines over a line of 14000 TABs (28 kB)", Kind::Table,
         tabsOverEmptyLines(14000, 14001, 14000), noTable, true, 1},
        {"table: the wide line in the middle", Kind::Table, tabsOverEmptyLines(10000, 10001, 5000),
         noTable, true, 1},
        {"RLE8 of 56 bytes stating 20000 x 20000, ending at once", Kind::Bitmap,
         rleBitmap(8, 20000, 20000, endOfBitmap), bitmapError, true, 0},
        {"RLE8 stating 10000 x 10000, ending at once", Kind::Bitmap,
         rleBitmap(8, 10000, 10000, endOfBitmap), bitmapError, true, 0},
        {"RLE8 of line ends only, 12033 x 8197", Kind::Bitmap,
         rleBitmap(8, 12033, 8197, endOfLine.repeated(8197)), bitmapError, true, 0},
        {"RLE8 of deltas, one run, 12033 x 8197", Kind::Bitmap,
         rleBitmap(8, 12033, 8197, run(255, 3) + deltas), bitmapError, true, 0},
        {"RLE4 of 120 bytes stating 20000 x 20000, ending at once", Kind::Bitmap,
         rleBitmap(4, 20000, 20000, endOfBitmap), bitmapError, true, 0},
        {"RLE4 of line ends only, 12033 x 8197", Kind::Bitmap,
         rleBitmap(4, 12033, 8197, endOfLine.repeated(8197)), bitmapError, true, 0},
        {"Burleigh stating 32767 x 32767 with four samples", Kind::Burleigh, burleighFile(huge),
         readError, false, 32767},
    };
    if (!MemoryUse().available())
        GTEST_SKIP() << "the peak resident memory cannot be reset here (/proc/self/clear_refs)";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = openAs(c.kind, c.bytes);
        // A file of a few kilobytes; the faults asked for 1 to 4 GB.
        ASSERT_TRUE(outcome.memoryGrowth.has_value());
        EXPECT_LT(*outcome.memoryGrowth, 16 << 20);
        EXPECT_EQ(outcome.texts, QStringList {c.message});
        EXPECT_EQ(outcome.aborted, c.aborted);
        EXPECT_EQ(outcome.largestPicture, c.largestPicture);
    }
}

TEST(ReaderMemory, RleFillUpToAMegapixelOrTheDescribedPixels)
{
    // Pixels the runs skip hold index 0; a bitmap may leave to them as many pixels as its runs
    // describe, and a megapixel in any case.
    // 512 pixels described in each row.
    QByteArray halfDescribed;
    for (int row = 0; row < 2048; ++row)
        halfDescribed += run(255, 1) + run(255, 1) + run(2, 1) + endOfLine;
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"a megapixel of fill", rleBitmap(8, 1024, 1024, endOfBitmap), true},
        {"a row more", rleBitmap(8, 1024, 1025, endOfBitmap), false},
        {"half of 1024 x 2048 described", rleBitmap(8, 1024, 2048, halfDescribed), true},
        {"less than half described", rleBitmap(8, 1025, 2048, halfDescribed), false},
        {"RLE4: a megapixel of fill", rleBitmap(4, 1024, 1024, endOfBitmap), true},
        {"RLE4: a row more", rleBitmap(4, 1024, 1025, endOfBitmap), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = openAs(Kind::Bitmap, c.bytes);
        EXPECT_EQ(outcome.aborted, !c.loads);
        EXPECT_EQ(outcome.texts,
                  c.loads ? QStringList() : QStringList {QStringLiteral("Error during loading!")});
    }
}
