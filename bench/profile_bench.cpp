// Benchmarks of the line-profile band averages beside the plain per-value sum they replace (one
// sum of `width` values for every output value), and of a radial ray with arc means.
#include "ReferenceSupport.h"
#include "analysis/Profile.h"
#include "data/Picture.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int BandWidth = 15;

// The reference: every output value sums its band directly, columns in the outer loop.
void directRows(const TSXMPicture &source, TSXMPicture &out, int w)
{
    const int rows = source.YPixel;
    for (int x = 0; x < source.XPixel; ++x) {
        for (int y = 0; y < rows; ++y) {
            double sum = 0;
            for (int k = 0; k < w; ++k) {
                int r = rows - 1 - (y + k - w / 2);
                if (r < 0)
                    r = -r;
                if (r >= rows)
                    r = 2 * rows - 1 - r;
                sum += source.Rows[r][x];
            }
            out.Rows[y][x] = sum / w;
        }
    }
}

void BM_BandRowsDirect(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    for (auto _ : state)
        directRows(p, out, BandWidth);
    setPictureBytesProcessed(state, p);
}

void BM_BandRows(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    NoProgress none;
    for (auto _ : state)
        SmoothRows(p, out, BandWidth, none);
    setPictureBytesProcessed(state, p);
}

void BM_BandColumns(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    NoProgress none;
    for (auto _ : state)
        SmoothColumns(p, out, BandWidth, none);
    setPictureBytesProcessed(state, p);
}

// One ray of a 30-degree arc mean, as a drag over the picture asks for it (cache cleared).
void BM_RadialRay(benchmark::State &state)
{
    TSXMPicture p;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    ProfileData profile;
    profile.reserve(profileCapacity(p));
    RadialAverager averager;
    double angle = 0;
    for (auto _ : state) {
        averager.reset(&p, 30);
        SampleRadial(averager, nullptr, angle, profile);
        angle += 7;
    }
}

} // namespace

BENCHMARK(BM_BandRowsDirect)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandRows)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandColumns)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialRay)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
