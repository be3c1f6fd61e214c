// The profile chart of the line-profile window: value scales, the mapping between samples, values
// and chart pixels, the curves drawn on a bitmap, the two cursors and the measurement grid.
#pragma once

#include "analysis/Profile.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <array>

struct TScanPara;

// The scales of the last drawn chart. Chart y of a value v of the first curve is
// (ProfileMax - v) x ChartScale; the second curve uses the same unless it has its own scale.
struct ProfileChartScale
{
    double ProfileMin = 0;
    double ProfileMax = 0;
    double Profile2Min = 0;
    double Profile2Max = 0;
    double ChartScale = 1;
    double ChartScale2 = 1;
    bool hasSecond = false;
    bool sameScale = true;
};

// Value ranges of the curves (non-finite values skipped; an all-NaN curve has range 0..0). With a
// second curve and one scale, the range covers both curves; with two scales Profile2Min/Max hold
// the second curve's own range. ChartScale = (height - 3) / (max - min), ChartScale2 likewise (1
// for a flat second curve). Returns false for a flat first range: nothing is to be drawn then, and
// only the ranges are filled.
bool computeChartScale(const ProfileData &profile, bool hasSecond, bool sameScale, int height,
                       ProfileChartScale &scale);

// Chart x of sample i of n over `width` pixels: Round(i / (n - 1) x width); 0 when n < 2.
int chartXOfSample(int i, int n, int width);
// The sample under chart x: Round(x / width x (n - 1)), limited to 0..n - 1.
int sampleAtChartX(int x, int width, int n);
// Unrounded chart y of a value on curve 0 or 1.
double chartYOfValue(const ProfileChartScale &scale, int curve, double value);
// Chart y of sample `index` of `curve` rounded, limited to a sane pixel range (no +1).
int chartYOfSample(const ProfileChartScale &scale, const ProfileData &profile, int curve,
                   int index);

// Sizes `chart` to width x height, fills it white and draws the curve(s): blue for the first,
// lime for the second, pen width 2. Every point after the first lies one pixel lower (+1), as the
// chart has always been drawn; the second curve's y is kept inside the chart. A non-finite value
// breaks the curve.
void drawProfileCurves(QImage &chart, int width, int height, const ProfileData &profile,
                       const ProfileChartScale &scale);

// A measurement cursor of the chart.
struct TProfileCursor
{
    bool Placed = false;
    int32_t X = 0; // chart x of its mark
    int32_t Y = 0; // chart y of its mark
    int32_t Index = 0; // profile sample
    int32_t Curve = 0; // 0 first profile, 1 second
};

// The sample a cursor stands on for the grid and the marks: its own index limited to the profile
// when placed, else sample 0 (cursor 0) or the last sample (cursor 1).
int cursorSample(const TProfileCursor &cursor, int cursorNumber, int count);

// What the measurement grid needs of the pictures.
struct MeasureGridInput
{
    const ProfileData *profile = nullptr;
    std::array<TProfileCursor, 2> cursors;
    bool hasSecond = false;
    const TScanPara *first = nullptr; // scan parameters of the first picture
    int32_t firstColumns = 0; // XPixel, YPixel of the first picture
    int32_t firstRows = 0;
    QString secondPhysUnit; // value unit of the second picture
};

// The 12 value texts of the grid: X, Y, Z of cursor 0 and 1, dX, dY, dZ, dXY, dXYZ and the angle.
// Positions are in scan units when the x and y units are equal texts, else in pixels ("Pixel").
QStringList measureGridTexts(const MeasureGridInput &input);

// The grid's row names.
QStringList measureGridNames();
