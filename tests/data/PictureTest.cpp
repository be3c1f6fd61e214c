// Tests of the picture object: sizing, value and display range, and the four colour operations.
#include "data/Picture.h"

#include "platform/Dialogs.h"

#include <QColor>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A palette in which every channel tells the index apart: (i, 255 - i, i / 2).
TLogPalette distinctPalette()
{
    TLogPalette palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 1};
    return palette;
}

// The (red, green, blue) of the pixel where data row `row`, column `col` belongs in `image`.
QColor shownColor(const QImage &image, int col, int row)
{
    return image.pixelColor(col, image.height() - 1 - row);
}

QColor entryColor(const TLogPalette &palette, int index)
{
    return QColor(palette[index].red, palette[index].green, palette[index].blue);
}

// The reference mapping written out independently of the code under test.
int expectedIndex(double v, double low, double scale)
{
    const double t = (v - low) * scale;
    if (std::isnan(t) || t <= 0)
        return 0;
    if (t >= 255)
        return 255;
    return static_cast<int>(std::nearbyint(t));
}

class PictureTest : public ::testing::Test
{
protected:
    // A picture with `values` in one row per initializer row, data row 0 first, its ZMin/ZMax,
    // and a palette that rendering keeps (which also keeps ZMin/ZMax).
    void fill(std::initializer_list<std::initializer_list<double>> rows)
    {
        const int cols = static_cast<int>(rows.begin()->size());
        ASSERT_TRUE(picture.SetPictureSize(cols, static_cast<int>(rows.size())));
        int r = 0;
        for (const auto &row : rows) {
            int c = 0;
            for (double v : row)
                picture.Rows[r][c++] = v;
            ++r;
        }
        picture.LogPalette = distinctPalette();
        picture.KeepPalette = 1;
        picture.FindMinMax();
    }

    ScopedScriptedDialogs messages;
    TSXMPicture picture;
};

TEST_F(PictureTest, NewPictureHasNoData)
{
    EXPECT_TRUE(picture.Rows.empty());
    EXPECT_FALSE(picture.hasData());
    EXPECT_EQ(picture.KeepPalette, 0);
    EXPECT_EQ(picture.ScanPara.Aspect, 1.0);
    QImage dest(2, 2, QImage::Format_RGB888);
    dest.fill(Qt::red);
    picture.RenderToBitmap(dest);
    picture.RenderMasked(dest);
    picture.RenderFullRange(dest);
    EXPECT_EQ(dest.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(picture.PixelColor(0, 0), 0u);
}

TEST_F(PictureTest, SizingTable)
{
    struct Case
    {
        const char *name;
        int cols;
        int rows;
        bool ok;
        const char *message;
        int scanLineBytes;
    };
    const Case cases[] = {
        {"3x2", 3, 2, true, "", 12},
        {"5x1 pads line", 5, 1, true, "", 16},
        {"4x1", 4, 1, true, "", 12},
        {"limit", 100000, 1, true, "", 300000},
        {"0 columns", 0, 3, true, "", 0},
        {"negative rows", 3, -1, false, "Picture too small!", 0},
        {"negative columns", -1, 3, false, "Picture too small!", 0},
        {"above limit", 100001, 1, false, "Picture too big! (Limit is 100000px.)", 0},
        {"0 rows", 5, 0, false, "Can't get memory!", 0},
        {"more than memory", 100000, 100000, false, "Can't get memory!", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 12 bytes per pixel: on a machine with that much memory the refusal cannot be shown.
        if (c.rows > 0 && std::string_view(c.message) == "Can't get memory!"
            && fitsInMemory(std::size_t(c.cols) * std::size_t(c.rows) * 12))
            continue;
        messages.clear();
        picture.IsFourierImage = true;
        picture.FixedRange = true;
        picture.IsSpectroscopy = 1;
        const EngineResult sized = picture.SetPictureSize(c.cols, c.rows);
        EXPECT_EQ(sized.ok, c.ok);
        // The picture says why and shows nothing: its caller shows the reason.
        EXPECT_TRUE(messages.shown.empty());
        if (!c.ok) {
            EXPECT_EQ(sized.message, QString::fromUtf8(c.message));
            EXPECT_TRUE(picture.Rows.empty());
            EXPECT_FALSE(picture.hasData());
            EXPECT_EQ(picture.XPixel, 0);
            EXPECT_EQ(picture.YPixel, 0);
            continue;
        }
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(picture.XPixel, c.cols);
        EXPECT_EQ(picture.YPixel, c.rows);
        EXPECT_EQ(picture.ScanPara.xPixel, c.cols);
        EXPECT_EQ(picture.ScanPara.yPixel, c.rows);
        EXPECT_EQ(picture.ScanLineBytes, c.scanLineBytes);
        EXPECT_EQ(picture.Rows.size(), std::size_t(c.rows));
        EXPECT_FALSE(picture.IsFourierImage);
        EXPECT_FALSE(picture.FixedRange);
        EXPECT_EQ(picture.IsSpectroscopy, 0);
        EXPECT_EQ(picture.Mask.rowCount(), c.rows);
        EXPECT_EQ(picture.Mask.columnCount(), c.cols);
        for (int r = 0; r < c.rows; ++r) {
            EXPECT_EQ(picture.Rows[r], picture.Rows[0] + int64_t(r) * c.cols);
            for (int col = 0; col < c.cols; ++col) {
                ASSERT_EQ(picture.Rows[r][col], 0.0);
                ASSERT_EQ(picture.Mask[r][col], 1);
            }
        }
        if (c.cols > 0) {
            EXPECT_EQ(picture.Bitmap.width(), c.cols);
            EXPECT_EQ(picture.Bitmap.height(), c.rows);
            EXPECT_EQ(picture.Bitmap.bytesPerLine(), c.scanLineBytes);
        }
    }
}

// A fresh mask is written when first reached, which banded passes may do from several threads at
// once; every thread must see the whole fill, and a resize must give a fresh fill again.
TEST(PictureMask, FreshMaskIsAllOnesFromTheFirstReadOnAnyThread)
{
    struct Case
    {
        const char *name;
        int64_t cols;
        int64_t rows;
    };
    // Below 2 MiB the block comes from the heap, above it is a mapping of its own.
    const Case cases[] = {{"heap", 37, 11}, {"mapping", 2048, 1536}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPictureMask mask;
        for (int round = 0; round < 2; ++round) {
            mask.resize(c.cols, c.rows, 1);
            constexpr int bands = 8;
            std::atomic<int64_t> ones {0};
            {
                std::vector<std::jthread> threads;
                for (int band = 0; band < bands; ++band)
                    threads.emplace_back([&, band] {
                        int64_t found = 0;
                        for (int64_t r = c.rows * band / bands; r < c.rows * (band + 1) / bands; ++r)
                            for (int64_t col = 0; col < c.cols; ++col)
                                found += mask[r][col] == 1;
                        ones += found;
                    });
            }
            EXPECT_EQ(ones.load(), c.cols * c.rows) << "round " << round;
            mask[c.rows - 1][c.cols - 1] = 0; // the next resize must not keep it
        }
        // A pending fill travels with its block when pictures exchange their contents.
        TPictureMask other;
        other.resize(3, 2, 0);
        mask.resize(c.cols, c.rows, 1);
        swap(mask, other);
        EXPECT_EQ(std::count(other.data(), other.data() + other.size(), uint8_t(1)), other.size());
        EXPECT_EQ(other.size(), c.cols * c.rows);
        EXPECT_EQ(std::count(mask.data(), mask.data() + mask.size(), uint8_t(0)), 6);
        mask.resize(c.cols, c.rows, 0);
        EXPECT_EQ(std::count(mask.data(), mask.data() + mask.size(), uint8_t(0)), mask.size());
        mask.clear();
        EXPECT_TRUE(mask.empty());
    }
}

TEST_F(PictureTest, ResizingDiscardsValues)
{
    fill({{1, 2, 3}, {4, 5, 6}});
    picture.ZMin = -7;
    picture.ScanPara.PhysUnit = QStringLiteral("nm");
    ASSERT_TRUE(picture.SetPictureSize(3, 2));
    EXPECT_EQ(picture.Rows[1][2], 0.0);
    EXPECT_EQ(picture.ZMin, -7.0);
    EXPECT_EQ(picture.ScanPara.PhysUnit, QStringLiteral("nm"));
}

TEST_F(PictureTest, MinMaxSkipsNonFiniteValues)
{
    fill({{nan, 3, inf}, {-inf, 7, 5}});
    picture.FindMinMax();
    EXPECT_EQ(picture.ZMin, 3.0);
    EXPECT_EQ(picture.ZMax, 7.0);

    fill({{nan, inf}, {-inf, nan}});
    picture.FindMinMax();
    EXPECT_EQ(picture.ZMin, 0.0);
    EXPECT_EQ(picture.ZMax, 0.0);
}

TEST_F(PictureTest, DefaultDisplayRange)
{
    struct Case
    {
        const char *name;
        double zMin;
        double zMax;
        double low;
        double high;
    };
    const Case cases[] = {
        {"0..10", 0, 10, 0, 174 * 10.0 / 175},
        {"flat", 5, 5, 5 - 1e-9, 5 + 0.98857e-9},
        // 1e9 - 1e-9 is 1e9 again, so the width comes out 0 and is replaced by 1.
        {"flat and large", 1e9, 1e9, 1e9, 1e9 + 174},
    };
    fill({{0}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        picture.ZMin = c.zMin;
        picture.ZMax = c.zMax;
        picture.FindDisplayRange();
        EXPECT_DOUBLE_EQ(picture.ZLow, c.low);
        EXPECT_NEAR(picture.ZHigh, c.high, 1e-14 * std::abs(c.high));
    }
    TSXMPicture empty;
    empty.ZLow = 42;
    empty.FindDisplayRange();
    EXPECT_EQ(empty.ZLow, 42.0);
}

TEST_F(PictureTest, RenderMatchesReferenceBottomUp)
{
    // One row per kind: inside the range with halves, clamped above and below, non-finite.
    fill({{0, 2.5, 3.5, 254.5},
          {100.2, 255.4, 1e12, 300},
          {-0.4, -1e12, -3, 0.5},
          {nan, inf, -inf, 128}});
    picture.FixedRange = true;
    picture.ZLow = 0;
    picture.ZHigh = 255;
    QImage dest;
    picture.RenderToBitmap(dest);
    ASSERT_EQ(dest.size(), QSize(4, 4));
    EXPECT_EQ(dest.format(), QImage::Format_RGB888);
    EXPECT_EQ(picture.ColorScale, 1.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const int index = expectedIndex(picture.Rows[r][c], 0, 1);
            EXPECT_EQ(shownColor(dest, c, r), entryColor(picture.LogPalette, index));
        }
    // Spot checks that pin the reference itself.
    EXPECT_EQ(shownColor(dest, 1, 0).red(), 2);
    EXPECT_EQ(shownColor(dest, 2, 0).red(), 4);
    EXPECT_EQ(shownColor(dest, 3, 0).red(), 254);
    EXPECT_EQ(shownColor(dest, 1, 3).red(), 255);
    EXPECT_EQ(dest.pixelColor(0, 3).red(), 0); // data row 0 is the bottom line
}

// Wide rows take the vector path and large pictures are rendered in bands of rows on several
// threads; both must give exactly the reference image, including each row's last pixel.
TEST_F(PictureTest, LargeRenderMatchesReference)
{
    const double specials[] = {nan, inf, -inf, 2.5, 3.5, 254.5, 255.5, -0.5, 1e300, -1e300};
    const int cols = 1031;
    const int rows = 2048;
    ASSERT_TRUE(picture.SetPictureSize(cols, rows));
    uint64_t state = 12345;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const int pick = int(state >> 59);
            picture.Rows[r][c] = pick < 10 ? specials[pick] : double(state >> 40) / (1 << 15) - 64;
        }
    picture.LogPalette = distinctPalette();
    picture.KeepPalette = 1;
    picture.FixedRange = true;
    picture.ZLow = 0;
    picture.ZHigh = 255;
    QImage dest;
    picture.RenderToBitmap(dest);
    for (int r = 0; r < rows; ++r) {
        const uchar *line = dest.constScanLine(rows - 1 - r);
        for (int c = 0; c < cols; ++c) {
            const int index = expectedIndex(picture.Rows[r][c], 0, 1);
            ASSERT_EQ(line[3 * c], index) << "row " << r << " column " << c;
            ASSERT_EQ(line[3 * c + 1], 255 - index) << "row " << r << " column " << c;
            ASSERT_EQ(line[3 * c + 2], index / 2) << "row " << r << " column " << c;
        }
    }
    picture.FindMinMax();
    EXPECT_EQ(picture.ZMax, 1e300);
    EXPECT_EQ(picture.ZMin, -1e300);
}

TEST_F(PictureTest, RenderSetsDefaultRange)
{
    fill({{0, 5}, {10, 2}});
    QImage dest;
    picture.RenderToBitmap(dest);
    EXPECT_EQ(picture.ZMin, 0.0);
    EXPECT_EQ(picture.ZMax, 10.0);
    EXPECT_EQ(picture.ZLow, 0.0);
    EXPECT_DOUBLE_EQ(picture.ZHigh, 174 * 10.0 / 175);
    EXPECT_EQ(shownColor(dest, 0, 1).red(), 255);
    EXPECT_EQ(shownColor(dest, 0, 0).red(), 0);
    EXPECT_EQ(shownColor(dest, 1, 0).red(), expectedIndex(5, 0, picture.ColorScale));

    fill({{5, 5}, {5, 5}});
    picture.RenderToBitmap(dest);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(shownColor(dest, c, r).red(), 128);
}

TEST_F(PictureTest, CallerKeepsItsCopyOfEarlierRender)
{
    fill({{0, 1}});
    QImage dest;
    picture.RenderToBitmap(dest);
    const QImage earlier = dest;
    picture.Rows[0][0] = 1;
    picture.Rows[0][1] = 0;
    picture.RenderToBitmap(dest);
    EXPECT_EQ(earlier.pixelColor(0, 0).red(), 0);
    EXPECT_EQ(dest.pixelColor(0, 0).red(), 255);
}

TEST_F(PictureTest, MaskedRenderWritesBlueAndRedOnly)
{
    fill({{0, 10, 20}, {30, 40, 50}});
    QImage dest;
    picture.RenderToBitmap(dest);
    const QImage plain = dest.copy();
    picture.Mask[0][1] = 0;
    picture.Mask[1][2] = 0;
    picture.RenderMasked(dest);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const QColor before = shownColor(plain, c, r);
            const QColor after = shownColor(dest, c, r);
            EXPECT_EQ(after.green(), before.green());
            if (picture.Mask[r][c] == 1) {
                EXPECT_EQ(after.red(), 0);
                EXPECT_EQ(after.blue(), 0);
            } else {
                EXPECT_EQ(after, before);
            }
        }
}

TEST_F(PictureTest, MaskedRenderOfFreshPictureClearsBlueAndRed)
{
    fill({{1, 2}, {3, 4}});
    QImage dest;
    picture.RenderMasked(dest);
    ASSERT_EQ(dest.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(dest.pixelColor(x, y), QColor(0, 0, 0));
}

TEST_F(PictureTest, FullRangeLeavesDisplayRangeAlone)
{
    fill({{-2, 0}, {2, nan}});
    picture.FixedRange = true;
    picture.ZLow = 100;
    picture.ZHigh = 200;
    QImage dest;
    picture.RenderFullRange(dest);
    EXPECT_EQ(picture.ZLow, 100.0);
    EXPECT_EQ(picture.ZHigh, 200.0);
    EXPECT_EQ(picture.ColorScale, 255 / 4.0);
    EXPECT_EQ(shownColor(dest, 0, 0).red(), 0);
    EXPECT_EQ(shownColor(dest, 1, 0).red(), 128); // 127.5 rounds to even
    EXPECT_EQ(shownColor(dest, 0, 1).red(), 255);
    EXPECT_EQ(shownColor(dest, 1, 1).red(), 0);
}

TEST_F(PictureTest, PixelColorUsesLastScale)
{
    fill({{0, 10}});
    picture.LogPalette[255] = {10, 20, 30, 1};
    QImage dest;
    picture.RenderToBitmap(dest);
    EXPECT_EQ(picture.PixelColor(1, 0), 10u + 20u * 256u + 30u * 65536u);
    EXPECT_EQ(picture.PixelColor(0, 0), 0u + 255u * 256u + 0u * 65536u);
    EXPECT_EQ(picture.PixelColor(2, 0), 0u); // outside the picture
    EXPECT_EQ(picture.PixelColor(-1, 0), 0u);
}

TEST_F(PictureTest, NoColumnsMeansNoData)
{
    ASSERT_TRUE(picture.SetPictureSize(0, 3));
    picture.ZMin = 1;
    picture.ZMax = 2;
    picture.FindMinMax();
    EXPECT_EQ(picture.ZMin, 1.0);
    EXPECT_EQ(picture.ZMax, 2.0);
    QImage dest(1, 1, QImage::Format_RGB888);
    dest.fill(Qt::blue);
    picture.RenderToBitmap(dest);
    picture.RenderMasked(dest);
    picture.RenderFullRange(dest);
    EXPECT_EQ(dest.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(picture.PixelColor(0, 0), 0u);
}

TEST_F(PictureTest, ForeignBitmapFormatIsReportedNotWritten)
{
    fill({{1, 2}});
    picture.Bitmap = QImage(2, 1, QImage::Format_RGB32);
    picture.Bitmap.fill(Qt::green);
    QImage dest;
    const QStringList reasons {picture.RenderToBitmap(dest).message,
                               picture.RenderMasked(dest).message};
    EXPECT_EQ(reasons, QStringList({"PixelFormat is not 24 bit", "PixelFormat is not 24 bit"}));
    picture.RenderFullRange(dest);
    // The picture says why and shows nothing.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dest.pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(PictureTest, CopyPictureTakesValuesAndFields)
{
    fill({{1, 2, 3}, {4, 5, 6}});
    picture.ScanPara.XScanRange = 12;
    picture.ZMin = 1;
    picture.ZMax = 6;
    picture.IsFourierImage = true;
    TSXMPicture copy;
    ASSERT_TRUE(copy.CopyPicture(picture));
    EXPECT_EQ(copy.XPixel, 3);
    EXPECT_EQ(copy.YPixel, 2);
    EXPECT_EQ(copy.Rows[1][2], 6.0);
    EXPECT_EQ(copy.ScanPara, picture.ScanPara);
    EXPECT_EQ(copy.ZMax, 6.0);
    EXPECT_TRUE(copy.IsFourierImage);
    EXPECT_EQ(copy.KeepPalette, 1);
}

// A picture changed in place after its last render is shown as a render would show it now,
// with its own palette and display range, while the picture keeps its bitmap and ranges.
TEST_F(PictureTest, RenderedAfreshShowsTheValuesNowAndLeavesThePictureAlone)
{
    struct Case
    {
        const char *name;
        bool fixedRange;
    };
    for (const Case &c : {Case {"free range", false}, Case {"fixed range", true}}) {
        SCOPED_TRACE(c.name);
        fill({{0, 1, 2}, {3, 4, 5}});
        picture.FixedRange = c.fixedRange;
        picture.ZLow = 1;
        picture.ZHigh = 4;
        QImage dest;
        picture.RenderToBitmap(dest);
        const QImage before = dest.copy();
        const double low = picture.ZLow;
        for (int i = 0; i < 6; ++i)
            picture.values()[i] = 5 - picture.values()[i];

        QImage fresh;
        EXPECT_TRUE(renderAfresh(picture, fresh));
        EXPECT_TRUE(picture.Bitmap == before) << "the picture's own bitmap stays";
        EXPECT_EQ(picture.ZLow, low);
        picture.RenderToBitmap(dest);
        EXPECT_TRUE(fresh == dest);
        EXPECT_FALSE(fresh == before);
    }
    QImage none = QImage(2, 2, QImage::Format_RGB888);
    EXPECT_TRUE(renderAfresh(TSXMPicture(), none));
    EXPECT_TRUE(none.isNull()) << "nothing to show of a picture without data";
}

// A fresh render that gets no memory for its copy leaves the bitmap shown until then as it was
// and says why, instead of handing back an empty one that a window would show black.
TEST_F(PictureTest, RenderAfreshWithoutMemoryKeepsTheBitmapItHad)
{
    fill({{0, 1, 2}, {3, 4, 5}});
    QImage shown;
    ASSERT_TRUE(renderAfresh(picture, shown));
    const QImage before = shown.copy();
    // A picture as large as the limit allows asks for far more than the machine has; its sizes
    // are all the copy looks at before it refuses.
    const int32_t cols = picture.XPixel;
    const int32_t rows = picture.YPixel;
    picture.XPixel = MaxPictureSide;
    picture.YPixel = MaxPictureSide;
    const EngineResult fresh = renderAfresh(picture, shown);
    picture.XPixel = cols;
    picture.YPixel = rows;
    EXPECT_FALSE(fresh);
    EXPECT_EQ(fresh.message, "Can't get memory!");
    EXPECT_TRUE(shown == before);
}

TEST(ColorIndex, NonFiniteAndHalves)
{
    EXPECT_EQ(colorIndex(nan, 0, 1), 0);
    EXPECT_EQ(colorIndex(inf, 0, 1), 255);
    EXPECT_EQ(colorIndex(-inf, 0, 1), 0);
    EXPECT_EQ(colorIndex(1, 0, inf), 255);
    EXPECT_EQ(colorIndex(0, 0, inf), 0); // 0 * Inf is NaN
    EXPECT_EQ(colorIndex(12.5, 10, 1), 2);
    EXPECT_EQ(colorIndex(13.5, 10, 1), 4);
    EXPECT_EQ(colorIndex(1e300, -1e300, 1e300), 255);
}

} // namespace
