// Tests of the bad-pixel editor's view: pointer to pixel for pipette and pen, the wheel anchored
// at the pointer, and the bound that keeps sizes small.
#include "processing/BadPixelZoom.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A 10 x 8 picture shown on a 100 x 80 control: one pixel is 10 x 10 screen pixels.
constexpr int Cols = 10, Rows = 8;
constexpr double W = 100, H = 80;

TEST(BadPixelZoom, PointerToPixelForPipetteAndPen)
{
    struct Case { double x, y; QPoint pen, pipette; };
    const Case cases[] = {
        {35, 15, {3, 6}, {4, 6}},  // pen: the pixel drawn there; pipette: 3.5 rounds to 4
        {31, 19, {3, 6}, {3, 5}},
        {0, 0, {0, 7}, {0, 7}},    // top left is the last data row
        {99, 79, {9, 0}, {9, 0}},
        {-20, 500, {0, 0}, {0, 0}}, // beyond the edge: the nearest edge pixel
        {400, -30, {9, 7}, {9, 7}},
    };
    const ViewZoom zoom = resetViewZoom(Cols, Rows);
    for (const Case &c : cases) {
        EXPECT_EQ(penCell(zoom, Cols, Rows, c.x, c.y, W, H), c.pen) << c.x << "," << c.y;
        EXPECT_EQ(pipetteCell(zoom, Cols, Rows, c.x, c.y, W, H), c.pipette) << c.x << "," << c.y;
    }
}

TEST(BadPixelZoom, WheelKeepsThePixelUnderThePointerAndStepsBack)
{
    ViewZoom zoom = resetViewZoom(200, 160);
    const QPoint before = penCell(zoom, 200, 160, 70, 20, W, H);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(wheelViewZoom(zoom, 200, 160, true, 70, 20, W, H));
    EXPECT_GT(zoom.ZoomX, 2.5);
    EXPECT_EQ(zoom.ZoomX, zoom.ZoomY);
    EXPECT_LT(zoom.VisibleCols, 80);
    const QPoint after = penCell(zoom, 200, 160, 70, 20, W, H);
    EXPECT_LE(std::abs(after.x() - before.x()), 2);
    EXPECT_LE(std::abs(after.y() - before.y()), 2);
    // The drawn picture starts left of and above the view by the pan.
    EXPECT_LT(zoom.DrawX, 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(wheelViewZoom(zoom, 200, 160, false, 70, 20, W, H));
    EXPECT_NEAR(zoom.ZoomX, 1.0, 1e-12);
    EXPECT_EQ(zoom.VisibleCols, 200);
}

// Hundreds of steps in either direction stop at the bounds; sizes stay far from overflowing.
TEST(BadPixelZoom, MagnificationIsBounded)
{
    for (bool in : {true, false}) {
        ViewZoom zoom = resetViewZoom(4096, 4096);
        int refused = 0;
        for (int i = 0; i < 500; ++i)
            refused += wheelViewZoom(zoom, 4096, 4096, in, 13, 77, W, H) ? 0 : 1;
        EXPECT_GT(refused, 400) << in;
        EXPECT_LE(zoom.ZoomX, MaxViewZoom);
        EXPECT_GE(zoom.ZoomX, MinViewZoom);
        EXPECT_GT(zoom.VisibleCols, 0);
        EXPECT_LE(zoom.ZoomedWidth, int(4096 * MaxViewZoom) + 1);
    }
}

} // namespace
