// The Windows bitmap reader: one channel whose samples are palette indices or R + G + B sums.
#include "data/BitmapReader.h"

#include "data/ForeignReader.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/WholeFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace {

constexpr int fileHeaderBytes = 14;
constexpr int infoFieldsEnd = fileHeaderBytes + 20; // through the compression field
constexpr uint32_t compressionNone = 0;
constexpr uint32_t compressionRle8 = 1;
constexpr uint32_t compressionBitFields = 3;

bool hasBitmapSignature(const unsigned char *bytes, int64_t size)
{
    return size >= 2 && (bytes[0] == 'B' || bytes[0] == 'b')
        && (bytes[1] == 'M' || bytes[1] == 'm');
}

BitmapHeader parseHeader(const unsigned char *b)
{
    BitmapHeader h;
    h.pixelOffset = qFromLittleEndian<uint32_t>(b + 10);
    h.width = qFromLittleEndian<int32_t>(b + 18);
    h.height = qFromLittleEndian<int32_t>(b + 22);
    h.planes = qFromLittleEndian<uint16_t>(b + 26);
    h.bitsPerPixel = qFromLittleEndian<uint16_t>(b + 28);
    h.compression = qFromLittleEndian<uint32_t>(b + 30);
    return h;
}

bool isIndexBitmap(const BitmapHeader &h)
{
    return h.planes == 1 && h.bitsPerPixel == 8
        && (h.compression == compressionNone || h.compression == compressionRle8);
}

// Picture row of the stored row `stored` (stored rows run bottom up unless the bitmap is
// top-down).
int32_t pictureRow(const BitmapHeader &h, int64_t stored)
{
    return h.topDown() ? int32_t(h.rowCount() - 1 - stored) : int32_t(stored);
}

// The depths a bitmap can have; any other (0 among them, whose rows take no bytes at all) is
// no bitmap this reader or the platform decodes.
bool isBitmapDepth(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The encodings this reader decodes: stored rows of the bitmap depths, RLE8 of 8-bit bitmaps
// (decoded here) and bit fields (decoded by the platform). RLE4, JPEG or PNG inside a bitmap,
// other depths and unknown values are refused before the stated size costs any memory.
bool isDecodable(const BitmapHeader &h)
{
    if (h.compression == compressionRle8)
        return h.bitsPerPixel == 8;
    return isBitmapDepth(h.bitsPerPixel)
        && (h.compression == compressionNone || h.compression == compressionBitFields);
}

bool isUncompressed(const BitmapHeader &h)
{
    return h.compression == compressionNone || h.compression == compressionBitFields;
}

// Uncompressed rows, each padded to a multiple of 4 bytes, must lie inside the file.
bool storedRowsFitInFile(const BitmapHeader &h, int64_t fileSize)
{
    const int64_t rowBytes = (int64_t(h.width) * h.bitsPerPixel + 31) / 32 * 4;
    return rowsFitInFile(h.pixelOffset, rowBytes, h.rowCount(), fileSize);
}

void readIndexRows(TSXMPicture &pic, const BitmapHeader &h, const unsigned char *bytes)
{
    const int64_t rowBytes = (int64_t(h.width) + 3) / 4 * 4;
    const unsigned char *stored = bytes + h.pixelOffset;
    for (int64_t s = 0; s < pic.YPixel; ++s, stored += rowBytes) {
        double *row = pic.Rows[pictureRow(h, s)];
        for (int32_t c = 0; c < pic.XPixel; ++c)
            row[c] = stored[c];
    }
}

// Walks the RLE8 codes from the pixel offset and hands the pixels of each run that lie inside
// the picture to `sink`: sink.fill(storedRow, x, n, index) for an encoded run, sink.copy(
// storedRow, x, n, indices) for an absolute one. Pixels the codes skip (a delta, the rest of a
// line, the rest of the bitmap) go to no one. False when the data end before the bitmap does.
template<typename Sink>
bool walkRle8(const BitmapHeader &h, const unsigned char *bytes, int64_t size, Sink &sink)
{
    if (int64_t(h.pixelOffset) > size)
        return false;
    const int64_t width = h.width;
    const int64_t rows = h.rowCount();
    const unsigned char *p = bytes + h.pixelOffset;
    const unsigned char *end = bytes + size;
    int64_t x = 0;
    int64_t y = 0;
    const auto inside = [&](int64_t n) { return x < width ? std::min(n, width - x) : 0; };
    while (y < rows) {
        if (end - p < 2)
            return false;
        const unsigned count = p[0];
        const unsigned code = p[1];
        p += 2;
        if (count > 0) {
            const int64_t n = inside(count);
            if (n > 0)
                sink.fill(y, x, n, static_cast<unsigned char>(code));
            x += n;
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            const int64_t padded = (code + 1) / 2 * 2;
            if (end - p < padded)
                return false;
            const int64_t n = inside(code);
            if (n > 0)
                sink.copy(y, x, n, p);
            x += code;
            p += padded;
        }
    }
    return true;
}

// Counts the pixels the runs describe, without a picture.
struct Rle8Count
{
    int64_t described = 0;
    void fill(int64_t, int64_t, int64_t n, unsigned char) { described += n; }
    void copy(int64_t, int64_t, int64_t n, const unsigned char *) { described += n; }
};

// Writes the runs' palette indices into the picture.
struct Rle8Picture
{
    TSXMPicture &pic;
    const BitmapHeader &h;
    double *at(int64_t stored, int64_t x) { return pic.Rows[pictureRow(h, stored)] + x; }
    void fill(int64_t stored, int64_t x, int64_t n, unsigned char index)
    {
        std::fill_n(at(stored, x), n, double(index));
    }
    void copy(int64_t stored, int64_t x, int64_t n, const unsigned char *indices)
    {
        std::copy_n(indices, n, at(stored, x));
    }
};

// Pixels the runs skip hold index 0, and cost the picture as much as described ones while the
// file spends next to nothing on them: 56 bytes whose runs end at once stated 20000 x 20000
// pixels and asked for 4.3 GB. So the skipped pixels may be as many as the described ones, and a
// megapixel in any case; files that encoders write describe (nearly) every pixel.
constexpr int64_t rle8FillAllowance = int64_t(1) << 20;

// Walks the runs once without allocating: true when they hold together to the end of the bitmap
// and leave no more of it to the fill than allowed.
bool rle8RunsDescribeBitmap(const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    Rle8Count count;
    if (!walkRle8(h, bytes, size, count))
        return false;
    const int64_t fill = int64_t(h.width) * h.rowCount() - count.described;
    return fill <= std::max(count.described, rle8FillAllowance);
}

// The platform's decoder; the allocation limit is raised to what this bitmap needs, since the
// picture (8 bytes per pixel) has already been found to fit in memory.
QImage decodeBitmap(const unsigned char *bytes, int64_t size, const BitmapHeader &h)
{
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), size);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const int64_t imageBytes = int64_t(h.width) * h.rowCount() * 4;
    const int64_t megabytes = imageBytes / (1024 * 1024) + 1;
    if (megabytes > reader.allocationLimit())
        reader.setAllocationLimit(int(std::min<int64_t>(megabytes, INT32_MAX)));
    return reader.read();
}

void fillFromIndexed(TSXMPicture &pic, const QImage &image)
{
    std::array<double, 256> sums {};
    const QList<QRgb> colors = image.colorTable();
    for (int i = 0; i < colors.size() && i < 256; ++i)
        sums[size_t(i)] = qRed(colors[i]) + qGreen(colors[i]) + qBlue(colors[i]);
    const int h = image.height();
    for (int r = 0; r < pic.YPixel; ++r) {
        const uchar *line = image.constScanLine(h - 1 - r);
        double *row = pic.Rows[r];
        for (int c = 0; c < pic.XPixel; ++c)
            row[c] = sums[line[c]];
    }
}

void fillFromRgb32(TSXMPicture &pic, const QImage &image)
{
    const int h = image.height();
    for (int r = 0; r < pic.YPixel; ++r) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(h - 1 - r));
        double *row = pic.Rows[r];
        for (int c = 0; c < pic.XPixel; ++c)
            row[c] = qRed(line[c]) + qGreen(line[c]) + qBlue(line[c]);
    }
}

void fillFromImage(TSXMPicture &pic, QImage image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
        fillFromIndexed(pic, image);
        return;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        fillFromIndexed(pic, image.convertToFormat(QImage::Format_Indexed8));
        return;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        fillFromRgb32(pic, image);
        return;
    default:
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        fillFromRgb32(pic, image);
    }
}

void setScanParameters(TScanPara &sp, const BitmapHeader &h)
{
    sp.XScanRange = h.width;
    sp.YScanRange = h.rowCount();
    sp.Scale = 1;
    sp.XPhysUnit = sp.YPhysUnit = sp.PhysUnit = QStringLiteral("Pixel");
    sp.Speed = 1;
}

// Fills frame 0 from the file; false (message shown) when the pixel data are not all there.
bool readPixels(TSXMPicture &pic, const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    if (isIndexBitmap(h) && h.compression == compressionNone) {
        readIndexRows(pic, h, bytes);
        return true;
    }
    if (isIndexBitmap(h)) {
        Rle8Picture sink {pic, h};
        return walkRle8(h, bytes, size, sink);
    }
    const QImage image = decodeBitmap(bytes, size, h);
    if (image.isNull() || image.width() != pic.XPixel || image.height() != pic.YPixel)
        return false;
    fillFromImage(pic, image);
    return true;
}

} // namespace

int32_t BitmapHeader::rowCount() const
{
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    return int32_t(std::min<int64_t>(rows, INT32_MAX));
}

namespace {

// A bitmap that cannot be read ends as any failed load does; the window is not opened.
LoadResult failedLoad()
{
    return LoadResult::failure(QStringLiteral("Error during loading!"), MsgKind::Information);
}

} // namespace

LoadResult ConvertBitmapFile(ImageDocument &doc, const QString &path)
{
    WholeFile file;
    if (!file.open(path))
        return failedLoad();
    const unsigned char *bytes = file.data();
    const int64_t size = file.size();
    if (!hasBitmapSignature(bytes, size))
        return LoadResult::failure(QStringLiteral("Not a Bitmap image! Convert canceled"));
    if (size < infoFieldsEnd)
        return failedLoad();
    const BitmapHeader h = parseHeader(bytes);
    if (!isDecodable(h))
        return failedLoad();
    if (sidesWithinPictureLimits(h.width, h.rowCount())
        && (isUncompressed(h) ? !storedRowsFitInFile(h, size)
                              : !rle8RunsDescribeBitmap(h, bytes, size)))
        return failedLoad();
    if (LoadResult made = createForeignFrame(doc, h.width, h.rowCount()); !made)
        return made;
    TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][0];
    setScanParameters(pic.ScanPara, h);
    if (!readPixels(pic, h, bytes, size))
        return failedLoad();
    return LoadResult::success();
}
