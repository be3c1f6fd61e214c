// Benchmarks of the Basic Operations (rotate, mirror, invert), the 2-D roughness and the ASCII
// table export, each beside a plain copy of the frame as the floor any pass over it must pay.
#include "data/Picture.h"
#include "shell/BasicOps.h"
#include "shell/FileOutput.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

void fill(TSXMPicture &p, int cols, int rows)
{
    p.SetPictureSize(cols, rows);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int64_t i = 0; i < p.pixelCount(); ++i)
        p.values()[i] = value(random);
}

void setBytes(benchmark::State &state, const TSXMPicture &p)
{
    state.SetBytesProcessed(state.iterations() * p.pixelCount() * int64_t(sizeof(double)));
}

void BM_CopyFrame(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    std::vector<double> copy(std::size_t(p.pixelCount()));
    for (auto _ : state) {
        std::memcpy(copy.data(), p.values(), copy.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
    setBytes(state, p);
}

void BM_RotateSquare(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    FrameScratch scratch;
    for (auto _ : state)
        rotateFrame(p, QuarterTurn::Clockwise, scratch);
    setBytes(state, p);
}

void BM_RotateWide(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)) / 2);
    FrameScratch scratch;
    for (auto _ : state)
        rotateFrame(p, QuarterTurn::Clockwise, scratch);
    setBytes(state, p);
}

void BM_MirrorLeftRight(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    for (auto _ : state)
        mirrorFrame(p, MirrorAxis::LeftRight);
    setBytes(state, p);
}

void BM_Invert(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    for (auto _ : state)
        invertFrame(p);
    setBytes(state, p);
}

void BM_Roughness(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(roughness2D(p));
    setBytes(state, p);
}

void BM_AsciiExport(benchmark::State &state)
{
    TSXMPicture p;
    fill(p, int(state.range(0)), int(state.range(0)));
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        LittleEndianOutput out(buffer);
        writeAsciiTable(p, out);
    }
    setBytes(state, p);
}

} // namespace

BENCHMARK(BM_CopyFrame)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateSquare)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateWide)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorLeftRight)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roughness)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiExport)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
