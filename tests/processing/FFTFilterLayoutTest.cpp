// Geometry of the FFT filter window.
#include "processing/FFTFilterLayout.h"

#include <gtest/gtest.h>

namespace {

// Only the thumbnail, main image and preview rectangles change from case to case. The lower panels
// depend on the window height alone, so they are checked the same way for every case. At aspect 2
// the thumbnail is 92 wide and 185 high, centred at x = (185 - 92) / 2 = 46.
TEST(FFTFilterLayoutTest, PartsFollowTheAspects)
{
    struct Case
    {
        const char *name;
        FFTFilterLayoutInput input;
        QRect oldImage;
        QRect image2;
        // A null QRect when the input asks for no preview.
        QRect preview;
    };
    // Client 819 x 678, status bar 20, buttons 70: S = min(610, round(0.9 * 634)) = 571 alone,
    // min(610, round(0.45 * 1453)) = 610 in a doubled window with the preview.
    const Case cases[] = {
        {"square, no preview",
         {819, 678, 20, 70, 1.0, 256, 256, false},
         QRect(0, 0, 185, 185),
         QRect(185 + (634 - 571) / 2, (678 - 571 - 20) / 2, 571, 571),
         QRect()},
        {"aspect below 1: thumbnail 185 wide",
         {819, 678, 20, 70, 0.5, 256, 128, false},
         QRect(0, 0, 185, 92),
         QRect(185 + (634 - 571) / 2, (678 - 571 - 20) / 2, 571, 571),
         QRect()},
        {"aspect above 1: thumbnail 185 high",
         {819, 678, 20, 70, 2.0, 100, 100, false},
         QRect(46, 0, 92, 185),
         QRect(185 + (634 - 571) / 2, (678 - 286 - 20) / 2, 571, 286),
         QRect()},
        {"with preview",
         {1638, 678, 20, 70, 1.0, 64, 128, true},
         QRect(0, 0, 185, 185),
         QRect(185 + (1453 - 610 - 305) / 3, (678 - 610 - 20) / 2, 305, 610),
         QRect(185 + (1453 - 610 - 305) / 3 + 610 + (1453 - 1220) / 3, (678 - 610 - 20) / 2, 610,
               610)},
        {"a picture in space keeps its aspect",
         {819, 678, 20, 70, 0.75, 512, 384, false, true},
         QRect(0, 0, 185, 139),
         QRect(185 + (634 - 571) / 2, (678 - 428 - 20) / 2, 571, 428),
         QRect()},
        {"damaged aspect counts as 1",
         {819, 678, 20, 70, -3.0, 256, 256, false},
         QRect(0, 0, 185, 185),
         QRect(185 + (634 - 571) / 2, (678 - 571 - 20) / 2, 571, 571),
         QRect()},
    };
    for (const Case &c : cases) {
        // Each case is laid out on its own; nothing carries over between cases.
        const FFTFilterLayout layout = LayoutFFTFilterForm(c.input);
        EXPECT_EQ(layout.OldImage, c.oldImage) << c.name;
        EXPECT_EQ(layout.Image2, c.image2) << c.name;
        EXPECT_EQ(layout.PreviewImage, c.preview) << c.name;
        // Panel1 sits directly on the status bar: y = 678 - 20 - 70 = 588. It is as tall as the
        // buttons and as wide as the thumbnail column.
        EXPECT_EQ(layout.Panel1, QRect(0, 678 - 20 - 70, 185, 70)) << c.name;
        // The control panel starts two rows below the thumbnail, so its top follows the
        // thumbnail's height: 187 for a 185 high thumbnail, 94 for a 92 high one.
        EXPECT_EQ(layout.ControlPanel.top(), c.oldImage.height() + 2) << c.name;
        // bottom() is the last row inside a QRect, so the control panel ends three rows above
        // Panel1's top at 588.
        EXPECT_EQ(layout.ControlPanel.bottom(), 678 - 20 - 70 - 3) << c.name;
    }
}

} // namespace
