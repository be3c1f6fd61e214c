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
#include <functional>
#include <memory>
#include <optional>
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

// One step of ours timed against numpy's: what the line says, one run of ours, and the name the
// reference script serves numpy's under.
struct LevelComparison
{
    const char *what;
    std::function<void()> ours;
    QByteArray numpy;
};

// Each step at 4096² in rounds of one run of ours and one of numpy's, taken in turns; both have
// had an untimed first run. The fits level the same picture again and again: a fit costs the same
// whatever the values hold.
void compareWithReference()
{
    constexpr int side = 4096, rounds = 10;
    const auto source = makePicture(side);
    if (!source)
        return;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("values.f64"));
    if (!writeReferenceValues(path, source->values(), source->pixelCount()))
        return;
    ReferenceSession numpy;
    if (!numpy.start(QStringLiteral("level_reference.py"),
                     {path, QString::number(side), QString::number(side)}))
        return;
    TSXMPicture work;
    work.CopyPicture(*source);
    Histogram histogram;
    const LevelComparison comparisons[] = {
        {"plane fit + subtraction, numpy from sums, subtracting into a ready output",
         [&] { levelPicture(work, TwoDimMethod, FirstOrder); }, "plane"},
        {"cubic per row, numpy polyfit", [&] { levelPicture(work, LinesMethod, ThirdOrder); },
         "rows3"},
        {"histogram", [&] { BuildHistogram(histogram, *source, source->ZMin, source->ZMax); },
         "hist"},
    };
    for (const LevelComparison &comparison : comparisons) {
        comparison.ours();
        const std::optional<Rounds> times = alternatingRounds(
            rounds, comparison.ours, [&] { return numpy.time(comparison.numpy); });
        if (!times)
            return;
        std::printf("%s %dx%d: ", comparison.what, side, side);
        printRatio(*times, "numpy");
        std::printf("\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
