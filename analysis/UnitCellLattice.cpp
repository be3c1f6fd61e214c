// Lattice of matches: nearest-match index, the adaptive walks, mutual links, vectors, averages and
// the manual lattice walk.
#include "analysis/UnitCellLattice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t BorderMargin = 10;

struct Vec
{
    double x = 0, y = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
bool isZero(Vec v) { return v.x == 0 && v.y == 0; }
Vec position(const TCell &cell) { return {cell.X, cell.Y}; }

} // namespace

// --- Nearest match -------------------------------------------------------------------------------

MatchIndex::MatchIndex(const std::vector<TCell> &matches, int32_t cols, int32_t rows)
    : matches_(matches), cols_(cols), rows_(rows)
{
    const double area = double(std::max(cols, 1)) * double(std::max(rows, 1));
    bucketSize_ = std::max(1.0, std::sqrt(area / double(std::max<size_t>(matches.size(), 1))));
    bucketCols_ = int64_t(std::ceil(std::max(cols, 1) / bucketSize_)) + 1;
    bucketRows_ = int64_t(std::ceil(std::max(rows, 1) / bucketSize_)) + 1;
    // Bucket of every match; matches outside the picture (a centroid of mixed-sign weights can
    // lie anywhere) go to one extra bucket that every query scans.
    const int64_t outside = bucketCols_ * bucketRows_;
    std::vector<int64_t> bucketOf(matches.size());
    bucketStart_.assign(size_t(outside) + 2, 0);
    for (size_t i = 0; i < matches.size(); ++i) {
        const double bx = std::floor(matches[i].X / bucketSize_);
        const double by = std::floor(matches[i].Y / bucketSize_);
        const bool inGrid = bx >= 0 && by >= 0 && bx < double(bucketCols_) && by < double(bucketRows_);
        bucketOf[i] = inGrid ? int64_t(by) * bucketCols_ + int64_t(bx) : outside;
        ++bucketStart_[size_t(bucketOf[i]) + 1];
    }
    for (size_t i = 1; i < bucketStart_.size(); ++i)
        bucketStart_[i] += bucketStart_[i - 1];
    order_.resize(matches.size());
    std::vector<int32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
    for (size_t i = 0; i < matches.size(); ++i) // ascending, so each bucket lists lower indices first
        order_[size_t(fill[size_t(bucketOf[i])]++)] = int32_t(i);
}

bool MatchIndex::nearestInBucket(int64_t bx, int64_t by, double x, double y, int32_t &best,
                                 double &bestDistance) const
{
    const int64_t bucket = by * bucketCols_ + bx;
    bool found = false;
    for (int32_t k = bucketStart_[size_t(bucket)]; k < bucketStart_[size_t(bucket) + 1]; ++k) {
        const int32_t i = order_[size_t(k)];
        const TCell &cell = matches_[size_t(i)];
        const double d = (x - cell.X) * (x - cell.X) + (y - cell.Y) * (y - cell.Y);
        if (d < bestDistance || (d == bestDistance && best >= 0 && i < best)) {
            best = i;
            bestDistance = d;
            found = true;
        }
    }
    return found;
}

int32_t MatchIndex::NearestMatch(double x, double y) const
{
    if (!(x >= BorderMargin && y >= BorderMargin && x < cols_ - BorderMargin
          && y < rows_ - BorderMargin))
        return -1;
    int32_t best = -1;
    double bestDistance = double(rows_) * double(rows_); // the bound: strictly below YPixel^2
    const int64_t outside = bucketCols_ * bucketRows_;
    nearestInBucket(outside % bucketCols_, outside / bucketCols_, x, y, best, bestDistance);
    const auto qx = int64_t(x / bucketSize_);
    const auto qy = int64_t(y / bucketSize_);
    // Nearest distance from the query to the edge of its own bucket: every bucket of ring r lies
    // at least (r - 1) buckets plus this far away.
    const double edge = std::min({x - double(qx) * bucketSize_, double(qx + 1) * bucketSize_ - x,
                                  y - double(qy) * bucketSize_, double(qy + 1) * bucketSize_ - y});
    const int64_t lastRing = std::max(bucketCols_, bucketRows_);
    for (int64_t r = 0; r <= lastRing; ++r) {
        if (r > 0) {
            const double lower = double(r - 1) * bucketSize_ + edge;
            if (lower * lower > bestDistance)
                break;
        }
        for (int64_t by = std::max<int64_t>(qy - r, 0); by <= std::min(qy + r, bucketRows_ - 1);
             ++by) {
            const bool edgeRow = by == qy - r || by == qy + r;
            const int64_t step = edgeRow ? 1 : 2 * r;
            for (int64_t bx = qx - r; bx <= qx + r; bx += std::max<int64_t>(step, 1))
                if (bx >= 0 && bx < bucketCols_)
                    nearestInBucket(bx, by, x, y, best, bestDistance);
        }
    }
    return best;
}

// --- Lattice walks -------------------------------------------------------------------------------

namespace {

// The walks of one lattice build. Each walk stamps the matches it visits and ends at the first
// match it meets again, so no layout can make it circle for ever.
class LatticeWalker
{
public:
    LatticeWalker(std::vector<TCell> &matches, const MatchIndex &index)
        : matches_(matches), index_(index), innerSeen_(matches.size(), 0),
          outerSeen_(matches.size(), 0)
    {
    }

    // Walks from match k towards +b (direction 0) or -b (direction 2), linking each match to the
    // matches nearest its predicted neighbours; a follows every measured +a step, b every step of
    // the walk.
    void LinkNeighbours(int direction, int32_t k, Vec b, Vec a)
    {
        ++innerWalk_;
        while (innerSeen_[size_t(k)] != innerWalk_) {
            innerSeen_[size_t(k)] = innerWalk_;
            const Vec p = position(matches_[size_t(k)]);
            auto &links = matches_[size_t(k)].Neighbours;
            const Vec ahead = p + a;
            links[3] = index_.NearestMatch(ahead.x, ahead.y);
            if (links[3] >= 0)
                a = position(matches_[size_t(links[3])]) - p;
            links[2] = index_.NearestMatch(p.x - b.x, p.y - b.y);
            links[1] = index_.NearestMatch(p.x - a.x, p.y - a.y);
            links[0] = index_.NearestMatch(p.x + b.x, p.y + b.y);
            const int32_t next = links[size_t(direction)];
            if (next < 0 || next == k)
                return;
            b = position(matches_[size_t(next)]) - p;
            if (direction == 2)
                b = {-b.x, -b.y};
            k = next;
        }
    }

    // Walks from `start` along +a (neighbour 3) or -a (neighbour 1) and runs the b walk in
    // `direction` at every match reached. The b walk of a new match uses the a measured by the
    // step onto it when `measureFirst`, else the a of the step before (the first walk measures
    // first, the other three link first).
    void walkAlongA(int32_t start, int aLink, int direction, Vec a0, Vec b0, bool measureFirst)
    {
        ++outerWalk_;
        outerSeen_[size_t(start)] = outerWalk_;
        int32_t k = start;
        Vec a = a0;
        for (;;) {
            const int32_t n = matches_[size_t(k)].Neighbours[size_t(aLink)];
            if (n < 0 || outerSeen_[size_t(n)] == outerWalk_)
                return;
            outerSeen_[size_t(n)] = outerWalk_;
            const Vec step = aLink == 3 ? position(matches_[size_t(n)]) - position(matches_[size_t(k)])
                                        : position(matches_[size_t(k)]) - position(matches_[size_t(n)]);
            if (measureFirst && isZero(step))
                return;
            LinkNeighbours(direction, n, b0, measureFirst ? step : a);
            if (isZero(step))
                return;
            a = step;
            k = n;
        }
    }

private:
    std::vector<TCell> &matches_;
    const MatchIndex &index_;
    std::vector<uint32_t> innerSeen_, outerSeen_;
    uint32_t innerWalk_ = 0, outerWalk_ = 0;
};

} // namespace

void KeepMutualLinks(std::vector<TCell> &matches)
{
    const auto count = int32_t(matches.size());
    for (int32_t i = 0; i < count; ++i) {
        for (int d = 0; d < 4; ++d) {
            int32_t &j = matches[size_t(i)].Neighbours[size_t(d)];
            if (j < 0)
                continue;
            if (j >= count || matches[size_t(j)].Neighbours[size_t((d + 2) % 4)] != i)
                j = -1;
        }
    }
}

void ComputeCellVectors(std::vector<TCell> &matches)
{
    for (TCell &cell : matches) {
        const int32_t a = cell.Neighbours[3];
        const int32_t b = cell.Neighbours[0];
        cell.AX = a >= 0 ? matches[size_t(a)].X - cell.X : 0;
        cell.AY = a >= 0 ? matches[size_t(a)].Y - cell.Y : 0;
        cell.BX = b >= 0 ? matches[size_t(b)].X - cell.X : 0;
        cell.BY = b >= 0 ? matches[size_t(b)].Y - cell.Y : 0;
    }
}

int32_t BuildLattice(std::vector<TCell> &matches, const CellCorners &corners, int32_t cols,
                     int32_t rows)
{
    if (matches.empty())
        return -1;
    const CellPoint p1 = corners[0];
    const CellPoint p3 = corners[2];
    const MatchIndex index(matches, cols, rows);
    const int32_t start
        = index.NearestMatch(p1.x + (p3.x - p1.x) / 2.0, (rows - 1 - p1.y) - (p3.y - p1.y) / 2.0);
    if (start < 0)
        return -1;
    // The manual vectors in data coordinates: overlay rows count down, data rows up.
    const CellPoint va = corners[1] - corners[0];
    const CellPoint vb = corners[2] - corners[1];
    const Vec a0 {double(va.x), -double(va.y)};
    const Vec b0 {double(vb.x), -double(vb.y)};
    LatticeWalker walker(matches, index);
    walker.LinkNeighbours(0, start, b0, a0);
    walker.walkAlongA(start, 3, 0, a0, b0, true); // +a, b walks towards +b
    walker.LinkNeighbours(2, start, b0, a0);
    walker.walkAlongA(start, 3, 2, a0, b0, false); // +a, towards -b
    walker.walkAlongA(start, 1, 0, a0, b0, false); // -a, towards +b
    walker.LinkNeighbours(2, start, b0, a0);
    walker.walkAlongA(start, 1, 2, a0, b0, false); // -a, towards -b
    KeepMutualLinks(matches);
    ComputeCellVectors(matches);
    return start;
}

LatticeAverages latticeAverages(const std::vector<TCell> &matches, double xScale, double yScale)
{
    double sumA = 0, sumB = 0, sumAngle = 0;
    int64_t countA = 0, countB = 0, countAngle = 0;
    for (const TCell &cell : matches) {
        const double la = std::hypot(cell.AX * xScale, cell.AY * yScale);
        const double lb = std::hypot(cell.BX * xScale, cell.BY * yScale);
        if (la != 0) {
            sumA += la;
            ++countA;
        }
        if (lb != 0) {
            sumB += lb;
            ++countB;
        }
        const double p = std::hypot(cell.AX, cell.AY) * std::hypot(cell.BX, cell.BY);
        const double d = cell.AX * cell.BX + cell.AY * cell.BY;
        if (p > 1e-9 * std::abs(d)) {
            sumAngle += std::acos(std::clamp(d / p, -1.0, 1.0)) * 180 / M_PI;
            ++countAngle;
        }
    }
    LatticeAverages averages;
    if (countA > 0)
        averages.LengthA = sumA / double(countA);
    if (countB > 0)
        averages.LengthB = sumB / double(countB);
    if (countAngle > 0)
        averages.Angle = sumAngle / double(countAngle);
    return averages;
}

void DrawLatticeFrom(CellPoint start, CellPoint a, CellPoint b, int32_t width, int32_t height,
                     const std::function<void(CellPoint)> &visit)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<uint8_t> visited(size_t(width) * size_t(height), 0);
    std::vector<CellPoint> stack {start};
    while (!stack.empty()) {
        const CellPoint q = stack.back();
        stack.pop_back();
        if (q.x < 0 || q.y < 0 || q.x >= width || q.y >= height)
            continue;
        uint8_t &seen = visited[size_t(q.y) * size_t(width) + size_t(q.x)];
        if (seen)
            continue;
        seen = 1;
        visit(q);
        // Pushed in reverse so that +a is taken first, as a depth-first recursion would.
        stack.push_back(q - b);
        stack.push_back(q + b);
        stack.push_back(q - a);
        stack.push_back(q + a);
    }
}
