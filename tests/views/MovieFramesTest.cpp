// Tests of the movie frames: geometry with and without the title band, composition of cells,
// titles and frame numbers, the movie writer loop with its refusals, and an earlier movie kept
// through a cancel, the size limit or a full disk, the series list, and ffprobe / ffmpeg reading
// what we write.
#include "views/MovieFrames.h"
#include "views/SeriesListWriter.h"

#include "../FileSizeLimit.h"
#include "../TestUtil.h"
#include "SteppedRun.h"
#include "data/ImageDocument.h"
#include "data/LoadTestSupport.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {

QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

// A picture whose every pixel differs, so that scaling and order errors show.
QImage pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7 + seed * 40) % 256, (y * 5 + seed) % 256,
                                             (x + y + seed * 3) % 256));
    return image;
}

bool hasPixelOf(const QImage &image, QRect area, QColor color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

MovieRequest twoColumnRequest(int firstLength, int secondLength)
{
    MovieRequest request;
    request.columns.resize(2);
    for (int i = 0; i < firstLength; ++i)
        request.columns[0].push_back(pattern(20, 16, i));
    for (int i = 0; i < secondLength; ++i)
        request.columns[1].push_back(pattern(30, 10, 50 + i)); // scaled into 20 x 16
    request.cell = QSize(20, 16);
    request.rate = 12;
    return request;
}

// The frames the movie of `request` holds, composed as writeMovie composes them.
std::vector<QImage> expectedFrames(const MovieRequest &request)
{
    MovieFrameComposer composer(
        movieLayout(request.cell, int(request.columns.size()), request.titles), request.titles,
        request.showTime);
    std::vector<QImage> frames;
    for (int i = 0; i < movieFrameCount(request); ++i) {
        std::array<const QImage *, MaxMovieColumns> cells {};
        for (size_t c = 0; c < request.columns.size(); ++c)
            cells[c] = &request.columns[c][size_t(i)];
        frames.push_back(composer.compose(i, cells).convertToFormat(QImage::Format_RGB888));
    }
    return frames;
}

} // namespace

TEST(MovieFrames, LayoutBandAndTitlePositions)
{
    struct Case
    {
        const char *name;
        int columns;
        QStringList titles;
        int band;
    };
    const Case cases[] = {
        {"no titles", 1, {}, 0},
        {"title of an unused column", 1, {"", "B"}, 0},
        {"second column titled", 2, {"", "B"}, 15},
        {"all titled", 4, {"a", "bb", "ccc", "dddd"}, 15},
    };
    for (const Case &c : cases) {
        const MovieLayout layout = movieLayout(QSize(101, 80), c.columns, c.titles);
        EXPECT_EQ(layout.band, c.band) << c.name;
        EXPECT_EQ(layout.width(), c.columns * 101) << c.name;
        EXPECT_EQ(layout.height(), 80 + c.band) << c.name;
        EXPECT_EQ(layout.cell(c.columns - 1),
                  QRect((c.columns - 1) * 101, c.band, 101, 80)) << c.name;
        EXPECT_EQ(layout.numberAt(), QPoint(5, 80 + c.band - 15)) << c.name;
        if (c.band == 0)
            continue;
        for (int col = 0; col < c.columns; ++col) {
            // Centre of an odd width: x.5 minus half the text width, halves to even.
            const double exact = (2 * col + 1) * 101 / 2.0 - movieTextWidth(c.titles.value(col)) / 2.0;
            EXPECT_EQ(layout.titleX[size_t(col)], int(std::nearbyint(exact))) << c.name << col;
        }
    }
    // The animation: square cells of the panel, the band inside the cell's height.
    const MovieLayout animation = animationLayout(QSize(300, 300), 2, {"x"});
    EXPECT_EQ(animation.cellWidth, 150);
    EXPECT_EQ(animation.cell(1), QRect(150, 15, 150, 135));
    EXPECT_EQ(animation.numberAt(), QPoint(5, 135));
}

TEST(MovieFrames, ComposesCellsTitlesAndNumbers)
{
    // One column without band or number: the source, scaled to the first frame's size.
    const QImage source = pattern(20, 16, 3);
    MovieFrameComposer plain(movieLayout(QSize(20, 16), 1, {}), {}, false);
    EXPECT_EQ(plain.compose(0, {&source}).convertToFormat(QImage::Format_RGB888), source);
    const QImage big = solid(60, 48, Qt::blue);
    EXPECT_EQ(plain.compose(1, {&big}).pixelColor(19, 15), QColor(Qt::blue));

    // Two columns under a band, number on: titles black in the band, number red at the bottom.
    const QImage left = solid(40, 40, Qt::green);
    const QImage right = solid(10, 30, Qt::cyan);
    const QStringList titles = {"Left", "Right"};
    MovieFrameComposer banded(movieLayout(QSize(40, 40), 2, titles), titles, true);
    const QImage frame = banded.compose(7, {&left, &right}).copy();
    ASSERT_EQ(frame.size(), QSize(80, 55));
    EXPECT_TRUE(hasPixelOf(frame, QRect(0, 0, 40, 15), Qt::black));
    EXPECT_TRUE(hasPixelOf(frame, QRect(40, 0, 40, 15), Qt::black));
    EXPECT_EQ(frame.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(frame.pixelColor(39, 54), QColor(Qt::green));
    EXPECT_EQ(frame.pixelColor(79, 15), QColor(Qt::cyan));
    EXPECT_EQ(frame.pixelColor(79, 54), QColor(Qt::cyan));
    EXPECT_TRUE(hasPixelOf(frame, QRect(5, 40, 20, 15), QColor(255, 0, 0)));
    EXPECT_FALSE(hasPixelOf(frame, QRect(40, 15, 40, 40), QColor(255, 0, 0)));
}

TEST(MovieFrames, MovieHasTheShortestColumnsFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.avi");
    const MovieRequest request = twoColumnRequest(10, 7);
    NoProgress progress;
    const EngineResult result = writeMovie(path, request, progress);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    AviReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
    EXPECT_EQ(reader.rate(), 12);
    ASSERT_EQ(reader.frameCount(), 7);
    const std::vector<QImage> expected = expectedFrames(request);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(reader.frame(i), expected[size_t(i)]) << i;

    // An empty used column: a valid movie without frames.
    MovieRequest empty = twoColumnRequest(3, 0);
    ASSERT_TRUE(writeMovie(path, empty, progress).ok);
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.frameCount(), 0);
    EXPECT_EQ(reader.width(), 40);
}

// writeMovie composes straight into the movie's rows; the file must be the one the painter's
// frames give when the writer converts them, byte for byte: cells copied or scaled, titles,
// numbers over band and cells, padded rows, and frames that keep pixels of the one before.
TEST(MovieFrames, MovieBytesEqualThePaintersFrames)
{
    QImage translucent(21, 15, QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 255, 100));
    QImage rgb32 = pattern(21, 15, 9).convertToFormat(QImage::Format_RGB32);
    const QImage grey = pattern(13, 29, 4).convertToFormat(QImage::Format_Grayscale8);
    struct Case
    {
        const char *name;
        std::vector<std::vector<QImage>> columns;
        QSize cell;
        QStringList titles;
        bool showTime;
    };
    const Case cases[] = {
        {"two columns, band, numbers, padded rows",
         {{pattern(21, 15, 0), pattern(21, 15, 1), pattern(21, 15, 2)},
          {pattern(21, 15, 5), pattern(21, 15, 6), pattern(21, 15, 7)}},
         QSize(21, 15), {"Topography", "Current"}, true},
        {"no band: missing, translucent and converted cells between copied ones",
         {{pattern(21, 15, 0), QImage(), pattern(21, 15, 1), translucent, pattern(21, 15, 2),
           rgb32, translucent}},
         QSize(21, 15), {}, true},
        {"scaled and grey cells, titles wider than their column",
         {{pattern(40, 30, 0), grey}, {pattern(7, 5, 1), pattern(7, 5, 2)},
          {grey, pattern(21, 15, 3)}},
         QSize(21, 15), {"a rather long first title", "", "third"}, true},
        {"cells lower than the number's box", {{pattern(32, 4, 0), pattern(32, 4, 1)}},
         QSize(32, 4), {"t"}, true},
        {"four columns without padding or number",
         {{pattern(8, 6, 0)}, {pattern(8, 6, 1)}, {pattern(8, 6, 2)}, {pattern(8, 6, 3)}},
         QSize(8, 6), {"", "", "", "d"}, false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        MovieRequest request;
        request.columns = c.columns;
        request.cell = c.cell;
        request.titles = c.titles;
        request.showTime = c.showTime;
        const QString direct = dir.filePath("direct.avi");
        NoProgress progress;
        ASSERT_TRUE(writeMovie(direct, request, progress).ok) << c.name;

        const QString painted = dir.filePath("painted.avi");
        const MovieLayout layout = movieLayout(c.cell, int(c.columns.size()), c.titles);
        AviWriter writer;
        ASSERT_TRUE(writer.open(painted, layout.width(), layout.height(), request.rate));
        for (const QImage &frame : expectedFrames(request))
            ASSERT_TRUE(writer.addFrame(frame)) << c.name;
        ASSERT_TRUE(writer.finish());
        EXPECT_TRUE(readFile(direct) == readFile(painted)) << c.name;
    }
}

TEST(MovieFrames, RefusalsWriteNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.avi");
    NoProgress progress;
    MovieRequest badRate = twoColumnRequest(2, 2);
    badRate.rate = 0;
    EXPECT_EQ(writeMovie(path, badRate, progress).message, "The rate must be at least 1 Hz.");
    MovieRequest noCell = twoColumnRequest(2, 2);
    noCell.cell = QSize();
    EXPECT_EQ(writeMovie(path, noCell, progress).message,
              "The list holds no frame to make a movie of.");
    EXPECT_FALSE(QFile::exists(path));
}

// A movie replaces the earlier one only when it is whole: a Cancel at any frame (also one seen
// after the last or during the finish), a frame past the size limit and a disk that fills up in a
// frame or in the index leave the earlier movie byte for byte and nothing beside it, or no file
// where there was none.
TEST(MovieFrames, EarlierMovieStaysUnlessTheNewOneIsWhole)
{
    MovieRequest request = twoColumnRequest(5, 5);
    // Frames of 160 x 64 pixels (30720 bytes): each frame goes to the disk as it is added.
    request.cell = QSize(80, 64);
    const uint64_t frameChunk = 8 + 480 * 64;
    const uint64_t noLimit = AviWriter::RiffLimitBytes;
    const rlim_t noDiskLimit = RLIM_INFINITY;
    struct Case
    {
        const char *name;
        bool earlierMovie;
        int stopAt; // the Cancel comes after this many frames (0: none)
        uint64_t limit; // the writer's file size limit
        rlim_t diskBytes; // writes past this many bytes fail
        const char *message; // empty: cancelled; null: the movie is written
    };
    const Case cases[] = {
        {"cancel after the first frame", true, 1, noLimit, noDiskLimit, ""},
        {"cancel after the third frame", true, 3, noLimit, noDiskLimit, ""},
        {"cancel seen after the last frame", true, 5, noLimit, noDiskLimit, ""},
        // The finish reports one more step: the index and the bytes on the disk, not yet renamed.
        {"cancel seen during the finish", true, 6, noLimit, noDiskLimit, ""},
        {"cancel with no earlier movie", false, 2, noLimit, noDiskLimit, ""},
        {"fifth frame past the size limit", true, 0, 224 + 4 * (frameChunk + 16) + 8, noDiskLimit,
         "Could not add frame"},
        {"disk full in the third frame", true, 0, noLimit, 224 + 2 * frameChunk + 1000,
         "Could not add frame"},
        {"disk full in the index", true, 0, noLimit, 224 + 5 * frameChunk + 40,
         "Could not finish the movie file"},
        {"disk full with no earlier movie", false, 0, noLimit, 224 + frameChunk,
         "Could not add frame"},
        {"whole movie", true, 0, noLimit, noDiskLimit, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("movie.avi");
        QByteArray earlier;
        if (c.earlierMovie) {
            NoProgress progress;
            ASSERT_TRUE(writeMovie(path, twoColumnRequest(3, 3), progress).ok);
            earlier = readFile(path);
        }
        SteppedRun run(c.stopAt);
        EngineResult result;
        {
            std::unique_ptr<FileSizeLimit> disk;
            if (c.diskBytes != noDiskLimit)
                disk = std::make_unique<FileSizeLimit>(c.diskBytes);
            result = writeMovie(path, request, run, c.limit);
        }
        if (!c.message) {
            ASSERT_TRUE(result.ok) << result.message.toStdString();
            AviReader reader;
            ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
            const std::vector<QImage> expected = expectedFrames(request);
            ASSERT_EQ(reader.frameCount(), 5);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(reader.frame(i), expected[size_t(i)]) << i;
        } else {
            EXPECT_FALSE(result.ok);
            const bool cancel = *c.message == '\0';
            EXPECT_EQ(result.cancelled, cancel);
            EXPECT_TRUE(cancel ? result.message.isEmpty() : result.message.startsWith(c.message))
                << result.message.toStdString();
            EXPECT_EQ(QFile::exists(path), c.earlierMovie);
            EXPECT_TRUE(readFile(path) == earlier);
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.earlierMovie || !c.message ? QStringList {"movie.avi"} : QStringList {});
    }
}

TEST(MovieFrames, CaptureAndFrameFileNames)
{
    TMetafile metafile;
    {
        TMetafileCanvas canvas(metafile, nullptr);
        Q_UNUSED(canvas);
    }
    // An empty recording still gives a white frame of the asked size.
    const QImage white = captureComposedView(metafile, QSize(30, 20));
    ASSERT_EQ(white.size(), QSize(30, 20));
    EXPECT_EQ(white.format(), QImage::Format_RGB888);
    EXPECT_EQ(white.pixelColor(29, 19), QColor(Qt::white));
    EXPECT_TRUE(captureComposedView(metafile, QSize(0, 5)).isNull());

    const QStringList names = {"scan.txt", "f3.int", "f2.int", "f1.int"};
    EXPECT_EQ(frameFileName(names, 3, 0), "f1.int");
    EXPECT_EQ(frameFileName(names, 3, 2), "f3.int");
    EXPECT_EQ(frameFileName({"scan.txt"}, 3, 0), ""); // shorter list: no name
}

TEST(MovieFrames, SeriesListIsWrittenAndReadBack)
{
    QuelnorFolder folder;
    HeaderSpec spec;
    spec.blocks = {{"f1.int", "Height", "1", "nm", "0"}};
    const QString header = folder.write("scan.txt", newLayoutHeader(spec));
    for (int frame = 1; frame <= 3; ++frame)
        folder.write(QString("f%1.int").arg(frame),
                     int32Bytes({frame, 2 * frame, 3 * frame, 4 * frame}));
    const QString list = folder.path("run.lst");
    // The reordered list: frame 0 from f1, then f3, then f2.
    ASSERT_TRUE(writeSeriesList(list, header, {"f1.int", "f3.int", "f2.int"}).ok);
    EXPECT_EQ(readFile(list), (header + "\r\nf1.int\r\nf3.int\r\nf2.int\r\n").toUtf8());

    OpenerStandIn dialogs;
    ImageDocument doc;
    ASSERT_FALSE(dialogs.report(LoadQuelnorSeries(readListFile(list), "run.lst", doc, dialogs)))
        << dialogs.texts().join('|').toStdString();
    ASSERT_EQ(doc.frameCount(0), 3);
    const int firstValue[] = {1, 3, 2};
    for (int f = 0; f < 3; ++f)
        EXPECT_DOUBLE_EQ(doc.Pictures[0][size_t(f)]->Rows[1][0], firstValue[f]) << f;

    // A name with a line break is refused and the earlier list stays.
    const WriteResult refused = writeSeriesList(list, header, {"f1.int", "evil\r\nf9.int"});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains("line break"));
    EXPECT_EQ(readFile(list), (header + "\r\nf1.int\r\nf3.int\r\nf2.int\r\n").toUtf8());
}

// ffprobe reads our movie as raw bgr24 video of the right rate, count and size, and ffmpeg's
// decoded frames equal the composed frames byte for byte, with and without the title band; the
// second movie replaces the first under the same name.
TEST(MovieFrames, InteropFfmpegReadsTheMovieByteForByte)
{
    SKIP_WITHOUT_PROGRAM("ffprobe");
    SKIP_WITHOUT_PROGRAM("ffmpeg");
    QTemporaryDir dir;
    for (const bool band : {false, true}) {
        MovieRequest request = twoColumnRequest(5, 4);
        request.cell = QSize(21, 15); // odd width: padded rows
        if (band)
            request.titles = {"first", "second"};
        request.showTime = band;
        const QString path = dir.filePath("movie.avi");
        NoProgress progress;
        ASSERT_TRUE(writeMovie(path, request, progress).ok);
        const CheckerRun probe = runChecker(
            "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames",
                        "-of", "default=noprint_wrappers=1", path});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors;
        const QString info = QString::fromUtf8(probe.output);
        for (const QString &expected :
             {QString("codec_name=rawvideo"), QString("pix_fmt=bgr24"), QString("width=42"),
              QString("height=%1").arg(band ? 30 : 15), QString("r_frame_rate=12/1"),
              QString("nb_read_frames=4")})
            EXPECT_TRUE(info.contains(expected)) << expected.toStdString() << " in\n"
                                                 << info.toStdString();

        const QString raw = dir.filePath("frames.rgb");
        const CheckerRun decode = runChecker(
            "ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw});
        ASSERT_EQ(decode.exitCode, 0) << decode.errors;
        QByteArray expected;
        for (const QImage &frame : expectedFrames(request))
            for (int y = 0; y < frame.height(); ++y)
                expected.append(reinterpret_cast<const char *>(frame.constScanLine(y)),
                                frame.width() * 3);
        EXPECT_TRUE(readFile(raw) == expected) << "band " << band;
    }
}
