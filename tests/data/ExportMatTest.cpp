// Tests of the MAT-file writer and the atomic file output shared by the writers.
#include "data/ExportMat.h"
#include "TestUtil.h"
#include "WriterTestSupport.h"
#include "data/Picture.h"

#include <QtEndian>
#include <random>

namespace {

// Collects the bytes ExportMatFile writes for `pic`, stamped with `when`, through the test output
// helper. When `result` is given it receives the writer's WriteResult, so a test can check the
// message as well as the bytes.
QByteArray matBytes(const TSXMPicture &pic, const QDateTime &when, WriteResult *result = nullptr)
{
    return bytesWrittenBy([&](LittleEndianOutput &out) { return ExportMatFile(pic, out, when); },
                          result);
}

// Reads a little-endian 32-bit word at a byte offset. Nothing is checked, so the caller keeps
// offset + 4 within `b`.
uint32_t u32At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<uint32_t>(b.constData() + offset);
}

// Same as u32At for an 8-byte double. The caller keeps offset + 8 within `b`.
double f64At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<double>(b.constData() + offset);
}

// A fixed creation time keeps the header text byte-exact. The first test expects it as
// day.month.year, hours:minutes:seconds.
const QDateTime fixedTime(QDate(2026, 3, 5), QTime(7, 8, 9));

// A device that accepts `capacity` bytes and then refuses.
class FailingDevice : public QIODevice
{
public:
    // Opens itself write-only so that QIODevice::write reaches writeData without a separate open
    // call.
    explicit FailingDevice(qint64 capacity) : capacity_(capacity) { open(WriteOnly); }
    // Bytes accepted so far. It is public so a test can check that it never went past the
    // capacity.
    qint64 received = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A write is all or nothing: one that would cross the capacity is refused whole with -1. For
    // example, with capacity 100 and 64-byte writes, the first is taken (received 64) and the
    // second, which would make 128, is refused.
    qint64 writeData(const char *, qint64 len) override
    {
        if (received + len > capacity_)
            return -1;
        received += len;
        return len;
    }

private:
    qint64 capacity_;
};

} // namespace

TEST(ExportMat, LayoutOfThreeColumnsTwoRows)
{
    // The value 1 + 3r + c makes row 0 read 1, 2, 3 and row 1 read 4, 5, 6. Stored column by
    // column, that becomes 1, 4, 2, 5, 3, 6.
    auto pic = makePicture(3, 2, [](int r, int c) { return 1.0 + 3 * r + c; });
    WriteResult result;
    const QByteArray b = matBytes(*pic, fixedTime, &result);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // A 128-byte file header plus 64 bytes of element tags, ahead of the 3 × 2 × 8 = 48 value
    // bytes.
    ASSERT_EQ(b.size(), 192 + 48);

    const QByteArray text = "MATLAB 5.0 MAT-file, Platform: i686-pc-win32, Created by: Vovizid on "
                            "05.03.2026, 07:08:09";
    // The header text fills 89 bytes and is followed by one NUL and spaces up to byte 124. The
    // last four header bytes, 124..127, are compared as given.
    EXPECT_EQ(b.left(89), text);
    EXPECT_EQ(b[89], '\0');
    EXPECT_EQ(b.mid(90, 34), QByteArray(34, ' '));
    EXPECT_EQ(b.mid(124, 4), QByteArray::fromHex("0001494d"));

    // Twelve words from byte 128. Word 1 is the matrix element's length: 56 bytes of sub-elements
    // ahead of the values plus the 48 value bytes. Words 8 and 9 are the dimensions, rows (2)
    // before columns (3). Word 11 is the name length, 8.
    const uint32_t tags[] = {14, 56 + 48, 6, 8, 0x06000006u, 0, 5, 8, 2, 3, 1, 8};
    for (int i = 0; i < int(std::size(tags)); ++i)
        EXPECT_EQ(u32At(b, 128 + 4 * i), tags[i]) << "word " << i;
    // The 8-character name exactly fills its 8-byte slot, so no padding comes before the value tag
    // at 184.
    EXPECT_EQ(b.mid(176, 8), "imMatrix");
    EXPECT_EQ(u32At(b, 184), 9u);
    // Length of the value element: 6 values × 8 bytes.
    EXPECT_EQ(u32At(b, 188), 48u);
    const double expected[] = {1, 4, 2, 5, 3, 6}; // column by column
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f64At(b, 192 + 8 * i), expected[i]);
}

TEST(ExportMat, ColumnOrderAcrossColumnBlocks)
{
    // Tall enough that the columns go out in several blocks, with a row count that leaves a
    // partial tile; an output buffer too small for one column takes each through its own block.
    const int cols = 1500, rows = 3001;
    // r × 10000 + c encodes each value's place, so a value in the wrong slot shows where it came
    // from. 3001 rows leave a partial tile.
    auto pic = makePicture(cols, rows, [](int r, int c) { return r * 10000.0 + c; });
    // The 4096-byte buffer is smaller than one column (3001 × 8 = 24008 bytes). That forces the
    // writer through its one-column-per-block path.
    for (const std::size_t bufferBytes : {std::size_t(1) << 20, std::size_t(4096)}) {
        SCOPED_TRACE(bufferBytes);
        const QByteArray b = bytesWrittenBy(
            [&](LittleEndianOutput &out) { return ExportMatFile(*pic, out, fixedTime); }, nullptr,
            bufferBytes);
        // 192 + 8 × 1500 × 3001 = 36,012,192 bytes, computed in qsizetype.
        ASSERT_EQ(b.size(), 192 + 8 * qsizetype(cols) * rows);
        const char *values = b.constData() + 192;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                ASSERT_EQ(qFromLittleEndian<double>(values + 8 * (qsizetype(c) * rows + r)),
                          r * 10000.0 + c)
                    << r << "," << c;
    }
}

TEST(ExportMat, RefusesWhatItCannotCount)
{
    // 100000 × 100000 values need 8e10 bytes, more than the 32-bit length fields hold. Nothing may
    // be written: the output stays empty.
    TSXMPicture huge; // sizes as a reader would set them; too big for the size fields
    huge.XPixel = 100000;
    huge.YPixel = 100000;
    WriteResult result;
    EXPECT_TRUE(matBytes(huge, fixedTime, &result).isEmpty());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Picture too big for a MAT-file!");

    // A default picture has no sizes and no rows. The same `result` is reused, so only its message
    // is checked.
    TSXMPicture empty; // never sized
    EXPECT_TRUE(matBytes(empty, fixedTime, &result).isEmpty());
    EXPECT_EQ(result.message, "Picture holds no data!");
}

TEST(ExportMat, ZeroColumnsGiveAnEmptyMatrix)
{
    // Zero columns and three rows are not refused. The writer gives a 0-element matrix whose
    // header still says 3 rows.
    auto pic = makePicture(0, 3, [](int, int) { return 0.0; });
    WriteResult result;
    const QByteArray b = matBytes(*pic, fixedTime, &result);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(b.size(), 192);
    // With no values, the matrix element holds only its 56 bytes of sub-elements. The dimension
    // words read 3 and 0, and the value length reads 0.
    EXPECT_EQ(u32At(b, 132), 56u);
    EXPECT_EQ(u32At(b, 160), 3u);
    EXPECT_EQ(u32At(b, 164), 0u);
    EXPECT_EQ(u32At(b, 188), 0u);
}

TEST(ExportMat, OutputReportsADeviceThatFails)
{
    // 20 doubles are 160 bytes, pushed through a 64-byte buffer into a device that takes at most
    // 100. The failure must surface at flush and stay recorded in failed().
    FailingDevice device(100);
    LittleEndianOutput out(device, 64);
    for (int i = 0; i < 20; ++i)
        out.putF64(i);
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    EXPECT_LE(device.received, 100);
}

TEST(ExportMat, FailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.mat");
    writeFile(path, "earlier contents");
    auto pic = makePicture(64, 64, [](int r, int c) { return r - c; });
    WriteResult result;
    {
        // The limit holds only inside this block. Without it, the 192 + 32768-byte file cannot be
        // written, so the later write at 157 runs with no limit.
        FileSizeLimit limit(4096);
        result = ExportMatFile(*pic, path);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith("Could not write " + path))
        << result.message.toStdString();
    EXPECT_EQ(readFile(path), "earlier contents");
    // Only the earlier file is in the folder: no partial or temporary output is left behind after
    // the failure.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {"old.mat"});

    EXPECT_TRUE(ExportMatFile(*pic, path).ok);
    EXPECT_EQ(readFile(path).size(), 192 + 8 * 64 * 64);

    // A path in a folder that does not exist fails with the same message prefix.
    const WriteResult noFolder = ExportMatFile(*pic, dir.filePath("missing/x.mat"));
    EXPECT_FALSE(noFolder.ok);
    EXPECT_TRUE(noFolder.message.startsWith("Could not write "));
}

TEST(ExportMat, FloatConversionRoundsAndSaturates)
{
    const float fmax = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        double in;
        // Cases cover normal rounding, exact float max, rounding at the top of the range, and
        // values beyond it. The float step near fmax is 2^104, so half a step is 2^103.
        float out;
    } cases[] = {
        {0.1, 0.1f},
        {-2.5, -2.5f},
        {double(fmax), fmax},
        {double(fmax) + std::ldexp(1.0, 102), fmax}, // under half a step above: rounds down
        {double(fmax) + std::ldexp(1.0, 103), inf}, // the tie goes to the even neighbour
        {1e300, inf},
        {-1e300, -inf},
        {std::numeric_limits<double>::infinity(), inf},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toFloat32(c.in), c.out) << c.in;
    // NaN never compares equal, so it is checked with isnan instead of through the table.
    EXPECT_TRUE(std::isnan(toFloat32(std::nan(""))));
}

TEST(ExportMatInterop, ScipyReadsValuesNameAndShape)
{
    SKIP_WITHOUT_PYTHON_MODULE("scipy.io", "python3-scipy");
    QTemporaryDir dir;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-1e3, 1e3);
    struct Size
    {
        int cols, rows;
    } sizes[] = {{7, 5}, {1, 9}, {9, 1}, {0, 4}};
    for (const Size &s : sizes) {
        auto pic = makePicture(s.cols, s.rows, [&](int, int) { return uniform(random); });
        // A tiny value in the first cell checks that it survives exactly, because array_equal
        // allows no tolerance.
        if (s.cols > 0)
            pic->Rows[0][0] = 1e-300;
        const QString mat = dir.filePath(QStringLiteral("m%1x%2.mat").arg(s.cols).arg(s.rows));
        ASSERT_TRUE(ExportMatFile(*pic, mat).ok);
        // The expected matrix as raw doubles, row after row as the picture holds them.
        QByteArray raw;
        // For zero columns the raw file stays empty, and the script's reshape(4, 0) accepts an
        // empty array.
        if (pic->pixelCount() > 0)
            raw = QByteArray(reinterpret_cast<const char *>(pic->values()),
                             qsizetype(pic->pixelCount() * 8));
        writeFile(mat + ".raw", raw);
        // The raw doubles are in row order and reshaped to (rows, cols). Agreement therefore
        // proves the file's column-major values and its dimension order, not just the set of
        // values.
        const QString script
            = QStringLiteral("import sys, numpy as np, scipy.io as sio\n"
                             "m = sio.loadmat(sys.argv[1])\n"
                             "a = m['imMatrix']\n"
                             "e = np.fromfile(sys.argv[2], dtype='<f8').reshape(%1, %2)\n"
                             "assert a.dtype == np.float64, a.dtype\n"
                             "assert a.shape == (%1, %2), a.shape\n"
                             "assert np.array_equal(a, e)\n"
                             "print('ok')\n")
                  .arg(s.rows)
                  .arg(s.cols);
        // The two paths arrive in the script as sys.argv[1] and sys.argv[2].
        const CheckerRun python = runSystemPython(script, {mat, mat + ".raw"});
        ASSERT_TRUE(python.finished);
        EXPECT_EQ(python.exitCode, 0) << s.cols << "x" << s.rows << ": " << python.errors;
        EXPECT_EQ(python.output, "ok");
    }
}
