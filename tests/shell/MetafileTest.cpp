// Tests of the recorded vector graphic: size rules, value copies, failures, replay and exports.
#include "shell/mymetafile.h"

#include "FileSizeLimit.h"
#include "TestUtil.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QtEndian>

namespace {

// One shared 96 dpi reference device; the tests use it as the measuring device for recordings, and
// the EMF test compares its resolution and size against the header fields.
const ReferenceDevice Dev96 = ReferenceDevice::withDpi(96);

// A small composition: white ground, a stretched 4 x 3 bitmap, a frame, a text.
QImage checkerImage()
{
    // Each pixel gets red 60·x, green 80·y and blue 255 only where x + y is odd, so neighbouring
    // pixels differ, e.g. (3,2) is (180,160,255) and (0,2) is (0,160,0).
    QImage image(4, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, QColor(60 * x, 80 * y, (x + y) % 2 ? 255 : 0));
    return image;
}

// The pixel size is set before the canvas opens, so the recording is made at that size.
void record(TMetafile &m, int w, int h, bool withText = true)
{
    m.SetWidth(w);
    m.SetHeight(h);
    // The recording is only complete once this canvas is destroyed at the end of the function, as
    // the tests below check with GetEmpty after a canvas scope closes.
    TMetafileCanvas canvas(m, &Dev96);
    canvas.setBrush(Qt::white);
    canvas.fillRect(QRect(0, 0, w, h));
    canvas.stretchDraw(QRect(10, 5, 40, 30), checkerImage());
    canvas.setPen(Qt::black, 1);
    canvas.moveTo(10, 40);
    canvas.lineTo(60, 40);
    // withText is false where a test redraws the same picture with QPainter, which has no text
    // counterpart here.
    if (withText) {
        canvas.setFont(QFont("DejaVu Sans", 9), Qt::blue);
        canvas.setTransparentText(true);
        canvas.textOut(5, 45, "0.3 nm");
    }
}

// Reads four little-endian bytes at a byte offset without a bounds check, so the caller must first
// make sure that at + 4 does not pass the end of the array.
uint32_t u32At(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<uint32_t>(b.constData() + at);
}
int32_t i32At(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<int32_t>(b.constData() + at);
}

} // namespace

TEST(Metafile, SizesBeforeAndAfterRecording)
{
    struct Case
    {
        const char *name;
        double dpi;
        int w, h;
    } cases[] = {{"96 dpi", 96, 400, 300}, {"120 dpi", 120, 801, 333}, {"72 dpi odd", 72, 17, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReferenceDevice dev = ReferenceDevice::withDpi(c.dpi);
        TMetafile m;
        m.SetWidth(c.w);
        m.SetHeight(c.h);
        EXPECT_EQ(m.GetWidth(), c.w);
        EXPECT_EQ(m.GetHeight(), c.h);
        // A size alone is not a recording, so the graphic stays empty until a canvas has been
        // opened and closed.
        EXPECT_TRUE(m.GetEmpty());
        {
            TMetafileCanvas canvas(m, &dev);
        }
        EXPECT_FALSE(m.GetEmpty());
        // The header stores the size in 0.01 mm, scaled from pixels by the device's millimetre
        // size over its pixel resolution.
        EXPECT_EQ(m.GetMMWidth(), MulDiv(c.w, dev.horzSize * 100, dev.horzRes));
        EXPECT_EQ(m.GetMMHeight(), MulDiv(c.h, dev.vertSize * 100, dev.vertRes));
        EXPECT_EQ(m.GetHandle()->frame.right, m.GetMMWidth());
        EXPECT_EQ(m.GetWidth(), MulDiv(m.GetMMWidth(), dev.horzRes, dev.horzSize * 100));
        // Converting pixels to 0.01 mm and back rounds twice, so the width read back may differ
        // from the width set by one pixel.
        EXPECT_NEAR(m.GetWidth(), c.w, 1);
        EXPECT_NEAR(m.GetHeight(), c.h, 1);
        // With an image, a pixel size goes through the header into 0.01 mm.
        m.SetWidth(200);
        EXPECT_EQ(m.GetMMWidth(), MulDiv(200, dev.horzSize * 100, dev.horzRes));
    }
}

TEST(Metafile, MulDivRoundsAndRefuses)
{
    EXPECT_EQ(MulDiv(5, 3, 2), 8); // 7.5 away from zero
    EXPECT_EQ(MulDiv(-5, 3, 2), -8);
    EXPECT_EQ(MulDiv(7, 1, 3), 2);
    // A zero divisor gives -1 instead of a crash.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    // The product 2^60 does not fit the 32-bit result, so -1 is returned here as well.
    EXPECT_EQ(MulDiv(1 << 30, 1 << 30, 1), -1);
}

TEST(Metafile, DescriptionSplitsIntoTwoParts)
{
    TMetafile plain;
    {
        TMetafileCanvas canvas(plain, &Dev96);
    }
    // Without the optional texts, both parts read back empty.
    EXPECT_EQ(plain.GetCreatedBy(), "");
    EXPECT_EQ(plain.GetDescription(), "");

    TMetafile described;
    described.SetWidth(10);
    described.SetHeight(10);
    {
        TMetafileCanvas canvas(described, &Dev96, "Vovizid", "Topography");
    }
    EXPECT_EQ(described.GetCreatedBy(), "Vovizid");
    EXPECT_EQ(described.GetDescription(), "Topography");
    // A new recording on the same graphic keeps the texts.
    {
        // This canvas passes no texts, and the check below shows the earlier description survives
        // the re-recording.
        TMetafileCanvas canvas(described, &Dev96);
    }
    EXPECT_EQ(described.GetDescription(), "Topography");
}

TEST(Metafile, FailuresCarryTheirTexts)
{
    TMetafile m;
    record(m, 80, 60);
    auto broken = std::make_shared<MetafileRecording>(*m.GetHandle());
    // A copy of a valid header with its device millimetre size zeroed must be refused as a whole.
    broken->deviceMillimeters = QSize(0, 0);
    try {
        m.SetHandle(broken);
        FAIL() << "accepted a header without device size";
    } catch (const EInvalidGraphic &e) {
        EXPECT_STREQ(e.what(), "Invalid Metafile");
    }
    // The refused handle leaves the earlier recording in place, so the width set by record is
    // still there.
    EXPECT_EQ(m.GetWidth(), 80); // unchanged

    // A default device has no size to scale by, so opening a canvas on it must throw.
    ReferenceDevice none;
    TMetafile other;
    try {
        TMetafileCanvas canvas(other, &none);
        FAIL() << "recorded on a device without size";
    } catch (const EOutOfResources &e) {
        EXPECT_STREQ(e.what(), "Out of Resources");
    }
    // A width of two million pixels is expected to exceed what a canvas can allocate.
    other.SetWidth(2000000);
    other.SetHeight(10);
    EXPECT_THROW(TMetafileCanvas(other, &Dev96), EOutOfResources);
}

TEST(Metafile, CopiesOutliveTheirSource)
{
    TMetafile copy;
    QImage expected;
    {
        TMetafile source;
        record(source, 80, 60);
        expected = source.toImage();
        // The checks after this scope show the copy and the assigned graphic do not depend on the
        // source: deleting the source's image leaves them whole.
        copy = source;
        TMetafile assigned;
        assigned.Assign(&source);
        EXPECT_EQ(assigned.GetWidth(), 80);
        source.DeleteImage();
        EXPECT_TRUE(source.GetEmpty());
    }
    ASSERT_FALSE(copy.GetEmpty());
    EXPECT_EQ(copy.GetWidth(), 80);
    EXPECT_EQ(copy.toImage(), expected);
    // Assigning null clears the graphic completely, including its size.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.GetEmpty());
    EXPECT_EQ(copy.GetWidth(), 0);
}

TEST(Metafile, EmptyGraphicDrawsNothing)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QImage before = image;
    TMetafile m;
    QPainter painter(&image);
    // Drawing an empty graphic must leave every red pixel untouched.
    m.Draw(painter, QRect(0, 0, 20, 20));
    painter.end();
    EXPECT_EQ(image, before);
    // Both exports return nothing for an empty graphic.
    EXPECT_TRUE(m.toEmf().isEmpty());
    EXPECT_TRUE(m.toImage().isNull());
}

TEST(Metafile, ReplayEqualsDirectDrawing)
{
    TMetafile m;
    record(m, 80, 60, false);
    QImage replayed(80, 60, QImage::Format_RGB32);
    replayed.fill(Qt::gray);
    {
        QPainter painter(&replayed);
        m.Draw(painter, QRect(0, 0, 80, 60));
    }
    QImage direct(80, 60, QImage::Format_RGB32);
    direct.fill(Qt::gray);
    {
        QPainter painter(&direct);
        painter.fillRect(QRect(0, 0, 80, 60), Qt::white);
        painter.drawImage(QRect(10, 5, 40, 30), checkerImage());
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(10, 40, 60, 40);
    }
    // Replay must match the direct drawing pixel for pixel, not just approximately.
    EXPECT_EQ(replayed, direct);
    // Stretching drops pixels: each source pixel covers a 10 x 10 block exactly.
    EXPECT_EQ(replayed.pixelColor(10 + 35, 5 + 25), checkerImage().pixelColor(3, 2));
    EXPECT_EQ(replayed.pixelColor(10, 5), checkerImage().pixelColor(0, 0));

    // Played into a rectangle twice the size, the bitmap covers twice the area.
    QImage twice(160, 120, QImage::Format_RGB32);
    twice.fill(Qt::gray);
    {
        QPainter painter(&twice);
        m.Draw(painter, QRect(0, 0, 160, 120));
    }
    // At twice the size the bitmap sits at (20,10) with 20 x 20 blocks; (99,69) is 79 and 59 into
    // it, which is again block (3,2).
    EXPECT_EQ(twice.pixelColor(20 + 79, 10 + 59), checkerImage().pixelColor(3, 2));
    // The far corner lies outside the bitmap and the line, so only the white ground shows there.
    EXPECT_EQ(twice.pixelColor(159, 119), QColor(Qt::white));
}

TEST(Metafile, TextIsMeasuredAsItIsPlayed)
{
    TMetafile m;
    m.SetWidth(200);
    m.SetHeight(50);
    QSize extent;
    {
        TMetafileCanvas canvas(m, &Dev96);
        canvas.setFont(QFont("DejaVu Sans", 12), Qt::black);
        // 12 pt at 96 dpi is 12 · 96 / 72 = 16 pixels.
        EXPECT_EQ(canvas.fontPixelHeight(), 16);
        extent = canvas.textExtent("Headline");
        canvas.textOut(10, 10, "Headline");
    }
    const QImage image = m.toImage();
    // Every inked pixel lies inside the measured cell.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                ++inked;
                EXPECT_GE(x, 10);
                // One column beyond the measured width is tolerated.
                EXPECT_LT(x, 10 + extent.width() + 1);
                EXPECT_GE(y, 10);
                EXPECT_LT(y, 10 + extent.height());
            }
    // This guards against the loop passing because nothing was drawn at all.
    EXPECT_GT(inked, 20);
}

// Walks the records of an EMF file: sizes, order, header fields.
TEST(Metafile, EmfRecordsAreWellFormed)
{
    TMetafile m;
    record(m, 80, 60);
    const QByteArray emf = m.toEmf();
    // All fixed header fields read below lie within the first 88 bytes.
    ASSERT_GE(emf.size(), 108);
    EXPECT_EQ(u32At(emf, 0), 1u); // EMR_HEADER
    EXPECT_EQ(u32At(emf, 40), 0x464D4520u); // " EMF"
    EXPECT_EQ(u32At(emf, 48), uint32_t(emf.size())); // nBytes
    EXPECT_EQ(i32At(emf, 24 + 8), m.GetMMWidth()); // rclFrame.right
    EXPECT_EQ(i32At(emf, 24 + 12), m.GetMMHeight()); // rclFrame.bottom
    EXPECT_EQ(i32At(emf, 72), Dev96.horzRes); // szlDevice
    EXPECT_EQ(i32At(emf, 76), Dev96.vertRes);
    EXPECT_EQ(i32At(emf, 80), Dev96.horzSize); // szlMillimeters
    EXPECT_EQ(i32At(emf, 84), Dev96.vertSize);

    qsizetype at = 0;
    uint32_t records = 0, lastType = 0;
    std::vector<uint32_t> types;
    // Each record holds its type at offset 0 and its byte size at offset 4; the walk steps by that
    // size and must land exactly on the end of the data.
    while (at < emf.size()) {
        ASSERT_LE(at + 8, emf.size());
        const uint32_t size = u32At(emf, at + 4);
        ASSERT_GE(size, 8u);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_LE(at + qsizetype(size), emf.size());
        lastType = u32At(emf, at);
        types.push_back(lastType);
        if (lastType == 81) { // EMR_STRETCHDIBITS: bottom-up BGR rows
            // The pixel-data offset is counted from the start of the record, and the rows are
            // stored bottom-up, so the first pixel is (0,2) in blue-green-red byte order.
            const uint32_t offBits = u32At(emf, at + 56);
            const QColor bottomLeft = checkerImage().pixelColor(0, 2);
            EXPECT_EQ(uchar(emf[at + offBits]), bottomLeft.blue());
            EXPECT_EQ(uchar(emf[at + offBits + 1]), bottomLeft.green());
            EXPECT_EQ(uchar(emf[at + offBits + 2]), bottomLeft.red());
        }
        at += size;
        ++records;
    }
    EXPECT_EQ(lastType, 14u); // EMR_EOF
    // The header's record count must equal the number of records the walk found.
    EXPECT_EQ(u32At(emf, 52), records);
    // Each of these record types must appear at least once in the file.
    for (uint32_t needed : {38u, 39u, 54u, 81u, 82u, 84u})
        EXPECT_NE(std::find(types.begin(), types.end(), needed), types.end()) << needed;
}

TEST(MetafileInterop, EmfConvertsWithEmf2svg)
{
    // The test is skipped on machines without the external converter.
    SKIP_WITHOUT_PROGRAM("emf2svg-conv");
    TMetafile m;
    record(m, 80, 60);
    QTemporaryDir dir;
    const QString emf = dir.filePath("view.emf");
    const QString svg = dir.filePath("view.svg");
    ASSERT_TRUE(m.saveEmf(emf));
    const CheckerRun conversion = runChecker("emf2svg-conv", {"-i", emf, "-o", svg});
    ASSERT_TRUE(conversion.finished);
    EXPECT_EQ(conversion.exitCode, 0) << conversion.errors;
    const QByteArray out = readFile(svg);
    EXPECT_TRUE(out.contains("<svg")) << out.left(200).toStdString();
    // The recorded text and bitmap must survive conversion by an independent reader.
    EXPECT_TRUE(out.contains("0.3 nm"));
    EXPECT_TRUE(out.contains("<image"));
}

// An export the disk cannot take whole (it fills up) fails and leaves the earlier file of the
// name as it was, with nothing beside it.
TEST(Metafile, ExportsOnAFullDiskKeepTheEarlierFile)
{
    TMetafile m;
    record(m, 80, 60);
    // All three exports share one signature, so a table of member pointers runs the same check
    // over each of them.
    const struct
    {
        const char *name;
        bool (TMetafile::*save)(const QString &) const;
    } exports[] = {
        {"EMF", &TMetafile::saveEmf}, {"SVG", &TMetafile::saveSvg}, {"PNG", &TMetafile::savePng}};
    for (const auto &e : exports) {
        QTemporaryDir dir;
        const QString path = dir.filePath("view");
        writeFile(path, "earlier export");
        {
            // The file size limit applies only inside this scope, so the save further down has
            // room again.
            FileSizeLimit disk(100);
            EXPECT_FALSE((m.*e.save)(path)) << e.name;
        }
        EXPECT_EQ(readFile(path), "earlier export") << e.name;
        // The failed save must leave no temporary or partial file next to the old one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"view"})
            << e.name;
        // Once the limit is lifted, saving to the same name must replace the old content.
        EXPECT_TRUE((m.*e.save)(path)) << e.name; // room again
        EXPECT_NE(readFile(path), "earlier export") << e.name;
    }
}

TEST(Metafile, SvgPngAndClipboardExports)
{
    TMetafile m;
    record(m, 80, 60);
    QTemporaryDir dir;
    ASSERT_TRUE(m.saveSvg(dir.filePath("a.svg")));
    const QByteArray svg = readFile(dir.filePath("a.svg"));
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("0.3 nm"));
    ASSERT_TRUE(m.savePng(dir.filePath("a.png")));
    QImage png(dir.filePath("a.png"));
    // The decoded PNG is converted to RGB32 so that it is compared pixel for pixel with the
    // rendered image.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), m.toImage());

    // The EMF bytes are taken before the graphic is deleted, so they can later be compared with
    // what the clipboard still offers.
    const QByteArray emf = m.toEmf();
    ASSERT_TRUE(m.copyToClipboard());
    m.DeleteImage(); // the clipboard holds its own copy
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The clipboard offers the same picture as EMF, as SVG and as a bitmap image.
    EXPECT_EQ(data->data("image/x-emf"), emf);
    EXPECT_TRUE(data->hasFormat("image/svg+xml"));
    EXPECT_TRUE(data->hasImage());
}
