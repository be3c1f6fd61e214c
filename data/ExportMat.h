// The MAT-file (Level 5) writer.
#pragma once

#include "data/BinaryOutput.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

class TSXMPicture;

// Number of matrix values the MAT writer accepts: the element size field 56 + 8 N is 32 bits.
inline constexpr int64_t MaxMatValues = (int64_t(UINT32_MAX) - 56) / 8;

// The 116-byte descriptive text of a MAT-file created at `when` (local time): the fixed text,
// the date "dd.mm.yyyy, hh:nn:ss", one zero byte, then blanks.
QByteArray matHeaderText(const QDateTime &when);

// Writes `picture` as a Level 5 MAT-file holding the double matrix "imMatrix" of YPixel rows and
// XPixel columns; matrix element (r + 1, c + 1) is the value of data row r (row 0 is the bottom
// line), column c. Values go column by column. The picture is not changed. Fails (nothing
// written) when the picture holds no rows or more values than a MAT-file can count; a picture of
// 0 columns gives a valid empty matrix.
WriteResult ExportMatFile(const TSXMPicture &picture, LittleEndianOutput &out,
                          const QDateTime &when = QDateTime::currentDateTime());

// The same into the file `fileName`; an earlier file of that name stays when writing fails.
WriteResult ExportMatFile(const TSXMPicture &picture, const QString &fileName);
