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
#include <numeric>
#include <optional>

namespace {

constexpr int fileHeaderBytes = 14;
constexpr int infoFieldsEnd = fileHeaderBytes + 20; // through the compression field
constexpr uint32_t compressionNone = 0;
constexpr uint32_t compressionRle8 = 1;
constexpr uint32_t compressionRle4 = 2;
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

bool isUncompressed(const BitmapHeader &h)
{
    return h.compression == compressionNone || h.compression == compressionBitFields;
}

// The encodings this reader decodes: stored rows of the bitmap depths, RLE8 of 8-bit and RLE4 of
// 4-bit bitmaps (decoded here) and bit fields (decoded by the platform). JPEG or PNG inside a
// bitmap, other depths and unknown values are refused before the stated size costs any memory.
bool isDecodable(const BitmapHeader &h)
{
    if (h.compression == compressionRle8)
        return h.bitsPerPixel == 8;
    if (h.compression == compressionRle4)
        return h.bitsPerPixel == 4;
    return isBitmapDepth(h.bitsPerPixel) && isUncompressed(h);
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

// The indices of one run: an encoded run alternates `first` and `second` (its byte twice in RLE8,
// the byte's high and low half in RLE4); an absolute run reads them from `packed`, a byte each in
// RLE8 and two to a byte, high half first, in RLE4.
struct RleRun
{
    const unsigned char *packed = nullptr; // null for an encoded run
    int bitsPerIndex = 8;
    unsigned char first = 0;
    unsigned char second = 0;

    unsigned char index(int64_t i) const
    {
        if (!packed)
            return i % 2 == 0 ? first : second;
        if (bitsPerIndex == 8)
            return packed[i];
        const unsigned char pair = packed[i / 2];
        return i % 2 == 0 ? pair >> 4 : pair & 0x0F;
    }
};

RleRun encodedRun(unsigned char code, int bitsPerIndex)
{
    if (bitsPerIndex == 8)
        return {nullptr, 8, code, code};
    return {nullptr, 4, static_cast<unsigned char>(code >> 4),
            static_cast<unsigned char>(code & 0x0F)};
}

// Walks the RLE8 or RLE4 codes from the pixel offset and hands the pixels of each run that lie
// inside the picture to `sink`: sink.run(storedRow, x, n, run) gives run.index(0..n-1) to the n
// pixels from x on. Pixels the codes skip (a delta, the rest of a line, the rest of the bitmap)
// go to no one. False when the data end before the bitmap does.
template<typename Sink>
bool walkRle(const BitmapHeader &h, const unsigned char *bytes, int64_t size, Sink &sink)
{
    if (int64_t(h.pixelOffset) > size)
        return false;
    const int bitsPerIndex = h.bitsPerPixel;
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
                sink.run(y, x, n, encodedRun(static_cast<unsigned char>(code), bitsPerIndex));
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
            // An absolute run takes whole bytes, padded to an even count.
            const int64_t packedBytes = (int64_t(code) * bitsPerIndex + 7) / 8;
            const int64_t padded = (packedBytes + 1) / 2 * 2;
            if (end - p < padded)
                return false;
            const int64_t n = inside(code);
            if (n > 0)
                sink.run(y, x, n, RleRun {p, bitsPerIndex});
            x += code;
            p += padded;
        }
    }
    return true;
}

// Counts the pixels the runs describe, without a picture.
struct RleCount
{
    int64_t described = 0;
    void run(int64_t, int64_t, int64_t n, const RleRun &) { described += n; }
};

// The sample of each index a run-length encoded bitmap can hold.
using RunSamples = std::array<double, 256>;

// Writes the samples of the runs' indices into the picture.
struct RlePicture
{
    TSXMPicture &pic;
    const BitmapHeader &h;
    const RunSamples &samples;

    void run(int64_t stored, int64_t x, int64_t n, const RleRun &run)
    {
        double *pixels = pic.Rows[pictureRow(h, stored)] + x;
        if (!run.packed && run.first == run.second) {
            std::fill_n(pixels, n, samples[run.first]);
            return;
        }
        for (int64_t i = 0; i < n; ++i)
            pixels[i] = samples[run.index(i)];
    }
};

// Pixels the runs skip hold index 0, and cost the picture as much as described ones while the
// file spends next to nothing on them: 56 bytes whose runs end at once stated 20000 x 20000
// pixels and asked for 4.3 GB. So the skipped pixels may be as many as the described ones, and a
// megapixel in any case; files that encoders write describe (nearly) every pixel.
constexpr int64_t rleFillAllowance = int64_t(1) << 20;

// Walks the runs once without allocating: true when they hold together to the end of the bitmap
// and leave no more of it to the fill than allowed.
bool rleRunsDescribeBitmap(const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    RleCount count;
    if (!walkRle(h, bytes, size, count))
        return false;
    const int64_t fill = int64_t(h.width) * h.rowCount() - count.described;
    return fill <= std::max(count.described, rleFillAllowance);
}

// The count of colours the information header states (0: all the depth can index), where the
// header is long enough to hold that field.
uint32_t statedColourCount(const unsigned char *bytes, int64_t size)
{
    constexpr int fieldAt = fileHeaderBytes + 32;
    const uint32_t infoBytes = qFromLittleEndian<uint32_t>(bytes + fileHeaderBytes);
    if (infoBytes < 36 || size < fieldAt + 4)
        return 0;
    return qFromLittleEndian<uint32_t>(bytes + fieldAt);
}

// R + G + B of each colour of the table that follows the information header (four bytes an
// entry, blue first); indices beyond the table are black. nullopt when the entries the header
// states do not lie in the file.
std::optional<RunSamples> colourSums(const BitmapHeader &h, const unsigned char *bytes,
                                     int64_t size)
{
    const int64_t tableStart
        = fileHeaderBytes + int64_t(qFromLittleEndian<uint32_t>(bytes + fileHeaderBytes));
    const int64_t indices = int64_t(1) << h.bitsPerPixel;
    const int64_t stated = statedColourCount(bytes, size);
    const int64_t entries = stated == 0 ? indices : std::min(stated, indices);
    if (!rowsFitInFile(tableStart, 4, entries, size))
        return std::nullopt;
    RunSamples sums {};
    for (int64_t i = 0; i < entries; ++i) {
        const unsigned char *entry = bytes + tableStart + 4 * i;
        sums[size_t(i)] = entry[0] + entry[1] + entry[2];
    }
    return sums;
}

// The samples of a run-length encoded bitmap's indices: the indices themselves in an 8-bit
// bitmap, the sums of their colours otherwise. nullopt when the colours are not in the file.
std::optional<RunSamples> runSamples(const BitmapHeader &h, const unsigned char *bytes,
                                     int64_t size)
{
    if (!isIndexBitmap(h))
        return colourSums(h, bytes, size);
    RunSamples indices;
    std::iota(indices.begin(), indices.end(), 0.0);
    return indices;
}

// Returns use(reader) for the platform's bitmap reader over the file's bytes, which it does not
// copy.
template<typename Use> auto withPlatformReader(const unsigned char *bytes, int64_t size, Use &&use)
{
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), size);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    return use(reader);
}

// Whether the decoder of the stored rows takes the header: this reader's own for 8-bit index
// bitmaps, else the platform's. That one refuses headers this reader does not look into (more
// than one plane, bit fields of a depth other than 16 or 32, information headers of sizes it does
// not know); reading the header costs nothing, while the decode comes after the picture has asked
// for memory.
bool decoderTakesHeader(const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    // A bitmap of no rows is the picture's to refuse, with its own message.
    if (isIndexBitmap(h) || h.rowCount() == 0)
        return true;
    // The platform's reader states no size (QSize()) for a header it refuses; it states the
    // negative height of a top-down bitmap as it is stored.
    return withPlatformReader(bytes, size,
                              [](QImageReader &reader) { return reader.size() != QSize(); });
}

// Whether the file can give the picture its header states, checked before the picture is made
// so that the answer does not depend on the memory free: stored rows that lie in the file and a
// header their decoder takes, or runs that describe the bitmap and the colours their indices
// need.
bool bitmapReadable(const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    if (!isUncompressed(h))
        return runSamples(h, bytes, size) && rleRunsDescribeBitmap(h, bytes, size);
    return storedRowsFitInFile(h, size) && decoderTakesHeader(h, bytes, size);
}

// Runs are decoded here, not by the platform's decoder: that leaves the pixels no run describes
// black or holding colours of other pixels (seen with RLE4), where they hold index 0.
bool readRuns(TSXMPicture &pic, const BitmapHeader &h, const unsigned char *bytes, int64_t size)
{
    const std::optional<RunSamples> samples = runSamples(h, bytes, size);
    if (!samples)
        return false;
    // The picture starts as zeros: index 0's sample in an index bitmap, not always its colour's.
    if ((*samples)[0] != 0)
        std::fill_n(pic.values(), pic.pixelCount(), (*samples)[0]);
    RlePicture sink {pic, h, *samples};
    return walkRle(h, bytes, size, sink);
}

// The platform's decoder; the allocation limit is raised to what this bitmap needs, since the
// picture (8 bytes per pixel) has already been found to fit in memory.
QImage decodeBitmap(const unsigned char *bytes, int64_t size, const BitmapHeader &h)
{
    return withPlatformReader(bytes, size, [&h](QImageReader &reader) {
        const int64_t imageBytes = int64_t(h.width) * h.rowCount() * 4;
        const int64_t megabytes = imageBytes / (1024 * 1024) + 1;
        if (megabytes > reader.allocationLimit())
            reader.setAllocationLimit(int(std::min<int64_t>(megabytes, INT32_MAX)));
        return reader.read();
    });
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
    if (!isUncompressed(h))
        return readRuns(pic, h, bytes, size);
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
    if (sidesWithinPictureLimits(h.width, h.rowCount()) && !bitmapReadable(h, bytes, size))
        return failedLoad();
    if (LoadResult made = createForeignFrame(doc, h.width, h.rowCount()); !made)
        return made;
    TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][0];
    setScanParameters(pic.ScanPara, h);
    if (!readPixels(pic, h, bytes, size))
        return failedLoad();
    return LoadResult::success();
}
