// Unit-cell engines, part two: cross-correlation of a picture with its cell picture, the
// threshold picture and the matches (regions above the threshold).
#pragma once

#include "platform/Progress.h"

#include <array>
#include <cstdint>
#include <vector>

class TSXMPicture;

// One match: a 4-connected region of the correlation above the border. Positions in data
// coordinates (column, data row).
struct TCell
{
    double X = 0, Y = 0; // weighted centroid
    int32_t Area = 0; // pixels in the region
    double Peak = 0; // largest correlation value in the region
    // Lattice neighbours, index into the matches or -1: 0 at +b, 1 at -a, 2 at -b, 3 at +a;
    // 4 and 5 are always -1.
    std::array<int32_t, 6> Neighbours {-1, -1, -1, -1, -1, -1};
    double AX = 0, AY = 0; // position of Neighbours[3] minus own, 0 without one
    double BX = 0, BY = 0; // position of Neighbours[0] minus own, 0 without one
};

// Side of the square transform a picture needs: the smallest power of two not below the larger
// side, at least 2.
int32_t correlationSize(int32_t cols, int32_t rows);

// The largest transform side the correlation takes.
constexpr int32_t MaxCorrelationSize = 8192;

// Correlates `source` with the window of 2r rows (data rows cy - r .. cy + r - 1) and 2r + 1
// columns around the middle (cx, cy) = (XPixel div 2, YPixel div 2) of `cellPicture`, through
// square transforms of correlationSize(): the picture's mean is taken off, picture and kernel sit
// at row 0, column 0, the product with the kernel's conjugate passes through single precision.
// Both inputs share one forward transform (two n x n work arrays, two transforms in all).
// A place where the picture repeats the cell has its maximum one data row above the cell
// centroid (and one column right of it when XPixel is odd). `correlation` is resized to the
// source's size. Refuses, with a message, pictures larger than the transform takes and work
// arrays that do not fit in memory; cancelled between transforms.
EngineResult CrossCorrelate(const TSXMPicture &source, const TSXMPicture &cellPicture,
                            int32_t radius, TSXMPicture &correlation, Progress &progress);

// The border of `percent` (0 .. 100) of the value range ZMin .. ZMax.
double thresholdBorder(double zMin, double zMax, int32_t percent);

// `threshold` := the correlation where it is >= border, else 0 (resized to the correlation).
// Fails without a correlation, or with the picture's message when `threshold` cannot be sized.
EngineResult MakeThresholdPicture(const TSXMPicture &correlation, double border,
                                  TSXMPicture &threshold);

// The outcome of a match search.
struct MatchSearch
{
    std::vector<TCell> Matches;
    bool TooLarge = false; // a region reached MaxMatchArea pixels: the search stopped, no matches
};

// Regions of this many pixels end the search: the border is too low.
constexpr int32_t MaxMatchArea = 1000;

// Every 4-connected region of values strictly above `border` becomes a match, numbered in the
// order their first pixel is met scanning columns left to right and, within each column, data
// rows bottom to top. Values are weighed as single-precision numbers; a region whose weights sum
// to 0 counts them as 1.
MatchSearch FindMatches(const TSXMPicture &correlation, double border);
