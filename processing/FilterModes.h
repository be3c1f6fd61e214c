// The filter tool's modes: numbers, window captions, help contexts and result channel names.
#pragma once

#include <QString>

// One filter window serves eleven commands; the mode number chooses the operation. Modes 0-14 are
// the kernel filters (the mode is the kernel index).
enum FilterMode : int {
    NoFilterMode = -1,
    FirstKernelMode = 0,
    LastKernelMode = 14,
    NoiseMode = 15,
    HistogramMode = 16,
    MovementMode = 17,
    LevelMode = 18,
    ZoomMode = 19,
    SphereMode = 20,
    MedianMode = 21,
    DistortionMode = 22,
    MeanMode = 23,
    BadPixelMode = 24,
    FilterModeCount = 25,
};

struct FilterModeInfo
{
    // The window caption is this prefix followed by the image window's caption.
    QString captionPrefix;
    int helpContext = 0;
    // The channel a single-picture Take Over adds is named prefix + source name + suffix.
    QString takeOverPrefix;
    QString takeOverSuffix;
};

bool isKernelMode(int mode);
bool isValidFilterMode(int mode);

// The row of the mode table; a mode outside 0-24 gets the bad-pixel row's names and context 0.
FilterModeInfo filterModeInfo(int mode);

// Name of the channel a single-picture Take Over adds in `mode`.
QString takeOverChannelName(int mode, const QString &sourceName);
