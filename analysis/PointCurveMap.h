// Point spectroscopy without widgets: picking points, area spectra, the point-grid test and the
// map of one value per grid point inside a window of the abscissa.
//
// A spectroscopy picture holds one spectrum per row: Rows[p][s] is sample s of point p, and
// SpecPoints[p] is that point's position normalised to 0..1 over the scan area (x to the right,
// y upwards from the bottom edge). SpecAbscissae[k][s] is the abscissa of sample s for x-axis
// choice k.
#pragma once

#include "data/Picture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct PointGrid
{
    int32_t Rows = 0;
    int32_t Cols = 0;
};

// Whether the points lie on a grid of Rows x Cols, judged on a background of width x height
// pixels: Rows counts the points in point 0's column, Cols those in point 0's row (positions
// compared after rounding to a tenth of a background pixel), and a grid whose size differs from
// the point count by at most 4 passes. Fewer than 9 points never form a grid.
std::optional<PointGrid> DetectPointGrid(const std::vector<TRealPoint> &points, int32_t width,
                                         int32_t height);

// The map operation; the settings hold its number (0, 1, 2).
enum class SpectroscopyMath { Average = 0, Minimum = 1, Maximum = 2 };
// A number from the settings or a menu as an operation: out-of-range numbers give Average.
SpectroscopyMath spectroscopyMathAt(int kind);

// The point nearest to (x, y) in normalised coordinates; the lower index wins a tie. With fewer
// than two points the answer is 0 without looking (also when there is none: callers check the
// index against the point count before using it).
int32_t nearestSpectroscopyPoint(const std::vector<TRealPoint> &points, double x, double y);

// A rectangle in normalised coordinates, bounds included.
struct NormalisedArea
{
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
};

// The mean spectrum of the points inside `area` (one value per sample); empty when no point lies
// inside. Points beyond the picture's rows are ignored.
std::vector<double> areaSpectrum(const TSXMPicture &spectra, const NormalisedArea &area);

// Fills `map` (already sized Cols x Rows of the grid) from the samples whose abscissa lies
// strictly between lo and hi: map pixel (row R-1-i, column j) gets the mean, minimum or maximum
// of point p = i*Cols + j, so point 0 is shown at the top left and the points run row by row
// from the top. A pixel whose point has no sample in the window, or whose point does not exist
// (a grid larger than the point count), is 0.
void ComputeSpectroscopyMap(const TSXMPicture &spectra, const TRealArray &abscissa, double lo,
                            double hi, SpectroscopyMath kind, TSXMPicture &map);

// Makes `copy` a private copy of a spectroscopy picture: values, scan parameters, points,
// abscissae and their names. Fails with the picture's message when it cannot be sized.
EngineResult copySpectroscopyPicture(const TSXMPicture &source, TSXMPicture &copy);

// The picture a map becomes as a channel of its image window: the map's values, range and
// palette flag, the spectroscopy picture's scan parameters with the pixel counts of the map
// (writers and exports trust them). Null, with the picture's message in `refusal`, when it
// cannot be sized.
std::unique_ptr<TSXMPicture>
spectroscopyMapChannel(const TSXMPicture &map, const TScanPara &sourceScanPara, QString &refusal);
