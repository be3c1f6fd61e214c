// The mode table of the filter tool.
#include "processing/FilterModes.h"

bool isKernelMode(int mode)
{
    // Kernel modes are the closed range 0 to 14, so 14 is the last kernel filter and 15 is already
    // the noise mode.
    return mode >= FirstKernelMode && mode <= LastKernelMode;
}

bool isValidFilterMode(int mode)
{
    return mode >= 0 && mode < FilterModeCount;
}

// Each case builds the row as caption prefix, help context, take-over prefix and take-over suffix.
// All fifteen kernel modes share one row, and any other mode outside the switch, -1 included, gets
// an empty caption, context 0 and the bare suffix " 2".
FilterModeInfo filterModeInfo(int mode)
{
    if (isKernelMode(mode))
        return {"Simple Filter of ", 10, "Simple Filter of ", {}};
    switch (mode) {
    case NoiseMode:
        return {"Bad points removal of ", 21, "Noise of ", {}};
    case HistogramMode:
        // The range is copied on Take Over; the name is kept for the table's completeness.
        return {"Histogram of ", 13, "Histogramm of ", {}};
    case MovementMode:
        return {"Movement-Correction ", 20, {}, " 2"};
    case LevelMode:
        return {"Slope of ", 18, "Slope of ", {}};
    case ZoomMode:
        return {"Zoom of ", 9, "Zoom of ", {}};
    case SphereMode:
        return {"Sphere-Filter ", 15, "Kugel of ", {}};
    case MedianMode:
        return {"Median-Filter ", 12, "Median of ", {}};
    case DistortionMode:
        return {"Distortion ", 14, "Distortion of ", {}};
    case MeanMode:
        return {"Mean-Filter ", 11, "Mean of ", {}};
    case BadPixelMode:
        return {"Remove Bad Pixel of ", 34, {}, " 2"};
    default:
        return {{}, 0, {}, " 2"};
    }
}

// For example, MedianMode with source "Topo" gives "Median of Topo", while MovementMode has no
// prefix and gives "Topo 2".
QString takeOverChannelName(int mode, const QString &sourceName)
{
    const FilterModeInfo info = filterModeInfo(mode);
    return info.takeOverPrefix + sourceName + info.takeOverSuffix;
}
