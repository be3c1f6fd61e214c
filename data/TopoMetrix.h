// The TopoMetrix image reader: a 600-byte header and 16-bit samples, one channel of one frame.
#pragma once

#include "data/LoadResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ImageDocument;

// Size of the fixed header; the samples start where its field at offset 260 says.
inline constexpr int TopoMetrixHeaderBytes = 600;

// Reads the TopoMetrix file `path` into channel doc.ChannelIndex (created with one frame) and
// replaces doc.ScanInfoLines. A file of R runs of C samples becomes a picture of R columns and
// C rows: run i fills column i from row 0 up, so every run stays inside the picture whatever
// its shape (square files keep the format's own placement). Fails with ForeignReadErrorText when
// the file cannot be read or is shorter than its header claims, and with the picture's message
// when the picture cannot be made. A scan-speed field that is no number leaves the channel made
// with zeros, as the format's own software did, and says so: the result is ok with
// topoMetrixSpeedMessage, a warning.
LoadResult LoadTopoMetrixFile(ImageDocument &doc, const QString &path);

// What the user is told when the scan-speed field holds `speedText`, which is no number.
QString topoMetrixSpeedMessage(const QString &speedText);

// The header of a TopoMetrix file as fields, for tests and the reader.
struct TopoMetrixHeader
{
    QString firstLine, secondLine, description;
    int32_t dataOffset = 0;
    int32_t runs = 0; // R
    int32_t runLength = 0; // C
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double zFactor = 0, zOffset = 0;
    QString zUnit, xyUnit, speedText;
};

// Decodes the first TopoMetrixHeaderBytes bytes of `bytes` (which must hold them).
TopoMetrixHeader parseTopoMetrixHeader(const QByteArray &bytes);

// The scan-information lines the reader gives the window.
QStringList topoMetrixScanInfo(const TopoMetrixHeader &header);
