// The Quelnor writer: a header text file and one data file (.int or .sin) for one picture.
#pragma once

#include "data/BinaryOutput.h"

#include <QString>
#include <QStringList>

class ImageDocument;
class TSXMPicture;

// Data kinds of SaveQuelnorFile, numbered as the save dialog's filter entries.
inline constexpr int QuelnorSinKind = 2; // single-precision numbers, row 0 first
inline constexpr int QuelnorIntKind = 3; // scaled int32, top row first

// The factor that makes the value range span about a million integer steps: stored integer =
// value / scale * factor, header scale = scale / factor. Divided by ten while the extremes would
// exceed 1e9 steps, and further while they would not fit an int32. 0 when no factor fits
// (values too large for the scale). `scale` must be positive and finite.
double quelnorIntFactor(double zMin, double zMax, double scale);

// Scale as the writer uses it: a non-positive or non-finite Scale counts as 1.
double usableQuelnorScale(double scale);

// True when `scanInfo` is a header of versions 1.10 to 1.13 that the header reader accepts
// again: the writer then keeps its lines and brings sizes, ranges and units up to date.
bool isReusableNewLayoutHeader(const QStringList &scanInfo);

// The header lines (without line ends) for `picture` saved as `kind` with data file
// `dataFileName` (no folder); `headerScale` is the value of the block's Scale line.
QStringList quelnorHeaderLines(const TSXMPicture &picture, const QString &channelName,
                               const QStringList &scanInfo, const QString &dataFileName,
                               double headerScale);

// The data file that goes with header `fileName`: its name without extension + ".int" or ".sin".
QString quelnorDataFileName(const QString &fileName, int kind);

// Writes `picture` as header `fileName` and its data file, kind QuelnorIntKind or
// QuelnorSinKind. The header keeps `scanInfo` (the scan information of the picture's window) when
// it is a reusable new-layout header and is written afresh as version 1.13 from ScanPara
// otherwise, so the files always open again. Refuses, writing nothing, when either file exists,
// when the picture holds no data, integer data of values that are not finite, and other kinds. Both files
// appear together or not at all. The picture is not changed; its ZMin/ZMax are not trusted.
WriteResult SaveQuelnorFile(const TSXMPicture &picture, const QString &channelName,
                            const QStringList &scanInfo, const QString &fileName, int kind);

// The current picture of `doc` with its channel name and scan information.
WriteResult SaveQuelnorFile(const ImageDocument &doc, const QString &fileName, int kind);
