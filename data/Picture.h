// The picture object: one frame of one channel, its values, display range, palette and bitmap.
#pragma once

#include "data/Palette.h"
#include "data/ScanPara.h"
#include "platform/LargeBlock.h"
#include "platform/Progress.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct TRealPoint
{
    double x = 0;
    double y = 0;

    bool operator==(const TRealPoint &) const = default;
};

using TRealArray = std::vector<double>;

// One selection byte per pixel (1 = selected), addressed Mask[row][column], in one block. A fresh
// mask is written on first access, not when sized: opening and showing a scan never reads it, and
// its pages then cost nothing. Banded passes may reach it from several threads at once.
class TPictureMask
{
public:
    TPictureMask() = default;
    TPictureMask(const TPictureMask &) = delete;
    TPictureMask &operator=(const TPictureMask &) = delete;

    uint8_t *operator[](int64_t row) { return bytes() + row * cols_; }
    const uint8_t *operator[](int64_t row) const { return bytes() + row * cols_; }

    uint8_t *data() { return bytes(); }
    const uint8_t *data() const { return bytes(); }
    int64_t columnCount() const { return cols_; }
    int64_t rowCount() const { return rows_; }
    int64_t size() const { return cols_ * rows_; }
    bool empty() const { return size() == 0; }

    // Gives the mask cols x rows entries, all `fill`, from `memory` when given (the masks of the
    // frames of a series); throws std::bad_alloc.
    void resize(int64_t cols, int64_t rows, uint8_t fill, SeriesMemory *memory = nullptr);
    void clear();
    // Exchanges blocks, sizes and pending fills; no other thread may use either mask meanwhile.
    friend void swap(TPictureMask &a, TPictureMask &b) noexcept;

private:
    uint8_t *bytes() const
    {
        if (!filled_.load(std::memory_order_acquire))
            fillOnFirstUse();
        return static_cast<uint8_t *>(block_.get());
    }
    void fillOnFirstUse() const;

    LargeBlock block_;
    int64_t cols_ = 0;
    int64_t rows_ = 0;
    uint8_t fill_ = 0;
    mutable std::atomic<bool> filled_ {true};
    mutable std::mutex fillLock_;
};

struct SeriesFrameMemory;

// Largest number of rows or columns of a picture.
inline constexpr int32_t MaxPictureSide = 100000;

// Values live in one contiguous block of XPixel * YPixel doubles, row after row; Rows[r][c] is row
// r, column c, and Rows.data() can be handed to FFT2D. Data row 0 is the bottom line of the shown
// image. Sizes are limited to MaxPictureSide per side; all size arithmetic is 64-bit.
//
// Bitmap is a QImage in Format_RGB888 (3 bytes per pixel, lines padded to ScanLineBytes); data row
// r is bitmap line YPixel - 1 - r. The render operations hand the caller a shared copy of it.
class TSXMPicture
{
public:
    // A picture without data holding the palette chosen in the settings. Its values, mask and
    // bitmap are blocks of its own.
    TSXMPicture();
    // The same for a frame of a series: its blocks below the huge-page size come from `memory`,
    // which the series' frames share (seriesMemoryFor), so that closing the series gives them
    // back in a few steps.
    explicit TSXMPicture(std::shared_ptr<SeriesFrameMemory> memory);
    virtual ~TSXMPicture();
    TSXMPicture(const TSXMPicture &) = delete;
    TSXMPicture &operator=(const TSXMPicture &) = delete;

    double ZMin = 0;
    double ZMax = 0;
    double ZLow = 0; // values at or below get palette entry 0
    double ZHigh = 0; // values at or above get palette entry 255
    int32_t YPixel = 0;
    int32_t XPixel = 0;
    TScanPara ScanPara;
    bool IsFourierImage = false;
    QImage Bitmap;
    TLogPalette LogPalette;
    std::vector<double *> Rows; // empty while the picture holds no data
    TPictureMask Mask;
    int32_t KeepPalette = 0; // 1: rendering neither rescans ZMin/ZMax nor reloads the palette
    bool FixedRange = false; // rendering keeps ZLow/ZHigh
    int32_t IsSpectroscopy = 0; // 1: one spectrum per row, shown as a line chart
    std::vector<TRealPoint> SpecPoints;
    std::array<TRealArray, 3> SpecAbscissae;
    QStringList SpecAbscissaNames;
    double ColorScale = 0; // palette entries per data unit of the last render
    int32_t ScanLineBytes = 0;
    QString PaletteName;

    // Discards the values and gives the picture Cols x Rows zeros, a full mask and a bitmap of
    // that size. On failure the picture is left without data (XPixel and YPixel 0) and the
    // result says why ("Picture too small!", "Picture too big! ...", "Can't get memory!"), for
    // the caller to show as an information message.
    EngineResult SetPictureSize(int32_t Cols, int32_t Rows);

    // ZMin/ZMax over the finite values; 0 and 0 when there are none.
    void FindMinMax();
    // The default display range: ZLow = ZMin, ZHigh = ZMin + 174/175 of the value range.
    void FindDisplayRange();

    // Render into Bitmap and hand it to Dest. A Bitmap that is no 24-bit one (put there from
    // outside) is handed on unwritten, and the result says so ("PixelFormat is not 24 bit"), for
    // the caller to show as a plain message.
    EngineResult RenderToBitmap(QImage &Dest);
    EngineResult RenderMasked(QImage &Dest);
    void RenderFullRange(QImage &Dest);
    // Red + green * 256 + blue * 65536 of the value at (Col, Row) under ZLow and ColorScale.
    uint32_t PixelColor(int32_t Col, int32_t Row) const;

    void InitPalette();
    bool LoadPalette();

    // True when the picture holds at least one value.
    bool hasData() const;
    // XPixel * YPixel as a 64-bit count.
    int64_t pixelCount() const;
    // Values of the whole picture, row after row (nullptr without data).
    double *values();
    const double *values() const;

    // Makes this picture a copy of `source`: sizes, values, ScanPara, ZMin, ZMax, IsFourierImage
    // and KeepPalette (the palette stays the one loaded here). Fails as SetPictureSize does.
    EngineResult CopyPicture(const TSXMPicture &source);
    // The same into this picture's own storage, which must have the size of `source`'s.
    void copyOfSameSize(const TSXMPicture &source);

    // Exchanges everything the two pictures hold (values, sizes, mask, bitmap, scan parameters,
    // display range, palette, and the series' memory the blocks come from): a picture built aside
    // takes the place of this one at once, while this object, which windows may point to, stays.
    void swapContents(TSXMPicture &other) noexcept;

private:
    void releaseData();
    bool allocateData(int32_t cols, int32_t rows);
    void renderRows(double base);
    void renderMaskedRows();

    LargeBlock valueBlock_;
    std::shared_ptr<SeriesFrameMemory> memory_; // null: blocks of its own
};

// The memory the frames of one series share. Values, masks and bitmaps are each carved from
// mappings of their own: the values a reader writes then fault in huge pages of values only, and
// masks nobody reads and bitmaps of frames never shown cost nothing, as blocks of their own would.
struct SeriesFrameMemory
{
    SeriesFrameMemory(std::size_t valueBytes, std::size_t maskBytes, std::size_t bitmapBytes);

    SeriesMemory values;
    SeriesMemory masks;
    SeriesMemory bitmaps;
};

// The memory for a series of `count` frames of `cols` x `rows`, for its frames to share
// (TSXMPicture(memory)); it is sized for them and grows when frames are resized.
std::shared_ptr<SeriesFrameMemory> seriesMemoryFor(int32_t cols, int32_t rows, int64_t count);

// Sets each value to valueAt(column, row), for a source stored column after column. Columns are
// taken in blocks, so that each row is written in contiguous stretches while the source's columns
// are read in step.
template<typename ValueFn> void fillByColumnBlocks(TSXMPicture &pic, ValueFn &&valueAt)
{
    constexpr int32_t block = 64;
    for (int32_t c0 = 0; c0 < pic.XPixel; c0 += block) {
        const int32_t c1 = std::min(pic.XPixel, c0 + block);
        for (int32_t r = 0; r < pic.YPixel; ++r) {
            double *row = pic.Rows[size_t(r)];
            for (int32_t c = c0; c < c1; ++c)
                row[c] = valueAt(c, r);
        }
    }
}

// The bitmap that the picture's image window would render for it now, made from a copy with the
// picture's own display range and palette, so that the picture itself is left as it was: a
// picture changed in place shows its new values even where its window has not rendered it since
// (a frame other than the current one). A spectroscopy picture, which its window shows as a
// chart, is rendered over its own value range. Without data `bitmap` becomes null; when no copy
// can be had, `bitmap` keeps what it held and the result says why ("Can't get memory!").
EngineResult renderAfresh(const TSXMPicture &picture, QImage &bitmap);

// Palette index of value v under `base` and `scale`: (v - base) * scale rounded half to even and
// clamped to 0..255; NaN gives 0, +Inf 255, -Inf 0.
uint8_t colorIndex(double v, double base, double scale);
