// The zoomed view of the bad-pixel editor: magnification and pan of the preview, one wheel step
// anchored at the pointer, and the pointer mapped to the pixel the pipette picks or the pen paints.
#pragma once

#include <QPoint>

// The view's bitmap has the picture's size (cols x rows) and is stretched onto the control; the
// picture is drawn into it at (DrawX, DrawY) with ZoomedWidth x ZoomedHeight pixels.
struct ViewZoom
{
    int DrawX = 0, DrawY = 0;
    double ZoomX = 1, ZoomY = 1; // always equal; 1 = the whole picture fills the view
    int ZoomedWidth = 0, ZoomedHeight = 0;
    int VisibleCols = 0, VisibleRows = 0; // picture columns and rows across the view
    int PanX = 0, PanY = 0; // first picture column and display row at the view's left and top
};

// Each wheel step multiplies or divides the magnification by 1.1; it stays within these bounds so
// that sizes and the stretched drawing stay small (a step that would leave them is ignored).
inline constexpr double MinViewZoom = 0.1;
inline constexpr double MaxViewZoom = 200;

// The view of the whole picture, unzoomed.
ViewZoom resetViewZoom(int cols, int rows);

// One wheel step (`in`: magnify) anchored at the pointer (x, y) of a control of w x h screen
// pixels. False when the bound stopped it (the view is unchanged).
bool wheelViewZoom(ViewZoom &zoom, int cols, int rows, bool in, double x, double y, double w,
                   double h);

// Column and data row (row 0 is drawn at the bottom) under pointer (x, y), limited to the picture.
// The pipette rounds the pointer's position, the pen takes the pixel drawn under the pointer.
QPoint pipetteCell(const ViewZoom &zoom, int cols, int rows, double x, double y, double w,
                   double h);
QPoint penCell(const ViewZoom &zoom, int cols, int rows, double x, double y, double w, double h);
