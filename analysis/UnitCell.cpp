// The manual cell: geometry checks, mask outline and fill, mean-free cell picture and preview.
#include "analysis/UnitCell.h"

#include "data/Picture.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Example: 700 x 700 gives (300, 400), (400, 400) and (400, 300), three corners of a 100-pixel
// square near the middle. Integer division rounds each coordinate down.
CellCorners defaultCorners(int32_t width, int32_t height)
{
    return {CellPoint {3 * width / 7, 4 * height / 7}, CellPoint {4 * width / 7, 4 * height / 7},
            CellPoint {4 * width / 7, 3 * height / 7}};
}

// True only when each of the three corners lies in 0..width-1 by 0..height-1.
bool cornersInside(const CellCorners &corners, int32_t width, int32_t height)
{
    return std::all_of(corners.begin(), corners.end(), [&](CellPoint p) {
        return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    });
}

namespace {

// Computed in 64 bits so that differences and squares of int32 coordinates cannot overflow.
int64_t squaredDistance(CellPoint a, CellPoint b)
{
    const int64_t dx = int64_t(a.x) - b.x;
    const int64_t dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

} // namespace

bool cornersAreBad(const CellCorners &corners, int32_t width, int32_t height)
{
    if (!cornersInside(corners, width, height))
        return true;
    // A pair of corners is bad when its squared distance is under 10 (closer than about 3.2
    // pixels) or above (width / 4)^2. Example: width 400 rejects corners more than 100 pixels
    // apart. Only the width sets this limit.
    const double farthest = double(width) / 4 * (double(width) / 4);
    const std::array<std::pair<int, int>, 3> pairs {{{0, 1}, {0, 2}, {1, 2}}};
    return std::any_of(pairs.begin(), pairs.end(), [&](std::pair<int, int> pair) {
        const int64_t d = squaredDistance(corners[size_t(pair.first)], corners[size_t(pair.second)]);
        return d < 10 || double(d) > farthest;
    });
}

// Negative sizes count as 0, and every bit is reset to 0.
void CellMask::resize(int32_t width, int32_t height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    bits_.assign(size_t(width_) * size_t(height_), 0);
}

void CellMask::clear() { std::fill(bits_.begin(), bits_.end(), uint8_t(0)); }

// Counts the bits that hold 1, the value that the row fill writes.
int64_t CellMask::count() const { return std::count(bits_.begin(), bits_.end(), uint8_t(1)); }

void MarkMaskLine(CellMask &mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double dx = double(x2) - x1;
    const double dy = double(y2) - y1;
    // About two steps per pixel of length. Example: a line from (0, 0) to (3, 4) is 5 long and
    // gets 11 steps of about (0.27, 0.36). Points are truncated, not rounded, to pixels.
    const int32_t samples = Round(2 * std::sqrt(dx * dx + dy * dy) + 1);
    const double stepX = dx / samples;
    const double stepY = dy / samples;
    const int32_t width = mask.width();
    const int32_t height = mask.height();
    double x = x1;
    double y = y1;
    for (int32_t k = 0; k < samples; ++k, x += stepX, y += stepY) {
        const double tx = std::trunc(x);
        const double ty = std::trunc(y);
        // Points outside the mask are skipped, so a line may run partly off the picture.
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            continue;
        const auto ix = int32_t(tx);
        const auto iy = int32_t(ty);
        mask.set(ix, iy);
        // The diagonal neighbour is also marked when it lies inside the mask, which thickens the
        // outline.
        if (ix + 1 < width && iy + 1 < height)
            mask.set(ix + 1, iy + 1);
    }
}

namespace {

// Fills overlay row y between its outermost marks; false when the row has none.
bool fillRowBetweenMarks(CellMask &mask, int32_t y, CellBounds &bounds)
{
    uint8_t *row = mask.row(y);
    const int32_t width = mask.width();
    // memchr finds the leftmost mark. Because at least one mark exists, the backward scan for the
    // rightmost one stops at or before it.
    const auto *first = static_cast<const uint8_t *>(std::memchr(row, 1, size_t(width)));
    if (!first)
        return false;
    const auto left = int32_t(first - row);
    int32_t right = width - 1;
    while (row[right] == 0)
        --right;
    // Everything between the outermost marks becomes inside, which fills a convex outline such as
    // the parallelogram row by row.
    std::memset(row + left, 1, size_t(right - left + 1));
    bounds.MinX = std::min(bounds.MinX, left);
    bounds.MaxX = std::max(bounds.MaxX, right);
    bounds.MinY = std::min(bounds.MinY, y);
    bounds.MaxY = std::max(bounds.MaxY, y);
    return true;
}

} // namespace

CellBounds FillCellMask(CellMask &mask, const CellCorners &corners)
{
    mask.clear();
    const CellPoint p1 = corners[0];
    // The outline is corners[0], corners[1], corners[2] and a fourth point, corners[0] +
    // corners[2] - corners[1], that completes the parallelogram.
    const CellPoint a = corners[1] - corners[0];
    const CellPoint b = corners[2] - corners[1];
    const CellPoint outline[4] = {p1, p1 + a, p1 + a + b, p1 + b};
    for (int i = 0; i < 4; ++i) {
        const CellPoint from = outline[i];
        const CellPoint to = outline[(i + 1) % 4];
        MarkMaskLine(mask, from.x, from.y, to.x, to.y);
    }
    // If no row holds a mark, the bounds keep these starting values.
    CellBounds bounds {mask.width() - 1, 0, mask.height() - 1, 0};
    for (int32_t y = 0; y < mask.height(); ++y)
        fillRowBetweenMarks(mask, y, bounds);
    return bounds;
}

int32_t cellRadiusFor(const CellBounds &bounds, int32_t width)
{
    const int32_t extent = std::max(bounds.MaxX - bounds.MinX, bounds.MaxY - bounds.MinY);
    // Example: bounds 60 wide and 40 high give Round(60 x 2 / 3 + 1) = 41. When 2 x 41 + 1 exceeds
    // the picture width, the radius becomes width / 2 - 1, and never less than 0.
    int32_t radius = Round(extent * 2.0 / 3.0 + 1);
    if (2 * int64_t(radius) + 1 > width)
        radius = width / 2 - 1;
    return std::max(radius, 0);
}

namespace {

// Count, value mean and centroid shift of the cell's pixels.
void measureCell(const TSXMPicture &source, const CellMask &mask, UnitCellBuild &build)
{
    const CellBounds &bounds = build.Bounds;
    const int32_t rows = source.YPixel;
    int64_t count = 0;
    double sum = 0;
    double sumX = 0;
    double sumY = 0;
    for (int32_t y = bounds.MinY; y <= bounds.MaxY; ++y) {
        const uint8_t *inside = mask.row(y);
        // Mask row y reads picture row rows - 1 - y, because the two count their rows from
        // opposite ends.
        const double *values = source.Rows[size_t(rows - 1 - y)];
        for (int32_t x = bounds.MinX; x <= bounds.MaxX; ++x) {
            if (!inside[x])
                continue;
            ++count;
            sum += values[x];
            sumX += x;
            sumY += y;
        }
    }
    build.PixelCount = count;
    build.Mean = 0;
    build.Shift = {};
    if (count == 0)
        return;
    build.Mean = sum / double(count);
    // Shift is the centroid minus the picture centre, where the centre uses integer halves.
    // Example: 100 columns and a mean x of 62.4 give Shift.x = Round(62.4 - 50) = 12.
    build.Shift = {Round(sumX / double(count) - source.XPixel / 2),
                   Round(sumY / double(count) - rows / 2)};
}

// The cell's values minus their mean, moved by -Shift; what would land outside is dropped.
void writeCellPicture(const TSXMPicture &source, const CellMask &mask, const UnitCellBuild &build,
                      TSXMPicture &cellPicture)
{
    const int32_t cols = source.XPixel;
    const int32_t rows = source.YPixel;
    // Pixels outside the cell stay 0 in the cell picture.
    std::fill(cellPicture.values(), cellPicture.values() + cellPicture.pixelCount(), 0.0);
    const CellBounds &bounds = build.Bounds;
    for (int32_t y = bounds.MinY; y <= bounds.MaxY; ++y) {
        // Moving by -Shift puts the cell's centroid at the picture centre; rows are flipped the
        // same way as in measureCell.
        const int64_t targetRow = int64_t(rows - 1) - (int64_t(y) - build.Shift.y);
        if (targetRow < 0 || targetRow >= rows)
            continue;
        const uint8_t *inside = mask.row(y);
        const double *values = source.Rows[size_t(rows - 1 - y)];
        double *target = cellPicture.Rows[size_t(targetRow)];
        for (int32_t x = bounds.MinX; x <= bounds.MaxX; ++x) {
            const int64_t targetColumn = int64_t(x) - build.Shift.x;
            if (inside[x] && targetColumn >= 0 && targetColumn < cols)
                target[targetColumn] = values[x] - build.Mean;
        }
    }
}

} // namespace

EngineResult BuildUnitCell(const TSXMPicture &source, const CellCorners &corners, CellMask &mask,
                           TSXMPicture &cellPicture, UnitCellBuild &build)
{
    // The mask is resized and cleared before any check, so a failed build leaves it empty.
    if (mask.width() != source.XPixel || mask.height() != source.YPixel)
        mask.resize(source.XPixel, source.YPixel);
    mask.clear();
    if (!source.hasData() || !cornersInside(corners, source.XPixel, source.YPixel))
        return EngineResult::failure({});
    if (cellPicture.XPixel != source.XPixel || cellPicture.YPixel != source.YPixel
        || !cellPicture.hasData()) {
        // cellPicture is only resized when its size differs or it has no data; a sizing failure is
        // returned unchanged.
        if (EngineResult sized = cellPicture.SetPictureSize(source.XPixel, source.YPixel); !sized)
            return sized;
    }
    // Every failure returns before this point, so build is only overwritten by a complete result.
    UnitCellBuild next;
    next.VectorA = corners[1] - corners[0];
    next.VectorB = corners[2] - corners[1];
    next.Bounds = FillCellMask(mask, corners);
    measureCell(source, mask, next);
    // measureCell must run before writeCellPicture, which subtracts the Mean and applies the Shift
    // that measureCell computes.
    writeCellPicture(source, mask, next, cellPicture);
    next.CellRadius = cellRadiusFor(next.Bounds, source.XPixel);
    build = next;
    return EngineResult::success();
}

EngineResult MakeCellPreview(const TSXMPicture &cellPicture, int32_t radius, double aspect,
                             TSXMPicture &preview)
{
    // side is the preview's width and height, centred on the cell picture's middle pixel.
    const int32_t side = 2 * radius + 1;
    if (!cellPicture.hasData() || radius < 0)
        return EngineResult::failure({});
    if (EngineResult sized = preview.SetPictureSize(side, side); !sized)
        return sized;
    // Example: 200 x 100 pixels with aspect 1 give ratio 2, so sx is 1 and sy is 0.5, and preview
    // row j reads row middleRow + Round(j / 2).
    double ratio = double(cellPicture.XPixel) / cellPicture.YPixel * aspect;
    // A non-finite or non-positive ratio falls back to 1, which samples one pixel per step on both
    // axes.
    if (!std::isfinite(ratio) || ratio <= 0)
        ratio = 1;
    const double sx = ratio >= 1 ? 1 : ratio;
    const double sy = ratio >= 1 ? 1 / ratio : 1;
    const int32_t middleColumn = cellPicture.XPixel / 2;
    const int32_t middleRow = cellPicture.YPixel / 2;
    for (int32_t j = -radius; j <= radius; ++j) {
        const int64_t row = int64_t(middleRow) + Round(j * sy);
        double *target = preview.Rows[size_t(radius + j)];
        for (int32_t i = -radius; i <= radius; ++i) {
            const int64_t column = int64_t(middleColumn) + Round(i * sx);
            const bool inside
                = row >= 0 && row < cellPicture.YPixel && column >= 0 && column < cellPicture.XPixel;
            // Samples that fall outside the cell picture become 0.
            target[radius + i] = inside ? cellPicture.Rows[size_t(row)][column] : 0.0;
        }
    }
    return EngineResult::success();
}
