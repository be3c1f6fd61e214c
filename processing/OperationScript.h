// The operation script of the filter tool: one step per Do, replayed over every frame of a series.
#pragma once

#include "processing/Crop.h"
#include "processing/FilterModes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

// One Do as it ran: the mode and the fields of its script line (numbers in the general 15-digit
// form with '.'), and for a level step the histogram bins its fit used, so that a replay does
// what the Do did and not what the controls show later.
struct FilterStep
{
    int mode = NoFilterMode;
    QStringList fields;
    std::vector<uint8_t> binSelection;

    // The script line: the fields separated by one TAB.
    QString line() const { return fields.join(QLatin1Char('\t')); }
    // Field i as a number; `fallback` when it is missing or no number.
    int intField(int i, int fallback) const;
    double numberField(int i, double fallback) const;
};

// A number as script lines write it.
QString scriptNumber(double value);

FilterStep kernelStep(int kernel);
// `percentText` is the threshold in percent of the source's value range, as the edit shows it.
FilterStep noiseStep(const QString &percentText);
FilterStep histogramStep(double zLow, double zHigh);
// The rectangle is recorded ordered, so each crop replays as it cut.
FilterStep zoomStep(ZoomRect rect);
// A distortion Do with its coefficients c_x, d_x, c_y, d_y, so that every frame of a series is
// corrected alike.
FilterStep distortionStep(double cx, double dx, double cy, double dy);
// A sphere Do: radius in the x unit, 1 for the lowpass, 0 for the highpass.
FilterStep sphereStep(double radius, bool lowpass);
// Steps of the modes whose Do takes nothing from the controls (median, mean, distortion...).
FilterStep plainStep(int mode);
// A level Do: method and order, the histogram range and bins that selected its pixels (none: the
// mask as it stands), and the marked points of the "Points" method (column, data row).
FilterStep levelStep(int method, int order, double histMin, double histMax,
                     const std::vector<uint8_t> &selectedBins,
                     const std::vector<std::pair<int, int>> &points);
std::vector<std::pair<int, int>> levelPointsOfStep(const FilterStep &step);

ZoomRect zoomRectOfStep(const FilterStep &step);
