// Camera frame benchmarks: the flipped copy of one 1904² frame of bytes into the record picture,
// against a plain in-order conversion of the same bytes into one block of doubles (the least any
// copy must do), and the full-range render of the picture the live display draws every frame.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "views/CameraFrame.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct Frame
{
    Frame() : bytes(std::size_t(CamWidth) * CamHeight)
    {
        std::mt19937 random(1904);
        for (uint8_t &b : bytes)
            b = uint8_t(random());
        buffer = {1, CamHeight, CamWidth, 1, bytes.data(), int64_t(bytes.size()), 1, &channel};
    }
    std::vector<uint8_t> bytes;
    uint8_t channel = 0;
    CameraImageBuffer buffer {};
};

void setFrameBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(CamWidth) * CamHeight);
}

void BM_CopyFrameFlipped(benchmark::State &state)
{
    Frame frame;
    TSXMPicture picture;
    picture.SetPictureSize(CamWidth, CamHeight);
    for (auto _ : state) {
        copyFrameFlipped(frame.buffer, picture.Rows.data());
        benchmark::ClobberMemory();
    }
    setFrameBytes(state);
}

// The reference: every byte to a double in memory order, no flip, no row table.
void BM_PlainByteToDouble(benchmark::State &state)
{
    Frame frame;
    TSXMPicture picture;
    picture.SetPictureSize(CamWidth, CamHeight);
    double *out = picture.values();
    const uint8_t *in = frame.bytes.data();
    const std::size_t count = frame.bytes.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
        benchmark::ClobberMemory();
    }
    setFrameBytes(state);
}

void BM_RenderFrameFullRange(benchmark::State &state)
{
    Frame frame;
    TSXMPicture picture;
    picture.SetPictureSize(CamWidth, CamHeight);
    copyFrameFlipped(frame.buffer, picture.Rows.data());
    QImage shown;
    for (auto _ : state) {
        picture.RenderFullRange(shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
    setFrameBytes(state);
}

} // namespace

BENCHMARK(BM_CopyFrameFlipped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainByteToDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameFullRange)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv) ? 0 : 1;
}
