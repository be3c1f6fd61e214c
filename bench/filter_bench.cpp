// Neighbourhood filter benchmarks: 3x3 median, a 3x3 kernel and the 3x3 mean on one thread (the
// kernel also in the bands the program uses), with scipy.ndimage's median_filter, correlate and
// uniform_filter timed on the same values, each writing into an output made beforehand as ours
// writes into a picture that is there, in interleaved rounds whose ratios ours/scipy give the
// median reported; and the sphere filter against scipy's grey dilation (run under taskset on one
// core: the filter's bands then share it).
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "platform/RowBands.h"
#include "processing/Filter.h"
#include "processing/SphereFilter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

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

// One figure over the rounds: ours and the reference's times of each round, and their ratios.
class Rounds
{
public:
    void add(double oursMs, double referenceMs)
    {
        ours_.push_back(oursMs);
        reference_.push_back(referenceMs);
        ratios_.push_back(oursMs / referenceMs);
    }
    bool empty() const { return ratios_.empty(); }
    double oursMedian() const { return median(ours_); }
    double referenceMedian() const { return median(reference_); }
    double ratioMedian() const { return median(ratios_); }
    double ratioLow() const { return *std::min_element(ratios_.begin(), ratios_.end()); }
    double ratioHigh() const { return *std::max_element(ratios_.begin(), ratios_.end()); }
    int count() const { return int(ratios_.size()); }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::vector<double> ours_, reference_, ratios_;
};

// "ours/scipy 0.123 (0.110-0.140 over 5 rounds; ours 1.0 ms, scipy 8.1 ms, medians)"
void printRatio(const Rounds &rounds)
{
    std::printf("ours/scipy %.3f (%.3f-%.3f over %d rounds; ours %.1f ms, scipy %.1f ms, medians)",
                rounds.ratioMedian(), rounds.ratioLow(), rounds.ratioHigh(), rounds.count(),
                rounds.oursMedian(), rounds.referenceMedian());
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

// One 3x3 filter against its scipy counterpart: what the line says, ours timed, and the name the
// reference script prints scipy's time under.
struct FilterComparison
{
    const char *what;
    std::function<void()> ours;
    QByteArray scipy;
};

// The 3x3 filters at 4096² in interleaved rounds: ours (best of five) then the reference script
// (best of three each). The headline lines have scipy write into an output made once, as ours
// writes into a picture that is there; the line after them shows what a new output per call
// costs scipy (the pages are cleared on first touch), for comparison only.
void compareWithReference()
{
    constexpr int side = 4096, rounds = 5;
    const auto source = makePicture(side);
    if (!source)
        return;
    TSXMPicture work;
    work.CopyPicture(*source);
    const int bands = rowBandCount(side, int64_t(side) * side);
    const std::vector<FilterComparison> comparisons = {
        {"3x3 median, scipy median_filter into a ready output",
         [&] { MedianFilter3x3(*source, work); }, "median"},
        {"3x3 kernel on one thread, scipy correlate into a ready output",
         [&] { kernelFilterInBands(work, 0, 1); }, "correlate"},
        {"3x3 mean, scipy uniform_filter into a ready output",
         [&] { MeanFilter3x3(*source, work); }, "mean"},
        {"3x3 kernel on one thread, scipy correlate into a new output (not a headline)",
         [&] { kernelFilterInBands(work, 0, 1); }, "correlate_new"},
    };
    QTemporaryDir folder;
    const std::optional<QString> path = writeValues(folder, *source);
    if (!path)
        return;
    std::vector<Rounds> results(comparisons.size());
    Rounds inBands;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> oursMs;
        for (const FilterComparison &comparison : comparisons)
            oursMs.push_back(bestMilliseconds(comparison.ours));
        const double bandsMs = bestMilliseconds([&] { SimpleFilter(work, 0); });
        const std::optional<std::map<QByteArray, double>> times
            = runReferenceTimes(QStringLiteral("filter_reference.py"),
                                {*path, QString::number(side), QString::number(side)});
        if (!times)
            return;
        std::map<QByteArray, double> scipy = *times;
        for (size_t i = 0; i < comparisons.size(); ++i)
            results[i].add(oursMs[i], scipy[comparisons[i].scipy]);
        inBands.add(bandsMs, scipy["correlate"]);
    }
    for (size_t i = 0; i < comparisons.size(); ++i) {
        std::printf("%s %dx%d: ", comparisons[i].what, side, side);
        printRatio(results[i]);
        std::printf("\n");
    }
    std::printf("3x3 kernel in the program's bands (%d here), scipy correlate into a ready output "
                "%dx%d: ",
                bands, side, side);
    printRatio(inBands);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    compareSphereWithReference();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
