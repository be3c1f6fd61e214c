// Masks of the 2-D FFT filter: the eight mask kinds, the response tables of the ideal, Chebyshev
// and Bessel filters, the application of a mask to a centred spectrum, and the geometry of a mask
// dragged with the mouse over the shown spectrum.
#pragma once

#include "processing/FourierPlanes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The eight mask buttons: circle or rectangle, centred on the zero frequency or placed anywhere
// with its mirror image through it (NC = not centred), keeping the outside (HP) or inside (LP).
enum class MaskKind {
    NCCircleHP,
    NCRectHP,
    CCircleHP,
    CRectHP,
    NCCircleLP,
    NCRectLP,
    CCircleLP,
    CRectLP
};

bool isCircleMask(MaskKind kind);
bool isCentredMask(MaskKind kind);
bool isHighPassMask(MaskKind kind);

// Responses, by filter index: 0 ideal (a step), 1 Chebyshev with 0.5 dB ripple, 2 Bessel.
inline constexpr int32_t IdealFilter = 0;
inline constexpr int32_t ChebyshevFilter = 1;
inline constexpr int32_t BesselFilter = 2;

// The captions of the filter list and of each filter's order list; the order index of a mask
// counts in the list of its filter ("1st order" is index 0 of Chebyshev, "2nd order" of Bessel).
QStringList filterItems();
QStringList orderItems(int32_t filter);
// `order` clamped to the order list of `filter` (the filter itself clamped to 0..2).
int32_t clampedOrder(int32_t filter, int32_t order);

// A rectangle in frequency units (x1, y1) - (x2, y2), fy counted upwards.
struct TMaskRect
{
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    bool operator==(const TMaskRect &) const = default;
};

// One mask as drawn or read from a script line. Frequencies are integers counted from the zero
// frequency: fx to the right, fy upwards on the screen.
struct FFTMask
{
    MaskKind Kind = MaskKind::NCCircleHP;
    int32_t Filter = IdealFilter;
    int32_t Order = 0;
    int32_t MaskCenterX = 0;
    int32_t MaskCenterY = 0;
    int32_t MaskRadius = 0;
    TMaskRect MaskRect;

    bool operator==(const FFTMask &) const = default;
};

// The aspect used for masks: a value that is not finite or not positive counts as 1, so that a
// damaged scan record cannot turn distances into NaN or infinity.
double maskAspect(double aspect);

// Response tables of `Len` entries for the integer distance d = 0..Len-1 (see ApplyMask).
//
// Low pass with radius r, u = d / r: r = 0 keeps everything (all 1); ideal 1 for d <= r, else 0;
// Chebyshev 1 / sqrt(1 + 0.014889 T^2) with T = u, 2u^2 - 1, 8u^4 - 8u^2 + 1 for the 1st, 2nd
// and 4th order; Bessel 3 / (u^2 + 3u + 3) (2nd order) and
// 105 / (u^4 + 10u^3 + 45u^2 + 105u + 105) (4th order). The order is clamped to its list.
void BuildLowPassTable(std::vector<double> &table, int32_t Len, int32_t radius, int32_t filter,
                       int32_t order);
// r = 0 keeps everything; otherwise 1 minus the low pass.
void BuildHighPassTable(std::vector<double> &table, int32_t Len, int32_t radius, int32_t filter,
                        int32_t order);
// The graded rectangle's two low-pass tables: half width a = |x1 - x2| div 2 along x, half height
// b' = (|y1 - y2| div 2) / aspect along y (u = d / b'). A side of 0 keeps everything (both all 1).
void BuildRectTables(std::vector<double> &XTable, std::vector<double> &YTable, int32_t Len,
                     const TMaskRect &rect, double aspect, int32_t filter, int32_t order);

// Reusable response tables of one filter window (no allocation once they are large enough).
struct MaskTables
{
    std::vector<double> RadialTable;
    std::vector<double> XTable;
    std::vector<double> YTable;
};

// Table length for a C x R spectrum: round(max(C, R) * 2 sqrt 2), at least 1.
int32_t maskTableLength(int32_t cols, int32_t rows);

// Writes `masked` := `committed` x the mask's factor at every cell of the centred spectrum (zero
// frequency at row R div 2, column C div 2; data row r belongs to fy = r - R div 2 since data row 0
// is shown at the bottom). `aspect` is the shown height/width of the work picture (maskAspect is
// applied). Ideal rectangles store their corners reordered (x1 <= x2, y1 >= y2) in `mask`, as the
// script records them. `masked` must have the size of `committed`; the two never alias.
// Distances beyond the tables take the last entry. A placed rectangle is centred between its
// corners (the script records only those).
void ApplyMaskFactors(FFTMask &mask, double aspect, const FourierPlanes &committed,
                      FourierPlanes &masked, MaskTables &tables);

// What the spectrum view shows and how large: the picture's columns and rows (the work picture or
// its x2 or x4 centre crop) and the size of the view widget in screen pixels.
struct SpectrumView
{
    int32_t ShownCols = 1;
    int32_t ShownRows = 1;
    int32_t ViewWidth = 1;
    int32_t ViewHeight = 1;
};

// Mouse position in the view to frequency, and frequency to a position on the shown bitmap.
int32_t ScreenToFreqX(const SpectrumView &view, int32_t X);
int32_t ScreenToFreqY(const SpectrumView &view, int32_t Y);
int32_t FreqToBitmapX(const SpectrumView &view, int32_t fx);
int32_t FreqToBitmapY(const SpectrumView &view, int32_t fy);

// A drag starts at (fx, fy): not-centred kinds take it as their centre, centred ones use 0, 0.
void startMaskDrag(FFTMask &mask, int32_t fx, int32_t fy);
// The drag reached (fx, fy): a circle takes its radius (with the picture's scan aspect; a graded
// not-centred circle stays short of the zero frequency so that it and its mirror do not overlap),
// a centred rectangle the corners (fx, fy), (-fx, -fy), a not-centred one the rectangle centred on
// the start with a corner at the mouse.
void dragMaskTo(FFTMask &mask, int32_t fx, int32_t fy, double scanAspect);

// The status read-out for the frequency (fx, fy) of a spectrum whose picture is XRange wide and
// YRange high: the periods along x and y ("???" at 0) and, when the units agree, the period of the
// distance from the zero frequency.
QString frequencyReadout(int32_t fx, int32_t fy, double XRange, double YRange, const QString &xUnit,
                         const QString &yUnit);
