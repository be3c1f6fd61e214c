// The FFT filter's live preview while a mask is dragged: mask applied to the held spectrum,
// inverse transform, result in source size and its render, against FFTW's inverse transform of the
// same size plus the same render (complex, and real-output from a half spectrum), measured in the
// same run, its arrays in large blocks with huge pages as the engine's spectra are (FFTWArray.h).
// Also the mask alone (tables and factors), which has to stay well under one preview.
#include "FFTWArray.h"
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/FFTFilterEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

const int sides[] = {1024, 2048};

void fillSynthetic(TSXMPicture &picture)
{
    std::mt19937_64 random(20261212);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int r = 0; r < picture.YPixel; ++r) {
        for (int c = 0; c < picture.XPixel; ++c)
            picture.Rows[r][c] = std::sin(0.3 * c) * std::cos(0.2 * r) + noise(random);
    }
    picture.ScanPara.XScanRange = 100;
    picture.ScanPara.YScanRange = 100;
}

// An engine holding the spectrum of a side x side picture, as the window has after set-up.
std::unique_ptr<FFTFilterEngine> preparedEngine(int side, TSXMPicture &source)
{
    source.SetPictureSize(side, side);
    fillSynthetic(source);
    auto engine = std::make_unique<FFTFilterEngine>();
    if (!engine->PrepareWorkPicture(source) || !engine->ToggleSpectrum(HammingWindow))
        return nullptr;
    return engine;
}

FFTMask draggedMask(int kind)
{
    FFTMask mask;
    switch (kind) {
    case 0: // graded centred circle
        mask.Kind = MaskKind::CCircleLP;
        mask.Filter = ChebyshevFilter;
        mask.Order = 2;
        mask.MaskRadius = 80;
        break;
    case 1: // ideal placed circle with its mirror
        mask.Kind = MaskKind::NCCircleHP;
        mask.MaskCenterX = 40;
        mask.MaskCenterY = 25;
        mask.MaskRadius = 12;
        break;
    default: // graded placed rectangle (two passes)
        mask.Kind = MaskKind::NCRectHP;
        mask.Filter = BesselFilter;
        mask.MaskRect = {20, 10, 60, 40};
        break;
    }
    return mask;
}

void BM_Preview(benchmark::State &state)
{
    TSXMPicture source;
    auto engine = preparedEngine(int(state.range(0)), source);
    FFTMask mask = draggedMask(int(state.range(1)));
    QImage shown;
    timeAfterFirstRun(state, [&] {
        engine->ApplyMask(mask, false);
        engine->ResultPicture.RenderToBitmap(shown);
        benchmark::DoNotOptimize(shown.constBits());
    });
    state.counters["previews_per_s"]
        = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MaskOnly(benchmark::State &state)
{
    TSXMPicture source;
    auto engine = preparedEngine(int(state.range(0)), source);
    FFTMask mask = draggedMask(int(state.range(1)));
    for (auto _ : state) {
        ApplyMaskFactors(mask, engine->Geometry.Aspect, engine->Spectrum, engine->Masked,
                         engine->Tables);
        benchmark::DoNotOptimize(engine->Masked.Re[0]);
    }
}

// Values in [-1, 1) for both parts of `count` points, the same on every run.
void fillRandom(fftw_complex *data, std::size_t count)
{
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t i = 0; i < count; ++i) {
        data[i][0] = value(random);
        data[i][1] = value(random);
    }
}

// Runs `plan` and renders a side x side picture on every round: FFTW's floor for a preview. The
// first round is untimed, as the preview's is: a plan made from FFTW's wisdom leaves its output
// untouched, and the first round would pay for the output's pages.
void runPlusRender(benchmark::State &state, int side, fftw_plan plan, const void *output)
{
    TSXMPicture picture;
    picture.SetPictureSize(side, side);
    fillSynthetic(picture);
    QImage shown;
    timeAfterFirstRun(state, [&] {
        fftw_execute(plan);
        picture.RenderToBitmap(shown);
        benchmark::DoNotOptimize(output);
        benchmark::DoNotOptimize(shown.constBits());
    });
}

// FFTW's in-place inverse of the same size (planned with FFTW_MEASURE, planning excluded) and the
// render of a picture of that size: the floor a preview is measured against.
void BM_ReferenceFFTWInversePlusRender(benchmark::State &state)
{
    const int side = int(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    const FFTWArray<fftw_complex> array(count);
    fftw_complex *data = array.get();
    fftw_plan backward = fftw_plan_dft_2d(side, side, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    fillRandom(data, count);
    runPlusRender(state, side, backward, data);
    fftw_destroy_plan(backward);
}

// FFTW's real-output inverse (c2r) of the half spectrum of the same size and the render: the floor
// for a preview that, like the engine's, only needs the real part of the inverse.
void BM_ReferenceFFTWRealInversePlusRender(benchmark::State &state)
{
    const int side = int(state.range(0));
    const std::size_t count = std::size_t(side) * side;
    const std::size_t halfCount = std::size_t(side) * (side / 2 + 1);
    const FFTWArray<fftw_complex> spectrumArray(halfCount);
    const FFTWArray<double> valuesArray(count);
    fftw_complex *spectrum = spectrumArray.get();
    double *values = valuesArray.get();
    fftw_plan backward = fftw_plan_dft_c2r_2d(side, side, spectrum, values, FFTW_MEASURE);
    fillRandom(spectrum, halfCount);
    // c2r overwrites its input; the engine's inverse uses its own copy of the spectrum too.
    runPlusRender(state, side, backward, values);
    fftw_destroy_plan(backward);
}

void registerBenchmarks()
{
    for (int side : sides) {
        benchmark::RegisterBenchmark("ReferenceFFTWInversePlusRender",
                                     BM_ReferenceFFTWInversePlusRender)
            ->Arg(side)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ReferenceFFTWRealInversePlusRender",
                                     BM_ReferenceFFTWRealInversePlusRender)
            ->Arg(side)
            ->Unit(benchmark::kMillisecond);
        for (int kind : {0, 1, 2}) {
            benchmark::RegisterBenchmark("Preview", BM_Preview)
                ->Args({side, kind})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("MaskOnly", BM_MaskOnly)
                ->Args({side, kind})
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerBenchmarks();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
