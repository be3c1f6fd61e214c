// Opening and closing a series of many small frames: sizing 1,500 frames of 128² (values, mask and
// bitmap, every value written once, as a reader writes them) and freeing them again. Every block of
// such a frame is below the huge-page size, and what freeing it costs depends on where it came
// from: a block that is a mapping of its own goes back with a flush of the address caches, which
// on a virtual machine costs up to milliseconds each. The first series of the process is timed on
// its own before the rows, since the C library moves blocks of this size from mappings of their
// own to its heap once it has freed its first ones: a user's first series meets it as it starts.
#include "ReferenceSupport.h"
#include "data/Picture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int FrameCount = 1500;
constexpr int FrameSide = 128;

using Series = std::vector<std::unique_ptr<TSXMPicture>>;

// FrameCount frames of FrameSide², each sized and its values written.
Series sizedSeries()
{
    Series series;
    series.reserve(FrameCount);
    for (int i = 0; i < FrameCount; ++i) {
        auto frame = std::make_unique<TSXMPicture>();
        frame->SetPictureSize(FrameSide, FrameSide);
        std::fill_n(frame->values(), frame->pixelCount(), double(i));
        series.push_back(std::move(frame));
    }
    return series;
}

// Frees the frames first to last (as a closed window's series goes) or last to first.
void freeSeries(Series &series, bool lastFirst)
{
    if (lastFirst) {
        while (!series.empty())
            series.pop_back();
    }
    series.clear();
}

void printFirstSeries()
{
    Series series;
    const double sizing = millisecondsOf([&] { series = sizedSeries(); });
    const double freeing = millisecondsOf([&] { freeSeries(series, false); });
    std::printf("first series of the process, %d frames of %dx%d on 1 thread: sized and written in "
                "%.1f ms, freed in %.1f ms\n",
                FrameCount, FrameSide, FrameSide, sizing, freeing);
}

void BM_SizeSmallFrames(benchmark::State &state)
{
    for (auto _ : state) {
        Series series = sizedSeries();
        state.PauseTiming();
        freeSeries(series, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FrameCount);
}

// range(0) 1: last frame first.
void BM_FreeSmallFrames(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Series series = sizedSeries();
        state.ResumeTiming();
        freeSeries(series, state.range(0) == 1);
    }
    state.SetItemsProcessed(state.iterations() * FrameCount);
}

// Wall-clock time: a flush waits for the other processors, which the calling thread's processor
// time leaves out. A few iterations: each sizes 290 MB of fresh memory.
BENCHMARK(BM_SizeSmallFrames)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeSmallFrames)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lastFirst")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    printFirstSeries();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
