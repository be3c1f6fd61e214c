// Movement correction benchmarks: measuring a drifting series (ours against scipy.fft's
// rfft2-based cross-correlation on the same frames, whose shifts must agree) and placing it on the
// canvas.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/MovementCorrection.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Series = std::vector<std::unique_ptr<TSXMPicture>>;

// `count` frames of `side`² noise, frame f the first moved cyclically by a fixed shift of up to
// ±60 pixels.
FrameShift benchShift(int f)
{
    return {f == 0 ? 0 : (f * 37) % 121 - 60, f == 0 ? 0 : (f * 53) % 121 - 60};
}

Series makeSeries(int count, int side)
{
    TSXMPicture scene;
    fillUniformNoise(scene, side, side);
    Series series;
    for (int f = 0; f < count; ++f) {
        auto frame = std::make_unique<TSXMPicture>();
        if (!frame->SetPictureSize(side, side))
            return {};
        const FrameShift s = benchShift(f);
        for (int r = 0; r < side; ++r) {
            const double *in = scene.Rows[size_t(((r - s.y) % side + side) % side)];
            double *out = frame->Rows[size_t(r)];
            for (int c = 0; c < side; ++c)
                out[c] = in[((c - s.x) % side + side) % side];
        }
        series.push_back(std::move(frame));
    }
    return series;
}

MovementFrames framesOf(const Series &series)
{
    return {int(series.size()), [&series](int i) -> const TSXMPicture * {
                return series[size_t(i)].get();
            }};
}

constexpr int FrameCount = 9;

void BM_MeasureMovement(benchmark::State &state)
{
    const Series series = makeSeries(FrameCount, int(state.range(0)));
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureMovement(framesOf(series), progress).result.ok);
}
BENCHMARK(BM_MeasureMovement)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_PlaceFrames(benchmark::State &state)
{
    const Series series = makeSeries(FrameCount, int(state.range(0)));
    NoProgress progress;
    const MovementMeasurement measurement = MeasureMovement(framesOf(series), progress);
    for (auto _ : state) {
        Series moved;
        benchmark::DoNotOptimize(PlaceFrames(framesOf(series), measurement, moved, progress).ok);
    }
}
BENCHMARK(BM_PlaceFrames)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// Shifts of `ours` that agree with both the reference's and the true ones.
int agreeingShifts(const MovementMeasurement &ours, const std::map<QByteArray, double> &reference)
{
    int agree = 0;
    for (int f = 1; f < FrameCount; ++f) {
        const auto x = reference.find("x" + QByteArray::number(f));
        const auto y = reference.find("y" + QByteArray::number(f));
        const FrameShift found
            = f < int(ours.shifts.size()) ? ours.shifts[size_t(f)] : FrameShift {};
        agree += x != reference.end() && y != reference.end() && int(x->second) == found.x
            && int(y->second) == found.y && found == benchShift(f);
    }
    return agree;
}

// One size measured by us and by scipy.fft (one worker) on the same frames, in rounds that take
// turns so that a disturbance of the machine hits both: times, ratio ours/scipy, agreeing shifts.
void compareWithReference(int side, int rounds)
{
    const Series series = makeSeries(FrameCount, side);
    if (series.empty())
        return;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("frames.f64"));
    std::vector<double> all;
    for (const auto &frame : series)
        all.insert(all.end(), frame->values(), frame->values() + frame->pixelCount());
    const bool written = writeReferenceValues(path, all.data(), int64_t(all.size()));
    all = {};
    if (!written)
        return;
    NoProgress progress;
    for (int round = 1; round <= rounds; ++round) {
        MovementMeasurement ours;
        const double oursMs
            = bestMilliseconds([&] { ours = MeasureMovement(framesOf(series), progress); });
        const auto scipy
            = runReferenceTimes(QStringLiteral("movement_reference.py"),
                                {path, QString::number(FrameCount), QString::number(side)});
        if (!scipy)
            return;
        const double scipyMs = scipy->count("measure") ? scipy->at("measure") : 0;
        std::printf("round %d, measure %d frames %dx%d: ours %.1f ms, scipy.fft %.1f ms, "
                    "ours/scipy %.2f; shifts agreeing with scipy and the true ones: %d of %d\n",
                    round, FrameCount, side, side, oursMs, scipyMs, oursMs / scipyMs,
                    agreeingShifts(ours, *scipy), FrameCount - 1);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (const int side : {2048, 4096})
        compareWithReference(side, 3);
    return runBenchmarks(argc, argv) ? 0 : 1;
}
