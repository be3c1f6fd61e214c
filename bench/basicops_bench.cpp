// Benchmarks of the Basic Operations (rotate, mirror, invert), the 2-D roughness and the ASCII
// table export, each beside a plain copy of the frame as the floor any pass over it must pay; the
// roughness also beside a plain two-pass loop and numpy in the same run.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "shell/BasicOps.h"
#include "shell/FileOutput.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times `pass` over a picture of side range(0) (rows: range(0) / rowDivisor).
template<typename Pass> void timePass(benchmark::State &state, Pass pass, int rowDivisor = 1)
{
    const int side = int(state.range(0));
    TSXMPicture p;
    fillUniformNoise(p, side, side / rowDivisor);
    for (auto _ : state)
        pass(p);
    setPictureBytesProcessed(state, p);
}

// The copy's buffer is filled once before timing: first touch of fresh pages costs more than
// the copy itself.
void BM_CopyFrame(benchmark::State &state)
{
    TSXMPicture p;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    std::vector<double> copy(std::size_t(p.pixelCount()));
    for (auto _ : state) {
        std::memcpy(copy.data(), p.values(), copy.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
    setPictureBytesProcessed(state, p);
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

// The plain two-pass loop: one running sum per pass, no compensation, no check of the values.
Roughness2D plainTwoPassRoughness(const TSXMPicture &p)
{
    const double *v = p.values();
    const int64_t count = p.pixelCount();
    double sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += v[i];
    Roughness2D r;
    r.count = count;
    r.Mean = sum / double(count);
    double squares = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double d = v[i] - r.Mean;
        squares += d * d;
    }
    r.SD = std::sqrt(squares / double(count));
    return r;
}

void BM_RoughnessPlainTwoPass(benchmark::State &state)
{
    timePass(state, [](TSXMPicture &p) { benchmark::DoNotOptimize(plainTwoPassRoughness(p)); });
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

// Ours, the plain two-pass loop and numpy's mean + std on one 4096 x 4096 picture, in one run.
void compareRoughnessWithReferences()
{
    constexpr int side = 4096;
    TSXMPicture p;
    fillUniformNoise(p, side, side);
    for (int64_t i = 0; i < p.pixelCount(); ++i)
        p.values()[i] += 1e4; // an offset, as heights above a reference plane have
    Roughness2D ours;
    Roughness2D plain;
    const double oursMs = bestMilliseconds([&] { ours = roughness2D(p); });
    const double plainMs = bestMilliseconds([&] { plain = plainTwoPassRoughness(p); });
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("values.f8"));
    if (!writeReferenceValues(path, p.values(), p.pixelCount()))
        return;
    const std::optional<QByteArray> printed
        = runReferenceScript(QStringLiteral("roughness_reference.py"), {path});
    if (!printed)
        return;
    const QList<QByteArray> out = printed->split(' ');
    const double numpyMs = out.value(1).toDouble();
    std::printf("roughness %dx%d: ours %.1f ms, plain two-pass %.1f ms, numpy %.1f ms; "
                "ours/plain %.2f, ours/numpy %.2f\n"
                "  mean ours %.17g plain %.17g numpy %s; sd ours %.17g plain %.17g numpy %s\n",
                side, side, oursMs, plainMs, numpyMs, oursMs / plainMs, oursMs / numpyMs,
                ours.Mean, plain.Mean, out.value(3).constData(), ours.SD, plain.SD,
                out.value(5).constData());
}

} // namespace

BENCHMARK(BM_CopyFrame)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateSquare)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateWide)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorLeftRight)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roughness)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoughnessPlainTwoPass)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiExport)->Arg(1024)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!runBenchmarks(argc, argv))
        return 1;
    compareRoughnessWithReferences();
    return 0;
}
