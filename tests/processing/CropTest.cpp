// Tests of the zoom crop: the dragged rectangle under each aspect rule and the crop itself.
#include "processing/Crop.h"

#include "FilterPictures.h"

#include <gtest/gtest.h>

namespace {

// The rectangles are {x1, x2, y1, y2}, as the failure message prints them. In the first case, the
// drag from x 10 to 110 spans 100 columns, the 512 x 256 picture scales this to 50 rows, and y2
// becomes 20 + 50 = 70. The 1:1 rule on aspect 2 turns 40 columns into 20 rows.
TEST(ZoomRectangle, AspectRulesEdgesAndDirections)
{
    struct Case
    {
        const char *name;
        int width, height;
        double aspect;
        AspectRule rule;
        ZoomRect start;
        int px, py;
        ZoomRect expected;
    };
    const Case cases[] = {
        {"keep: picture proportions", 512, 256, 1, KeepAspect, {10, 10, 20, 20}, 110, 200,
         {10, 110, 20, 70}},
        {"1:1 on aspect 2", 100, 100, 2, SquareAspect, {10, 10, 10, 10}, 50, 90,
         {10, 50, 10, 30}},
        {"variable follows the pointer", 100, 100, 1, VariableAspect, {10, 10, 10, 10}, 30, 77,
         {10, 30, 10, 77}},
        {"upwards and to the left", 100, 100, 1, KeepAspect, {50, 50, 50, 50}, 20, 0,
         {50, 20, 50, 20}},
        {"on the start row: no height", 100, 100, 1, KeepAspect, {10, 10, 10, 10}, 60, 10,
         {10, 60, 10, 10}},
        {"beyond the right and bottom edge", 100, 50, 1, VariableAspect, {90, 90, 40, 40}, 140,
         75, {90, 99, 40, 49}},
        {"keep cut at the bottom edge", 100, 100, 1, KeepAspect, {10, 10, 80, 80}, 60, 99,
         {10, 60, 80, 99}},
        {"aspect that is no number counts as 1", 100, 100, std::nan(""), SquareAspect,
         {0, 0, 0, 0}, 40, 50, {0, 40, 0, 40}},
        {"start corner one past the picture", 20, 10, 1, VariableAspect, {20, 20, 10, 10}, 5, 3,
         {19, 5, 9, 3}},
    };
    for (const Case &c : cases) {
        const ZoomRect got =
            zoomRectDragged(c.start, c.px, c.py, c.rule, c.width, c.height, c.aspect);
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.x1 << "," << got.x2 << ","
                                   << got.y1 << "," << got.y2;
    }
    // The start point is clamped to the last column and row (19, 9) or to 0, and both corners
    // begin at that point.
    EXPECT_EQ(zoomRectStart(20, 10, 20, 10), (ZoomRect{19, 19, 9, 9}));
    EXPECT_EQ(zoomRectStart(-3, 4, 20, 10), (ZoomRect{0, 0, 4, 4}));
    // A setting outside the known rules falls back to KeepAspect.
    EXPECT_EQ(aspectRuleFromSetting(7), KeepAspect);
    EXPECT_EQ(aspectRuleFromSetting(2), VariableAspect);
}

TEST(CropPicture, CutsColumnsAndDisplayRowsInclusive)
{
    // value = 1000 * data row + column on 100 x 80 pixels of 200 x 160 nm.
    auto picture = makePicture(100, 80, [](int c, int r) { return 1000.0 * r + c; }, 200, 160);
    // Columns 10..19 and display rows 5..30 are inclusive, giving 10 x 26 pixels. At 2 nm per
    // pixel this is 20 x 52 nm, and the aspect is 52 / 20 = 2.6.
    ASSERT_TRUE(CropPicture(*picture, {19, 10, 30, 5}).ok); // drawn from lower right
    ASSERT_EQ(picture->XPixel, 10);
    ASSERT_EQ(picture->YPixel, 26);
    EXPECT_DOUBLE_EQ(picture->ScanPara.XScanRange, 20.0);
    EXPECT_DOUBLE_EQ(picture->ScanPara.YScanRange, 52.0);
    EXPECT_DOUBLE_EQ(picture->ScanPara.Aspect, 2.6);
    // Display rows 5..30 are data rows 74..49; result row 0 is data row 80 - 1 - 30 = 49.
    EXPECT_DOUBLE_EQ(valueAt(*picture, 0, 0), 49010.0);
    // The last result row is display row 5, which is data row 80 - 1 - 5 = 74, at column 10 + 9 =
    // 19.
    EXPECT_DOUBLE_EQ(valueAt(*picture, 9, 25), 74019.0);
}

TEST(CropPicture, RectanglesThatCropNothingOrReachBeyondThePicture)
{
    auto picture = makePicture(20, 10, [](int c, int r) { return 100.0 * r + c; });
    // A rectangle with equal x ends or equal y ends still reports success but leaves the picture
    // untouched.
    for (const ZoomRect rect : {ZoomRect{5, 5, 2, 2}, ZoomRect{3, 9, 4, 4}, ZoomRect{7, 7, 1, 8}}) {
        ASSERT_TRUE(CropPicture(*picture, rect).ok);
        EXPECT_EQ(picture->XPixel, 20);
        EXPECT_EQ(picture->YPixel, 10);
    }
    // Corners outside are limited to the picture: the whole picture minus nothing.
    ASSERT_TRUE(CropPicture(*picture, {-5, 25, -1, 30}).ok);
    EXPECT_EQ(picture->XPixel, 20);
    EXPECT_EQ(picture->YPixel, 10);
    EXPECT_DOUBLE_EQ(valueAt(*picture, 19, 9), 919.0);
}

} // namespace
