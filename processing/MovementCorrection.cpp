// Movement correction: measuring the drift of every frame by FFT cross-correlation with frame 0,
// and placing the frames on a common canvas.
//
// The frames are real, so their transforms are the real-input ones: half spectra, half the work
// and memory of complex transforms. Up to four pairs of frames are measured at the same time, each
// pair on a thread with work planes of its own.
#include "processing/MovementCorrection.h"

#include "data/FFT.h"
#include "data/Picture.h"
#include "platform/LargeBlock.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Transforms up to this side run several pairs at once; larger ones one frame at a time with a
// pause for events after each.
constexpr int32_t ParallelTransformLimit = 2048;
constexpr int MaxParallelPairs = 4;

const QString NoMemory = QStringLiteral("Can't get memory!");
const QString SeriesChanged = QStringLiteral(
    "The series changed while its movement was corrected; no frame was changed.");

// Row tables over planes of P rows in one large block, cleared once by the system when it is first
// touched: every use writes each value it later reads, so the block is never cleared again.
class PlaneRows
{
public:
    // One plane per entry of `strides`: the distance of its rows in values. Throws std::bad_alloc.
    PlaneRows(int32_t p, std::initializer_list<size_t> strides)
        : rows_(strides.size() * size_t(p)), p_(p)
    {
        size_t values = 0;
        for (const size_t stride : strides)
            values += stride * size_t(p);
        block_ = allocateZeroedLargeBlock(values * sizeof(double));
        double *next = static_cast<double *>(block_.get());
        size_t row = 0;
        for (const size_t stride : strides) {
            for (int32_t r = 0; r < p; ++r, next += stride)
                rows_[row++] = next;
        }
    }
    double *const *plane(int index) const { return rows_.data() + size_t(index) * size_t(p_); }

private:
    LargeBlock block_;
    std::vector<double *> rows_;
    int32_t p_;
};

// Row distances: a multiple of eight values, so that each row starts on a cache line, and not a
// power of two, so that the column passes do not keep evicting their own lines.
size_t halfRowStride(int32_t p)
{
    return (size_t(p) / 2 + 8) / 8 * 8;
}
size_t fullRowStride(int32_t p)
{
    return size_t(p) + 8;
}

// Columns 0..P/2 of a centred P x P spectrum: all of it for a real picture. With full rows the
// real part doubles as a P x P picture, which the real-input transforms read and write in place:
// a work set is the mean-free frame, its spectrum and its correlation surface in turn.
struct HalfSpectrum
{
    int32_t side;
    PlaneRows planes;

    // Throws std::bad_alloc.
    HalfSpectrum(int32_t p, bool fullRows)
        : side(p), planes(p, {fullRows ? fullRowStride(p) : halfRowStride(p), halfRowStride(p)})
    { }
    double *const *re() const { return planes.plane(0); }
    double *const *im() const { return planes.plane(1); }
};

// Bytes of the reference's half spectrum and `sets` sets of work planes.
size_t planeBytes(int32_t p, int sets)
{
    const size_t half = size_t(p) * halfRowStride(p);
    const size_t full = size_t(p) * fullRowStride(p);
    return (2 * half + size_t(sets) * (full + half)) * sizeof(double);
}

// Up to `wanted` sets of work planes, fewer rather than none where memory is short; 0 when not
// even one fits beside the reference.
int setsFittingInMemory(int32_t p, int wanted)
{
    for (int sets = wanted; sets >= 1; --sets) {
        if (fitsInMemory(planeBytes(p, sets)))
            return sets;
    }
    return 0;
}

// The mean of a frame's finite values (0 when there are none) and whether they vary at all.
struct FrameStatistics
{
    double mean = 0;
    bool varies = false;
};

FrameStatistics frameStatistics(const TSXMPicture &frame)
{
    double sum = 0, low = std::numeric_limits<double>::infinity(), high = -low;
    int64_t count = 0;
    for (int32_t r = 0; r < frame.YPixel; ++r) {
        const double *row = frame.Rows[size_t(r)];
        for (int32_t c = 0; c < frame.XPixel; ++c) {
            const double v = row[c];
            if (!std::isfinite(v))
                continue;
            sum += v;
            ++count;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (count == 0)
        return {};
    return {sum / double(count), high > low};
}

// `target` := the frame minus its mean at rows 0..H-1, columns 0..W-1 and 0 everywhere else (a
// value that is no number counts as the mean). Zero, not minus the mean, outside the frame: the
// frame's border would otherwise dominate the correlation and pin the peak at no shift.
// Each value is written once: the plane holds the previous frame's surface.
void loadMeanFree(const TSXMPicture &frame, double mean, double *const *target, int32_t p)
{
    for (int32_t r = 0; r < p; ++r) {
        double *out = target[r];
        if (r >= frame.YPixel) {
            std::fill_n(out, p, 0.0);
            continue;
        }
        const double *in = frame.Rows[size_t(r)];
        for (int32_t c = 0; c < frame.XPixel; ++c)
            out[c] = std::isfinite(in[c]) ? in[c] - mean : 0.0;
        std::fill(out + frame.XPixel, out + p, 0.0);
    }
}

// The largest value of a row (-infinity when none is a number), kept in eight running maxima so
// that each comparison need not wait for the one before.
double rowMaximum(const double *row, int32_t n)
{
    constexpr int Runs = 8;
    double maxima[Runs];
    std::fill_n(maxima, Runs, -std::numeric_limits<double>::infinity());
    int32_t c = 0;
    for (; c + Runs <= n; c += Runs) {
        for (int k = 0; k < Runs; ++k)
            maxima[k] = row[c + k] > maxima[k] ? row[c + k] : maxima[k];
    }
    for (; c < n; ++c)
        maxima[0] = row[c] > maxima[0] ? row[c] : maxima[0];
    return *std::max_element(maxima, maxima + Runs);
}

// The peak of a P x P surface, row by row with the first strictly larger value winning, as the
// displacement against the zero shift, which the centred transforms put at (P/2, P/2). Within a
// row the winner is the first place of the row's maximum, when that beats the rows before.
FrameShift surfacePeak(const double *const *surface, int32_t p)
{
    int32_t bestRow = 0, bestCol = 0;
    double best = surface[0][0];
    for (int32_t r = 0; r < p; ++r) {
        const double *row = surface[r];
        const double maximum = rowMaximum(row, p);
        if (maximum > best) {
            best = maximum;
            bestRow = r;
            bestCol = int32_t(std::find(row, row + p, maximum) - row);
        }
    }
    return {p / 2 - bestCol, p / 2 - bestRow};
}

// The frame's half spectrum A turned into the cross spectrum R conj A with the reference's, times
// the sign pattern (-1)^(i+j), which moves the surface's zero shift from the corner to (P/2, P/2).
// The product of two real pictures' spectra keeps their symmetry, so the half holds all of it.
void crossSpectrum(const HalfSpectrum &reference, const HalfSpectrum &spectrum)
{
    const int32_t p = spectrum.side;
    for (int32_t i = 0; i < p; ++i) {
        const double *rRe = reference.re()[i], *rIm = reference.im()[i];
        double *aRe = spectrum.re()[i], *aIm = spectrum.im()[i];
        double sign = i % 2 != 0 ? -1.0 : 1.0;
        for (int32_t j = 0; j <= p / 2; ++j, sign = -sign) {
            const double re = rRe[j] * aRe[j] + rIm[j] * aIm[j];
            const double im = rIm[j] * aRe[j] - rRe[j] * aIm[j];
            aRe[j] = sign * re;
            aIm[j] = sign * im;
        }
    }
}

// Up to two frames measured one after the other on one thread, in its own work planes.
struct FramePair
{
    int first = -1, second = -1; // frame indices, second -1 when alone
    const TSXMPicture *frames[2] = {nullptr, nullptr};
};

class FrameMeasurer
{
public:
    FrameMeasurer(const HalfSpectrum &reference, bool referenceVaries,
                  MovementMeasurement &measurement)
        : reference_(reference), referenceVaries_(referenceVaries), measurement_(measurement)
    {
    }

    void measure(const FramePair &pair, const HalfSpectrum &work) const
    {
        const int index[2] = {pair.first, pair.second};
        for (int k = 0; k < 2; ++k) {
            if (pair.frames[k])
                measure(*pair.frames[k], index[k], work);
        }
    }

    // The first transform that failed (success when none did); pairs run on threads.
    EngineResult failure() const
    {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    // Mean, transform, cross spectrum, inverse transform, peak. A frame without variation (or a
    // reference without) would only find rounding noise: it counts as unmoved.
    void measure(const TSXMPicture &frame, int index, const HalfSpectrum &work) const
    {
        const FrameStatistics stats = frameStatistics(frame);
        measurement_.means[size_t(index)] = stats.mean;
        if (!stats.varies || !referenceVaries_)
            return;
        const int32_t p = work.side;
        loadMeanFree(frame, stats.mean, work.re(), p);
        if (!noteFailure(RealFFT2D(work.re(), work.re(), work.im(), p, p)))
            return;
        crossSpectrum(reference_, work);
        if (!noteFailure(InverseRealFFT2D(work.re(), work.im(), work.re(), p, p)))
            return;
        measurement_.shifts[size_t(index)] = surfacePeak(work.re(), p);
    }

    // Keeps the first failure; true when `result` succeeded.
    bool noteFailure(const EngineResult &result) const
    {
        if (result)
            return true;
        const std::lock_guard lock(failureMutex_);
        if (failure_)
            failure_ = result;
        return false;
    }

    const HalfSpectrum &reference_;
    bool referenceVaries_;
    MovementMeasurement &measurement_;
    mutable std::mutex failureMutex_;
    mutable EngineResult failure_;
};

// The frames of `pair` looked up now, each of the size of frame 0; false when one is gone or
// differs.
bool resolvePair(const MovementFrames &frames, int32_t rows, int32_t cols, FramePair &pair)
{
    const int index[2] = {pair.first, pair.second};
    for (int k = 0; k < 2; ++k) {
        pair.frames[k] = nullptr;
        if (index[k] < 0)
            continue;
        const TSXMPicture *frame = frames.frame ? frames.frame(index[k]) : nullptr;
        if (!frame || !frame->hasData() || frame->YPixel != rows || frame->XPixel != cols)
            return false;
        pair.frames[k] = frame;
    }
    return true;
}

// Frames 1..count-1 in pairs, or each alone (`paired` false) where there is one thread and a pause
// for events after every frame.
std::vector<FramePair> framePairs(int count, bool paired)
{
    std::vector<FramePair> pairs;
    const int step = paired ? 2 : 1;
    for (int f = 1; f < count; f += step)
        pairs.push_back({f, paired && f + 1 < count ? f + 1 : -1, {}});
    return pairs;
}

// Pairs measured at once: `wanted` when given, else one per processor for transforms up to
// ParallelTransformLimit (the processors this process may use); never more than there are pairs,
// at least one.
int parallelPairs(int32_t p, size_t pairCount, int wanted)
{
    if (wanted > 0)
        return int(std::clamp<size_t>(size_t(wanted), 1, std::max<size_t>(pairCount, 1)));
    if (p > ParallelTransformLimit)
        return 1;
    const int processors = SystemInfo::usableProcessorCount();
    return int(std::clamp<size_t>(std::min<size_t>(size_t(processors), pairCount), 1,
                                  MaxParallelPairs));
}

// Measures the pairs batch by batch, each batch's pairs on threads of their own, one set of work
// planes each; events are pumped only between batches, never while a worker reads a frame.
EngineResult measurePairs(const MovementFrames &frames, const FrameMeasurer &measurer,
                          std::vector<FramePair> pairs, const std::vector<HalfSpectrum> &planes,
                          int32_t rows, int32_t cols, Progress &progress)
{
    const size_t batch = planes.size();
    for (size_t start = 0; start < pairs.size(); start += batch) {
        progress.step(int64_t(pairs[start].first) + 1, frames.count);
        if (progress.cancelled())
            return EngineResult::stopped();
        const size_t end = std::min(pairs.size(), start + batch);
        for (size_t i = start; i < end; ++i) {
            if (!resolvePair(frames, rows, cols, pairs[i]))
                return EngineResult::failure(SeriesChanged);
        }
        const auto work = [&](size_t i) { measurer.measure(pairs[i], planes[i - start]); };
        {
            std::vector<std::jthread> workers;
            size_t i = start + 1;
            try {
                for (; i < end; ++i)
                    workers.emplace_back(work, i);
            } catch (const std::system_error &) {
                for (; i < end; ++i)
                    work(i);
            }
            work(start);
        }
        if (EngineResult failed = measurer.failure(); !failed)
            return failed;
    }
    progress.step(frames.count, frames.count);
    return EngineResult::success();
}

} // namespace

int32_t movementTransformSize(int32_t rows, int32_t cols)
{
    const int64_t side = std::max<int64_t>({rows, cols, 2});
    int64_t p = 2;
    while (p < side)
        p *= 2;
    return int32_t(std::min<int64_t>(p, int64_t(1) << 30));
}

QString movementRefusal(const std::vector<const TSXMPicture *> &frames)
{
    if (frames.size() < 2)
        return QStringLiteral("Movement correction needs a series of at least two frames.");
    const TSXMPicture *first = frames.front();
    for (size_t f = 0; f < frames.size(); ++f) {
        const TSXMPicture *frame = frames[f];
        if (!frame || !frame->hasData() || frame->YPixel <= 0)
            return QStringLiteral("Frame %1 of the series holds no data.").arg(f + 1);
        if (frame->IsSpectroscopy != 0)
            return QStringLiteral("Movement correction works on images, not on spectroscopy "
                                  "frames.");
        if (frame->XPixel != first->XPixel || frame->YPixel != first->YPixel)
            return QStringLiteral("Frame %1 is %2 x %3 pixels, frame 1 is %4 x %5: the frames "
                                  "of the series must all have the same size.")
                .arg(f + 1)
                .arg(frame->XPixel)
                .arg(frame->YPixel)
                .arg(first->XPixel)
                .arg(first->YPixel);
    }
    const int32_t p = movementTransformSize(first->YPixel, first->XPixel);
    if (p > MaxMovementTransform)
        return QStringLiteral("FFT of %1 pixel not supported!").arg(p);
    return {};
}

MovementMeasurement MeasureMovement(const MovementFrames &frames, Progress &progress,
                                    int pairsAtOnce)
{
    MovementMeasurement measurement;
    std::vector<const TSXMPicture *> list;
    for (int f = 0; f < frames.count; ++f)
        list.push_back(frames.frame ? frames.frame(f) : nullptr);
    if (const QString refusal = movementRefusal(list); !refusal.isEmpty()) {
        measurement.result = EngineResult::failure(refusal);
        return measurement;
    }
    const TSXMPicture &first = *list.front();
    const int32_t rows = first.YPixel, cols = first.XPixel;
    const int32_t p = movementTransformSize(rows, cols);
    measurement.shifts.assign(size_t(frames.count), {});
    measurement.means.assign(size_t(frames.count), 0.0);
    try {
        const int parallel = setsFittingInMemory(
            p, parallelPairs(p, framePairs(frames.count, true).size(), pairsAtOnce));
        if (parallel == 0)
            throw std::bad_alloc(); // refused before the system would have to end the program
        std::vector<HalfSpectrum> planes;
        planes.reserve(size_t(parallel));
        for (int i = 0; i < parallel; ++i)
            planes.emplace_back(p, true);
        const FrameStatistics stats = frameStatistics(first);
        measurement.means[0] = stats.mean;
        // Frame 0 passes through the first work set on the way to its own half spectrum.
        const HalfSpectrum reference(p, false);
        loadMeanFree(first, stats.mean, planes[0].re(), p);
        measurement.result = RealFFT2D(planes[0].re(), reference.re(), reference.im(), p, p);
        if (measurement.result) {
            const FrameMeasurer measurer(reference, stats.varies, measurement);
            measurement.result
                = measurePairs(frames, measurer, framePairs(frames.count, parallel > 1), planes,
                               rows, cols, progress);
        }
    } catch (const std::bad_alloc &) {
        measurement.result = EngineResult::failure(NoMemory);
    }
    if (!measurement.result.ok) {
        measurement.shifts.clear();
        measurement.means.clear();
    }
    return measurement;
}

MovementCanvas movementCanvas(int32_t transformSize, const std::vector<FrameShift> &shifts)
{
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const FrameShift &s : shifts) {
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    const int32_t side = std::max(transformSize + maxX - minX, transformSize + maxY - minY);
    return {side, maxX, maxY};
}

namespace {

// The frame's settings carried over to its moved copy; the scan ranges and the aspect grow with
// the canvas so that a pixel keeps its size and the scale bars stay true.
void carrySettings(const TSXMPicture &frame, TSXMPicture &moved)
{
    const int32_t side = moved.XPixel;
    moved.ScanPara = frame.ScanPara;
    moved.ScanPara.xPixel = side;
    moved.ScanPara.yPixel = side;
    moved.ScanPara.XScanRange = frame.ScanPara.XScanRange * side / frame.XPixel;
    moved.ScanPara.YScanRange = frame.ScanPara.YScanRange * side / frame.YPixel;
    const double aspect = frame.ScanPara.Aspect;
    if (std::isfinite(aspect) && aspect > 0)
        moved.ScanPara.Aspect = aspect * frame.XPixel / frame.YPixel;
    moved.ZMin = frame.ZMin;
    moved.ZMax = frame.ZMax;
    moved.ZLow = frame.ZLow;
    moved.ZHigh = frame.ZHigh;
    moved.FixedRange = frame.FixedRange;
    moved.KeepPalette = frame.KeepPalette;
    moved.LogPalette = frame.LogPalette;
    moved.PaletteName = frame.PaletteName;
}

// Every canvas value written once: the frame's rows at (offX, offY), the mean around them.
void placeValues(const TSXMPicture &frame, double mean, int32_t offX, int32_t offY,
                 TSXMPicture &moved)
{
    const int32_t side = moved.XPixel;
    for (int32_t r = 0; r < side; ++r) {
        double *out = moved.Rows[size_t(r)];
        const int32_t source = r - offY;
        if (source < 0 || source >= frame.YPixel) {
            std::fill_n(out, side, mean);
            continue;
        }
        std::fill_n(out, offX, mean);
        std::copy_n(frame.Rows[size_t(source)], frame.XPixel, out + offX);
        std::fill(out + offX + frame.XPixel, out + side, mean);
    }
}

} // namespace

EngineResult PlaceFrames(const MovementFrames &frames, const MovementMeasurement &measurement,
                         std::vector<std::unique_ptr<TSXMPicture>> &moved, Progress &progress)
{
    moved.clear();
    const TSXMPicture *first = frames.count > 0 && frames.frame ? frames.frame(0) : nullptr;
    if (!first || measurement.shifts.size() != size_t(frames.count)
        || measurement.means.size() != size_t(frames.count))
        return EngineResult::failure(SeriesChanged);
    const int32_t rows = first->YPixel, cols = first->XPixel;
    const MovementCanvas canvas =
        movementCanvas(movementTransformSize(rows, cols), measurement.shifts);
    std::vector<std::unique_ptr<TSXMPicture>> built;
    try {
        // The moved frames replace the series' contents and share their memory as its did.
        const std::shared_ptr<SeriesFrameMemory> memory
            = seriesMemoryFor(canvas.side, canvas.side, frames.count);
        for (int f = 0; f < frames.count; ++f) {
            progress.step(f + 1, frames.count);
            if (progress.cancelled())
                return EngineResult::stopped();
            const TSXMPicture *frame = frames.frame(f);
            if (!frame || !frame->hasData() || frame->YPixel != rows || frame->XPixel != cols)
                return EngineResult::failure(SeriesChanged);
            auto picture = std::make_unique<TSXMPicture>(memory);
            if (EngineResult made = picture->SetPictureSize(canvas.side, canvas.side); !made)
                return made;
            carrySettings(*frame, *picture);
            const FrameShift shift = measurement.shifts[size_t(f)];
            placeValues(*frame, measurement.means[size_t(f)], canvas.originX - shift.x,
                        canvas.originY - shift.y, *picture);
            built.push_back(std::move(picture));
        }
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(NoMemory);
    }
    moved = std::move(built);
    return EngineResult::success();
}
