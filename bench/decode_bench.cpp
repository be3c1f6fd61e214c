// Decoding benchmarks: a Quelnor .int channel read, scaled and scanned for its range, with the
// numpy reference timed on the same 4096 x 4096 file in the same run.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "data/load.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr double Scale = 0.0125;
constexpr double Offset = -3.5;

// A file of side x side int32 values from a fixed seed: a tilted plane with noise and steps.
QString writeIntFile(const QTemporaryDir &folder, int side)
{
    const QString path = folder.filePath(QStringLiteral("channel%1.int").arg(side));
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int32_t> noise(-2000, 2000);
    QByteArray bytes(qsizetype(side) * side * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<int32_t *>(bytes.data());
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            *out++ = 40 * r - 25 * c + (c > side / 2 ? 300000 : 0) + noise(random);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Decode and range scan into a picture that already has its size (the loader's inner step).
void decodeInto(TSXMPicture &picture, const QString &path)
{
    decodeChannelFile(path, QuelnorDataKind::Int, picture, Scale, Offset);
    picture.FindMinMax();
}

void BM_DecodeIntChannel(benchmark::State &state)
{
    const int side = int(state.range(0));
    QTemporaryDir folder;
    const QString path = writeIntFile(folder, side);
    TSXMPicture picture;
    picture.SetPictureSize(side, side);
    for (auto _ : state) {
        decodeInto(picture, path);
        benchmark::DoNotOptimize(picture.ZMax);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(BM_DecodeIntChannel)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// The same with a fresh picture each time, as a load creates it.
void BM_DecodeIntChannelFreshPicture(benchmark::State &state)
{
    const int side = int(state.range(0));
    QTemporaryDir folder;
    const QString path = writeIntFile(folder, side);
    for (auto _ : state) {
        auto picture = std::make_unique<TSXMPicture>();
        picture->SetPictureSize(side, side);
        decodeInto(*picture, path);
        benchmark::DoNotOptimize(picture->ZMax);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(BM_DecodeIntChannelFreshPicture)->Arg(4096)->Unit(benchmark::kMillisecond);

void compareWithReference()
{
    constexpr int side = 4096;
    QTemporaryDir folder;
    const QString path = writeIntFile(folder, side);
    if (path.isEmpty()) {
        std::printf("reference: could not write the data file\n");
        return;
    }
    TSXMPicture picture;
    if (!picture.SetPictureSize(side, side)) {
        std::printf("reference: could not create the picture\n");
        return;
    }
    const double oursMs = bestMilliseconds([&] { decodeInto(picture, path); });
    const double freshMs = bestMilliseconds([&] {
        TSXMPicture fresh;
        fresh.SetPictureSize(side, side);
        decodeInto(fresh, path);
    });

    const std::optional<QByteArray> printed = runReferenceScript(
        QStringLiteral("decode_reference.py"),
        {path, QString::number(Scale, 'g', 17), QString::number(Offset, 'g', 17)});
    if (!printed)
        return;
    const QList<QByteArray> out = printed->split(' ');
    const double numpyMs = out.value(1).toDouble();
    const bool sameRange
        = out.value(3).toDouble() == picture.ZMin && out.value(5).toDouble() == picture.ZMax;
    std::printf("decode .int %dx%d (read + scale + min/max): ours %.1f ms into a sized picture, "
                "%.1f ms into a fresh one; numpy %.1f ms; ours/numpy %.2f (fresh %.2f); range %s\n",
                side, side, oursMs, freshMs, numpyMs, oursMs / numpyMs, freshMs / numpyMs,
                sameRange ? "identical" : "DIFFERS");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    compareWithReference();
    benchmark::Shutdown();
    return 0;
}
