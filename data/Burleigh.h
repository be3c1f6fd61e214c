// The Burleigh (version 2.1) image reader: 12-bit samples and a 40-byte trailer.
#pragma once

#include "data/LoadResult.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class ImageDocument;

// The version field of a Burleigh 2.1 file: the float 2.1 as stored.
inline constexpr uint32_t BurleighVersionBits = 0x40066666;

// The trailer in the last 40 bytes of a Burleigh file.
struct BurleighTrailer
{
    uint32_t maxRangeX = 0, maxRangeY = 0, maxRangeZ = 0; // Å
    uint32_t rangeX = 0, rangeY = 0, rangeZ = 0; // Å, before the zoom divisor
    uint16_t delay = 0; // in 0.05 ms
    int16_t zoomCode = 0;
    uint16_t dataType = 0; // 1 = height, else current
    double bias = 0; // mV
};

// Decodes a trailer from 40 bytes.
BurleighTrailer parseBurleighTrailer(const unsigned char *bytes);

// Zoom text and scan-range divisor of a zoom code ("unknown" and 1 for codes outside 1..5).
QString burleighZoomText(int16_t code);
int burleighZoomDivisor(int16_t code);

// The scan-information lines for a picture of `cols` x `rows`. The tunnelling current is not
// stored in the file's trailer, so its line says "unknown".
QStringList burleighScanInfo(const BurleighTrailer &t, int cols, int rows);

// Reads the Burleigh file `path` into channel doc.ChannelIndex (one frame) and replaces
// doc.ScanInfoLines. The first sample row of the file is the top picture row. A sample whose high
// byte exceeds 15 is resynchronised by one byte; values above 4095 are clamped, with one beep per
// file through `dialogue`. Fails with "File no valid Burleigh-format!" for a wrong version, with
// ForeignReadErrorText for a file without trailer or without any sample, and with the picture's
// message for a size it refuses. The picture has no more rows than the bytes between header and
// trailer could fill: a file cut short in its samples opens with the top rows it holds (the
// y scan range shrinks with them) and the result is ok with ForeignReadErrorText, as it is when
// the samples run out.
LoadResult LoadBurleighFile(ImageDocument &doc, const QString &path, LoadDialogue &dialogue);
