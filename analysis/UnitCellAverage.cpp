// New cell from the lattice and the averaged cell.
#include "analysis/UnitCellAverage.h"

#include "data/Picture.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A match position rounded half to even; false when it is far outside any picture.
bool roundedPosition(const TCell &cell, int64_t &x, int64_t &y)
{
    // Half to even turns 2.5 into 2 and 3.5 into 4. The negated test also rejects NaN, because
    // every comparison with NaN is false.
    const double rx = roundHalfEven(cell.X);
    const double ry = roundHalfEven(cell.Y);
    if (!(std::abs(rx) < 1e9 && std::abs(ry) < 1e9))
        return false;
    // Inside the ±1e9 bound the conversion to int64 cannot overflow, and the int32 casts in
    // overlayOf cannot either.
    x = int64_t(rx);
    y = int64_t(ry);
    return true;
}

bool overlayOf(const TCell &cell, int32_t rows, CellPoint &point)
{
    int64_t x = 0, y = 0;
    if (!roundedPosition(cell, x, y))
        return false;
    point = {int32_t(x), int32_t(rows - 1 - y)};
    return true;
}

} // namespace

NewCellCorners newCellFromLattice(const std::vector<TCell> &matches, int32_t startMatch,
                                  const CellCorners &current, int32_t rows, CellPoint shift)
{
    // The result starts as the caller's corners with both flags false, so every early return hands
    // back the corners unchanged.
    NewCellCorners result {current, false, false};
    const auto count = int32_t(matches.size());
    if (startMatch < 0 || startMatch >= count)
        return result;
    const TCell &start = matches[size_t(startMatch)];
    // Neighbours[3] supplies P2 and, further down, Neighbours[0] of that match supplies P3. Either
    // index may be negative or out of range, which means no neighbour.
    const int32_t m = start.Neighbours[3];
    if (m < 0 || m >= count)
        return result;
    CellCorners corners = current;
    if (!overlayOf(start, rows, corners[0]) || !overlayOf(matches[size_t(m)], rows, corners[1]))
        return result;
    // P1 and P2 are published before P3 is sought and are not yet shifted, so a missing P3 still
    // leaves them moved.
    result.corners = corners;
    result.moved = true;
    const int32_t q = matches[size_t(m)].Neighbours[0];
    if (q < 0 || q >= count || !overlayOf(matches[size_t(q)], rows, corners[2]))
        return result;
    // The shift is applied only once all three corners are known.
    for (CellPoint &p : corners)
        p = p + shift;
    result.corners = corners;
    result.complete = true;
    return result;
}

AverageResult AverageUnitCell(const TSXMPicture &source, const std::vector<TCell> &matches,
                              int32_t radius, CellPoint offset, const AverageRestriction &restriction,
                              TSXMPicture &average, TSXMPicture &cellPicture)
{
    AverageResult result;
    // The window is side x side elements, for example 21 x 21 for r = 10.
    const int32_t side = 2 * radius + 1;
    // A missing source or negative radius returns zero counts and no refusal, with `average` left
    // unsized.
    if (!source.hasData() || radius < 0)
        return result;
    if (EngineResult sized = average.SetPictureSize(side, side); !sized) {
        result.Refusal = sized.message;
        return result;
    }
    // Both arrays are stored row v after row v, with element (u, v) at v * side + u, the same
    // layout the average picture gets.
    std::vector<double> sums(size_t(side) * size_t(side), 0.0);
    std::vector<int32_t> counts(sums.size(), 0);
    for (const TCell &cell : matches) {
        int64_t mx = 0, my = 0;
        if (!roundedPosition(cell, mx, my))
            continue;
        for (int32_t u = 0; u < side; ++u) {
            // Window column u reads source column mx + u - r + offset.x. With mx = 50, r = 10 and
            // no offset that is columns 40..60; columns outside the picture are skipped and leave
            // their counts lower.
            const int64_t sx = mx + u - radius + offset.x;
            if (sx < 0 || sx >= source.XPixel)
                continue;
            for (int32_t v = 0; v < side; ++v) {
                const int64_t sy = my + v - radius + offset.y;
                if (sy < 0 || sy >= source.YPixel)
                    continue;
                // Each source value goes through float before it is summed.
                sums[size_t(v) * size_t(side) + size_t(u)] += double(float(source.Rows[size_t(sy)][sx]));
                ++counts[size_t(v) * size_t(side) + size_t(u)];
            }
        }
    }
    // counts is never empty because side is at least 1. Without matches MaxCount and MinCount both
    // stay 0.
    result.MaxCount = *std::max_element(counts.begin(), counts.end());
    result.MinCount = result.MaxCount;
    for (int32_t c : counts)
        if (c > 0)
            result.MinCount = std::min(result.MinCount, c);

    // v runs up the data rows, so it runs up the overlay too: the mask row falls as v grows.
    // Points off the mask count as outside.
    auto inside = [&](int32_t u, int32_t v) {
        if (!restriction.mask)
            return true;
        const int64_t x = int64_t(restriction.origin.x) + u;
        const int64_t y = int64_t(restriction.origin.y) - v;
        return x >= 0 && y >= 0 && x < restriction.mask->width() && y < restriction.mask->height()
               && restriction.mask->at(int32_t(x), int32_t(y));
    };
    double sum = 0;
    int64_t n = 0;
    for (int32_t v = 0; v < side; ++v)
        for (int32_t u = 0; u < side; ++u) {
            const size_t k = size_t(v) * size_t(side) + size_t(u);
            if (inside(u, v) && counts[k] > 0) {
                // The per-element average replaces the sum in place and is rounded through float.
                sums[k] = double(float(sums[k] / counts[k]));
                sum += sums[k];
                ++n;
            }
        }
    // The mean covers only inside elements that got at least one sample; with none it is 0.
    const double mean = n > 0 ? sum / double(n) : 0;
    for (int32_t v = 0; v < side; ++v) {
        double *row = average.Rows[size_t(v)];
        for (int32_t u = 0; u < side; ++u) {
            const size_t k = size_t(v) * size_t(side) + size_t(u);
            // Inside elements without samples become -mean; elements outside the restriction
            // become exactly 0.
            row[u] = inside(u, v) ? double(float((counts[k] > 0 ? sums[k] : 0.0) - mean)) : 0.0;
        }
    }
    // Into the middle of the cell picture, where the correlation takes its kernel.
    if (cellPicture.hasData())
        for (int32_t v = 0; v < side; ++v) {
            // Row v of the average goes to row YPixel div 2 - r + v of the cell picture. For a
            // 256-row picture and r = 10 that is rows 118..138.
            const int64_t row = int64_t(cellPicture.YPixel / 2) - radius + v;
            if (row < 0 || row >= cellPicture.YPixel)
                continue;
            for (int32_t u = 0; u < side; ++u) {
                const int64_t column = int64_t(cellPicture.XPixel / 2) - radius + u;
                if (column >= 0 && column < cellPicture.XPixel)
                    cellPicture.Rows[size_t(row)][column] = average.Rows[size_t(v)][u];
            }
        }
    return result;
}
