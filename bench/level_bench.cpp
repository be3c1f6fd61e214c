// Levelling and histogram benchmarks: plane fit and subtraction, cubic per row, histogram build,
// with numpy's least-squares plane, per-row polyfit and histogram timed in turns on the same values
// and their results compared. The fits run on one thread; the histogram counts bands of rows on a
// thread per processor, so it is also timed limited to one thread, as numpy is.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "platform/RowBands.h"
#include "processing/Histogram.h"
#include "processing/Level.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

// Levels the same picture again and again: a fit costs the same whatever the values hold. The
// fits have no threads of their own.
void runLevel(benchmark::State &state, int method, int order)
{
    const auto source = makePicture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(levelPicture(*source, method, order).ok);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
    labelThreads(state, 1);
}

void BM_LevelPlane(benchmark::State &state)
{
    runLevel(state, TwoDimMethod, FirstOrder);
}
void BM_LevelRowsCubic(benchmark::State &state)
{
    runLevel(state, LinesMethod, ThirdOrder);
}
BENCHMARK(BM_LevelPlane)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelRowsCubic)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The threads BuildHistogram counts `picture` on, from the calling thread as it is now.
int histogramThreads(const TSXMPicture &picture)
{
    return rowBandCount(picture.YPixel, picture.pixelCount());
}

void runHistogram(benchmark::State &state)
{
    const auto picture = makePicture(int(state.range(0)));
    Histogram histogram;
    for (auto _ : state) {
        BuildHistogram(histogram, *picture, picture->ZMin, picture->ZMax);
        benchmark::DoNotOptimize(histogram.MaxBinCount);
    }
    state.SetItemsProcessed(state.iterations() * picture->pixelCount());
    labelThreads(state, histogramThreads(*picture));
}

void BM_BuildHistogram(benchmark::State &state)
{
    runHistogram(state);
}
void BM_BuildHistogramOneThread(benchmark::State &state)
{
    const OneProcessorOnly oneThread;
    runHistogram(state);
}
// Wall-clock time: the processor time Google Benchmark takes is the calling thread's alone, and
// items per second from it would count the other threads' work as free.
BENCHMARK(BM_BuildHistogram)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildHistogramOneThread)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);

// One step of ours timed against numpy's and its result compared: what the line says, one run of
// ours and the threads it runs on from the calling thread as it is then, what it gave as numbers
// and what they are, the name the reference script serves numpy's step under, and the largest
// difference allowed, relative to numpy's largest magnitude.
struct LevelComparison
{
    const char *what;
    std::function<void()> ours;
    std::function<int()> oursThreads;
    std::function<std::vector<double>()> result;
    const char *resultName;
    QByteArray numpy;
    double tolerance;
};

// The largest difference between ours and the reference's numbers, relative to the reference's
// largest magnitude: a levelled picture's values near zero need not agree to their own last digits.
// Infinity when the counts differ.
double relativeDifference(const std::vector<double> &ours, const std::vector<double> &reference)
{
    if (ours.size() != reference.size())
        return HUGE_VAL;
    double largest = 0, difference = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        largest = std::max(largest, std::fabs(reference[i]));
        difference = std::max(difference, std::fabs(ours[i] - reference[i]));
    }
    return difference / largest;
}

// Compares what ours' first run gave with numpy's, which the script wrote at its start; prints the
// line and returns true when they agree within the comparison's tolerance.
bool compareResult(const LevelComparison &comparison, const std::vector<double> &ours,
                   const QTemporaryDir &folder)
{
    const std::optional<std::vector<double>> numpy = readReferenceValues(
        folder.filePath(QString::fromLatin1(comparison.numpy + ".f64")), int64_t(ours.size()));
    if (!numpy)
        return false;
    const double difference = relativeDifference(ours, *numpy);
    const bool agree = difference <= comparison.tolerance;
    std::printf("  %s %s numpy's: largest difference %.2g of numpy's largest, allowed %.2g\n",
                comparison.resultName, agree ? "agree with" : "DIFFER from", difference,
                comparison.tolerance);
    return agree;
}

// One line of `comparison` over `rounds` rounds in turns with numpy's step, ours on the threads it
// takes from the calling thread as it is now, numpy on one (its session keeps it to one); `how`
// follows the step's name. False when the reference failed.
bool timeAgainstNumpy(const LevelComparison &comparison, ReferenceSession &numpy, int rounds,
                      int side, const char *how)
{
    const std::optional<Rounds> times
        = alternatingRounds(rounds, comparison.ours, [&] { return numpy.time(comparison.numpy); });
    if (!times)
        return false;
    std::printf("%s %dx%d%s: ", comparison.what, side, side, how);
    printRatio(*times, "numpy", {comparison.oursThreads(), 1});
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

// Each step at 4096² in rounds of one run of ours and one of numpy's, taken in turns, after an
// untimed first run of each whose results are compared; a step that runs on several threads also
// limited to one. The fits level the same picture again and again: a fit costs the same whatever
// the values hold. False when a result differs or the reference failed.
bool compareWithReference()
{
    constexpr int side = 4096, rounds = 10;
    const auto source = makePicture(side);
    if (!source)
        return false;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("values.f64"));
    if (!writeReferenceValues(path, source->values(), source->pixelCount()))
        return false;
    ReferenceSession numpy;
    if (!numpy.start(QStringLiteral("level_reference.py"),
                     {path, QString::number(side), QString::number(side), folder.path()}))
        return false;
    TSXMPicture work;
    Histogram histogram;
    const auto levelled
        = [&] { return std::vector<double>(work.values(), work.values() + work.pixelCount()); };
    const auto counts = [&] {
        return std::vector<double>(histogram.BinCounts.begin(), histogram.BinCounts.end());
    };
    // The fits agree to about 1e-13 of the largest value (two ways of rounding the same sums); a
    // fault, even one pixel more or less in every row's fit, shows at 1e-3. The bins are the
    // same, so are the counts.
    const auto oneThread = [] { return 1; };
    const LevelComparison comparisons[] = {
        {"plane fit + subtraction, numpy from sums, subtracting into a ready output",
         [&] { levelPicture(work, TwoDimMethod, FirstOrder); }, oneThread, levelled,
         "levelled values", "plane", 1e-10},
        {"cubic per row, numpy polyfit", [&] { levelPicture(work, LinesMethod, ThirdOrder); },
         oneThread, levelled, "levelled values", "rows3", 1e-10},
        {"histogram", [&] { BuildHistogram(histogram, *source, source->ZMin, source->ZMax); },
         [&] { return histogramThreads(*source); }, counts, "counts", "hist", 0},
    };
    bool agree = true;
    for (const LevelComparison &comparison : comparisons) {
        work.CopyPicture(*source);
        comparison.ours();
        const std::vector<double> result = comparison.result();
        if (!timeAgainstNumpy(comparison, numpy, rounds, side, ""))
            return false;
        if (comparison.oursThreads() > 1) {
            const OneProcessorOnly limited;
            if (!timeAgainstNumpy(comparison, numpy, rounds, side, ", ours limited to one thread"))
                return false;
        }
        agree = compareResult(comparison, result, folder) && agree;
        std::fflush(stdout);
    }
    return agree;
}

} // namespace

int main(int argc, char **argv)
{
    printHugePageMode();
    const bool agree = compareWithReference();
    return runBenchmarks(argc, argv) && agree ? 0 : 1;
}
