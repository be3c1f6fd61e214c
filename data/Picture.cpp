// The picture object: storage, sizing, value range, display range and rendering into the bitmap.
#include "data/Picture.h"

#include "platform/RowBands.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Adding and removing 1.5 * 2^52 leaves the nearest integer, halves to even, under the default
// rounding mode; inline and branch-free, unlike a call to nearbyint per pixel.
constexpr double roundingShift = 6755399441055744.0;

inline uint8_t paletteIndex(double v, double base, double scale)
{
    double t = (v - base) * scale;
    // Written so that NaN and -Inf fall to 0 and +Inf to 255.
    t = t > 0 ? t : 0;
    t = t < 255 ? t : 255;
    // t lies in 0..255 here, so the conversion cannot leave the range of uint8_t.
    return static_cast<uint8_t>(static_cast<int>((t + roundingShift) - roundingShift));
}

struct Extremes
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
};

// Smallest and largest value of a run of values, NaN skipped (it fails every comparison),
// infinities included. Four running pairs let the comparisons overlap.
Extremes extremesIgnoringNaN(const double *values, int64_t count)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[4] = {inf, inf, inf, inf};
    double hi[4] = {-inf, -inf, -inf, -inf};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double v = values[i + k];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    }
    for (; i < count; ++i) {
        lo[0] = values[i] < lo[0] ? values[i] : lo[0];
        hi[0] = values[i] > hi[0] ? values[i] : hi[0];
    }
    Extremes e;
    for (int k = 0; k < 4; ++k) {
        e.lo = lo[k] < e.lo ? lo[k] : e.lo;
        e.hi = hi[k] > e.hi ? hi[k] : e.hi;
    }
    return e;
}

// The slow path for pictures that hold infinities.
Extremes finiteExtremes(const double *values, int64_t count)
{
    Extremes e;
    for (int64_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (std::isfinite(v)) {
            e.lo = v < e.lo ? v : e.lo;
            e.hi = v > e.hi ? v : e.hi;
        }
    }
    return e;
}

// Writes one data row as bitmap pixels: 4-byte stores of the packed palette entries, the last
// pixel bytewise so that nothing reaches past the line.
void renderRow(const double *row, int32_t cols, double base, double scale, const uint32_t *packed,
               uchar *out)
{
    int32_t c = 0;
#ifdef __SSE2__
    // The same arithmetic as paletteIndex, two values at a time: max against 0 turns NaN into
    // 0, and the conversion rounds half to even under the default rounding mode.
    const __m128d baseV = _mm_set1_pd(base);
    const __m128d scaleV = _mm_set1_pd(scale);
    const __m128d zero = _mm_setzero_pd();
    const __m128d top = _mm_set1_pd(255.0);
    for (; c + 4 < cols; c += 4) {
        __m128d a = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(row + c), baseV), scaleV);
        __m128d b = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(row + c + 2), baseV), scaleV);
        a = _mm_min_pd(_mm_max_pd(a, zero), top);
        b = _mm_min_pd(_mm_max_pd(b, zero), top);
        alignas(16) int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(index),
                        _mm_unpacklo_epi64(_mm_cvtpd_epi32(a), _mm_cvtpd_epi32(b)));
        for (int k = 0; k < 4; ++k)
            std::memcpy(out + 3 * (c + k), &packed[index[k]], 4);
    }
#endif
    for (; c < cols - 1; ++c)
        std::memcpy(out + 3 * c, &packed[paletteIndex(row[c], base, scale)], 4);
    if (cols > 0)
        std::memcpy(out + 3 * (cols - 1), &packed[paletteIndex(row[cols - 1], base, scale)], 3);
}

// Bytes of one bitmap line: 3 per pixel, padded to a multiple of 4.
int64_t scanLineBytesFor(int64_t cols)
{
    return (3 * cols + 3) / 4 * 4;
}

// The sizes of a picture's blocks: values (at least one, so that every row pointer is valid even
// with 0 columns), mask and bitmap.
struct PictureBlockBytes
{
    std::size_t values = 0;
    std::size_t mask = 0;
    std::size_t bitmap = 0;
};

PictureBlockBytes pictureBlockBytes(int64_t cols, int64_t rows)
{
    const int64_t count = cols * rows;
    return {static_cast<std::size_t>(std::max<int64_t>(count, 1)) * sizeof(double),
            static_cast<std::size_t>(count),
            static_cast<std::size_t>(scanLineBytesFor(cols) * rows)};
}

// `bytes` zero bytes from a series' memory, or a block of its own without one.
LargeBlock zeroedBlock(SeriesMemory *memory, std::size_t bytes)
{
    return memory ? memory->allocateZeroed(bytes) : allocateZeroedLargeBlock(bytes);
}

// A zeroed RGB888 image over a large block, so that its first touch is cheap and its pages cost
// nothing until the first render; the block goes back when the last copy of the image is gone.
QImage makeBitmap(int32_t cols, int32_t rows, int64_t lineBytes, SeriesMemory *memory)
{
    if (cols == 0 || rows == 0)
        return QImage();
    auto owner = std::make_unique<LargeBlock>(
        zeroedBlock(memory, static_cast<std::size_t>(lineBytes * rows)));
    auto *pixels = static_cast<uchar *>(owner->get());
    QImage image(
        pixels, cols, rows, static_cast<qsizetype>(lineBytes), QImage::Format_RGB888,
        [](void *info) { delete static_cast<LargeBlock *>(info); }, owner.get());
    if (image.isNull())
        throw std::bad_alloc();
    owner.release();
    return image;
}

// A bitmap put in place from outside the picture is written by no render.
EngineResult notTwentyFourBits()
{
    return EngineResult::failure(QStringLiteral("PixelFormat is not 24 bit"));
}

} // namespace

uint8_t colorIndex(double v, double base, double scale)
{
    return paletteIndex(v, base, scale);
}

void TPictureMask::resize(int64_t cols, int64_t rows, uint8_t fill, SeriesMemory *memory)
{
    clear();
    // A fresh block reads as zeros: only another fill has to be written, and that waits for the
    // first access.
    block_ = zeroedBlock(memory, static_cast<std::size_t>(cols * rows));
    cols_ = cols;
    rows_ = rows;
    fill_ = fill;
    filled_.store(fill == 0, std::memory_order_release);
}

void TPictureMask::fillOnFirstUse() const
{
    const std::lock_guard lock(fillLock_);
    if (filled_.load(std::memory_order_relaxed))
        return;
    std::memset(block_.get(), fill_, static_cast<std::size_t>(cols_ * rows_));
    filled_.store(true, std::memory_order_release);
}

void TPictureMask::clear()
{
    block_.reset();
    cols_ = 0;
    rows_ = 0;
    filled_.store(true, std::memory_order_release);
}

void swap(TPictureMask &a, TPictureMask &b) noexcept
{
    using std::swap;
    swap(a.block_, b.block_);
    swap(a.cols_, b.cols_);
    swap(a.rows_, b.rows_);
    swap(a.fill_, b.fill_);
    const bool aFilled = a.filled_.load(std::memory_order_acquire);
    a.filled_.store(b.filled_.load(std::memory_order_acquire), std::memory_order_release);
    b.filled_.store(aFilled, std::memory_order_release);
}

TSXMPicture::TSXMPicture() : TSXMPicture(nullptr) { }

TSXMPicture::TSXMPicture(std::shared_ptr<SeriesFrameMemory> memory) : memory_(std::move(memory))
{
    InitPalette();
}

SeriesFrameMemory::SeriesFrameMemory(std::size_t valueBytes, std::size_t maskBytes,
                                     std::size_t bitmapBytes)
    : values(valueBytes), masks(maskBytes), bitmaps(bitmapBytes)
{ }

std::shared_ptr<SeriesFrameMemory> seriesMemoryFor(int32_t cols, int32_t rows, int64_t count)
{
    const PictureBlockBytes frame = pictureBlockBytes(std::max(cols, 0), std::max(rows, 0));
    const auto frames = static_cast<std::size_t>(std::max<int64_t>(count, 0));
    return std::make_shared<SeriesFrameMemory>(frames * SeriesMemory::footprint(frame.values),
                                               frames * SeriesMemory::footprint(frame.mask),
                                               frames * SeriesMemory::footprint(frame.bitmap));
}

TSXMPicture::~TSXMPicture() = default;

bool TSXMPicture::hasData() const
{
    return !Rows.empty() && XPixel > 0;
}

int64_t TSXMPicture::pixelCount() const
{
    return Rows.empty() ? 0 : int64_t(XPixel) * int64_t(YPixel);
}

double *TSXMPicture::values()
{
    return Rows.empty() ? nullptr : Rows[0];
}

const double *TSXMPicture::values() const
{
    return Rows.empty() ? nullptr : Rows[0];
}

void TSXMPicture::releaseData()
{
    Rows.clear();
    Rows.shrink_to_fit();
    valueBlock_.reset();
    // The mask and our reference to the bitmap go too, so that resizing a large picture never
    // holds the old and the new storage at once.
    Mask.clear();
    Bitmap = QImage();
}

bool TSXMPicture::allocateData(int32_t cols, int32_t rows)
{
    const PictureBlockBytes bytes = pictureBlockBytes(cols, rows);
    const std::size_t rowTableBytes = static_cast<std::size_t>(rows) * sizeof(double *);
    if (!fitsInMemory(bytes.values + bytes.mask + bytes.bitmap + rowTableBytes))
        return false;
    try {
        // Fresh zero pages: a reader that fills the picture touches each page once, not twice.
        LargeBlock block = zeroedBlock(memory_ ? &memory_->values : nullptr, bytes.values);
        std::vector<double *> rowTable(static_cast<std::size_t>(rows));
        auto *first = static_cast<double *>(block.get());
        for (int64_t r = 0; r < rows; ++r)
            rowTable[static_cast<std::size_t>(r)] = first + r * cols;
        Mask.resize(cols, rows, 1, memory_ ? &memory_->masks : nullptr);
        Bitmap
            = makeBitmap(cols, rows, scanLineBytesFor(cols), memory_ ? &memory_->bitmaps : nullptr);
        valueBlock_ = std::move(block);
        Rows = std::move(rowTable);
    } catch (const std::bad_alloc &) {
        releaseData();
        return false;
    }
    return true;
}

EngineResult TSXMPicture::SetPictureSize(int32_t Cols, int32_t RowCount)
{
    releaseData();
    // A picture left without data reports no size, so loops over its own size do nothing.
    const auto refuse = [this](QString message) {
        XPixel = 0;
        YPixel = 0;
        return EngineResult::failure(std::move(message));
    };
    if (Cols < 0 || RowCount < 0)
        return refuse(QStringLiteral("Picture too small!"));
    if (Cols > MaxPictureSide || RowCount > MaxPictureSide)
        return refuse(QStringLiteral("Picture too big! (Limit is %1px.)").arg(MaxPictureSide));
    if (RowCount == 0 || !allocateData(Cols, RowCount))
        return refuse(QStringLiteral("Can't get memory!"));
    ScanLineBytes = static_cast<int32_t>(scanLineBytesFor(Cols));
    YPixel = RowCount;
    ScanPara.yPixel = RowCount;
    XPixel = Cols;
    ScanPara.xPixel = Cols;
    IsFourierImage = false;
    FixedRange = false;
    IsSpectroscopy = 0;
    return EngineResult::success();
}

void TSXMPicture::FindMinMax()
{
    if (!hasData())
        return;
    // Non-finite values are skipped: one Inf would otherwise make every colour index 0 or 255.
    // The fast pass only skips NaN; pictures holding infinities are rare enough to pay for a
    // second, slower pass.
    const double *first = values();
    const int64_t cols = XPixel;
    const int32_t bands = rowBandCount(YPixel, pixelCount());
    std::vector<Extremes> bandExtremes(static_cast<std::size_t>(bands));
    forRowBands(YPixel, bands, [&](int32_t band, int32_t begin, int32_t end) {
        bandExtremes[static_cast<std::size_t>(band)]
            = extremesIgnoringNaN(first + begin * cols, (end - begin) * cols);
    });
    Extremes e;
    for (const Extremes &found : bandExtremes) {
        e.lo = found.lo < e.lo ? found.lo : e.lo;
        e.hi = found.hi > e.hi ? found.hi : e.hi;
    }
    if (std::isinf(e.lo) || std::isinf(e.hi))
        e = finiteExtremes(values(), pixelCount());
    double lo = e.lo;
    double hi = e.hi;
    if (lo > hi) {
        lo = 0;
        hi = 0;
    }
    ZMin = lo;
    ZMax = hi;
}

void TSXMPicture::FindDisplayRange()
{
    if (Rows.empty())
        return;
    double lo = ZMin;
    double hi = ZMax;
    if (lo == hi) {
        lo -= 1e-9;
        hi += 1e-9;
    }
    double w = (hi - lo) / 175;
    if (w == 0)
        w = 1;
    ZLow = lo;
    ZHigh = lo + 174 * w;
}

void TSXMPicture::renderRows(double base)
{
    const double scale = ColorScale;
    // Each entry as the four bytes red, green, blue, 0, so that a pixel is one 4-byte store whose
    // spare byte the next pixel overwrites.
    uint32_t packed[256];
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = LogPalette[i];
        const uint8_t bytes[4] = {e.red, e.green, e.blue, 0};
        std::memcpy(&packed[i], bytes, 4);
    }
    uchar *bits = Bitmap.bits();
    const qsizetype lineBytes = Bitmap.bytesPerLine();
    forRowBands(YPixel, rowBandCount(YPixel, pixelCount()),
                [&](int32_t, int32_t begin, int32_t end) {
                    for (int32_t r = begin; r < end; ++r)
                        renderRow(Rows[r], XPixel, base, scale, packed,
                                  bits + qsizetype(YPixel - 1 - r) * lineBytes);
                });
}

void TSXMPicture::renderMaskedRows()
{
    const double base = ZLow;
    const double scale = ColorScale;
    uchar *bits = Bitmap.bits();
    const qsizetype lineBytes = Bitmap.bytesPerLine();
    forRowBands(
        YPixel, rowBandCount(YPixel, pixelCount()), [&](int32_t, int32_t begin, int32_t end) {
            for (int32_t r = begin; r < end; ++r) {
                const double *row = Rows[r];
                const uint8_t *selected = Mask[r];
                uchar *out = bits + qsizetype(YPixel - 1 - r) * lineBytes;
                for (int32_t c = 0; c < XPixel; ++c, out += 3) {
                    if (selected[c] != 0) {
                        out[0] = 0;
                        out[2] = 0;
                    } else {
                        const PaletteEntry &e = LogPalette[paletteIndex(row[c], base, scale)];
                        out[0] = e.red;
                        out[2] = e.blue;
                    }
                }
            }
        });
}

EngineResult TSXMPicture::RenderToBitmap(QImage &Dest)
{
    if (!hasData())
        return EngineResult::success();
    if (KeepPalette == 0) {
        FindMinMax();
        InitPalette();
    }
    if (!FixedRange)
        FindDisplayRange();
    ColorScale = ZHigh == ZLow ? 1.0 : 255 / (ZHigh - ZLow);
    // Dropping the caller's copy first lets the render write in place instead of detaching.
    if (&Dest != &Bitmap)
        Dest = QImage();
    if (Bitmap.format() != QImage::Format_RGB888) {
        Dest = Bitmap;
        return notTwentyFourBits();
    }
    if (Bitmap.width() == XPixel && Bitmap.height() == YPixel)
        renderRows(ZLow);
    Dest = Bitmap;
    return EngineResult::success();
}

EngineResult TSXMPicture::RenderMasked(QImage &Dest)
{
    if (!hasData())
        return EngineResult::success();
    if (&Dest != &Bitmap)
        Dest = QImage();
    if (Bitmap.format() != QImage::Format_RGB888) {
        Dest = Bitmap;
        return notTwentyFourBits();
    }
    if (Bitmap.width() == XPixel && Bitmap.height() == YPixel && Mask.rowCount() == YPixel
        && Mask.columnCount() == XPixel) {
        renderMaskedRows();
    }
    Dest = Bitmap;
    return EngineResult::success();
}

void TSXMPicture::RenderFullRange(QImage &Dest)
{
    if (!hasData())
        return;
    FindMinMax();
    ColorScale = ZMax == ZMin ? 1.0 : 255 / (ZMax - ZMin);
    if (&Dest != &Bitmap)
        Dest = QImage();
    if (Bitmap.format() == QImage::Format_RGB888 && Bitmap.width() == XPixel
        && Bitmap.height() == YPixel)
        renderRows(ZMin);
    Dest = Bitmap;
}

uint32_t TSXMPicture::PixelColor(int32_t Col, int32_t Row) const
{
    if (!hasData() || Col < 0 || Col >= XPixel || Row < 0 || Row >= YPixel)
        return 0;
    const PaletteEntry &e = LogPalette[paletteIndex(Rows[Row][Col], ZLow, ColorScale)];
    return uint32_t(e.red) + uint32_t(e.green) * 256u + uint32_t(e.blue) * 65536u;
}

void TSXMPicture::InitPalette()
{
    ::InitPalette(LogPalette, PaletteName);
}

bool TSXMPicture::LoadPalette()
{
    return ::LoadPalette(LogPalette, PaletteName);
}

EngineResult renderAfresh(const TSXMPicture &picture, QImage &bitmap)
{
    if (!picture.hasData()) {
        bitmap = QImage();
        return EngineResult::success();
    }
    TSXMPicture copy;
    if (EngineResult copied = copy.CopyPicture(picture); !copied)
        return copied;
    copy.LogPalette = picture.LogPalette;
    copy.PaletteName = picture.PaletteName;
    if (picture.IsSpectroscopy == 0) {
        copy.FixedRange = picture.FixedRange;
        copy.ZLow = picture.ZLow;
        copy.ZHigh = picture.ZHigh;
    } else {
        copy.KeepPalette = 0;
    }
    return copy.RenderToBitmap(bitmap);
}

void TSXMPicture::swapContents(TSXMPicture &other) noexcept
{
    using std::swap;
    swap(ZMin, other.ZMin);
    swap(ZMax, other.ZMax);
    swap(ZLow, other.ZLow);
    swap(ZHigh, other.ZHigh);
    swap(YPixel, other.YPixel);
    swap(XPixel, other.XPixel);
    swap(ScanPara, other.ScanPara);
    swap(IsFourierImage, other.IsFourierImage);
    swap(Bitmap, other.Bitmap);
    swap(LogPalette, other.LogPalette);
    swap(Rows, other.Rows);
    swap(Mask, other.Mask);
    swap(KeepPalette, other.KeepPalette);
    swap(FixedRange, other.FixedRange);
    swap(IsSpectroscopy, other.IsSpectroscopy);
    swap(SpecPoints, other.SpecPoints);
    swap(SpecAbscissae, other.SpecAbscissae);
    swap(SpecAbscissaNames, other.SpecAbscissaNames);
    swap(ColorScale, other.ColorScale);
    swap(ScanLineBytes, other.ScanLineBytes);
    swap(PaletteName, other.PaletteName);
    swap(valueBlock_, other.valueBlock_);
    swap(memory_, other.memory_);
}

EngineResult TSXMPicture::CopyPicture(const TSXMPicture &source)
{
    if (EngineResult sized = SetPictureSize(source.XPixel, source.YPixel); !sized)
        return sized;
    copyOfSameSize(source);
    return EngineResult::success();
}

void TSXMPicture::copyOfSameSize(const TSXMPicture &source)
{
    if (pixelCount() > 0)
        std::memcpy(values(), source.values(),
                    static_cast<std::size_t>(pixelCount()) * sizeof(double));
    ScanPara = source.ScanPara;
    ZMin = source.ZMin;
    ZMax = source.ZMax;
    IsFourierImage = source.IsFourierImage;
    KeepPalette = source.KeepPalette;
}
