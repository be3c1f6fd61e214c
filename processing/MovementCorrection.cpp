// Movement correction: measuring the drift of every frame by FFT cross-correlation with frame 0,
// and placing the frames on a common canvas.
//
// Two real frames share one complex transform (one in the real, one in the imaginary part); their
// spectra are separated by the symmetry of real transforms, and their two real correlation
// surfaces come back together from one inverse transform. Up to four such pairs run at the same
// time on threads of their own.
#include "processing/MovementCorrection.h"

#include "data/FFT.h"
#include "data/Picture.h"
#include "platform/LargeBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Transforms up to this side run several pairs at once; larger ones one pair at a time with a
// pause for events between the forward and the inverse transform.
constexpr int32_t ParallelTransformLimit = 2048;
constexpr int MaxParallelPairs = 4;

const QString NoMemory = QStringLiteral("Can't get memory!");
const QString SeriesChanged = QStringLiteral(
    "The series changed while its movement was corrected; no frame was changed.");

// A P x P complex array as two row tables over contiguous values, as FFT2D takes it. Its values
// lie in one large block, cleared once by the system when it is first touched; every load then
// writes each value the transform reads, so the block is never cleared again.
struct ComplexPlane
{
    int32_t side = 0;
    LargeBlock block;
    double *re = nullptr, *im = nullptr;
    std::vector<double *> reRows, imRows;

    // Throws std::bad_alloc.
    explicit ComplexPlane(int32_t p) : side(p)
    {
        const size_t count = size_t(p) * size_t(p);
        block = allocateZeroedLargeBlock(2 * count * sizeof(double));
        re = static_cast<double *>(block.get());
        im = re + count;
        reRows.resize(size_t(p));
        imRows.resize(size_t(p));
        for (int32_t r = 0; r < p; ++r) {
            reRows[size_t(r)] = re + size_t(r) * size_t(p);
            imRows[size_t(r)] = im + size_t(r) * size_t(p);
        }
    }
    EngineResult transform(bool inverse)
    {
        return FFT2D(reRows.data(), imRows.data(), side, side, inverse);
    }
};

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
// Each value is written once: the plane holds the previous pair's transform.
void loadMeanFree(const TSXMPicture &frame, double mean, double *target, int32_t p)
{
    for (int32_t r = 0; r < frame.YPixel; ++r) {
        const double *in = frame.Rows[size_t(r)];
        double *out = target + size_t(r) * size_t(p);
        for (int32_t c = 0; c < frame.XPixel; ++c)
            out[c] = std::isfinite(in[c]) ? in[c] - mean : 0.0;
        std::fill(out + frame.XPixel, out + p, 0.0);
    }
    std::fill(target + size_t(frame.YPixel) * size_t(p), target + size_t(p) * size_t(p), 0.0);
}

// The peak of a P x P surface, row by row with the first strictly larger value winning, as the
// displacement against the zero shift, which the centred transforms put at (P/2, P/2).
FrameShift surfacePeak(const double *surface, int32_t p)
{
    int32_t bestRow = 0, bestCol = 0;
    double best = surface[0];
    for (int32_t r = 0; r < p; ++r) {
        const double *row = surface + size_t(r) * size_t(p);
        for (int32_t c = 0; c < p; ++c) {
            if (row[c] > best) {
                best = row[c];
                bestRow = r;
                bestCol = c;
            }
        }
    }
    return {p / 2 - bestCol, p / 2 - bestRow};
}

// One value pair of the cross spectrum: the spectra A and B of the two real frames are taken
// from the joint spectrum Z at k and at its mirror m (Z = A + iB, A(m) = conj A(k)), each is
// multiplied conjugated with the reference spectrum R, the sign pattern (-1)^(i+j) is applied,
// and the two (Hermitian) products are joined again as Xa + i Xb for one inverse transform.
// The common factor 2 of A and B does not move the peaks.
struct Complex
{
    double re, im;
};

void crossValuePair(Complex &zk, Complex &zm, Complex rk, Complex rm, double sign)
{
    const Complex a{zk.re + zm.re, zk.im - zm.im};     // Z(k) + conj Z(m)
    const Complex b{zk.im + zm.im, -(zk.re - zm.re)};  // -i (Z(k) - conj Z(m))
    // R(k) conj A, R(k) conj B at k; at m the spectra are conj A, conj B, so R(m) A, R(m) B.
    const Complex xak{rk.re * a.re + rk.im * a.im, rk.im * a.re - rk.re * a.im};
    const Complex xbk{rk.re * b.re + rk.im * b.im, rk.im * b.re - rk.re * b.im};
    const Complex xam{rm.re * a.re - rm.im * a.im, rm.re * a.im + rm.im * a.re};
    const Complex xbm{rm.re * b.re - rm.im * b.im, rm.re * b.im + rm.im * b.re};
    zk = {sign * (xak.re - xbk.im), sign * (xak.im + xbk.re)};
    zm = {sign * (xam.re - xbm.im), sign * (xam.im + xbm.re)};
}

// The joint spectrum of a pair turned into its joint cross spectrum with the reference, each
// element together with its mirror ((P - i) mod P, (P - j) mod P).
void crossSpectrum(const ComplexPlane &reference, ComplexPlane &plane)
{
    const int32_t p = plane.side;
    for (int32_t i = 0; i <= p / 2; ++i) {
        const int32_t mi = (p - i) % p;
        for (int32_t j = 0; j < p; ++j) {
            const int32_t mj = (p - j) % p;
            if (i == mi && j > mj)
                continue; // its mirror, earlier in the same row, handled it
            const size_t k = size_t(i) * size_t(p) + size_t(j);
            const size_t m = size_t(mi) * size_t(p) + size_t(mj);
            Complex zk{plane.re[k], plane.im[k]};
            Complex zm{plane.re[m], plane.im[m]};
            const double sign = (i + j) % 2 != 0 ? -1.0 : 1.0;
            crossValuePair(zk, zm, {reference.re[k], reference.im[k]},
                           {reference.re[m], reference.im[m]}, sign);
            if (k == m) {
                zm = zk; // a self-mirrored element: both formulas give the same value
            }
            plane.re[k] = zk.re;
            plane.im[k] = zk.im;
            plane.re[m] = zm.re;
            plane.im[m] = zm.im;
        }
    }
}

// Up to two frames measured in one transform: first in the real, second in the imaginary part.
struct FramePair
{
    int first = -1, second = -1; // frame indices, second -1 when alone
    const TSXMPicture *frames[2] = {nullptr, nullptr};
};

class PairMeasurer
{
public:
    PairMeasurer(const ComplexPlane &reference, bool referenceVaries,
                 MovementMeasurement &measurement)
        : reference_(reference), referenceVaries_(referenceVaries), measurement_(measurement)
    {
    }

    // Reads the frames (statistics and mean-free copies) and transforms them.
    void transform(const FramePair &pair, ComplexPlane &plane, bool varies[2]) const
    {
        const int index[2] = {pair.first, pair.second};
        double *parts[2] = {plane.re, plane.im};
        for (int k = 0; k < 2; ++k) {
            if (!pair.frames[k]) {
                std::fill_n(parts[k], size_t(plane.side) * size_t(plane.side), 0.0);
                varies[k] = false;
                continue;
            }
            const FrameStatistics stats = frameStatistics(*pair.frames[k]);
            measurement_.means[size_t(index[k])] = stats.mean;
            varies[k] = stats.varies;
            loadMeanFree(*pair.frames[k], stats.mean, parts[k], plane.side);
        }
        noteFailure(plane.transform(false));
    }

    // Cross spectrum, inverse transform, peaks. A frame without variation (or a reference
    // without) would only find the rounding noise of its partner: it counts as unmoved.
    void correlate(const FramePair &pair, ComplexPlane &plane, const bool varies[2]) const
    {
        crossSpectrum(reference_, plane);
        if (!noteFailure(plane.transform(true)))
            return;
        const int index[2] = {pair.first, pair.second};
        const double *parts[2] = {plane.re, plane.im};
        for (int k = 0; k < 2; ++k) {
            if (index[k] >= 0 && varies[k] && referenceVaries_)
                measurement_.shifts[size_t(index[k])] = surfacePeak(parts[k], plane.side);
        }
    }

    // The first transform that failed (success when none did); pairs run on threads.
    EngineResult failure() const
    {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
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

    const ComplexPlane &reference_;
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

std::vector<FramePair> framePairs(int count)
{
    std::vector<FramePair> pairs;
    for (int f = 1; f < count; f += 2)
        pairs.push_back({f, f + 1 < count ? f + 1 : -1, {}});
    return pairs;
}

// Pairs measured at once: `wanted` when given, else one per processor for transforms up to
// ParallelTransformLimit; never more than there are pairs, at least one.
int parallelPairs(int32_t p, size_t pairCount, int wanted)
{
    if (wanted > 0)
        return int(std::clamp<size_t>(size_t(wanted), 1, std::max<size_t>(pairCount, 1)));
    if (p > ParallelTransformLimit)
        return 1;
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<size_t>(std::min<size_t>(size_t(processors), pairCount), 1,
                                  MaxParallelPairs));
}

// Measures the pairs batch by batch, each batch's pairs on threads of their own; events are
// pumped only between batches (and, one pair at a time, between its two transforms), never
// while a worker reads a frame.
EngineResult measurePairs(const MovementFrames &frames, const PairMeasurer &measurer,
                          std::vector<ComplexPlane> &planes, int32_t rows, int32_t cols,
                          Progress &progress)
{
    std::vector<FramePair> pairs = framePairs(frames.count);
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
        if (batch == 1) {
            bool varies[2];
            measurer.transform(pairs[start], planes[0], varies);
            progress.step(int64_t(pairs[start].first) + 1, frames.count);
            if (progress.cancelled())
                return EngineResult::stopped();
            measurer.correlate(pairs[start], planes[0], varies);
            if (EngineResult failed = measurer.failure(); !failed)
                return failed;
            continue;
        }
        const auto work = [&](size_t i) {
            bool varies[2];
            measurer.transform(pairs[i], planes[i - start], varies);
            measurer.correlate(pairs[i], planes[i - start], varies);
        };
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
        ComplexPlane reference(p);
        const FrameStatistics stats = frameStatistics(first);
        measurement.means[0] = stats.mean;
        loadMeanFree(first, stats.mean, reference.re, p); // its imaginary part is still clear
        measurement.result = reference.transform(false);
        if (measurement.result) {
            const int parallel = parallelPairs(p, framePairs(frames.count).size(), pairsAtOnce);
            std::vector<ComplexPlane> planes;
            planes.reserve(size_t(parallel));
            for (int i = 0; i < parallel; ++i)
                planes.emplace_back(p);
            const PairMeasurer measurer(reference, stats.varies, measurement);
            measurement.result = measurePairs(frames, measurer, planes, rows, cols, progress);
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
        for (int f = 0; f < frames.count; ++f) {
            progress.step(f + 1, frames.count);
            if (progress.cancelled())
                return EngineResult::stopped();
            const TSXMPicture *frame = frames.frame(f);
            if (!frame || !frame->hasData() || frame->YPixel != rows || frame->XPixel != cols)
                return EngineResult::failure(SeriesChanged);
            auto picture = std::make_unique<TSXMPicture>();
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
