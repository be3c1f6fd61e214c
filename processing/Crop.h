// The zoom crop: the rectangle drawn on the preview, its aspect rules and the crop itself.
#pragma once

#include "platform/Progress.h"

class TSXMPicture;

// Columns and display rows of the shown picture (display row 0 is the top line, display row d is
// data row YPixel - 1 - d). (x1, y1) is where the drag started, (x2, y2) the moving corner.
struct ZoomRect
{
    int x1 = 0;
    int x2 = 0;
    int y1 = 0;
    int y2 = 0;

    bool operator==(const ZoomRect &) const = default;
};

// The rules for the rectangle's height while dragging.
enum AspectRule : int {
    KeepAspect = 0, // proportions of the picture in pixels
    SquareAspect = 1, // square in physical units
    VariableAspect = 2, // no rule
};

// A stored rule as the settings hold it: anything but 1 and 2 is "Keep".
AspectRule aspectRuleFromSetting(int value);

// The rectangle of one point at (px, py), limited to the picture: a click on the last screen
// column of a strongly enlarged view maps one past the picture.
ZoomRect zoomRectStart(int px, int py, int pictureWidth, int pictureHeight);

// The rectangle after the moving corner followed the pointer to (px, py) under `rule`. `aspect`
// is the picture's height / width in physical units (a value that is not positive and finite
// counts as 1). Both corners stay inside the picture.
ZoomRect zoomRectDragged(ZoomRect rect, int px, int py, AspectRule rule, int pictureWidth,
                         int pictureHeight, double aspect);

// The corners swapped into order (x1 <= x2, y1 <= y2).
ZoomRect orderedZoomRect(ZoomRect rect);

// True when the ordered rectangle spans at least two columns and two rows: a click or a drag
// along one row crops nothing.
bool zoomRectCrops(ZoomRect rect);

// Crops `picture` to columns x1..x2 and display rows y1..y2 of the ordered rectangle, both
// inclusive, corners limited to the picture first; the scan ranges keep their range per pixel and
// Aspect becomes YScanRange / XScanRange (1 when that is not a number). A rectangle that crops
// nothing leaves the picture as it is (success). Fails with the picture's message when the
// smaller picture cannot be had; the picture is then unchanged.
EngineResult CropPicture(TSXMPicture &picture, ZoomRect rect);
