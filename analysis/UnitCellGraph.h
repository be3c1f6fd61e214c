// Unit-cell engines, part five: the graph of the unit-cell window. Points from the found lattice
// (a lattice quantity against the position of each match) or from the matches (counts and
// heights against the region size), least-squares line and parabola, the texts of the fit,
// deletion of marked points together with their matches, the export texts and the distortion
// coefficients a fit stands for.
#pragma once

#include "analysis/UnitCellMatch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// One point of the graph.
struct TData
{
    double X = 0, Y = 0;
    int32_t CellIndex = -1; // the match it came from (lattice points); -1 for match statistics
    bool Excluded = false; // marked for deletion
};

// The lattice quantities the graph plots against position.
enum class LatticeQuantity { LengthA, LengthB, Angle, AX, AY, BX, BY };

// One point per match that has the neighbour the quantity needs (+a for |a|, ax, ay; +b for the
// others), in match order: x is the match centre along the chosen axis in scan units, y the
// quantity in scan units (lengths, components) or degrees (angle). `sx`, `sy` are scan units per
// pixel. Zero lengths and angles with a zero vector drop the point.
std::vector<TData> CreateLatticeData(const std::vector<TCell> &matches, LatticeQuantity quantity,
                                     bool alongX, double sx, double sy);

// Counts of matches per region size, one point per size that occurs, ascending: x the size (or
// its square root), y the number of matches of that size.
std::vector<TData> CreateAreaCountData(const std::vector<TCell> &matches, bool sqrtArea);

// One point per match: x its size (or its square root), y its correlation peak.
std::vector<TData> CreateAreaHeightData(const std::vector<TCell> &matches, bool sqrtArea);

// y = c2 x^2 + c1 x + c0.
struct GraphFit
{
    double c2 = 0, c1 = 0, c0 = 0;
    double at(double x) const { return (c2 * x + c1) * x + c0; }
};

// Least-squares straight line over every point, marked ones included; writes c1 and c0 only.
// Points that all share one x give slope 0 through their mean. False (fit unchanged) without
// points or when the result is no number.
bool FitGraphLine(const std::vector<TData> &points, GraphFit &fit);

// Least-squares parabola (normal equations by Cramer's rule). False and the fit unchanged when
// the points have fewer than three different x values (the system is singular); false and all
// three coefficients 0 when the arithmetic gives no number.
bool FitGraphParabola(const std::vector<TData> &points, GraphFit &fit);

// The texts of a drawn fit over the scan range `range` of the graph's axis.
struct FitTexts
{
    QString formula; // "fit = ..." (StaticText1)
    QStringList memoLines; // the formula, "average = ...", and for a line "calculated c = ..."
    double average = 0; // the fit's value at the middle of the range
};
FitTexts fitTexts(const GraphFit &fit, bool parabola, double range, const QString &unit);

// Removes the marked points: each is replaced by the last point, which is examined next. With
// `matches` (lattice points) the point's match leaves the matches the same way: links to it
// become -1, then links, points and `startMatch` that named the moved last match name its new
// place; a removed start match leaves `startMatch` -1. Returns the number of points removed.
int32_t DeleteExcludedPoints(std::vector<TData> &points, std::vector<TCell> *matches,
                             int32_t &startMatch);

// Clipboard text: x TAB y per point (general style, 15 digits), lines joined by CR LF.
QString graphClipboardText(const std::vector<TData> &points);

// Data file: x TAB y CR LF per point, each in the 22-character default scientific text.
QByteArray graphDataFile(const std::vector<TData> &points);

// The name the save dialogs propose: the caption without everything from its last '.'.
QString graphSaveFileName(const QString &caption);

// Coefficients c and d of the correction (1 - c - d) u + c u^2 + d u^3 (u = position / range)
// that a fit of the lattice spacing against position stands for.
struct DistortionPair
{
    double c = 0, d = 0;
};
// Line: c is the "calculated c" of the results, -c1 R / (2 average), d = 0; nothing when the
// average is 0. Parabola: nothing when |c0| < 1e-9 or when the fitted spacing reaches 0 within
// the range; otherwise c and d make the correction's slope, 1 + c (2u - 1) + d (3u^2 - 1), the
// least-squares match of the inverse spacing scaled to mean 1, so that the corrected spacing
// comes out even.
std::optional<DistortionPair> distortionFromFit(const GraphFit &fit, bool parabola, double range);

// A coefficient as the settings keep it: 17 significant digits and '.', enough to read back the
// same double.
QString distortionCoefficientText(double value);
