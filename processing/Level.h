// Levelling: a background (constant, tilt, or curvature up to the third order) fitted to the
// selected pixels of the whole picture, of each row, of each column, or to marked points, and
// subtracted in place. Coordinates are column x and data row y in pixels (row 0 is the bottom
// line); no scan range enters. A pixel takes part when its Mask entry is 1.
#pragma once

#include "platform/Progress.h"

#include <vector>

class TSXMPicture;

enum LevelMethod : int { PointsMethod = 0, TwoDimMethod = 1, LinesMethod = 2, ColsMethod = 3 };
enum LevelOrder : int { MeanOrder = 0, MedianOrder = 1, FirstOrder = 2, SecondOrder = 3,
                        ThirdOrder = 4 };

// A point marked for the "Points" method: column and data row inside the picture.
struct LevelPoint
{
    int col = 0;
    int row = 0;
};

inline constexpr int MaxLevelPoints = 30;

// The messages of a level Do.
QString methodNotSupportedMessage();
QString mathErrorMessage();
QString notEnoughPointsMessage();

// True when (method, order) names a fit.
bool levelMethodSupported(int method, int order);

// Runs the fit of (method, order) on `picture` in place.
// - Points, 1st order: the plane through `points` (at least two, inside the picture) fitted by
//   least squares jointly in x and y; its tilt is subtracted, its constant kept. Collinear points
//   give the tilt along their line only.
// - 2Dim: mean; 1st order: the joint least-squares plane of the selection without its constant
//   (a selection on one line: the tilt along it only); 2nd order: parabola in x, then parabola
//   in y of the corrected values, each only when the selection holds three distinct columns
//   (rows); 3rd order: cubic per row, then cubic per column.
// - Lines / Cols: per line the mean, the median (Lines only; the lower middle of the selected
//   values, 0 for a line without selection), or the least-squares polynomial of order 1-3 of the
//   selected pixels; a line whose selection cannot determine the polynomial is left as it is.
//   Cubic fits leave out the first two pixels of every line and need lines of at least six
//   pixels (else the math-error message and no change).
// Fails with one of the messages above; the picture is then unchanged.
EngineResult levelPicture(TSXMPicture &picture, int method, int order,
                          const std::vector<LevelPoint> &points = {});
