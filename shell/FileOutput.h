// What the file commands write and compute without a window: the ASCII table export, names for
// the save dialogs, and the printed picture's rectangle.
#pragma once

#include "data/BinaryOutput.h"

#include <QRect>
#include <QSize>
#include <QString>

class QIODevice;
class TSXMPicture;

// General number text with 15 significant digits, exactly as formatGeneral(x) writes it, into
// `out` (at least 32 bytes); returns the length. Allocates nothing, for per-value loops.
int formatGeneral15(double x, char *out);

// The ASCII table: data row 0 first, one line per row, values separated by TAB, CR LF after
// every line, numbers as formatGeneral15. Streams row by row.
bool writeAsciiTable(const TSXMPicture &picture, LittleEndianOutput &out);
// The same into `fileName` through an atomic save; an earlier file stays when writing fails.
WriteResult exportAsciiTable(const TSXMPicture &picture, const QString &fileName);

// The file name with its extension replaced by (or, without one, extended by) `extension`,
// which starts with a dot.
QString withExtension(const QString &fileName, const QString &extension);

// Where the picture of width x height pixels goes on the page: five printer pixels per picture
// pixel from (10, 10), scaled down keeping its shape when that does not fit `page` (the
// printable area in printer pixels). Empty for an empty picture.
QRect printRectangle(const QSize &picture, const QSize &page);
