// Neighbourhood filter benchmarks: 3x3 median, a 3x3 kernel and the 3x3 mean on one thread (the
// kernel also in the bands the program uses), with scipy.ndimage's median_filter, correlate and
// uniform_filter timed on the same values.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "platform/RowBands.h"
#include "processing/Filter.h"
#include "processing/SphereFilter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// Noise from a fixed seed: the median's work does not depend on the values' order.
std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double *values = picture->values();
    for (int64_t i = 0; i < picture->pixelCount(); ++i)
        values[i] = uniform(random);
    picture->FindMinMax();
    return picture;
}

void BM_Median3x3(benchmark::State &state)
{
    const auto source = makePicture(int(state.range(0)));
    TSXMPicture work;
    work.CopyPicture(*source);
    for (auto _ : state)
        MedianFilter3x3(*source, work);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
}
BENCHMARK(BM_Median3x3)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// range(1) bands: 1 is the one-thread figure the reference is compared with, 0 SimpleFilter's own
// choice.
void BM_LowPassKernel(benchmark::State &state)
{
    const auto work = makePicture(int(state.range(0)));
    const int bands = int(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(bands == 0 ? SimpleFilter(*work, 0)
                                            : kernelFilterInBands(*work, 0, bands));
    state.SetItemsProcessed(state.iterations() * work->pixelCount());
}
BENCHMARK(BM_LowPassKernel)
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Sphere(benchmark::State &state)
{
    const auto source = makePicture(2048);
    source->ScanPara.XScanRange = 2048; // one x unit per pixel: radius r gives R = r + 1
    TSXMPicture work;
    work.CopyPicture(*source);
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(SphereFilter(*source, work, double(state.range(0)), true, progress).ok);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
}
BENCHMARK(BM_Sphere)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond);

// Writes the picture's values for a reference script; the path, or nothing when writing failed.
std::optional<QString> writeValues(const QTemporaryDir &folder, const TSXMPicture &picture)
{
    const QString path = folder.filePath(QStringLiteral("values.f64"));
    if (!writeReferenceValues(path, picture.values(), picture.pixelCount()))
        return std::nullopt;
    return path;
}

// The sphere at 2048² (one x unit per pixel, equal units) against scipy's grey dilation with the
// same disc and depths, one run each.
void compareSphereWithReference()
{
    constexpr int side = 2048;
    const auto source = makePicture(side);
    if (!source)
        return;
    source->ScanPara.XScanRange = side;
    TSXMPicture work;
    work.CopyPicture(*source);
    const int radii[] = {10, 25};
    QStringList arguments;
    std::map<int, double> ours;
    for (int radius : radii) {
        NoProgress progress;
        ours[radius] = bestMilliseconds([&] { SphereFilter(*source, work, radius, true, progress); });
        const int R = sphereKernelRadius(radius, side, side);
        arguments << QString::number(R)
                  << QString::number(sphereHeightScale(radius, R, {}, {}), 'g', 17);
    }
    QTemporaryDir folder;
    const std::optional<QString> path = writeValues(folder, *source);
    if (!path)
        return;
    const std::optional<std::map<QByteArray, double>> scipy = runReferenceTimes(
        QStringLiteral("filter_reference.py"),
        QStringList{*path, QString::number(side), QString::number(side), "SPHERE"} + arguments);
    if (!scipy)
        return;
    for (int radius : radii) {
        const int R = sphereKernelRadius(radius, side, side);
        const auto found = scipy->find("sphere" + QByteArray::number(R));
        if (found == scipy->end())
            continue;
        std::printf("sphere r=%d (R=%d) %dx%d: ours %.1f ms, scipy grey_dilation %.1f ms, ratio %.1fx\n",
                    radius, R, side, side, ours[radius], found->second, found->second / ours[radius]);
    }
}

void compareWithReference()
{
    constexpr int side = 4096;
    const auto source = makePicture(side);
    if (!source)
        return;
    TSXMPicture work;
    work.CopyPicture(*source);
    const double medianMs = bestMilliseconds([&] { MedianFilter3x3(*source, work); });
    const double kernelMs = bestMilliseconds([&] { kernelFilterInBands(work, 0, 1); });
    const double bandsMs = bestMilliseconds([&] { SimpleFilter(work, 0); });
    const double meanMs = bestMilliseconds([&] { MeanFilter3x3(*source, work); });

    QTemporaryDir folder;
    const std::optional<QString> path = writeValues(folder, *source);
    if (!path)
        return;
    const std::optional<std::map<QByteArray, double>> times = runReferenceTimes(
        QStringLiteral("filter_reference.py"), {*path, QString::number(side), QString::number(side)});
    if (!times)
        return;
    std::map<QByteArray, double> scipy = *times;
    std::printf("3x3 median %dx%d: ours %.1f ms, scipy median_filter %.1f ms, ratio %.1fx\n", side,
                side, medianMs, scipy["median"], scipy["median"] / medianMs);
    std::printf("3x3 kernel %dx%d: ours %.1f ms, scipy correlate %.1f ms, ratio %.1fx\n", side,
                side, kernelMs, scipy["correlate"], scipy["correlate"] / kernelMs);
    std::printf("3x3 kernel %dx%d: ours %.1f ms, scipy correlate into a ready output %.1f ms, "
                "ratio %.1fx\n",
                side, side, kernelMs, scipy["correlate_into"], scipy["correlate_into"] / kernelMs);
    std::printf("3x3 kernel %dx%d in %d bands: ours %.1f ms, ratio %.1fx\n", side, side,
                rowBandCount(side, int64_t(side) * side), bandsMs, scipy["correlate"] / bandsMs);
    std::printf("3x3 mean %dx%d: ours %.1f ms, scipy uniform_filter %.1f ms, ratio %.1fx\n", side,
                side, meanMs, scipy["mean"], scipy["mean"] / meanMs);
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    compareSphereWithReference();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
