// FFT2D forward plus inverse on square pictures, with FFTW's in-place complex transform of the
// same size in the same run as the reference.
#include "data/FFT.h"
#include "platform/LargeBlock.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

void BM_FFT2D(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    // Picture memory comes from large blocks (huge pages), as the program's pictures do.
    LargeBlock reBlock = allocateLargeBlock(count * sizeof(double));
    LargeBlock imBlock = allocateLargeBlock(count * sizeof(double));
    double *re = static_cast<double *>(reBlock.get());
    double *im = static_cast<double *>(imBlock.get());
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t i = 0; i < count; ++i) {
        re[i] = value(random);
        im[i] = value(random);
    }
    std::vector<double *> reRows(side), imRows(side);
    for (int r = 0; r < side; ++r) {
        reRows[r] = re + std::size_t(r) * side;
        imRows[r] = im + std::size_t(r) * side;
    }
    for (auto _ : state) {
        FFT2D(reRows.data(), imRows.data(), side, side, false);
        FFT2D(reRows.data(), imRows.data(), side, side, true);
        benchmark::DoNotOptimize(re);
    }
}

void BM_FFTW(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    LargeBlock block = allocateLargeBlock(count * sizeof(fftw_complex));
    fftw_complex *data = static_cast<fftw_complex *>(block.get());
    fftw_plan forward = fftw_plan_dft_2d(side, side, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftw_plan backward = fftw_plan_dft_2d(side, side, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t i = 0; i < count; ++i) {
        data[i][0] = value(random);
        data[i][1] = value(random);
    }
    const double scale = 1.0 / double(count);
    for (auto _ : state) {
        fftw_execute(forward);
        fftw_execute(backward);
        // FFTW leaves the scaling to the caller; FFT2D's inverse includes it.
        for (std::size_t i = 0; i < count; ++i) {
            data[i][0] *= scale;
            data[i][1] *= scale;
        }
        benchmark::DoNotOptimize(data);
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
}

} // namespace

BENCHMARK(BM_FFT2D)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTW)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
