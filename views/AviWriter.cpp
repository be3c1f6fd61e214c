// RIFF AVI 1.0 writer and reader. The writer lays the headers out once with zero counts, streams
// each frame as a 00db chunk from one reused buffer and, at the end, appends the idx1 index,
// patches the four size and count fields, brings the file to the disk and renames it over the
// chosen one. The reader walks the chunks with every size checked against the file, so a damaged
// or cut file gives a message or its readable frames.
#include "views/AviWriter.h"

#include "platform/SaveFile.h"

#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <immintrin.h>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace {

// Field positions of the fixed header block (see writeHeaders).
constexpr qint64 RiffSizeAt = 4;
constexpr qint64 TotalFramesAt = 48;
constexpr qint64 StreamLengthAt = 140;
constexpr qint64 MoviSizeAt = 216;
constexpr qint64 HeaderBlockBytes = 224; // up to the first frame chunk
constexpr qint64 MoviTypeAt = 220;       // idx1 offsets count from here
constexpr uint32_t KeyFrameFlag = 0x10;  // AVIIF_KEYFRAME
constexpr uint32_t HasIndexFlag = 0x10;  // AVIF_HASINDEX
constexpr int MaxSide = 32767;           // the stream's frame rectangle holds 16-bit values

class Bytes
{
public:
    void u32(uint32_t v) { raw(&v, 4); }
    void i32(int32_t v) { raw(&v, 4); }
    void u16(uint16_t v) { raw(&v, 2); }
    void i16(int16_t v) { raw(&v, 2); }
    void fourcc(const char *code) { data_.append(code, 4); }
    void zeros(int count) { data_.append(count, '\0'); }
    void raw(const void *p, int n) { data_.append(static_cast<const char *>(p), n); }
    const QByteArray &data() const { return data_; }

private:
    QByteArray data_;
};

void putInfoHeader(Bytes &out, const BitmapInfoHeader &h)
{
    out.u32(h.biSize);
    out.i32(h.biWidth);
    out.i32(h.biHeight);
    out.u16(h.biPlanes);
    out.u16(h.biBitCount);
    out.u32(h.biCompression);
    out.u32(h.biSizeImage);
    out.i32(h.biXPelsPerMeter);
    out.i32(h.biYPelsPerMeter);
    out.u32(h.biClrUsed);
    out.u32(h.biClrImportant);
}

uint32_t readU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t readI32(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t readU16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool sameCode(const uint8_t *p, const char *code) { return std::memcmp(p, code, 4) == 0; }

// How often the wait for the sync calls back.
constexpr auto SyncCallbackInterval = std::chrono::milliseconds(10);

// The errno of fdatasync(handle), 0 when it succeeded, from a thread of its own, calling
// `whileSyncing` until it has ended; on this thread when no thread can be had.
int syncOffThisThread(int handle, const std::function<void()> &whileSyncing)
{
    const auto sync = [handle] {
        const int error = ::fdatasync(handle) == 0 ? 0 : errno;
        if (const std::function<void()> slowDisk = AviWriter::slowDiskForTests)
            slowDisk();
        return error;
    };
    std::future<int> synced;
    try {
        synced = std::async(std::launch::async, sync);
    } catch (const std::system_error &) {
        return sync();
    }
    while (synced.wait_for(SyncCallbackInterval) != std::future_status::ready)
        if (whileSyncing)
            whileSyncing();
    return synced.get();
}

} // namespace

// --- DIB ----------------------------------------------------------------------------------------

int64_t dibRowBytes(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

BitmapInfoHeader bitmapInfoHeaderOf(const QImage &bitmap)
{
    const int ownBits = bitmap.depth();
    BitmapInfoHeader h;
    h.biWidth = bitmap.width();
    h.biHeight = bitmap.height();
    h.biBitCount = uint16_t(ownBits == 16 || ownBits == 32 ? 24 : ownBits);
    h.biSizeImage = uint32_t(dibRowBytes(h.biWidth, h.biBitCount) * h.biHeight);
    h.biClrUsed = ownBits <= 8 ? 1u << ownBits : 0;
    return h;
}

DibSizes dibSizesOf(const QImage &bitmap)
{
    const BitmapInfoHeader h = bitmapInfoHeaderOf(bitmap);
    const int ownBits = bitmap.depth();
    DibSizes sizes;
    sizes.headerBytes = h.biBitCount == 24 ? 40 : 40 + 4 * (int64_t(1) << std::min(ownBits, 24));
    sizes.imageBytes = dibRowBytes(h.biWidth, h.biBitCount) * h.biHeight;
    return sizes;
}

static_assert(std::endian::native == std::endian::little, "the row copies read pixels as words");

// Both row copies store four bytes a pixel where three belong, each store overwritten by the
// next pixel's: the last pixel is copied byte by byte so nothing past the row is touched.
namespace {

// Five pixels a step: one byte shuffle turns each red-green-blue triple round; the sixteenth
// byte stored is the next step's first. Stops where a 16-byte load or store would leave the row.
__attribute__((target("ssse3"))) int bgrOfRgb888Ssse3(const uint8_t *in, int width, uint8_t *out)
{
    const __m128i turn = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; 3 * int64_t(x) + 16 <= 3 * int64_t(width); x += 5) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x), _mm_shuffle_epi8(p, turn));
    }
    return x;
}

const bool HasSsse3 = __builtin_cpu_supports("ssse3");

} // namespace

void bgrRowOfRgb888(const uint8_t *in, int width, uint8_t *out)
{
    int x = HasSsse3 ? bgrOfRgb888Ssse3(in, width, out) : 0;
    for (; x + 1 < width; ++x) {
        uint32_t p; // bytes R G B (R of the next pixel)
        std::memcpy(&p, in + 3 * x, 4);
        const uint32_t bgr = __builtin_bswap32(p) >> 8;
        std::memcpy(out + 3 * x, &bgr, 4);
    }
    for (; x < width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

void bgrRowOfRgb32(const uint32_t *in, int width, uint8_t *out)
{
    int x = 0;
    for (; x + 1 < width; ++x)
        std::memcpy(out + 3 * x, in + x, 4); // bytes B G R A on a little-endian machine
    for (; x < width; ++x) {
        const uint32_t p = in[x];
        out[3 * x] = uint8_t(p);
        out[3 * x + 1] = uint8_t(p >> 8);
        out[3 * x + 2] = uint8_t(p >> 16);
    }
}

void copyDibBits(const QImage &bitmap, uint8_t *pixels)
{
    const bool rgb32 = bitmap.format() == QImage::Format_RGB32
                       || bitmap.format() == QImage::Format_ARGB32;
    const QImage source = rgb32 || bitmap.format() == QImage::Format_RGB888
                              ? bitmap
                              : bitmap.convertToFormat(QImage::Format_RGB888);
    const int width = source.width();
    const int height = source.height();
    const int64_t rowBytes = dibRowBytes(width, 24);
    for (int y = 0; y < height; ++y) {
        uint8_t *out = pixels + (height - 1 - y) * rowBytes;
        if (rgb32)
            bgrRowOfRgb32(reinterpret_cast<const uint32_t *>(source.constScanLine(y)), width, out);
        else
            bgrRowOfRgb888(source.constScanLine(y), width, out);
        std::fill(out + 3 * int64_t(width), out + rowBytes, uint8_t(0));
    }
}

// --- writer -------------------------------------------------------------------------------------

AviWriter::AviWriter(uint64_t limitBytes) : limitBytes_(std::min(limitBytes, RiffLimitBytes)) { }

AviWriter::~AviWriter()
{
    cancel();
}

bool AviWriter::failWith(const QString &text)
{
    error_ = text;
    return false;
}

bool AviWriter::open(const QString &fileName, int width, int height, int rate)
{
    if (rate < 1)
        return failWith(QStringLiteral("The rate must be at least 1 Hz."));
    const int64_t frameBytes = dibRowBytes(width, 24) * int64_t(height);
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide
        || uint64_t(HeaderBlockBytes + 8 + frameBytes) > limitBytes_)
        return failWith(QStringLiteral("A movie frame of %1 x %2 pixels is too large for an AVI "
                                       "file.")
                            .arg(width)
                            .arg(height));
    file_.setFileName(fileName);
    if (!file_.open(QIODevice::WriteOnly))
        return failWith(QStringLiteral("Could not create the movie file %1: %2")
                            .arg(QFileInfo(fileName).fileName(), file_.errorString()));
    width_ = width;
    height_ = height;
    rate_ = rate;
    format_ = bitmapInfoHeaderOf(QImage(1, 1, QImage::Format_RGB888));
    format_.biWidth = width;
    format_.biHeight = height;
    format_.biSizeImage = uint32_t(frameBytes);
    pixels_.assign(size_t(8 + frameBytes), 0);
    std::memcpy(pixels_.data(), "00db", 4);
    std::memcpy(pixels_.data() + 4, &format_.biSizeImage, 4);
    frameSizes_.clear();
    broken_ = false;
    completed_ = false;
    if (!writeHeaders()) {
        const QString reason = file_.errorString();
        cancel();
        return failWith(QStringLiteral("Could not create the movie file %1: %2")
                            .arg(QFileInfo(fileName).fileName(), reason));
    }
    return true;
}

// RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf } }, LIST 'movi' { ... } } with the
// counts and sizes zero until finish().
bool AviWriter::writeHeaders()
{
    const uint32_t frameBytes = format_.biSizeImage;
    Bytes out;
    out.fourcc("RIFF");
    out.u32(0);
    out.fourcc("AVI ");
    out.fourcc("LIST");
    out.u32(192);
    out.fourcc("hdrl");
    out.fourcc("avih");
    out.u32(56);
    out.u32(uint32_t(std::lround(1e6 / rate_)));
    out.u32(uint32_t(std::min<uint64_t>(uint64_t(frameBytes) * uint64_t(rate_), 0xFFFFFFFFu)));
    out.u32(0);                  // padding granularity
    out.u32(HasIndexFlag);
    out.u32(0);                  // total frames
    out.u32(0);                  // initial frames
    out.u32(1);                  // streams
    out.u32(frameBytes);
    out.i32(width_);
    out.i32(height_);
    out.zeros(16);
    out.fourcc("LIST");
    out.u32(116);
    out.fourcc("strl");
    out.fourcc("strh");
    out.u32(56);
    out.fourcc("vids");
    out.u32(0);                  // no compressor
    out.u32(0);                  // flags
    out.u16(0);                  // priority
    out.u16(0);                  // language
    out.u32(0);                  // initial frames
    out.u32(1);                  // scale
    out.u32(uint32_t(rate_));
    out.u32(0);                  // start
    out.u32(0);                  // length
    out.u32(frameBytes);
    out.u32(0);                  // quality
    out.u32(0);                  // sample size
    out.i16(0);
    out.i16(0);
    out.i16(int16_t(width_));
    out.i16(int16_t(height_));
    out.fourcc("strf");
    out.u32(40);
    putInfoHeader(out, format_);
    out.fourcc("LIST");
    out.u32(4);
    out.fourcc("movi");
    Q_ASSERT(out.data().size() == HeaderBlockBytes);
    written_ = uint64_t(out.data().size());
    return file_.write(out.data()) == out.data().size();
}

// False, and no later frame taken, when the writer is not open, has failed or one more frame
// (and its index entry) would pass the limit; the index, once written, ends the frames.
bool AviWriter::frameFits()
{
    if (!file_.isOpen() || broken_ || completed_)
        return failWith(QStringLiteral("Could not add frame"));
    // The index grows by 16 bytes a frame; it has to fit as well.
    const uint64_t after = written_ + pixels_.size() + 8 + 16 * (frameSizes_.size() + 1);
    if (after > limitBytes_) {
        broken_ = true;
        return failWith(QStringLiteral("Could not add frame"));
    }
    return true;
}

bool AviWriter::writeFrame()
{
    const uint64_t chunk = pixels_.size();
    if (file_.write(reinterpret_cast<const char *>(pixels_.data()), qint64(chunk))
        != qint64(chunk)) {
        broken_ = true;
        return failWith(QStringLiteral("Could not add frame"));
    }
    written_ += chunk;
    frameSizes_.push_back(format_.biSizeImage);
    return true;
}

bool AviWriter::addFrame(const QImage &frame)
{
    if (!frameFits())
        return false;
    if (frame.width() != width_ || frame.height() != height_) {
        broken_ = true;
        return failWith(QStringLiteral("Could not add frame"));
    }
    copyDibBits(frame, pixels_.data() + 8);
    return writeFrame();
}

uint8_t *AviWriter::frameBits()
{
    return file_.isOpen() ? pixels_.data() + 8 : nullptr;
}

bool AviWriter::addFrameBits()
{
    return frameFits() && writeFrame();
}

bool AviWriter::complete(const std::function<void()> &whileSyncing)
{
    if (!file_.isOpen() || completed_)
        return true;
    // A movie that lacks a frame is not saved: the earlier file is worth more than a part.
    if (broken_) {
        cancel();
        return false;
    }
    Bytes index;
    index.fourcc("idx1");
    index.u32(uint32_t(16 * frameSizes_.size()));
    uint32_t offset = 4; // from the 'movi' type field to the chunk
    for (uint32_t size : frameSizes_) {
        index.fourcc("00db");
        index.u32(KeyFrameFlag);
        index.u32(offset);
        index.u32(size);
        offset += 8 + size;
    }
    const uint64_t total = written_ + uint64_t(index.data().size());
    const uint32_t moviSize = uint32_t(written_ - uint64_t(MoviTypeAt));
    const bool written = file_.write(index.data()) == index.data().size()
        && patchSizes(uint32_t(total - 8), moviSize);
    const QString failure = written ? syncToDisk(whileSyncing) : file_.errorString();
    if (written && failure.isEmpty()) {
        completed_ = true;
        return true;
    }
    error_ = QStringLiteral("Could not finish the movie file: %1").arg(failure);
    cancel();
    return false;
}

bool AviWriter::finish()
{
    if (!file_.isOpen())
        return true;
    if (!complete())
        return false;
    if (commitWhole(file_))
        return true;
    error_ = QStringLiteral("Could not finish the movie file: %1").arg(file_.errorString());
    cancel();
    return false;
}

// The commit would bring the bytes to the disk itself, but a movie of hundreds of megabytes takes
// a while there; synced before, while the movie can still be dropped, the commit is a rename.
// Empty when done, else why not. A file system that cannot sync (EINVAL) keeps the file as the
// commit would: the commit does not insist either.
QString AviWriter::syncToDisk(const std::function<void()> &whileSyncing)
{
    if (!file_.flush())
        return file_.errorString();
    const int error = syncOffThisThread(file_.handle(), whileSyncing);
    if (error != 0 && error != EINVAL)
        return qt_error_string(error);
    return {};
}

void AviWriter::cancel()
{
    if (!file_.isOpen())
        return;
    // The commit brings the file to the disk before it removes it: emptied first, the unfinished
    // movie (hundreds of megabytes, perhaps) costs that sync nothing.
    file_.flush();
    (void)::ftruncate(file_.handle(), 0);
    // A commit after cancelWriting() removes the unfinished file and leaves the chosen one alone.
    file_.cancelWriting();
    file_.commit();
}

bool AviWriter::patchSizes(uint32_t riffSize, uint32_t moviSize)
{
    const auto put = [this](qint64 at, uint32_t value) {
        return file_.seek(at) && file_.write(reinterpret_cast<const char *>(&value), 4) == 4;
    };
    const uint32_t frames = uint32_t(frameSizes_.size());
    return put(RiffSizeAt, riffSize) && put(TotalFramesAt, frames)
           && put(StreamLengthAt, frames) && put(MoviSizeAt, moviSize);
}

// --- reader -------------------------------------------------------------------------------------

bool AviReader::fail(const QString &text)
{
    error_ = text;
    frameOffsets_.clear();
    file_.close();
    return false;
}

bool AviReader::open(const QString &fileName)
{
    file_.close();
    width_ = height_ = rate_ = scale_ = 0;
    frameBytes_ = 0;
    claimedFrames_ = 0;
    haveFormat_ = false;
    frameOffsets_.clear();
    buffer_ = {};
    error_.clear();
    file_.setFileName(fileName);
    if (!file_.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not open the movie file %1: %2")
                        .arg(QFileInfo(fileName).fileName(), file_.errorString()));
    uint8_t head[12];
    if (file_.read(reinterpret_cast<char *>(head), 12) != 12 || !sameCode(head, "RIFF")
        || !sameCode(head + 8, "AVI "))
        return fail(QStringLiteral("%1 is not an AVI movie.").arg(QFileInfo(fileName).fileName()));
    const qint64 end = std::min<qint64>(file_.size(), 8 + qint64(readU32(head + 4)));
    bool sawMovi = false;
    for (qint64 at = 12; at + 12 <= end;) {
        uint8_t chunk[12];
        if (!file_.seek(at) || file_.read(reinterpret_cast<char *>(chunk), 12) != 12)
            break;
        const qint64 size = readU32(chunk + 4);
        const qint64 next = at + 8 + size + (size & 1);
        if (sameCode(chunk, "LIST") && sameCode(chunk + 8, "hdrl")) {
            if (!readHeaderList(at + 12, std::min(at + 8 + size, end)))
                return false;
        } else if (sameCode(chunk, "LIST") && sameCode(chunk + 8, "movi")) {
            if (!haveFormat_)
                return fail(QStringLiteral("The movie has no video format before its frames."));
            // A cut file still gives the frames that are whole.
            if (!readFrameList(at + 12, std::min(at + 8 + size, end)))
                return false;
            sawMovi = true;
        }
        at = next;
    }
    if (!haveFormat_ || !sawMovi)
        return fail(QStringLiteral("%1 holds no uncompressed video stream.")
                        .arg(QFileInfo(fileName).fileName()));
    // Frames were found only where the file holds all their bytes, so the frame buffer (made when
    // the first frame is read) is never larger than the file. A header that claims frames of
    // which the file holds none is damaged.
    if (claimedFrames_ > 0 && frameOffsets_.empty())
        return fail(QStringLiteral("%1 holds none of the %2 frames of %3 x %4 pixels its header "
                                   "claims.")
                        .arg(QFileInfo(fileName).fileName())
                        .arg(claimedFrames_)
                        .arg(width_)
                        .arg(std::abs(height_)));
    return true;
}

// Takes the first video stream's rate and its 24-bit uncompressed format.
bool AviReader::readHeaderList(qint64 start, qint64 end)
{
    if (end - start > (1 << 20))
        return fail(QStringLiteral("The movie header is damaged."));
    if (!file_.seek(start))
        return fail(QStringLiteral("The movie header is damaged."));
    const QByteArray block = file_.read(end - start);
    const auto *data = reinterpret_cast<const uint8_t *>(block.constData());
    const qint64 n = block.size();
    bool video = false;
    for (qint64 at = 0; at + 8 <= n;) {
        const uint8_t *chunk = data + at;
        const qint64 size = readU32(chunk + 4);
        if (sameCode(chunk, "LIST")) { // strl: descend
            at += 12;
            continue;
        }
        if (at + 8 + size > n)
            break;
        const uint8_t *body = chunk + 8;
        if (sameCode(chunk, "avih") && size >= 20) {
            claimedFrames_ = readU32(body + 16);
        } else if (sameCode(chunk, "strh") && size >= 48 && !haveFormat_) {
            video = sameCode(body, "vids");
            scale_ = int(std::min<uint32_t>(readU32(body + 20), 1u << 30));
            rate_ = int(std::min<uint32_t>(readU32(body + 24), 1u << 30));
        } else if (sameCode(chunk, "strf") && size >= 40 && video && !haveFormat_) {
            const int32_t width = readI32(body + 4);
            const int32_t height = readI32(body + 8);
            const uint16_t bits = readU16(body + 14);
            const uint32_t compression = readU32(body + 16);
            if (bits != 24 || compression != 0)
                return fail(QStringLiteral("Only uncompressed 24-bit movies can be shown."));
            if (width < 1 || width > MaxSide || height == 0 || height < -MaxSide
                || height > MaxSide)
                return fail(QStringLiteral("The movie's frame size %1 x %2 is not valid.")
                                .arg(width)
                                .arg(height));
            width_ = width;
            height_ = height;
            frameBytes_ = uint32_t(dibRowBytes(width, 24) * std::abs(height));
            haveFormat_ = true;
        }
        at += 8 + size + (size & 1);
    }
    return true;
}

// Every 00db/00dc chunk of the frame size inside the movi list is a frame; a chunk that runs past
// the end of the file (a cut movie) ends the list.
bool AviReader::readFrameList(qint64 start, qint64 end)
{
    for (qint64 at = start; at + 8 <= end;) {
        uint8_t chunk[8];
        if (!file_.seek(at) || file_.read(reinterpret_cast<char *>(chunk), 8) != 8)
            break;
        const qint64 size = readU32(chunk + 4);
        if (at + 8 + size > end)
            break;
        if (sameCode(chunk, "LIST")) { // a 'rec ' list: step into it
            at += 12;
            continue;
        }
        const bool video = chunk[0] == '0' && chunk[1] == '0' && chunk[2] == 'd'
                           && (chunk[3] == 'b' || chunk[3] == 'c');
        if (video) {
            if (size != frameBytes_)
                return fail(QStringLiteral("A movie frame holds %1 bytes instead of %2.")
                                .arg(size)
                                .arg(frameBytes_));
            frameOffsets_.push_back(at + 8);
        }
        at += 8 + size + (size & 1);
    }
    return true;
}

QImage AviReader::frame(int index)
{
    if (index < 0 || index >= frameCount() || !file_.isOpen())
        return {};
    buffer_.resize(frameBytes_);
    if (!file_.seek(frameOffsets_[size_t(index)])
        || file_.read(reinterpret_cast<char *>(buffer_.data()), frameBytes_) != qint64(frameBytes_))
        return {};
    const int rows = std::abs(height_);
    QImage image(width_, rows, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    const int64_t rowBytes = dibRowBytes(width_, 24);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *in = buffer_.data() + (height_ > 0 ? rows - 1 - y : y) * rowBytes;
        uint8_t *out = image.scanLine(y);
        for (int x = 0; x < width_; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return image;
}
