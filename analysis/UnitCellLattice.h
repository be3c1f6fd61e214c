// Unit-cell engines, part three: linking the matches into a lattice that follows slow
// distortions, the lattice averages and the manual lattice's points.
#pragma once

#include "analysis/UnitCell.h"
#include "analysis/UnitCellMatch.h"

#include <functional>
#include <optional>
#include <vector>

// Finds the match nearest a point in data coordinates in O(1) on average, with grid buckets
// sized to about one match each. The answer is that of a scan over all matches: -1 for a point
// within 10 pixels of the picture border, otherwise the match with the smallest squared distance
// below YPixel^2, the lowest index on equal distances, -1 when there is none.
class MatchIndex
{
public:
    MatchIndex(const std::vector<TCell> &matches, int32_t cols, int32_t rows);
    int32_t NearestMatch(double x, double y) const;

private:
    bool nearestInBucket(int64_t bx, int64_t by, double x, double y, int32_t &best,
                         double &bestDistance) const;

    const std::vector<TCell> &matches_;
    int32_t cols_, rows_;
    double bucketSize_ = 1;
    int64_t bucketCols_ = 1, bucketRows_ = 1;
    std::vector<int32_t> bucketStart_; // matches of bucket i: order_[start[i] .. start[i + 1])
    std::vector<int32_t> order_;
};

// Links the matches into a lattice from the match nearest the middle of the manual cell
// (P1 and P3 of `corners`, overlay coordinates): four walks along +a and -a, each followed by
// walks along +b and -b, predict every neighbour from vectors that adapt to the measured
// displacements. Then only mutual links are kept and every match gets its vectors a and b.
// Every walk ends at the first match it meets a second time. Returns the start match, -1 when
// there is none (the matches are then unchanged).
int32_t BuildLattice(std::vector<TCell> &matches, const CellCorners &corners, int32_t cols,
                     int32_t rows);

// Drops every link whose target does not link back in the opposite direction (0 <-> 2, 1 <-> 3).
void KeepMutualLinks(std::vector<TCell> &matches);

// AX, AY := position of Neighbours[3] minus own; BX, BY := that of Neighbours[0]; 0 without one.
void ComputeCellVectors(std::vector<TCell> &matches);

// Averages over the matches: |a| and |b| in scan units (matches with a zero vector left out) and
// the angle between a and b in degrees (pixel units; matches with a zero a or b left out).
// Empty when no match counts.
struct LatticeAverages
{
    std::optional<double> LengthA, LengthB, Angle;
};
LatticeAverages latticeAverages(const std::vector<TCell> &matches, double xScale, double yScale);

// Visits every lattice point P1 + i a + j b inside width x height that is reachable through
// points inside it, once, depth-first in the order +a, -a, +b, -b, with an explicit stack (so a
// tiny cell on a huge picture needs no deep call stack). Zero a and b visit P1 alone.
void DrawLatticeFrom(CellPoint start, CellPoint a, CellPoint b, int32_t width, int32_t height,
                     const std::function<void(CellPoint)> &visit);
