// The zoomed view of the bad-pixel editor.
#include "processing/BadPixelZoom.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half to even and clamps each coordinate to 0 .. count - 1; a position that is not finite
// (for example from a control of zero size) gives cell (0, 0).
QPoint limitedCell(double col, double row, int cols, int rows)
{
    if (!std::isfinite(col) || !std::isfinite(row))
        return {0, 0};
    const double c = std::clamp(roundHalfEven(col), 0.0, double(cols - 1));
    const double r = std::clamp(roundHalfEven(row), 0.0, double(rows - 1));
    return {int(c), int(r)};
}

} // namespace

ViewZoom resetViewZoom(int cols, int rows)
{
    ViewZoom zoom;
    zoom.ZoomedWidth = cols;
    zoom.ZoomedHeight = rows;
    zoom.VisibleCols = cols;
    zoom.VisibleRows = rows;
    return zoom;
}

// Example: ZoomX 1 zoomed in on 100 columns gives ZoomX 1.1, ZoomedWidth Round(110) = 110 and
// VisibleCols Round(90.9) = 91, so the pan moves by up to 9 columns, weighted by where the pointer
// sits.
bool wheelViewZoom(ViewZoom &zoom, int cols, int rows, bool in, double x, double y, double w,
                   double h)
{
    const double next = in ? zoom.ZoomX * 1.1 : zoom.ZoomX / 1.1;
    if (next > MaxViewZoom || next < MinViewZoom || w <= 0 || h <= 0)
        return false;
    const int oldCols = zoom.VisibleCols, oldRows = zoom.VisibleRows;
    zoom.ZoomX = zoom.ZoomY = next;
    zoom.ZoomedWidth = Round(cols * zoom.ZoomX);
    zoom.ZoomedHeight = Round(rows * zoom.ZoomY);
    zoom.VisibleCols = Round(cols / zoom.ZoomX);
    zoom.VisibleRows = Round(rows / zoom.ZoomY);
    // The picture point under the pointer stays under it.
    zoom.PanX = Round((oldCols - zoom.VisibleCols) * x / w + zoom.PanX);
    zoom.PanY = Round((oldRows - zoom.VisibleRows) * y / h + zoom.PanY);
    // The picture is drawn shifted left by the pan in zoomed pixels: PanX 10 of 100 columns at
    // ZoomedWidth 110 gives DrawX -11.
    zoom.DrawX = Round(-double(zoom.PanX) / cols * zoom.ZoomedWidth);
    zoom.DrawY = Round(-double(zoom.PanY) / rows * zoom.ZoomedHeight);
    return true;
}

QPoint pipetteCell(const ViewZoom &zoom, int cols, int rows, double x, double y, double w,
                   double h)
{
    // Pan gives the display row; rows - 1 - display row turns it into the data row, so with 10
    // rows, display row 3 is data row 6.
    return limitedCell(x * zoom.VisibleCols / w + zoom.PanX,
                       rows - 1 - (y * zoom.VisibleRows / h + zoom.PanY), cols, rows);
}

QPoint penCell(const ViewZoom &zoom, int cols, int rows, double x, double y, double w, double h)
{
    // The half-pixel shift makes rounding act like truncation: x position 3.7 becomes 3.2, so
    // column 3, whose pixel spans 3 .. 4.
    return limitedCell(x * zoom.VisibleCols / w + zoom.PanX - 0.5,
                       rows - (y * zoom.VisibleRows / h + zoom.PanY + 0.5), cols, rows);
}
