// The MAT-file (Level 5) writer.
#include "data/ExportMat.h"

#include "data/Picture.h"

#include <QSaveFile>
#include <algorithm>
#include <fcntl.h>
#include <vector>

namespace {

constexpr uint32_t miINT8 = 1;
constexpr uint32_t miINT32 = 5;
constexpr uint32_t miUINT32 = 6;
constexpr uint32_t miDOUBLE = 9;
constexpr uint32_t miMATRIX = 14;
constexpr uint8_t mxDOUBLE_CLASS = 6;
constexpr int matHeaderTextBytes = 116;

// XPixel x YPixel as the size fields state it, whether or not the values are there.
int64_t statedValueCount(const TSXMPicture &picture)
{
    return int64_t(picture.XPixel) * int64_t(picture.YPixel);
}

WriteResult checkMatPicture(const TSXMPicture &picture)
{
    if (picture.YPixel <= 0 || picture.XPixel < 0)
        return WriteResult::failure(NoPictureDataText);
    if (statedValueCount(picture) > MaxMatValues)
        return WriteResult::failure(QStringLiteral("Picture too big for a MAT-file!"));
    if (int64_t(picture.Rows.size()) != picture.YPixel)
        return WriteResult::failure(NoPictureDataText);
    return {};
}

void writeMatHeader(LittleEndianOutput &out, const QDateTime &when)
{
    out.putBytes(matHeaderText(when).constData(), matHeaderTextBytes);
    out.putBytes("        ", 8); // no subsystem data
    out.putU16(0x0100);
    out.putBytes("IM", 2);
}

void writeMatrixTags(LittleEndianOutput &out, const TSXMPicture &picture, uint32_t valueBytes)
{
    out.putU32(miMATRIX);
    out.putU32(56 + valueBytes);
    out.putU32(miUINT32);
    out.putU32(8);
    out.putU8(mxDOUBLE_CLASS);
    out.putU8(0);
    out.putU8(0);
    out.putU8(6);
    out.putU32(0);
    out.putU32(miINT32);
    out.putU32(8);
    out.putI32(picture.YPixel);
    out.putI32(picture.XPixel);
    out.putU32(miINT8);
    out.putU32(8);
    out.putBytes("imMatrix", 8);
    out.putU32(miDOUBLE);
    out.putU32(valueBytes);
}

// Copies columns c0 .. c0 + width - 1 into `block`, column after column. Rows are read in
// long contiguous stretches (so the prefetcher follows them), 32 rows at a time, so that the
// four cache lines each column receives per tile are still cached when the next rows arrive.
void gatherColumns(const TSXMPicture &picture, int64_t c0, int64_t width, double *block)
{
    constexpr int64_t tileRows = 32;
    const int64_t rows = picture.YPixel;
    const double *const *rowStart = picture.Rows.data();
    for (int64_t r0 = 0; r0 < rows; r0 += tileRows) {
        const int64_t r1 = std::min(rows, r0 + tileRows);
        for (int64_t k = 0; k < width; ++k) {
            double *column = block + k * rows;
            for (int64_t r = r0; r < r1; ++r)
                column[r] = rowStart[r][c0 + k];
        }
    }
}

// Columns per pass: as many as a block of about 16 MiB holds, at least 8 (one cache line of
// each row).
int64_t columnsPerBlock(int64_t rows, int64_t cols)
{
    const int64_t fitting = (int64_t(16) << 20) / (8 * std::max<int64_t>(rows, 1));
    return std::min(cols, std::clamp<int64_t>(fitting, 8, 1024));
}

void writeValuesByColumn(LittleEndianOutput &out, const TSXMPicture &picture)
{
    const int64_t rows = picture.YPixel;
    const int64_t cols = picture.XPixel;
    const int64_t blockColumns = columnsPerBlock(rows, cols);
    std::vector<double> block(std::size_t(blockColumns * rows));
    for (int64_t c0 = 0; c0 < cols; c0 += blockColumns) {
        const int64_t width = std::min(blockColumns, cols - c0);
        gatherColumns(picture, c0, width, block.data());
        out.putBytes(block.data(), std::size_t(width * rows) * sizeof(double));
    }
}

} // namespace

QByteArray matHeaderText(const QDateTime &when)
{
    QByteArray text = "MATLAB 5.0 MAT-file, Platform: i686-pc-win32, Created by: Vovizid on ";
    text += when.toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss")).toLatin1();
    text += '\0';
    text = text.left(matHeaderTextBytes);
    text.append(matHeaderTextBytes - text.size(), ' ');
    return text;
}

WriteResult ExportMatFile(const TSXMPicture &picture, LittleEndianOutput &out,
                          const QDateTime &when)
{
    const WriteResult check = checkMatPicture(picture);
    if (!check.ok)
        return check;
    const uint32_t valueBytes = uint32_t(statedValueCount(picture) * 8);
    writeMatHeader(out, when);
    writeMatrixTags(out, picture, valueBytes);
    writeValuesByColumn(out, picture);
    return {};
}

WriteResult ExportMatFile(const TSXMPicture &picture, const QString &fileName)
{
    const WriteResult check = checkMatPicture(picture);
    if (!check.ok)
        return check;
    return saveFileAtomically(
        fileName, [&](LittleEndianOutput &out) { return ExportMatFile(picture, out).ok; });
}
