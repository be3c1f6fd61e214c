// Uncompressed AVI movies of our own: a writer of RIFF AVI 1.0 files (one video stream of 24-bit
// bottom-up DIB frames, every frame a key frame, an idx1 index) and a reader of such files for the
// preview and the checks. Video for Windows is not there to do it.
#pragma once

#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The BITMAPINFOHEADER of a frame as the movie stores it (40 bytes on disk).
struct BitmapInfoHeader
{
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0; // uncompressed RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// The header of `bitmap`'s DIB: 16- and 32-bit pictures are written with 24 bits, pictures of 8
// bits or fewer keep their depth and count their colour-table entries.
BitmapInfoHeader bitmapInfoHeaderOf(const QImage &bitmap);

// Bytes of one DIB row of `width` pixels at `bitCount` bits: padded to a multiple of 4.
int64_t dibRowBytes(int64_t width, int bitCount);

// Header-block and pixel-block sizes of `bitmap`'s DIB: 40 bytes for 24 bits, else room for the
// colour table besides; the pixel block is biSizeImage.
struct DibSizes
{
    int64_t headerBytes = 0;
    int64_t imageBytes = 0;
};
DibSizes dibSizesOf(const QImage &bitmap);

// Copies `bitmap` (any RGB format) as 24-bit rows, bottom row first, blue-green-red, each row
// padded with zeros to a multiple of 4, into `pixels` (dibSizesOf(...).imageBytes of room).
void copyDibBits(const QImage &bitmap, uint8_t *pixels);

// One row of `width` pixels as blue-green-red bytes into `out` (3 * width bytes), from red-green-
// blue bytes or from 0xAARRGGBB words (alpha dropped).
void bgrRowOfRgb888(const uint8_t *in, int width, uint8_t *out);
void bgrRowOfRgb32(const uint32_t *in, int width, uint8_t *out);

// Writes a movie frame by frame into a file beside the chosen one, which takes the chosen name
// only once finish() has written it whole. Until then, and for good when a frame could not be
// added, the movie is cancelled or the writer is destroyed unfinished, whatever the name held
// stays as it was and no unfinished movie is left.
class AviWriter
{
public:
    // The most a RIFF AVI 1.0 file can hold: its size fields are 32-bit.
    static constexpr uint64_t RiffLimitBytes = 0xFFFFFFFFull;

    // `limitBytes` lowers the file size limit (tests).
    explicit AviWriter(uint64_t limitBytes = RiffLimitBytes);
    ~AviWriter();
    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    // Starts a movie to be saved as `fileName`, of frames of width x height at `rate` frames per
    // second. False with error() set when the sizes or rate are refused or the file cannot be
    // created.
    bool open(const QString &fileName, int width, int height, int rate);
    // Appends `frame` (scaled frames are the caller's business: it must have the opened size).
    // False with error() set when it cannot be written or would take the file past the limit;
    // no later frame is then accepted and the movie will not be saved.
    bool addFrame(const QImage &frame);
    // The DIB of the next frame (bottom-up 24-bit rows, dibRowBytes(width, 24) bytes each), to
    // be filled in place and appended by addFrameBits(); null when not open. It keeps the last
    // frame's bytes until it is filled again.
    uint8_t *frameBits();
    // Appends the frame in frameBits(); fails like addFrame.
    bool addFrameBits();
    // Writes the index and the sizes and brings the movie to the disk, the long part of the
    // finish; no frame is accepted after it. The movie can still be dropped: all finish() has
    // left to do is to put it in the file's place. False, with the file as it was before
    // open(), when that failed or a frame could not be added. Nothing when not open.
    // The bytes go to the disk on a thread of their own, which may take seconds for a large
    // movie; meanwhile `whileSyncing` is called every few milliseconds (the caller's window
    // takes in input there), and complete() returns once the bytes are on the disk.
    bool complete(const std::function<void()> &whileSyncing = {});
    // Completes the movie when not yet done and puts it in the file's place; false, with the
    // file as it was before open(), when either failed. Nothing when not open.
    bool finish();
    // Drops the unfinished movie; the file stays as it was before open().
    void cancel();

    int frameCount() const { return int(frameSizes_.size()); }
    QString error() const { return error_; }

    // Tests only: a slow disk. Called on the sync's thread once the movie's bytes are on the
    // disk, before complete() learns it.
    static inline std::function<void()> slowDiskForTests;

private:
    bool writeHeaders();
    bool frameFits();
    bool writeFrame();
    bool patchSizes(uint32_t riffSize, uint32_t moviSize);
    QString syncToDisk(const std::function<void()> &whileSyncing);
    bool failWith(const QString &text);

    QSaveFile file_;
    uint64_t limitBytes_;
    int width_ = 0;
    int height_ = 0;
    int rate_ = 0;
    BitmapInfoHeader format_;
    std::vector<uint8_t> pixels_;  // the one frame buffer
    std::vector<uint32_t> frameSizes_;
    uint64_t written_ = 0;         // bytes of the file so far
    bool broken_ = false;
    bool completed_ = false; // index and sizes written, the bytes on the disk
    QString error_;
};

// Reads the movies AviWriter writes (and others of the same kind: one uncompressed 24-bit video
// stream). Frames are read one at a time from the file.
class AviReader
{
public:
    // False with error() set when the file cannot be read or is not such a movie.
    bool open(const QString &fileName);

    int width() const { return width_; }
    int height() const { return height_; }
    int rate() const { return rate_; }
    int scale() const { return scale_; }
    int frameCount() const { return int(frameOffsets_.size()); }
    uint32_t frameBytes() const { return frameBytes_; }
    // Frame `index` top-down as RGB888; a null image when it cannot be read.
    QImage frame(int index);
    QString error() const { return error_; }

private:
    bool fail(const QString &text);
    bool readHeaderList(qint64 start, qint64 end);
    bool readFrameList(qint64 start, qint64 end);

    QFile file_;
    int width_ = 0;
    int height_ = 0;
    int rate_ = 0;
    int scale_ = 0;
    uint32_t frameBytes_ = 0;
    uint32_t claimedFrames_ = 0; // the main header's frame count
    bool haveFormat_ = false;
    std::vector<qint64> frameOffsets_;
    std::vector<uint8_t> buffer_;
    QString error_;
};
