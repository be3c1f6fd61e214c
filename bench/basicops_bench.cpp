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

// Times `pass` over a picture of side range(0) (rows: range(0) / rowDivisor).
template<typename Pass> void timePass(benchmark::State &state, Pass pass, int rowDivisor = 1)
{
    const int side = int(state.range(0));
    TSXMPicture p;
    fill(p, side, side / rowDivisor);
    for (auto _ : state)
        pass(p);
    setBytes(state, p);
}

// The copy's buffer is filled once before timing: first touch of fresh pages costs more than
// the copy itself.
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
    FrameScratch scratch;
    timePass(state, [&](TSXMPicture &p) { rotateFrame(p, QuarterTurn::Clockwise, scratch); });
}

void BM_RotateWide(benchmark::State &state)
{
    FrameScratch scratch;
    timePass(
        state, [&](TSXMPicture &p) { rotateFrame(p, QuarterTurn::Clockwise, scratch); }, 2);
}

void BM_MirrorLeftRight(benchmark::State &state)
{
    timePass(state, [](TSXMPicture &p) { mirrorFrame(p, MirrorAxis::LeftRight); });
}

void BM_Invert(benchmark::State &state)
{
    timePass(state, [](TSXMPicture &p) { invertFrame(p); });
}

void BM_Roughness(benchmark::State &state)
{
    timePass(state, [](TSXMPicture &p) { benchmark::DoNotOptimize(roughness2D(p)); });
}

void BM_AsciiExport(benchmark::State &state)
{
    timePass(state, [](TSXMPicture &p) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        LittleEndianOutput out(buffer);
        writeAsciiTable(p, out);
    });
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
