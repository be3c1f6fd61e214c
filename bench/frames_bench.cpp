// Opening and closing series of many small frames, made as the program makes them (a channel of an
// image document, every value written as a reader writes it) and freed as a closed window frees
// them. Every block of such a frame is below the huge-page size, and what freeing it costs
// depends on where it came from: a mapping freed is an unmap, which flushes the address caches of
// every processor and on a virtual machine costs up to milliseconds, and a heap given back to the
// system page by page pauses the freeing thread for as long as the heap is large. Three kinds of
// lines:
// - a series of 1,500 frames of 128² sized, and freed first to last or last to first;
// - 12,000 frames of 128² in eight series with other blocks alive on the heap between them, all
//   freed or every second frame freed, with the memory the process still holds afterwards;
// - the memory the process holds once a large block, made after a series was freed, is freed.
#include "ReferenceSupport.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/LargeBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int FrameCount = 1500;
constexpr int FrameSide = 128;
constexpr int SeriesWithOthers = 8; // 12,000 frames
constexpr double MiB = 1024.0 * 1024.0;

// Resident memory of the process in bytes.
double residentBytes()
{
    char text[256] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    std::sscanf(text, "%llu %llu", &size, &resident);
    return double(resident) * double(getpagesize());
}

// Small blocks that stay on the heap around the series, as a window's names and widgets do: a
// batch of them before the first series, and another after each.
class OthersAlive
{
public:
    OthersAlive() { addBatch(); }

    void addBatch() { add(100, 3000); }

    void add(int count, std::size_t bytes)
    {
        for (int i = 0; i < count; ++i) {
            blocks_.push_back(std::make_unique<char[]>(bytes));
            std::memset(blocks_.back().get(), 1, bytes);
        }
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
};

// A window's document with one series of `count` frames of FrameSide², every value written as a
// reader writes them.
std::unique_ptr<ImageDocument> openedSeries(int count)
{
    auto doc = std::make_unique<ImageDocument>();
    doc->setChannelCount(1);
    if (!doc->CreateChannel(FrameSide, FrameSide, count))
        return nullptr;
    for (const auto &frame : doc->Pictures[0])
        std::fill_n(frame->values(), frame->pixelCount(), 1.0);
    return doc;
}

// The same, then every frame sized and written again in place as a take-over of the series
// does it, frame by frame, each leaving a small block alive on the heap after it (a name, a line
// of its script): the frames' memory and other blocks that stay lie between each other. More
// blocks stay after the series.
std::unique_ptr<ImageDocument> takenOverSeries(int count, OthersAlive &others)
{
    std::unique_ptr<ImageDocument> doc = openedSeries(count);
    if (!doc)
        return nullptr;
    for (const auto &frame : doc->Pictures[0]) {
        if (!frame->SetPictureSize(FrameSide, FrameSide))
            return nullptr;
        std::fill_n(frame->values(), frame->pixelCount(), 2.0);
        others.add(1, 256);
    }
    others.addBatch();
    return doc;
}

// Frees the frames first to last (as a closed window's series goes) or last to first.
void freeSeries(std::unique_ptr<ImageDocument> &doc, bool lastFirst)
{
    if (lastFirst) {
        ImageDocument::Frames frames = doc->setFrames(0, {});
        while (!frames.empty())
            frames.pop_back();
    }
    doc->closeDocument();
    doc.reset();
}

// Frees every second frame of the document's series; the others stay in it.
void freeEverySecondFrame(ImageDocument &doc)
{
    ImageDocument::Frames frames = doc.setFrames(0, {});
    ImageDocument::Frames kept;
    for (std::size_t f = 0; f < frames.size(); f += 2)
        kept.push_back(std::move(frames[f]));
    doc.setFrames(0, std::move(kept));
}

void printFirstSeries()
{
    std::unique_ptr<ImageDocument> doc;
    const double sizing = millisecondsOf([&] { doc = openedSeries(FrameCount); });
    const double freeing = millisecondsOf([&] { freeSeries(doc, false); });
    std::printf("first series of the process, %d frames of %dx%d on 1 thread: sized and written in "
                "%.1f ms, freed in %.1f ms\n",
                FrameCount, FrameSide, FrameSide, sizing, freeing);
}

void BM_SizeSmallFrames(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<ImageDocument> doc = openedSeries(FrameCount);
        state.PauseTiming();
        freeSeries(doc, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FrameCount);
}

// range(0) 1: last frame first.
void BM_FreeSmallFrames(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ImageDocument> doc = openedSeries(FrameCount);
        state.ResumeTiming();
        freeSeries(doc, state.range(0) == 1);
    }
    state.SetItemsProcessed(state.iterations() * FrameCount);
}

// Eight series of FrameCount frames held at once, taken over, with other blocks alive on the heap
// between their frames; range(0) 0 frees them all, 1 every second frame of each. held_MB: what the
// process holds afterwards beyond what it held before the series were opened (the frames that stay
// included).
void BM_FreeFramesWithOthersAlive(benchmark::State &state)
{
    const bool everySecond = state.range(0) == 1;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OthersAlive others;
        const double before = residentBytes();
        std::vector<std::unique_ptr<ImageDocument>> windows;
        for (int s = 0; s < SeriesWithOthers; ++s) {
            windows.push_back(takenOverSeries(FrameCount, others));
            if (!windows.back()) {
                state.SkipWithError("no memory for the series");
                return;
            }
        }
        state.ResumeTiming();
        for (auto &doc : windows) {
            if (everySecond)
                freeEverySecondFrame(*doc);
            else
                freeSeries(doc, false);
        }
        state.PauseTiming();
        held = (residentBytes() - before) / MiB;
        windows.clear();
        state.ResumeTiming();
    }
    state.counters["held_MB"] = held;
    state.SetItemsProcessed(state.iterations() * SeriesWithOthers * FrameCount
                            / (everySecond ? 2 : 1));
}

// A series of FrameCount frames opened, taken over and closed with other blocks alive between its
// frames, then a block of 100 MB made, written and freed. series_held_MB: what the process holds
// once the series is freed beyond what it held before the series was opened; held_MB: what it
// holds once the large block is freed too beyond what it held before the block was made. The
// time is the large block's.
void BM_LargeBlockAfterFreedSeries(benchmark::State &state)
{
    constexpr std::size_t largeBytes = 100 * 1000 * 1000;
    double seriesHeld = 0;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OthersAlive others;
        const double beforeSeries = residentBytes();
        std::unique_ptr<ImageDocument> doc = takenOverSeries(FrameCount, others);
        if (!doc) {
            state.SkipWithError("no memory for the series");
            return;
        }
        freeSeries(doc, false);
        const double beforeBlock = residentBytes();
        seriesHeld = (beforeBlock - beforeSeries) / MiB;
        state.ResumeTiming();
        {
            LargeBlock block = allocateLargeBlock(largeBytes);
            std::memset(block.get(), 1, largeBytes);
        }
        state.PauseTiming();
        held = (residentBytes() - beforeBlock) / MiB;
        state.ResumeTiming();
    }
    state.counters["series_held_MB"] = seriesHeld;
    state.counters["held_MB"] = held;
}

// Wall-clock time: a flush waits for the other processors, which the calling thread's processor
// time leaves out. A few iterations: each sizes 290 MB of fresh memory (2.3 GB with others).
BENCHMARK(BM_SizeSmallFrames)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeSmallFrames)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lastFirst")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeFramesWithOthersAlive)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("everySecond")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBlockAfterFreedSeries)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    printFirstSeries();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
