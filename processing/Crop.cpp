// The zoom crop of the filter tool.
#include "processing/Crop.h"

#include "data/Picture.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A count of 0 or less clamps everything to 0.
int limited(int v, int count)
{
    return std::clamp(v, 0, std::max(count - 1, 0));
}

// Height in rows of a rectangle `width` columns wide under `rule`.
int ruledHeight(int width, AspectRule rule, int pictureWidth, int pictureHeight, double aspect)
{
    if (pictureWidth <= 0)
        return 0;
    // Example: a 200 x 100 picture and a width of 50 give 25 rows.
    if (rule == KeepAspect)
        return Round(double(pictureHeight) * width / pictureWidth);
    if (!(std::isfinite(aspect) && aspect > 0))
        aspect = 1;
    // Rows covering the same physical length as the width: a 100 x 100 picture, aspect 2 and width
    // 40 give Round(100 * 0.2) = 20.
    return Round(pictureHeight * (width / aspect / pictureWidth));
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

AspectRule aspectRuleFromSetting(int value)
{
    return value == 1 ? SquareAspect : value == 2 ? VariableAspect : KeepAspect;
}

ZoomRect zoomRectStart(int px, int py, int pictureWidth, int pictureHeight)
{
    const int x = limited(px, pictureWidth), y = limited(py, pictureHeight);
    return {x, x, y, y};
}

ZoomRect zoomRectDragged(ZoomRect rect, int px, int py, AspectRule rule, int pictureWidth,
                         int pictureHeight, double aspect)
{
    // The start corner is limited again, so the picture may have changed size since the drag
    // began.
    rect.x1 = limited(rect.x1, pictureWidth);
    rect.y1 = limited(rect.y1, pictureHeight);
    rect.x2 = limited(px, pictureWidth);
    if (rule == VariableAspect) {
        rect.y2 = py;
    } else {
        const int h = ruledHeight(std::abs(rect.x2 - rect.x1), rule, pictureWidth, pictureHeight,
                                  aspect);
        // The height goes in the pointer's direction; with py equal to y1, sign gives 0 and the
        // rectangle stays one row high.
        rect.y2 = rect.y1 + sign(py - rect.y1) * h;
    }
    // Limiting here may cut the ruled height at the picture's edge: y1 10, pointer above it, h 20
    // gives y2 -10, then 0.
    rect.y2 = limited(rect.y2, pictureHeight);
    return rect;
}

ZoomRect orderedZoomRect(ZoomRect rect)
{
    if (rect.x1 > rect.x2)
        std::swap(rect.x1, rect.x2);
    if (rect.y1 > rect.y2)
        std::swap(rect.y1, rect.y2);
    return rect;
}

bool zoomRectCrops(ZoomRect rect)
{
    rect = orderedZoomRect(rect);
    return rect.x2 > rect.x1 && rect.y2 > rect.y1;
}

EngineResult CropPicture(TSXMPicture &picture, ZoomRect rect)
{
    const int oldCols = picture.XPixel, oldRows = picture.YPixel;
    rect = orderedZoomRect(rect);
    rect.x1 = limited(rect.x1, oldCols);
    rect.x2 = limited(rect.x2, oldCols);
    rect.y1 = limited(rect.y1, oldRows);
    rect.y2 = limited(rect.y2, oldRows);
    if (!zoomRectCrops(rect))
        return EngineResult::success();

    // The old values are copied first because resizing does not keep them; they are the source of
    // the copy and the way back on failure.
    auto old = std::make_unique<TSXMPicture>();
    if (EngineResult kept = old->CopyPicture(picture); !kept)
        return kept;
    // Both corners are inclusive, so x1 3 and x2 5 give 3 columns.
    const int cols = rect.x2 - rect.x1 + 1, rows = rect.y2 - rect.y1 + 1;
    if (EngineResult cropped = picture.SetPictureSize(cols, rows); !cropped) {
        // SetPictureSize dropped the values: give the picture back what it held.
        picture.CopyPicture(*old);
        return cropped;
    }
    // Result row r (data order) is data row YPixel - 1 - y2 + r of the picture before.
    const int firstRow = oldRows - 1 - rect.y2;
    for (int r = 0; r < rows; ++r)
        std::memcpy(picture.Rows[size_t(r)], old->Rows[size_t(firstRow + r)] + rect.x1,
                    size_t(cols) * sizeof(double));

    TScanPara &scan = picture.ScanPara;
    // Range per pixel is kept: 1000 over 500 columns cropped to 101 columns gives 202.
    scan.XScanRange = old->ScanPara.XScanRange / oldCols * cols;
    scan.YScanRange = old->ScanPara.YScanRange / oldRows * rows;
    const double aspect = scan.YScanRange / scan.XScanRange;
    // A zero XScanRange makes the ratio infinite or NaN, and Aspect then falls back to 1.
    scan.Aspect = std::isfinite(aspect) ? aspect : 1.0;
    return EngineResult::success();
}
