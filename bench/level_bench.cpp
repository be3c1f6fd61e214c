// Levelling and histogram benchmarks: plane fit and subtraction, cubic per row, histogram build,
// with numpy's least-squares plane, per-row polyfit and histogram timed on the same values.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/Histogram.h"
#include "processing/Level.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// A tilted, curved surface with noise from a fixed seed.
std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(20261212);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int r = 0; r < side; ++r) {
        double *row = picture->Rows[size_t(r)];
        for (int c = 0; c < side; ++c)
            row[c] = 0.002 * c - 0.001 * r + std::sin(c * 0.01) * 0.5 + noise(random);
    }
    picture->FindMinMax();
    return picture;
}

// Levels the same picture again and again: a fit costs the same whatever the values hold.
void runLevel(benchmark::State &state, int method, int order)
{
    const auto source = makePicture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(levelPicture(*source, method, order).ok);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
}

void BM_LevelPlane(benchmark::State &state) { runLevel(state, TwoDimMethod, FirstOrder); }
void BM_LevelRowsCubic(benchmark::State &state) { runLevel(state, LinesMethod, ThirdOrder); }
BENCHMARK(BM_LevelPlane)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelRowsCubic)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_BuildHistogram(benchmark::State &state)
{
    const auto picture = makePicture(int(state.range(0)));
    Histogram histogram;
    for (auto _ : state) {
        BuildHistogram(histogram, *picture, picture->ZMin, picture->ZMax);
        benchmark::DoNotOptimize(histogram.MaxBinCount);
    }
    state.SetItemsProcessed(state.iterations() * picture->pixelCount());
}
BENCHMARK(BM_BuildHistogram)->Arg(4096)->Unit(benchmark::kMillisecond);

void compareWithReference()
{
    constexpr int side = 4096;
    const auto source = makePicture(side);
    if (!source)
        return;
    // Each fit runs on a copy, so the reference gets the values as they were made.
    TSXMPicture work;
    work.CopyPicture(*source);
    const auto timed = [&](int method, int order) {
        return bestMilliseconds([&] { levelPicture(work, method, order); });
    };
    const double planeMs = timed(TwoDimMethod, FirstOrder);
    const double rowsMs = timed(LinesMethod, ThirdOrder);
    Histogram histogram;
    const double histMs = bestMilliseconds(
        [&] { BuildHistogram(histogram, *source, source->ZMin, source->ZMax); });

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("values.f64"));
    if (!writeReferenceValues(path, source->values(), source->pixelCount()))
        return;
    const std::optional<std::map<QByteArray, double>> times = runReferenceTimes(
        QStringLiteral("level_reference.py"), {path, QString::number(side), QString::number(side)});
    if (!times)
        return;
    std::map<QByteArray, double> numpy = *times;
    std::printf("plane fit + subtraction %dx%d: ours %.1f ms, numpy from sums, subtracting into a "
                "ready output, %.1f ms, ours/numpy %.3f\n",
                side, side, planeMs, numpy["plane"], planeMs / numpy["plane"]);
    std::printf("cubic per row %dx%d: ours %.1f ms, numpy polyfit %.1f ms, ours/numpy %.3f\n", side,
                side, rowsMs, numpy["rows3"], rowsMs / numpy["rows3"]);
    std::printf("histogram %dx%d: ours %.1f ms, numpy %.1f ms, ours/numpy %.3f\n", side, side,
                histMs, numpy["hist"], histMs / numpy["hist"]);
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
