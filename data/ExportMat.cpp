// The MAT-file (Level 5) writer.
#include "data/ExportMat.h"

#include "data/Picture.h"

#include <QSaveFile>
#include <algorithm>
#include <cstring>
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

// Asks for the stretches of the next tile's rows while this tile is copied: a step from row to
// row is too far for the processor to guess, and waiting for each row in turn would dominate.
void prefetchTile(const double *const *rowStart, int64_t r0, int64_t rows, int64_t c0,
                  int64_t width, int tileRows)
{
    constexpr int64_t lineBytes = 64;
    for (int64_t r = r0; r < std::min(rows, r0 + tileRows); ++r) {
        const char *stretch = reinterpret_cast<const char *>(rowStart[r] + c0);
        for (int64_t offset = 0; offset < width * int64_t(sizeof(double)); offset += lineBytes)
            __builtin_prefetch(stretch + offset);
    }
}

// Copies columns c0 .. c0 + width - 1 to `out`, column after column, eight rows at a time: the
// eight values a column takes from them are written together (one cache line of the output), and
// the eight row stretches they come from stay in the first-level cache for all the columns.
// Larger tiles would not: rows of a power-of-two length put the same column of every row into
// the same cache set, so that the rows of a tall tile evict each other before they are used up.
void gatherColumns(const TSXMPicture &picture, int64_t c0, int64_t width, char *out)
{
    constexpr int tileRows = 8;
    const int64_t rows = picture.YPixel;
    const double *const *rowStart = picture.Rows.data();
    const auto put = [out, rows](int64_t column, int64_t row, double value) {
        std::memcpy(out + (column * rows + row) * int64_t(sizeof value), &value, sizeof value);
    };
    int64_t r0 = 0;
    for (; r0 + tileRows <= rows; r0 += tileRows) {
        prefetchTile(rowStart, r0 + tileRows, rows, c0, width, tileRows);
        const double *tile[tileRows];
        for (int j = 0; j < tileRows; ++j)
            tile[j] = rowStart[r0 + j] + c0;
        for (int64_t k = 0; k < width; ++k)
            for (int j = 0; j < tileRows; ++j)
                put(k, r0 + j, tile[j][k]);
    }
    for (; r0 < rows; ++r0)
        for (int64_t k = 0; k < width; ++k)
            put(k, r0, rowStart[r0][c0 + k]);
}

// Columns are gathered straight into the output buffer, as many at a time as it holds; the
// default buffer holds a column of the tallest picture, a smaller one gets each column through
// a block of its own.
void writeValuesByColumn(LittleEndianOutput &out, const TSXMPicture &picture)
{
    const int64_t rows = picture.YPixel;
    const int64_t cols = picture.XPixel;
    const int64_t columnBytes = rows * int64_t(sizeof(double));
    const int64_t blockColumns = int64_t(out.capacity()) / columnBytes;
    if (blockColumns == 0) {
        std::vector<char> column(static_cast<std::size_t>(columnBytes));
        for (int64_t c = 0; c < cols; ++c) {
            gatherColumns(picture, c, 1, column.data());
            out.putBytes(column.data(), column.size());
        }
        return;
    }
    for (int64_t c0 = 0; c0 < cols; c0 += blockColumns) {
        const int64_t width = std::min(blockColumns, cols - c0);
        gatherColumns(picture, c0, width, out.claim(std::size_t(width * columnBytes)));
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
