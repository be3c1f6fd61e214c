// Movement correction benchmarks: measuring a drifting series and placing it on the canvas. The
// measurement is compared, on the same frames and with the same number of threads, with the same
// cross-correlation done with FFTW (plans and arrays made once, as FFTW is used), whose shifts must
// agree with ours; and, as a script would do it, with scipy.fft on one worker against ours on one
// thread. Ours and each reference take their runs in turns. Every line says the threads of each
// side, and the system's huge page mode is printed first: both sides' transforms run several
// times slower on 4 KiB pages.
#include "FFTWArray.h"
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/MovementCorrection.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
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
    return {int(series.size()),
            [&series](int i) -> const TSXMPicture * { return series[size_t(i)].get(); }};
}

constexpr int FrameCount = 9;

// The measurement with `pairs` pairs of frames at once, each pair on a thread of its own.
void BM_MeasureMovement(benchmark::State &state)
{
    const Series series = makeSeries(FrameCount, int(state.range(0)));
    const int pairs = int(state.range(1));
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureMovement(framesOf(series), progress, pairs).result.ok);
    labelThreads(state, pairs);
}
// Wall-clock time: the processor time Google Benchmark takes is the calling thread's alone.
BENCHMARK(BM_MeasureMovement)
    ->Args({1024, 1})
    ->Args({1024, 4})
    ->Args({2048, 1})
    ->Args({2048, 4})
    ->ArgNames({"side", "pairs"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Placing runs on the calling thread.
void BM_PlaceFrames(benchmark::State &state)
{
    const Series series = makeSeries(FrameCount, int(state.range(0)));
    NoProgress progress;
    const MovementMeasurement measurement = MeasureMovement(framesOf(series), progress);
    for (auto _ : state) {
        Series moved;
        benchmark::DoNotOptimize(PlaceFrames(framesOf(series), measurement, moved, progress).ok);
    }
    labelThreads(state, 1);
}
BENCHMARK(BM_PlaceFrames)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The index of the first largest of `count` values, in four running maxima so that each
// comparison need not wait for the one before, as in the program's peak search.
std::size_t firstMaximum(const double *values, std::size_t count)
{
    double lanes[4] = {values[0], values[0], values[0], values[0]};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (int k = 0; k < 4; ++k)
            lanes[k] = values[i + k] > lanes[k] ? values[i + k] : lanes[k];
    }
    double best = *std::max_element(lanes, lanes + 4);
    for (; i < count; ++i)
        best = values[i] > best ? values[i] : best;
    return std::size_t(std::find(values, values + count, best) - values);
}

// The same measurement with FFTW as its users write it: plans and arrays made once, then the r2c
// of the mean-free frame 0 and, per frame, the r2c of the mean-free frame, the product with frame
// 0's spectrum conjugated, the c2r and the first place of the maximum. `threads` frames are
// measured at once, each thread in arrays of its own through the plans made here (FFTW's planner
// is not thread-safe; its new-array execute functions are, on arrays aligned alike).
class FFTWMovement
{
public:
    FFTWMovement(int side, int threads)
        : side_(side), halfCount_(std::size_t(side) * (side / 2 + 1)), reference_(halfCount_)
    {
        for (int t = 0; t < threads; ++t)
            work_.push_back(std::make_unique<WorkSet>(side, halfCount_));
        WorkSet &first = *work_.front();
        forward_ = fftw_plan_dft_r2c_2d(side, side, first.picture.get(), first.spectrum.get(),
                                        FFTW_MEASURE);
        backward_ = fftw_plan_dft_c2r_2d(side, side, first.spectrum.get(), first.picture.get(),
                                         FFTW_MEASURE);
    }
    ~FFTWMovement()
    {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(backward_);
    }
    FFTWMovement(const FFTWMovement &) = delete;
    FFTWMovement &operator=(const FFTWMovement &) = delete;

    // One shift per frame, frame 0's (0, 0).
    std::vector<FrameShift> measure(const Series &series)
    {
        std::vector<FrameShift> shifts(series.size());
        WorkSet &first = *work_.front();
        loadMeanFree(*series.front(), first.picture.get());
        fftw_execute_dft_r2c(forward_, first.picture.get(), reference_.get());
        const auto measureEvery = [&](std::size_t thread) {
            for (std::size_t f = 1 + thread; f < series.size(); f += work_.size())
                shifts[f] = measureFrame(*series[f], *work_[thread]);
        };
        {
            std::vector<std::jthread> others;
            for (std::size_t t = 1; t < work_.size(); ++t)
                others.emplace_back(measureEvery, t);
            measureEvery(0);
        }
        return shifts;
    }

private:
    struct WorkSet
    {
        WorkSet(int side, std::size_t halfCount)
            : picture(std::size_t(side) * side), spectrum(halfCount)
        { }
        FFTWArray<double> picture;
        FFTWArray<fftw_complex> spectrum;
    };

    void loadMeanFree(const TSXMPicture &frame, double *picture) const
    {
        const std::size_t count = std::size_t(side_) * side_;
        const double *values = frame.values();
        const double mean = std::accumulate(values, values + count, 0.0) / double(count);
        for (std::size_t i = 0; i < count; ++i)
            picture[i] = values[i] - mean;
    }

    FrameShift measureFrame(const TSXMPicture &frame, WorkSet &work) const
    {
        loadMeanFree(frame, work.picture.get());
        fftw_execute_dft_r2c(forward_, work.picture.get(), work.spectrum.get());
        const fftw_complex *r = reference_.get();
        fftw_complex *a = work.spectrum.get();
        for (std::size_t i = 0; i < halfCount_; ++i) {
            const double re = r[i][0] * a[i][0] + r[i][1] * a[i][1];
            const double im = r[i][1] * a[i][0] - r[i][0] * a[i][1];
            a[i][0] = re;
            a[i][1] = im;
        }
        fftw_execute_dft_c2r(backward_, work.spectrum.get(), work.picture.get());
        const std::size_t peak = firstMaximum(work.picture.get(), std::size_t(side_) * side_);
        // The surface's zero shift is at its corner; a feature moved by d peaks at -d.
        const auto shift = [this](std::size_t at) {
            const int p = int(at);
            return -(p < side_ / 2 ? p : p - side_);
        };
        return {shift(peak % std::size_t(side_)), shift(peak / std::size_t(side_))};
    }

    int side_;
    std::size_t halfCount_;
    FFTWArray<fftw_complex> reference_;
    std::vector<std::unique_ptr<WorkSet>> work_;
    fftw_plan forward_ = nullptr;
    fftw_plan backward_ = nullptr;
};

// Frames of `shifts` that agree with ours and with the true shift.
int agreeingShifts(const MovementMeasurement &ours, const std::vector<FrameShift> &shifts)
{
    int agree = 0;
    for (int f = 1; f < FrameCount; ++f) {
        const FrameShift found
            = f < int(ours.shifts.size()) ? ours.shifts[size_t(f)] : FrameShift {};
        agree += f < int(shifts.size()) && shifts[size_t(f)] == found && found == benchShift(f);
    }
    return agree;
}

// The shifts a reference script printed as "x<f> DX" and "y<f> DY".
std::vector<FrameShift> printedShifts(const std::map<QByteArray, double> &printed)
{
    std::vector<FrameShift> shifts(FrameCount);
    for (int f = 1; f < FrameCount; ++f) {
        const auto x = printed.find("x" + QByteArray::number(f));
        const auto y = printed.find("y" + QByteArray::number(f));
        if (x == printed.end() || y == printed.end())
            return {};
        shifts[size_t(f)] = {int(x->second), int(y->second)};
    }
    return shifts;
}

// Ours and FFTW measuring `series` on `threads` threads each (ours in pairs, one per thread), in
// `rounds` rounds taken in turns: the ratio ours/FFTW and the shifts agreeing. The first run of
// each is untimed, as when a series is measured after another: FFTW's arrays get their pages, ours
// its tables.
void compareWithFFTW(const Series &series, int threads, const char *what, int rounds)
{
    NoProgress progress;
    FFTWMovement fftw(series.front()->XPixel, threads);
    MovementMeasurement ours = MeasureMovement(framesOf(series), progress, threads);
    std::vector<FrameShift> shifts = fftw.measure(series);
    const std::optional<Rounds> times = alternatingRounds(
        rounds, [&] { ours = MeasureMovement(framesOf(series), progress, threads); },
        [&] { return millisecondsOf([&] { shifts = fftw.measure(series); }); });
    std::printf("  %s: ", what);
    printRatio(*times, "FFTW", {threads, threads});
    std::printf("; shifts agreeing with FFTW and the true ones: %d of %d\n",
                agreeingShifts(ours, shifts), FrameCount - 1);
    std::fflush(stdout);
}

// scipy.fft (one worker, arrays made on every call, as a script writes it) on the same frames,
// against ours on one thread, in `rounds` rounds taken in turns after a first run of each. The
// script runs as a one-thread reference in memory like ours (ReferenceSession).
void compareWithScipy(const Series &series, int rounds)
{
    const int side = series.front()->XPixel;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("frames.f64"));
    std::vector<double> all;
    for (const auto &frame : series)
        all.insert(all.end(), frame->values(), frame->values() + frame->pixelCount());
    const bool written = writeReferenceValues(path, all.data(), int64_t(all.size()));
    all = {};
    if (!written)
        return;
    ReferenceSession scipy;
    if (!scipy.start(QStringLiteral("movement_reference.py"),
                     {path, QString::number(FrameCount), QString::number(side)}))
        return;
    NoProgress progress;
    MovementMeasurement ours = MeasureMovement(framesOf(series), progress, 1);
    const std::optional<Rounds> times = alternatingRounds(
        rounds, [&] { ours = MeasureMovement(framesOf(series), progress, 1); },
        [&] { return scipy.time("measure"); });
    if (!times)
        return;
    std::printf("  one thread against scipy.fft: ");
    printRatio(*times, "scipy", {1, 1});
    std::printf("; shifts agreeing with scipy and the true ones: %d of %d\n",
                agreeingShifts(ours, printedShifts(scipy.printed())), FrameCount - 1);
    std::fflush(stdout);
}

// One size measured by us and by FFTW on one thread each; where the program measures several pairs
// at once (transforms up to 2048², four pairs where four processors are free), also both on four
// threads. Then scipy, whose runs take seconds: fewer rounds.
void compareWithReferences(int side)
{
    const Series series = makeSeries(FrameCount, side);
    if (series.empty())
        return;
    std::printf("measure %d frames %dx%d, ours and the reference in turns:\n", FrameCount, side,
                side);
    compareWithFFTW(series, 1, "one thread each", 10);
    if (side <= 2048)
        compareWithFFTW(series, 4, "four threads each", 10);
    compareWithScipy(series, 4);
}

} // namespace

int main(int argc, char **argv)
{
    printHugePageMode();
    for (const int side : {2048, 4096})
        compareWithReferences(side);
    return runBenchmarks(argc, argv) ? 0 : 1;
}
