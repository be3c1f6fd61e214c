// Unit-cell engines, part one: the manual cell's geometry, its filled outline (the cell mask),
// the mean-free cell picture and its preview.
//
// Three coordinate systems meet in the unit-cell tool and must not be mixed:
// - data coordinates: column x and data row y (0 = bottom row), as in `Rows[y][x]`; matches use
//   them;
// - overlay coordinates: column x and bitmap row y (0 = top row) of a bitmap of the picture's
//   size, bitmap row = YPixel - 1 - data row; corners, lattice vectors and the cell mask use them;
// - control coordinates: mouse positions on the stretched picture view.
#pragma once

#include "platform/Progress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TSXMPicture;

struct CellPoint
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const CellPoint &) const = default;
};

// Componentwise sum and difference; the operators below write them shorter.
inline CellPoint AddIntPoints(CellPoint a, CellPoint b)
{
    return {a.x + b.x, a.y + b.y};
}
inline CellPoint SubtractIntPoints(CellPoint a, CellPoint b)
{
    return {a.x - b.x, a.y - b.y};
}
inline CellPoint operator+(CellPoint a, CellPoint b)
{
    return AddIntPoints(a, b);
}
inline CellPoint operator-(CellPoint a, CellPoint b)
{
    return SubtractIntPoints(a, b);
}

// P1, P2, P3 in overlay coordinates; a = P2 - P1, b = P3 - P2.
using CellCorners = std::array<CellPoint, 3>;

// The small square cell a new window starts with: a pointing right, b up on the screen
// (for 256 x 256: (109, 146), (146, 146), (146, 109)).
CellCorners defaultCorners(int32_t width, int32_t height);

// True when a corner lies outside width x height, or two corners lie closer than about three
// pixels (squared distance below 10) or farther apart than a quarter of the width.
bool cornersAreBad(const CellCorners &corners, int32_t width, int32_t height);

// True when every corner lies inside width x height.
bool cornersInside(const CellCorners &corners, int32_t width, int32_t height);

struct CellBounds
{
    int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};

// The filled cell outline: one byte per overlay pixel, stored row after row (overlay row y,
// column x at y * width + x), 1 inside the cell.
class CellMask
{
public:
    void resize(int32_t width, int32_t height);
    void clear();
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool at(int32_t x, int32_t y) const { return bits_[index(x, y)] != 0; }
    void set(int32_t x, int32_t y) { bits_[index(x, y)] = 1; }
    const uint8_t *row(int32_t y) const { return bits_.data() + index(0, y); }
    uint8_t *row(int32_t y) { return bits_.data() + index(0, y); }
    int64_t count() const;

private:
    std::size_t index(int32_t x, int32_t y) const { return std::size_t(y) * std::size_t(width_) + std::size_t(x); }
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> bits_;
};

// Marks the edge (x1, y1) -> (x2, y2) with about two samples per pixel of length; each sample
// also marks its lower-right diagonal neighbour, which closes the gaps of steep and shallow edges.
// The end point itself is not sampled. Samples outside the mask are skipped.
void MarkMaskLine(CellMask &mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Outlines the parallelogram P1, P1 + a, P1 + a + b, P1 + b in `mask` (cleared first) and fills
// each overlay row from its leftmost to its rightmost mark (the cell is convex). Returns the
// bounding box of the filled cell; an empty mask gives MinX > MaxX.
CellBounds FillCellMask(CellMask &mask, const CellCorners &corners);

// The result of building the cell from the corners.
struct UnitCellBuild
{
    CellPoint VectorA; // P2 - P1
    CellPoint VectorB; // P3 - P2
    CellBounds Bounds;
    int64_t PixelCount = 0;
    double Mean = 0; // of the source values inside the cell
    CellPoint Shift; // centroid minus the middle (XPixel div 2, YPixel div 2), rounded
    int32_t CellRadius = 0;
};

// Builds the cell of `corners` over `source`: the mask (always cleared first), then, when every
// corner lies inside the picture, the mean-free `cellPicture` (resized to the source's size; the
// cell values minus their mean, shifted so that the cell's centroid sits at overlay
// (XPixel div 2, YPixel div 2); values a cut cell would shift outside the picture are dropped) and
// the radius r of the window that holds the cell. Fails (without a message) when a corner lies
// outside the picture, or with the picture's message when the cell picture cannot be sized:
// `cellPicture` and `build` are then left as they were.
EngineResult BuildUnitCell(const TSXMPicture &source, const CellCorners &corners, CellMask &mask,
                           TSXMPicture &cellPicture, UnitCellBuild &build);

// Round(extent x 2/3 + 1) of the larger side of `bounds`, limited so that 2r + 1 columns fit in
// a picture `width` wide.
int32_t cellRadiusFor(const CellBounds &bounds, int32_t width);

// The (2r + 1)^2 preview of the cell window around the middle of `cellPicture`, sampled so that
// preview pixels stand for equal lengths in x and y (`aspect` is the source's ScanPara.Aspect).
// Samples outside the cell picture are 0. Fails when there is no cell, or with the picture's
// message when the preview cannot be sized.
EngineResult MakeCellPreview(const TSXMPicture &cellPicture, int32_t radius, double aspect,
                             TSXMPicture &preview);
