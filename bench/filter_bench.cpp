// Neighbourhood filter benchmarks: 3x3 median, a 3x3 kernel and the 3x3 mean on one thread (the
// kernel also in the bands the program uses), with scipy.ndimage's median_filter, correlate and
// uniform_filter timed on the same values, each writing into an output made beforehand as ours
// writes into a picture that is there; and the sphere filter, on uniform noise and on a surface
// like a scan's, against scipy's grey dilation (run under taskset on one core: the filter's bands
// then share it). The comparisons run in interleaved rounds, ours then scipy's, and report the
// median of the rounds' ratios ours/scipy with their range and the threads of each side: scipy's
// filters run on one, the 3x3 median and mean on the calling thread, the kernel on one thread or
// in the program's bands, the sphere in its bands.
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
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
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

// Adds a round bump of the given height and width (the Gaussian's sigma) centred at (cx, cy),
// cut off at three sigma.
void addBump(TSXMPicture &picture, double cx, double cy, double height, double sigma)
{
    const int reach = int(std::ceil(3 * sigma));
    const int firstRow = std::max(0, int(cy) - reach);
    const int endRow = std::min(picture.YPixel, int(cy) + reach + 1);
    const int firstCol = std::max(0, int(cx) - reach);
    const int endCol = std::min(picture.XPixel, int(cx) + reach + 1);
    const double scale = -0.5 / (sigma * sigma);
    for (int r = firstRow; r < endRow; ++r) {
        double *row = picture.Rows[size_t(r)];
        const double dy2 = (r - cy) * (r - cy);
        for (int c = firstCol; c < endCol; ++c)
            row[c] += height * std::exp(((c - cx) * (c - cx) + dy2) * scale);
    }
}

// A surface as a scan shows it before levelling, in x units of one per pixel: a tilt of 1 in 100
// across and 1 in 200 down, waves a few units high and a few hundred pixels long, bumps 2 to 12
// units high and 3 to 15 pixels wide, and noise of 0.2. The sphere's work depends on the surface:
// on uniform noise within 2 units its cap lies deeper than any neighbour a few pixels from the
// centre, and most of the disc is passed over; slopes and bumps leave more of it to apply.
std::unique_ptr<TSXMPicture> makeScanLikePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(20261213);
    std::normal_distribution<double> noise(0.0, 0.2);
    constexpr double twoPi = 2 * std::numbers::pi;
    for (int r = 0; r < side; ++r) {
        double *row = picture->Rows[size_t(r)];
        const double wave = 1.5 * std::cos(twoPi * r / 380);
        for (int c = 0; c < side; ++c)
            row[c] = 0.01 * c + 0.005 * r + 2.0 * std::sin(twoPi * c / 250) + wave + noise(random);
    }
    std::uniform_real_distribution<double> place(0, side), height(2, 12), width(3, 15);
    const int bumps = side * side / 8192; // one in a 90-pixel square on average
    for (int i = 0; i < bumps; ++i) {
        const double cx = place(random), cy = place(random);
        const double h = height(random);
        addBump(*picture, cx, cy, h, width(random));
    }
    picture->FindMinMax();
    return picture;
}

enum class Surface { UniformNoise, ScanLike };

const char *surfaceName(Surface surface)
{
    return surface == Surface::UniformNoise ? "uniform noise" : "scan-like surface";
}

// The picture the sphere runs on: 2048², one x unit per pixel, so that radius r gives R = r + 1.
std::unique_ptr<TSXMPicture> makeSpherePicture(Surface surface)
{
    constexpr int side = 2048;
    auto picture = surface == Surface::UniformNoise ? makePicture(side) : makeScanLikePicture(side);
    if (picture)
        picture->ScanPara.XScanRange = side;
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
    labelThreads(state, 1);
}
BENCHMARK(BM_Median3x3)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The bands SimpleFilter runs `picture` in, a thread each, from the calling thread as it is now.
int simpleFilterThreads(const TSXMPicture &picture)
{
    return rowBandCount(picture.YPixel, picture.pixelCount());
}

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
    labelThreads(state, bands == 0 ? simpleFilterThreads(*work) : bands);
}
// Wall-clock time: the processor time Google Benchmark takes is the calling thread's alone.
BENCHMARK(BM_LowPassKernel)
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The bands the sphere filter runs in, a thread each, from the calling thread as it is now: at
// these sizes each batch of rows holds far more than a band's work (a million kernel steps), so
// it takes one band for each processor the program may use, up to its limit.
int sphereThreads(int rows)
{
    return rowBandCount(rows, std::numeric_limits<int64_t>::max());
}

// range(0) the radius, range(1) the surface.
void BM_Sphere(benchmark::State &state)
{
    const Surface surface = Surface(state.range(1));
    const auto source = makeSpherePicture(surface);
    TSXMPicture work;
    work.CopyPicture(*source);
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SphereFilter(*source, work, double(state.range(0)), true, progress).ok);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
    state.SetLabel(std::string(surfaceName(surface)) + ", "
                   + threadsLabel(sphereThreads(source->YPixel)));
}
BENCHMARK(BM_Sphere)
    ->ArgsProduct({{10, 25}, {int(Surface::UniformNoise), int(Surface::ScanLike)}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

// The sphere at 2048² (one x unit per pixel, equal units) on one surface against scipy's grey
// dilation with the same disc and depths: rounds of one run of ours per radius, then one of
// scipy's, so that both meet the same load on the machine; the median of the rounds' ratios, and
// the sums of the results. Processor time beside the wall clock: on a shared machine it leaves
// out the time other programs had the core, which a short run and a long one do not meet alike.
void compareSphereWithReference(Surface surface)
{
    constexpr int side = 2048, rounds = 5;
    const auto source = makeSpherePicture(surface);
    if (!source)
        return;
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
    std::map<int, Rounds> wall, cpu;
    std::map<int, double> oursSum;
    std::map<QByteArray, double> printed;
    for (int round = 0; round < rounds; ++round) {
        std::map<int, double> oursWall, oursCpu;
        for (int radius : radii) {
            NoProgress progress;
            const double cpuStart = processMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            SphereFilter(*source, work, radius, true, progress);
            const std::chrono::duration<double, std::milli> took
                = std::chrono::steady_clock::now() - start;
            oursWall[radius] = took.count();
            oursCpu[radius] = processMilliseconds() - cpuStart;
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
            if (printed.count(key) && printed.count(key + "_cpu")) {
                wall[radius].add(oursWall[radius], printed[key]);
                cpu[radius].add(oursCpu[radius], printed[key + "_cpu"]);
            }
        }
    }
    const Threads threads {sphereThreads(side), 1};
    for (int radius : radii) {
        const int R = sphereKernelRadius(radius, side, side);
        if (wall[radius].empty())
            continue;
        const double scipySum = printed["sphere" + QByteArray::number(R) + "_sum"];
        std::printf("sphere r=%d (R=%d) %dx%d %s against scipy grey_dilation: wall ", radius, R,
                    side, side, surfaceName(surface));
        printRatio(wall[radius], "scipy", threads);
        std::printf("; processor, all threads together ");
        printRatio(cpu[radius], "scipy", threads);
        std::printf("; sums %.17g and %.17g%s\n", oursSum[radius], scipySum,
                    std::fabs(oursSum[radius] - scipySum) <= 1e-12 * std::fabs(scipySum)
                        ? " (equal)"
                        : " (DIFFERENT)");
    }
}

// One 3x3 filter against its scipy counterpart: what the line says, ours timed and the threads it
// runs on, and the name the reference script prints scipy's time under.
struct FilterComparison
{
    const char *what;
    std::function<void()> ours;
    int oursThreads;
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
    const int bands = simpleFilterThreads(work);
    const std::vector<FilterComparison> comparisons = {
        {"3x3 median, scipy median_filter into a ready output",
         [&] { MedianFilter3x3(*source, work); }, 1, "median"},
        {"3x3 kernel on one thread, scipy correlate into a ready output",
         [&] { kernelFilterInBands(work, 0, 1); }, 1, "correlate"},
        {"3x3 mean, scipy uniform_filter into a ready output",
         [&] { MeanFilter3x3(*source, work); }, 1, "mean"},
        {"3x3 kernel on one thread, scipy correlate into a new output (not a headline)",
         [&] { kernelFilterInBands(work, 0, 1); }, 1, "correlate_new"},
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
        printRatio(results[i], "scipy", {comparisons[i].oursThreads, 1});
        std::printf("\n");
    }
    std::printf("3x3 kernel in the program's bands, scipy correlate into a ready output %dx%d: ",
                side, side);
    printRatio(inBands, "scipy", {bands, 1});
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    compareSphereWithReference(Surface::UniformNoise);
    compareSphereWithReference(Surface::ScanLike);
    return runBenchmarks(argc, argv) ? 0 : 1;
}
