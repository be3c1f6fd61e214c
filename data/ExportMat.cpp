// The MAT-file (Level 5) writer and the buffered little-endian file output the writers share.
#include "data/ExportMat.h"

#include "data/Picture.h"

#include <QSaveFile>
#include <algorithm>
#include <vector>

LittleEndianOutput::LittleEndianOutput(QIODevice &device, std::size_t bufferBytes)
    : device_(device), buffer_(new char[bufferBytes]), capacity_(bufferBytes)
{
}

LittleEndianOutput::~LittleEndianOutput() = default;

bool LittleEndianOutput::flush()
{
    if (used_ > 0) {
        writeToDevice(buffer_.get(), used_);
        used_ = 0;
    }
    return !failed_;
}

void LittleEndianOutput::writeToDevice(const char *bytes, std::size_t count)
{
    while (!failed_ && count > 0) {
        const qint64 written = device_.write(bytes, qint64(count));
        if (written <= 0) {
            failed_ = true;
            return;
        }
        bytes += written;
        count -= std::size_t(written);
    }
}

QString writeFailureText(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Could not write %1: %2").arg(fileName, reason);
}

WriteResult saveFileAtomically(const QString &fileName,
                               const std::function<bool(LittleEndianOutput &)> &writeBody)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteResult::failure(writeFailureText(fileName, file.errorString()));
    bool written = false;
    {
        LittleEndianOutput out(file);
        written = writeBody(out) && out.flush();
    }
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(writeFailureText(fileName, reason));
    }
    if (!file.commit())
        return WriteResult::failure(writeFailureText(fileName, file.errorString()));
    return {};
}

namespace {

constexpr uint32_t miINT8 = 1;
constexpr uint32_t miINT32 = 5;
constexpr uint32_t miUINT32 = 6;
constexpr uint32_t miDOUBLE = 9;
constexpr uint32_t miMATRIX = 14;
constexpr uint8_t mxDOUBLE_CLASS = 6;
constexpr int matHeaderTextBytes = 116;
// Columns gathered per pass: the values of a column are scattered over all rows, so a block of
// columns is collected row by row (reading each row contiguously) and then written in order.
constexpr int64_t matColumnBlock = 64;

// XPixel x YPixel as the size fields state it, whether or not the values are there.
int64_t statedValueCount(const TSXMPicture &picture)
{
    return int64_t(picture.XPixel) * int64_t(picture.YPixel);
}

WriteResult checkMatPicture(const TSXMPicture &picture)
{
    if (picture.YPixel <= 0 || picture.XPixel < 0)
        return WriteResult::failure(QStringLiteral("Picture holds no data!"));
    if (statedValueCount(picture) > MaxMatValues)
        return WriteResult::failure(QStringLiteral("Picture too big for a MAT-file!"));
    if (int64_t(picture.Rows.size()) != picture.YPixel)
        return WriteResult::failure(QStringLiteral("Picture holds no data!"));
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

void writeValuesByColumn(LittleEndianOutput &out, const TSXMPicture &picture)
{
    const int64_t rows = picture.YPixel;
    const int64_t cols = picture.XPixel;
    std::vector<double> block(std::size_t(std::min(cols, matColumnBlock) * rows));
    for (int64_t c0 = 0; c0 < cols; c0 += matColumnBlock) {
        const int64_t width = std::min(matColumnBlock, cols - c0);
        for (int64_t r = 0; r < rows; ++r) {
            const double *row = picture.Rows[r] + c0;
            for (int64_t k = 0; k < width; ++k)
                block[k * rows + r] = row[k];
        }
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
    return saveFileAtomically(fileName, [&](LittleEndianOutput &out) {
        return ExportMatFile(picture, out).ok;
    });
}
