// Neighbourhood filter benchmarks: 3x3 median, a 3x3 kernel and the 3x3 mean on one thread (the
// kernel also in the bands the program uses), with scipy.ndimage's median_filter, correlate and
// uniform_filter timed on the same values; and the sphere filter against scipy's grey dilation
// (run under taskset on one core: the filter's bands then share it).
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "platform/RowBands.h"
#include "processing/Filter.h"
#include "processing/SphereFilter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include <time.h>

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

// The sum of the picture's values with the rounding errors carried along (Neumaier): within a
// unit in the last place of the exact sum the reference prints, whatever order each side adds in.
double compensatedSum(const TSXMPicture &picture)
{
    double sum = 0, carried = 0;
    for (int64_t i = 0; i < picture.pixelCount(); ++i) {
        const double v = picture.values()[i], t = sum + v;
        carried += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    return sum + carried;
}

// Milliseconds of processor time this process has had, all threads together.
double processMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Best times of one side over the rounds: wall clock and processor time.
struct BestTimes
{
    double wall = 1e300, cpu = 1e300;
    void add(double wallMs, double cpuMs)
    {
        wall = std::min(wall, wallMs);
        cpu = std::min(cpu, cpuMs);
    }
};

// The sphere at 2048² (one x unit per pixel, equal units) against scipy's grey dilation with the
// same disc and depths: rounds of one run of ours per radius, then one of scipy's, so that both
// meet the same load on the machine; the best of the rounds each, and the sums of the results.
// Processor time beside the wall clock: on a shared machine it leaves out the time other programs
// had the core, which a short run and a long one do not meet alike.
void compareSphereWithReference()
{
    constexpr int side = 2048, rounds = 5;
    const auto source = makePicture(side);
    if (!source)
        return;
    source->ScanPara.XScanRange = side;
    TSXMPicture work;
    work.CopyPicture(*source);
    const int radii[] = {10, 25};
    QStringList arguments;
    for (int radius : radii) {
        const int R = sphereKernelRadius(radius, side, side);
        arguments << QString::number(R)
                  << QString::number(sphereHeightScale(radius, R, {}, {}), 'g', 17);
    }
    QTemporaryDir folder;
    const std::optional<QString> path = writeValues(folder, *source);
    if (!path)
        return;
    std::map<int, BestTimes> ours, scipy;
    std::map<int, double> oursSum;
    std::map<QByteArray, double> printed;
    for (int round = 0; round < rounds; ++round) {
        for (int radius : radii) {
            NoProgress progress;
            const double cpu = processMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            SphereFilter(*source, work, radius, true, progress);
            const std::chrono::duration<double, std::milli> took
                = std::chrono::steady_clock::now() - start;
            ours[radius].add(took.count(), processMilliseconds() - cpu);
            oursSum[radius] = compensatedSum(work);
        }
        const std::optional<std::map<QByteArray, double>> times = runReferenceTimes(
            QStringLiteral("filter_reference.py"),
            QStringList {*path, QString::number(side), QString::number(side), "SPHERE"}
                + arguments);
        if (!times)
            return;
        printed = *times;
        for (int radius : radii) {
            const QByteArray key
                = "sphere" + QByteArray::number(sphereKernelRadius(radius, side, side));
            if (printed.count(key) && printed.count(key + "_cpu"))
                scipy[radius].add(printed[key], printed[key + "_cpu"]);
        }
    }
    for (int radius : radii) {
        const int R = sphereKernelRadius(radius, side, side);
        if (!scipy.count(radius))
            continue;
        const double scipySum = printed["sphere" + QByteArray::number(R) + "_sum"];
        const BestTimes &a = ours[radius], &b = scipy[radius];
        std::printf("sphere r=%d (R=%d) %dx%d, best of %d interleaved rounds: wall ours %.1f ms, "
                    "scipy grey_dilation %.1f ms, ours/scipy %.4f (%.1fx faster); processor "
                    "ours %.1f ms, scipy %.1f ms, ours/scipy %.4f (%.1fx faster); sums %.17g and "
                    "%.17g%s\n",
                    radius, R, side, side, rounds, a.wall, b.wall, a.wall / b.wall, b.wall / a.wall,
                    a.cpu, b.cpu, a.cpu / b.cpu, b.cpu / a.cpu, oursSum[radius], scipySum,
                    std::fabs(oursSum[radius] - scipySum) <= 1e-12 * std::fabs(scipySum)
                        ? " (equal)"
                        : " (DIFFERENT)");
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
