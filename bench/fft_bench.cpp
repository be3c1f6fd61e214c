// FFT2D forward, and forward plus inverse, on square pictures with each instruction set the
// processor offers, and FFTW's in-place complex transform of the same size in the same run as the
// reference (FFTW_MEASURE, one thread, planning excluded); then the same for the real-input
// transforms (rows named "Real") against FFTW's r2c and c2r. The counter "time_per_point_log" is
// the time per N²·log2(N²): flat across sizes when the cost grows only as the operation count does.
// Each row's label gives its side's threads: the program's transform runs on the calling thread,
// and FFTW is planned without threads of its own.
//
// FFTW runs as its users run it, planned once and executed again and again, but on arrays in the
// program's kind of memory: large blocks with huge pages (FFTWArray.h), not fftw_malloc's, which
// has none. Every row's first run is untimed: a plan made from FFTW's wisdom (each plan of a size
// after the first) leaves the arrays untouched, and a first timed run that paid for touching the
// output's pages (0.2 to 1.5 s for the 134 MB of r2c's at 4096² on a busy machine) weighed on a
// row of a few runs; the program's transform builds its tables in its first run.
#include "FFTWArray.h"
#include "ReferenceSupport.h"
#include "data/FFT.h"
#include "data/FFTKernels.h"
#include "platform/LargeBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

const int sides[] = {512, 1024, 2048, 4096};

// Time per point and log2 of the point count.
void countPointLogs(benchmark::State &state, int side, int transforms)
{
    const double points = double(side) * side;
    state.counters["time_per_point_log"] = benchmark::Counter(
        points * std::log2(points) * transforms,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fillRandom(double *values, std::size_t count, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = value(random);
}

void runFFT2D(benchmark::State &state, const FFTKernelSet *kernels, bool withInverse)
{
    useFFTKernels(*kernels);
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    // Picture memory comes from large blocks (huge pages), as the program's pictures do.
    LargeBlock reBlock = allocateLargeBlock(count * sizeof(double));
    LargeBlock imBlock = allocateLargeBlock(count * sizeof(double));
    double *re = static_cast<double *>(reBlock.get());
    double *im = static_cast<double *>(imBlock.get());
    fillRandom(re, count, 1);
    fillRandom(im, count, 2);
    std::vector<double *> reRows(side), imRows(side);
    for (int r = 0; r < side; ++r) {
        reRows[r] = re + std::size_t(r) * side;
        imRows[r] = im + std::size_t(r) * side;
    }
    timeAfterFirstRun(state, [&] {
        FFT2D(reRows.data(), imRows.data(), side, side, false);
        if (withInverse)
            FFT2D(reRows.data(), imRows.data(), side, side, true);
        benchmark::DoNotOptimize(re);
    });
    countPointLogs(state, side, withInverse ? 2 : 1);
    labelThreads(state, 1);
}

void runFFTW(benchmark::State &state, bool withInverse)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    const FFTWArray<fftw_complex> array(count);
    fftw_complex *data = array.get();
    fftw_plan forward = fftw_plan_dft_2d(side, side, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftw_plan backward = fftw_plan_dft_2d(side, side, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    fillRandom(&data[0][0], 2 * count, 1);
    const double scale = 1.0 / double(count);
    timeAfterFirstRun(state, [&] {
        fftw_execute(forward);
        if (withInverse) {
            fftw_execute(backward);
            // FFTW leaves the scaling to the caller; FFT2D's inverse includes it.
            for (std::size_t i = 0; i < count; ++i) {
                data[i][0] *= scale;
                data[i][1] *= scale;
            }
        }
        benchmark::DoNotOptimize(data);
    });
    countPointLogs(state, side, withInverse ? 2 : 1);
    labelThreads(state, 1, "FFTW");
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
}

// The real-input transform of a real picture into a half spectrum kept in planes as wide as the
// picture (as the program's callers keep it), and back for the round trip.
void runRealFFT2D(benchmark::State &state, const FFTKernelSet *kernels, bool withInverse)
{
    useFFTKernels(*kernels);
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    LargeBlock pictureBlock = allocateLargeBlock(count * sizeof(double));
    LargeBlock reBlock = allocateLargeBlock(count * sizeof(double));
    LargeBlock imBlock = allocateLargeBlock(count * sizeof(double));
    double *picture = static_cast<double *>(pictureBlock.get());
    double *re = static_cast<double *>(reBlock.get());
    double *im = static_cast<double *>(imBlock.get());
    fillRandom(picture, count, 1);
    std::fill(re, re + count, 0.0);
    std::fill(im, im + count, 0.0);
    std::vector<double *> pictureRows(side), reRows(side), imRows(side);
    for (int r = 0; r < side; ++r) {
        pictureRows[r] = picture + std::size_t(r) * side;
        reRows[r] = re + std::size_t(r) * side;
        imRows[r] = im + std::size_t(r) * side;
    }
    timeAfterFirstRun(state, [&] {
        RealFFT2D(pictureRows.data(), reRows.data(), imRows.data(), side, side);
        if (withInverse)
            InverseRealFFT2D(reRows.data(), imRows.data(), pictureRows.data(), side, side);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(picture);
    });
    countPointLogs(state, side, withInverse ? 2 : 1);
    labelThreads(state, 1);
}

// FFTW's real-input transform (r2c) of the same picture into its packed half spectrum, and its
// inverse (c2r) back into the picture.
void runFFTWReal(benchmark::State &state, bool withInverse)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    const std::size_t halfCount = std::size_t(side) * (side / 2 + 1);
    const FFTWArray<double> pictureArray(count);
    const FFTWArray<fftw_complex> spectrumArray(halfCount);
    double *picture = pictureArray.get();
    fftw_complex *spectrum = spectrumArray.get();
    fftw_plan forward = fftw_plan_dft_r2c_2d(side, side, picture, spectrum, FFTW_MEASURE);
    fftw_plan backward = fftw_plan_dft_c2r_2d(side, side, spectrum, picture, FFTW_MEASURE);
    fillRandom(picture, count, 1);
    const double scale = 1.0 / double(count);
    timeAfterFirstRun(state, [&] {
        fftw_execute(forward);
        if (withInverse) {
            fftw_execute(backward);
            for (std::size_t i = 0; i < count; ++i)
                picture[i] *= scale;
        }
        benchmark::DoNotOptimize(spectrum);
        benchmark::DoNotOptimize(picture);
    });
    countPointLogs(state, side, withInverse ? 2 : 1);
    labelThreads(state, 1, "FFTW");
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
}

// The program's transform with each instruction set, then FFTW's, at one size and direction.
void registerAgainstFFTW(const std::string &name,
                         void (*runOurs)(benchmark::State &, const FFTKernelSet *, bool),
                         const std::string &referenceName,
                         void (*runReference)(benchmark::State &, bool), int side, bool withInverse)
{
    for (const FFTKernelSet *kernels : supportedFFTKernels()) {
        benchmark::RegisterBenchmark((name + "/" + kernels->name).c_str(),
                                     [runOurs, kernels, withInverse](benchmark::State &state) {
                                         runOurs(state, kernels, withInverse);
                                     })
            ->Arg(side)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        referenceName.c_str(),
        [runReference, withInverse](benchmark::State &state) { runReference(state, withInverse); })
        ->Arg(side)
        ->Unit(benchmark::kMillisecond);
}

// Each size runs FFTW right after the program's transforms, so that both see the same machine.
void registerBenchmarks()
{
    for (int side : sides) {
        for (bool withInverse : {false, true}) {
            const std::string what = withInverse ? "ForwardInverse" : "Forward";
            registerAgainstFFTW("FFT2D_" + what, runFFT2D, "FFTW_" + what, runFFTW, side,
                                withInverse);
            registerAgainstFFTW("FFT2D_Real" + what, runRealFFT2D, "FFTW_Real" + what, runFFTWReal,
                                side, withInverse);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerBenchmarks();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
