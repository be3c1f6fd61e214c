// Tests of the composer without a window: what each option draws, the image part at the picture's
// aspect, and sizes that give no composition.
#include "shell/Composer.h"

#include "data/Picture.h"
#include "shell/ImageLayout.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A rendered picture of cols x rows with values 0 .. cols * rows - 1 shown from -5 to 18, and the
// given aspect.
struct RenderedPicture
{
    RenderedPicture(int cols, int rows, double aspect)
    {
        // EXPECT rather than ASSERT, so a failed size change is reported but the constructor still
        // goes on to fill and render.
        EXPECT_TRUE(picture.SetPictureSize(cols, rows));
        // Each cell gets its row-major index, so a 6 x 4 picture holds 0 to 23.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                picture.Rows[size_t(r)][c] = r * cols + c;
        picture.ScanPara.XPhysUnit = picture.ScanPara.YPhysUnit = picture.ScanPara.PhysUnit = "nm";
        picture.ScanPara.XScanRange = picture.ScanPara.YScanRange = 100;
        picture.ScanPara.Aspect = aspect;
        // The fixed range of -5 to 18 differs from the data's 0 to 23, so the cases can tell the
        // two apart: plain cases expect z-bar texts "-5" and "18", while "z-bar from zero" expects
        // "0" and "23".
        picture.FixedRange = true;
        picture.ZLow = -5;
        picture.ZHigh = 18;
        // Rendering comes last, after the range, units and aspect are set.
        picture.RenderToBitmap(bitmap);
    }
    TSXMPicture picture;
    QImage bitmap;
};

// One font serves all four members; the first member takes the plain QFont rather than the
// TChildFont.
CompositionFonts testFonts()
{
    const TChildFont font {QStringLiteral("DejaVu Sans"), 9, Qt::black};
    return {font.font(), font, font, font};
}

} // namespace

TEST(Composer, ElementsFollowTheOptions)
{
    RenderedPicture rendered(6, 4, 1.0);
    const CompositionFonts fonts = testFonts();
    // Expected headline band: the headline font's line height plus 20, checked to within 2 pixels
    // for the headline cases.
    const int headlineBand = QFontMetrics(fonts.headline.font()).height() + 20;
    struct Case
    {
        const char *name;
        bool withPicture;
        CompositionOptions options;
        int headlineHeight; // -1: about the text height + 20
        const char *zBarLow; // null: no z-bar texts
        const char *zBarHigh;
    } cases[] = {
        {"bare image", true, {}, 0, "-5", "18"},
        {"no z-bar", true, {.zBar = false}, 0, nullptr, nullptr},
        {"z-bar from zero", true, {.zBarFromZero = true}, 0, "0", "23"},
        {"headline", true, {.headline = "Scan 1", .zBar = false}, -1, nullptr, nullptr},
        {"headline without picture", false, {.headline = "Scan 1"}, -1, nullptr, nullptr},
        {"nothing at all", false, {}, 0, nullptr, nullptr},
        {"label", true, {.xyScaling = XYScaling::Label}, 0, "-5", "18"},
        {"axes", true, {.zBar = false, .xyScaling = XYScaling::Axes}, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case keeps each composition apart from the ones before it.
        ScaledImageCache cache;
        // Cases without a picture pass nullptr but still hand over the rendered bitmap.
        const std::optional<Composition> composed
            = composeImage(c.withPicture ? &rendered.picture : nullptr, rendered.bitmap,
                           QSize(300, 280), c.options, fonts, cache);
        // ASSERT stops this case before the empty optional would be dereferenced below.
        ASSERT_TRUE(composed);
        // The metafile takes the full requested 300 x 280 in every case, even with no picture.
        EXPECT_EQ(composed->metafile.GetWidth(), 300);
        EXPECT_EQ(composed->metafile.GetHeight(), 280);
        if (c.headlineHeight < 0)
            EXPECT_NEAR(composed->headlineHeight, headlineBand, 2);
        else
            EXPECT_EQ(composed->headlineHeight, c.headlineHeight);
        EXPECT_EQ(composed->zBarLowText.has_value(), c.zBarLow != nullptr);
        EXPECT_EQ(composed->zBarHighText.has_value(), c.zBarHigh != nullptr);
        // Texts are compared only when both exist; a missing text is already reported by the two
        // checks above.
        if (c.zBarLow && composed->zBarLowText && composed->zBarHighText) {
            EXPECT_EQ(*composed->zBarLowText, c.zBarLow);
            EXPECT_EQ(*composed->zBarHighText, c.zBarHigh);
        }
    }
}

// The image part is the rendered bitmap stretched to the width and the picture's aspect, white
// below; with the spectroscopy chart shown the part is square.
TEST(Composer, ImagePartKeepsTheAspect)
{
    // With width 200 and aspect 0.5 the image part is 100 rows high, so the 4 x 2 bitmap shows as
    // 50 x 50 blocks; with the chart shown it is 200 rows high, giving 50 x 100 blocks.
    RenderedPicture rendered(4, 2, 0.5);
    const CompositionFonts fonts = testFonts();
    struct Case
    {
        bool chartShown;
        int imageHeight;
    } cases[] = {{false, 100}, {true, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chartShown);
        ScaledImageCache cache;
        CompositionOptions options {.zBar = false, .chartShown = c.chartShown};
        const std::optional<Composition> composed = composeImage(
            &rendered.picture, rendered.bitmap, QSize(200, 300), options, fonts, cache);
        ASSERT_TRUE(composed);
        const QImage shown = composedImage(composed->metafile);
        ASSERT_EQ(shown.size(), QSize(200, 300));
        // Bitmap column c fills 50 view columns, bitmap row r fills imageHeight / 2 rows.
        const int rowHeight = c.imageHeight / 2;
        // Each sample sits at a block's centre, e.g. bitmap column 1, row 0 without the chart is
        // view pixel (75, 25).
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(shown.pixel(col * 50 + 25, r * rowHeight + rowHeight / 2),
                          rendered.bitmap.pixel(col, r))
                    << r << "," << col;
        // Five rows below the image part (y 105 or 205) the view must already be white.
        EXPECT_EQ(shown.pixelColor(100, c.imageHeight + 5), QColor(Qt::white));
    }
}

TEST(Composer, SizesWithoutComposition)
{
    RenderedPicture rendered(4, 4, 1.0);
    const CompositionFonts fonts = testFonts();
    ScaledImageCache cache;
    // Zero or negative sides and a very large width must all give no composition; one cache serves
    // all four sizes.
    for (const QSize size : {QSize(0, 100), QSize(100, 0), QSize(-5, 100), QSize(100000, 100)}) {
        SCOPED_TRACE(size.width());
        EXPECT_FALSE(composeImage(&rendered.picture, rendered.bitmap, size, {}, fonts, cache));
    }
}
