// The operation each filter mode runs on Do (and in the replay of a series).
#include "processing/Distortion.h"
#include "processing/Filter.h"
#include "processing/FilterSession.h"
#include "processing/Histogram.h"
#include "processing/Level.h"
#include "processing/SphereFilter.h"

#include "data/Picture.h"
#include "platform/PascalText.h"

namespace {

EngineResult kernelOperation(FilterSession &session, const FilterStep &step, Progress &)
{
    if (!SimpleFilter(session.work(), step.intField(0, step.mode)))
        return EngineResult::failure("Can't get memory!");
    return EngineResult::success();
}

// The threshold is a percentage of the source's value range (1.0 for a flat source). A negative
// one replaces every pixel by its neighbours, as any difference exceeds it.
EngineResult noiseOperation(FilterSession &session, const FilterStep &step, Progress &)
{
    const auto percent = parseDouble(step.fields.value(0).replace(',', '.'));
    if (!percent)
        return EngineResult::failure(
            QStringLiteral("\"%1\" is no valid threshold.").arg(step.fields.value(0)));
    const TSXMPicture &source = session.source();
    const double range = source.ZMax - source.ZMin;
    RemoveSpikes(session.work(), range == 0 ? 1.0 : range / 100 * *percent);
    return EngineResult::success();
}

// The display range is set by the histogram cursors; the step only records it.
EngineResult histogramOperation(FilterSession &, const FilterStep &, Progress &)
{
    return EngineResult::success();
}

EngineResult zoomOperation(FilterSession &session, const FilterStep &step, Progress &)
{
    return CropPicture(session.work(), zoomRectOfStep(step));
}

// Median and mean read the untouched source, so that Do twice gives the same picture; after a
// crop the work picture no longer has the source's size and they filter the work picture.
template <void (*Filter3x3)(const TSXMPicture &, TSXMPicture &)>
EngineResult sourceFilterOperation(FilterSession &session, const FilterStep &, Progress &)
{
    TSXMPicture &work = session.work();
    const TSXMPicture &source = session.source();
    if (work.XPixel == source.XPixel && work.YPixel == source.YPixel) {
        Filter3x3(source, work);
        return EngineResult::success();
    }
    TSXMPicture input;
    if (EngineResult copied = input.CopyPicture(work); !copied)
        return copied;
    Filter3x3(input, work);
    return EngineResult::success();
}

// Like median and mean, the correction reads the untouched source (repeated Dos do not compound),
// or the work picture once a crop changed its size.
EngineResult distortionOperation(FilterSession &session, const FilterStep &step, Progress &)
{
    const DistortionCoefficients k{step.numberField(0, 0), step.numberField(1, 0),
                                   step.numberField(2, 0), step.numberField(3, 0)};
    TSXMPicture &work = session.work();
    const TSXMPicture &source = session.source();
    if (work.XPixel == source.XPixel && work.YPixel == source.YPixel)
        return CorrectDistortion(source, work, k);
    TSXMPicture input;
    if (!input.CopyPicture(work))
        return EngineResult::failure(QStringLiteral("Can't get memory!"));
    return CorrectDistortion(input, work, k);
}

// The sphere reads the untouched source (or the work picture once a crop changed its size).
EngineResult sphereOperation(FilterSession &session, const FilterStep &step, Progress &progress)
{
    const double radius = step.numberField(0, -1);
    const bool lowpass = step.intField(1, 1) == 1;
    TSXMPicture &work = session.work();
    const TSXMPicture &source = session.source();
    if (work.XPixel == source.XPixel && work.YPixel == source.YPixel)
        return SphereFilter(source, work, radius, lowpass, progress);
    TSXMPicture input;
    if (!input.CopyPicture(work))
        return EngineResult::failure(QStringLiteral("Can't get memory!"));
    return SphereFilter(input, work, radius, lowpass, progress);
}

// Fits the background of the selected pixels. In a series replay the selection of each frame is
// rebuilt from the bins (and their value range) the interactive Do used; otherwise the mask
// holds what brush and bins selected.
EngineResult levelOperation(FilterSession &session, const FilterStep &step, Progress &)
{
    TSXMPicture &work = session.work();
    if (session.replaying() && step.binSelection.size() == size_t(HistogramBins)) {
        Histogram histogram;
        BuildHistogram(histogram, work, step.numberField(3, work.ZMin),
                       step.numberField(4, work.ZMax));
        std::array<uint8_t, HistogramBins> bins{};
        std::copy(step.binSelection.begin(), step.binSelection.end(), bins.begin());
        MaskFromHistogram(work, histogram, bins);
    }
    std::vector<LevelPoint> points;
    for (const auto &[col, row] : levelPointsOfStep(step))
        points.push_back({col, row});
    return levelPicture(work, step.intField(1, -1), step.intField(2, -1), points);
}

} // namespace

FilterOperation filterOperation(int mode)
{
    if (isKernelMode(mode))
        return kernelOperation;
    switch (mode) {
    case NoiseMode:
        return noiseOperation;
    case HistogramMode:
        return histogramOperation;
    case LevelMode:
        return levelOperation;
    case ZoomMode:
        return zoomOperation;
    case MedianMode:
        return sourceFilterOperation<MedianFilter3x3>;
    case MeanMode:
        return sourceFilterOperation<MeanFilter3x3>;
    case DistortionMode:
        return distortionOperation;
    case SphereMode:
        return sphereOperation;
    default:
        return nullptr;
    }
}
