// Tests of the AVI writer and reader: the bytes of the headers, frames and index, frames read back
// over the row-padding cases, the refusals, an unfinished movie (the file size limit among the
// reasons) leaving the earlier file, and damaged files.
#include "views/AviWriter.h"

#include "../TestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>

namespace {

// The permission bits of `path`.
mode_t modeOf(const QString &path)
{
    // Zero-initialised so that a failed stat reads as mode 0, which no case expects; the mask
    // keeps the set-id and sticky bits as well as rwx.
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Copies four bytes at `at` in the host's byte order, so an unaligned offset is read safely; `at`
// + 4 must lie within `bytes`.
uint32_t u32At(const QByteArray &bytes, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// Same as u32At for a signed two-byte field, such as the rectangle edges of the stream header.
int16_t i16At(const QByteArray &bytes, int at)
{
    int16_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 2);
    return v;
}

// A frame whose every pixel differs: red from x, green from y, blue from the seed.
QImage patternFrame(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37 + seed) % 256, (y * 53 + seed) % 256,
                                             (seed * 11 + x + y) % 256));
    return image;
}

// Writes every frame at the size of the first, which must exist, always to "movie.avi", so a later
// call replaces an earlier movie; failures are non-fatal expectations and the path is returned
// regardless.
QString writeMovieOf(const QTemporaryDir &dir, const std::vector<QImage> &frames, int rate)
{
    const QString path = dir.filePath("movie.avi");
    AviWriter writer;
    EXPECT_TRUE(writer.open(path, frames.front().width(), frames.front().height(), rate))
        << writer.error().toStdString();
    for (const QImage &frame : frames)
        EXPECT_TRUE(writer.addFrame(frame));
    EXPECT_TRUE(writer.finish());
    return path;
}

} // namespace

TEST(AviWriter, HeadersFramesAndIndexAreLaidOutAsRiffAvi)
{
    QTemporaryDir dir;
    const QImage frame = patternFrame(3, 2, 1);
    const QString path = writeMovieOf(dir, {frame, patternFrame(3, 2, 2)}, 10);
    const QByteArray b = readFile(path);
    const int frameBytes = 12 * 2; // 9 bytes a row padded to 12
    // 224 header bytes, two chunks of 8 + 24, an 8-byte idx1 header and 16 bytes an entry: 224 +
    // 64 + 8 + 32 = 328.
    ASSERT_EQ(b.size(), 224 + 2 * (8 + frameBytes) + 8 + 2 * 16);
    EXPECT_EQ(b.left(4), "RIFF");
    // The RIFF size counts everything after its own eight bytes of tag and size.
    EXPECT_EQ(u32At(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(b.mid(8, 4), "AVI ");
    EXPECT_EQ(b.mid(12, 4), "LIST");
    EXPECT_EQ(b.mid(20, 8), QByteArray("hdrlavih"));
    // At 10 frames a second, 1000000 / 10 = 100000 microseconds a frame.
    EXPECT_EQ(u32At(b, 32), 100000u);  // microseconds a frame
    EXPECT_EQ(u32At(b, 44), 0x10u);    // has an index
    EXPECT_EQ(u32At(b, 48), 2u);       // frames
    EXPECT_EQ(u32At(b, 56), 1u);       // streams
    // Width and height of the main header: 3 by 2.
    EXPECT_EQ(u32At(b, 64), 3u);
    EXPECT_EQ(u32At(b, 68), 2u);
    EXPECT_EQ(b.mid(96, 8), QByteArray("strlstrh"));
    EXPECT_EQ(b.mid(108, 4), "vids");
    EXPECT_EQ(u32At(b, 112), 0u);      // no compressor
    EXPECT_EQ(u32At(b, 128), 1u);      // scale
    EXPECT_EQ(u32At(b, 132), 10u);     // rate
    EXPECT_EQ(u32At(b, 140), 2u);      // length
    EXPECT_EQ(u32At(b, 144), uint32_t(frameBytes));
    EXPECT_EQ(i16At(b, 160), 3);       // frame rectangle right, bottom
    EXPECT_EQ(i16At(b, 162), 2);
    EXPECT_EQ(b.mid(164, 4), "strf");
    EXPECT_EQ(u32At(b, 172), 40u);
    EXPECT_EQ(u32At(b, 176), 3u);
    EXPECT_EQ(u32At(b, 180), 2u);      // positive: bottom-up
    EXPECT_EQ(u32At(b, 184), 24u << 16 | 1u); // planes 1, 24 bits
    EXPECT_EQ(u32At(b, 188), 0u);      // uncompressed
    EXPECT_EQ(u32At(b, 192), uint32_t(frameBytes));
    EXPECT_EQ(b.mid(212, 4), "LIST");
    // The movi list size counts its "movi" tag and both chunks: 4 + 2 * 32 = 68.
    EXPECT_EQ(u32At(b, 216), uint32_t(4 + 2 * (8 + frameBytes)));
    EXPECT_EQ(b.mid(220, 8), QByteArray("movi00db"));
    // The first chunk's size is at 228, so its pixel data starts at 232.
    EXPECT_EQ(u32At(b, 228), uint32_t(frameBytes));
    // First pixel block: the bottom row first, blue-green-red, three zero bytes of padding.
    const QColor bottomLeft = frame.pixelColor(0, 1);
    EXPECT_EQ(uint8_t(b[232]), bottomLeft.blue());
    EXPECT_EQ(uint8_t(b[233]), bottomLeft.green());
    EXPECT_EQ(uint8_t(b[234]), bottomLeft.red());
    EXPECT_EQ(b.mid(232 + 9, 3), QByteArray(3, '\0'));
    // The index follows the last chunk: 224 + 64 = 288.
    const int index = 224 + 2 * (8 + frameBytes);
    EXPECT_EQ(b.mid(index, 4), "idx1");
    EXPECT_EQ(u32At(b, index + 4), 32u);
    EXPECT_EQ(b.mid(index + 8, 4), "00db");
    EXPECT_EQ(u32At(b, index + 12), 0x10u); // key frame
    // Offsets count from the "movi" tag at 220, so the first chunk at 224 is at 4 and the second
    // at 4 + 8 + 24 = 36, read from the second entry's offset field at index + 32.
    EXPECT_EQ(u32At(b, index + 16), 4u);
    EXPECT_EQ(u32At(b, index + 32), uint32_t(4 + 8 + frameBytes));
}

TEST(AviWriter, FramesReadBackOverEveryRowPadding)
{
    QTemporaryDir dir;
    // Rows of 3, 6, 9, 12 and 15 bytes need 1, 2, 3, 0 and 1 bytes of padding; 17 pixels give 51
    // bytes padded to 52.
    for (int width : {1, 2, 3, 4, 5, 17}) {
        std::vector<QImage> frames;
        for (int seed = 0; seed < 3; ++seed)
            frames.push_back(patternFrame(width, 5, seed));
        // A 32-bit picture is written with 24 bits as well.
        frames.push_back(patternFrame(width, 5, 9).convertToFormat(QImage::Format_RGB32));
        const QString path = writeMovieOf(dir, frames, 25);
        AviReader reader;
        ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
        EXPECT_EQ(reader.width(), width);
        EXPECT_EQ(reader.height(), 5);
        EXPECT_EQ(reader.rate(), 25);
        EXPECT_EQ(reader.scale(), 1);
        EXPECT_EQ(reader.frameBytes(), uint32_t(dibRowBytes(width, 24) * 5));
        ASSERT_EQ(reader.frameCount(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(reader.frame(i), frames[size_t(i)].convertToFormat(QImage::Format_RGB888))
                << "width " << width << " frame " << i;
        // An index past the last frame gives a null image rather than failing the reader.
        EXPECT_TRUE(reader.frame(4).isNull());
    }
}

TEST(AviWriter, DibHeaderFollowsTheBitmapDepth)
{
    // The expected bit count, palette size and header size (the 40-byte header plus 4 bytes a
    // palette entry) of a 5 by 3 bitmap of each format.
    struct Case
    {
        QImage::Format format;
        int bitCount;
        uint32_t colours;
        int64_t headerBytes;
    };
    // RGB32 and RGB16 are expected to be stored at 24 bits with no palette; only the indexed
    // formats carry palette entries, 256 and 2.
    const Case cases[] = {
        {QImage::Format_RGB32, 24, 0, 40},
        {QImage::Format_RGB16, 24, 0, 40},
        {QImage::Format_RGB888, 24, 0, 40},
        {QImage::Format_Indexed8, 8, 256, 40 + 4 * 256},
        {QImage::Format_Mono, 1, 2, 40 + 8},
    };
    for (const Case &c : cases) {
        const QImage bitmap(5, 3, c.format);
        const BitmapInfoHeader h = bitmapInfoHeaderOf(bitmap);
        EXPECT_EQ(h.biBitCount, c.bitCount) << int(c.format);
        EXPECT_EQ(h.biClrUsed, c.colours) << int(c.format);
        // At 24 bits a 5-pixel row takes 15 bytes padded to 16, so 48 image bytes for 3 rows.
        EXPECT_EQ(h.biSizeImage, uint32_t(dibRowBytes(5, c.bitCount) * 3));
        EXPECT_EQ(dibSizesOf(bitmap).headerBytes, c.headerBytes) << int(c.format);
        EXPECT_EQ(dibSizesOf(bitmap).imageBytes, int64_t(h.biSizeImage));
    }
}

TEST(AviWriter, RefusesWhatNoMovieCanHold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("refused.avi");
    struct Case
    {
        int width, height, rate;
        QString fileName;
        const char *message;
    };
    // A rate below 1, a zero or 40000-pixel width and a missing folder are each refused at open,
    // and none of them may leave a file behind.
    const Case cases[] = {
        {4, 4, 0, path, "The rate must be at least 1 Hz."},
        {4, 4, -5, path, "The rate must be at least 1 Hz."},
        {0, 4, 10, path, "too large"},
        {40000, 4, 10, path, "too large"},
        {4, 4, 10, dir.filePath("missing/folder/x.avi"), "Could not create the movie file x.avi"},
    };
    for (const Case &c : cases) {
        AviWriter writer;
        EXPECT_FALSE(writer.open(c.fileName, c.width, c.height, c.rate));
        EXPECT_TRUE(writer.error().contains(c.message)) << writer.error().toStdString();
        EXPECT_FALSE(QFile::exists(c.fileName));
    }
    AviWriter writer;
    ASSERT_TRUE(writer.open(path, 4, 4, 10));
    // Width 5 against the opened 4 must be refused without a file-level message.
    EXPECT_FALSE(writer.addFrame(patternFrame(5, 4, 0))); // not the opened size
    EXPECT_EQ(writer.error(), "Could not add frame");
}

// The movie takes the chosen name only when finished: an unfinished one (cancelled, destroyed,
// or stopped by the size limit before the frame that would pass it) leaves the earlier file as it
// was and nothing beside it; a finished one replaces it with the earlier file's permissions.
TEST(AviWriter, OnlyAFinishedMovieReplacesTheEarlierFile)
{
    // A 4 by 4 frame has 12-byte rows (no padding), so 48 bytes plus the 8-byte chunk header.
    const uint64_t frameChunk = 8 + 12 * 4;
    // Header, three chunks each with its 16-byte index entry, and the idx1 header: 224 + 3 * 72 +
    // 8 = 448, exactly three frames' worth, so the fourth passes the limit.
    const uint64_t threeFrames = 224 + 3 * (frameChunk + 16) + 8;
    enum class End { Finish, Cancel, Destroy };
    struct Case
    {
        const char *name;
        uint64_t limit;
        End end;
        bool replaced;
    };
    const Case cases[] = {
        {"cancelled", AviWriter::RiffLimitBytes, End::Cancel, false},
        {"destroyed unfinished", AviWriter::RiffLimitBytes, End::Destroy, false},
        {"fourth frame past the size limit", threeFrames, End::Finish, false},
        {"finished", AviWriter::RiffLimitBytes, End::Finish, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        // The earlier file is a one-frame 3 by 2 movie at the very path the writer then opens.
        const QString path = writeMovieOf(dir, {patternFrame(3, 2, 7)}, 10);
        const QByteArray earlier = readFile(path);
        // A mode other than the default shows whether a finished movie takes over the earlier
        // file's permissions.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        {
            // The scope ends the writer before the checks, which the Destroy case needs: it
            // reaches the destructor with neither finish nor cancel.
            AviWriter writer(c.limit);
            ASSERT_TRUE(writer.open(path, 4, 4, 5)) << c.name;
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(writer.addFrame(patternFrame(4, 4, i))) << c.name << i;
            // Only the default limit leaves room for the fourth frame.
            const bool fourthFits = c.limit == AviWriter::RiffLimitBytes;
            EXPECT_EQ(writer.addFrame(patternFrame(4, 4, 3)), fourthFits) << c.name;
            if (!fourthFits) {
                EXPECT_EQ(writer.error(), "Could not add frame");
                EXPECT_FALSE(writer.addFrame(patternFrame(4, 4, 4))); // nothing after a failure
            }
            if (c.end == End::Cancel) {
                writer.cancel();
            } else if (c.end == End::Finish) {
                EXPECT_EQ(writer.finish(), c.replaced) << c.name;
            }
        }
        // Hidden files are listed too, so a temporary file left beside the movie would show up
        // here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"movie.avi"})
            << c.name;
        EXPECT_EQ(modeOf(path), mode_t(0640)) << c.name;
        if (!c.replaced) {
            EXPECT_TRUE(readFile(path) == earlier) << c.name;
            continue;
        }
        AviReader reader;
        ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
        ASSERT_EQ(reader.frameCount(), 4);
        EXPECT_EQ(reader.frame(3), patternFrame(4, 4, 3));
    }
}

TEST(AviWriter, DamagedFilesGiveAMessageOrTheirWholeFrames)
{
    QTemporaryDir dir;
    // Three 4 by 4 frames at 10 Hz: 224 + 3 * 56 + 8 + 3 * 16 = 448 bytes.
    const QByteArray good = readFile(writeMovieOf(
        dir, {patternFrame(4, 4, 0), patternFrame(4, 4, 1), patternFrame(4, 4, 2)}, 10));
    // A copy of the good file with `bytes` written over it at `at`; the size stays the same.
    const auto patched = [&good](int at, QByteArray bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // The four bytes of `v` in host order, the form the reader's headers are compared in.
    const auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int frames; // -1: refused with a message
    };
    const int frameChunk = 8 + 48;
    // Frames of 32767 x 32767 pixels (3 GB each) claimed by a file of a few hundred bytes.
    const QByteArray huge = patched(176, le32(32767) + le32(32767)).left(224);
    QByteArray hugeNone = huge;
    // Offset 48 is the main header's frame count, set to zero.
    hugeNone.replace(48, 4, le32(0));
    const Case cases[] = {
        {"huge frames claimed, none held", huge, -1},
        {"huge frames, none claimed", hugeNone, 0},
        {"empty", QByteArray(), -1},
        {"not riff", patched(0, "RIFX"), -1},
        {"cut in the header", good.left(150), -1},
        {"cut in the second frame", good.left(224 + frameChunk + 20), 1},
        {"no index", good.left(224 + 3 * frameChunk), 3},
        {"compressed", patched(188, le32(1)), -1},
        {"32 bits", patched(184, le32(32u << 16 | 1u)), -1},
        {"absurd width", patched(176, le32(0x7FFFFFFF)), -1},
        {"negative width", patched(176, le32(0xFFFFFFF0)), -1},
        {"frame chunk of another size", patched(228, le32(47)), -1},
        {"huge riff size", patched(4, le32(0xFFFFFFFF)), 3},
        {"huge movi size", patched(216, le32(0xFFFFFFF0)), 3},
        {"huge header list", patched(16, le32(0xFFFFFFF0)), -1},
    };
    for (const Case &c : cases) {
        // The same path is overwritten for each case.
        const QString path = dir.filePath("damaged.avi");
        writeFile(path, c.bytes);
        AviReader reader;
        const bool opened = reader.open(path);
        if (c.frames < 0) {
            EXPECT_FALSE(opened) << c.name;
            EXPECT_FALSE(reader.error().isEmpty()) << c.name;
        } else {
            ASSERT_TRUE(opened) << c.name << ": " << reader.error().toStdString();
            ASSERT_EQ(reader.frameCount(), c.frames) << c.name;
            if (c.frames > 0) {
                // Frame i was written with seed i, so the last frame read must equal that pattern.
                EXPECT_EQ(reader.frame(c.frames - 1), patternFrame(4, 4, c.frames - 1)) << c.name;
            }
        }
    }
}
