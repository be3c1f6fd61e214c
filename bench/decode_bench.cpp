// Decoding benchmarks: a Quelnor .int channel read, scaled and scanned for its range, with the
// numpy reference timed on the same 4096 x 4096 file in the same run.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/LargeBlock.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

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
    if (!writeReferenceFile(path, bytes.constData(), bytes.size()))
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

// The floor for decoding into new memory: int32 rows read through a buffer of a megabyte and
// converted into a fresh, uncleared huge-page block, with nothing else allocated or scanned.
void plainDecodeIntoFreshBlock(const QString &path, int side)
{
    const std::size_t count = std::size_t(side) * side;
    LargeBlock block = allocateLargeBlock(count * sizeof(double));
    auto *values = static_cast<double *>(block.get());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    const std::size_t rowsPerRead = std::max<std::size_t>(1, (std::size_t(1) << 18) / side);
    std::vector<int32_t> buffer(rowsPerRead * side);
    for (std::size_t first = 0; first < std::size_t(side); first += rowsPerRead) {
        const std::size_t rows = std::min(rowsPerRead, side - first);
        const qint64 bytes = qint64(rows * side * 4);
        if (file.read(reinterpret_cast<char *>(buffer.data()), bytes) != bytes)
            return;
        for (std::size_t r = 0; r < rows; ++r) {
            double *row = values + (side - 1 - (first + r)) * std::size_t(side);
            const int32_t *raw = buffer.data() + r * side;
            for (int c = 0; c < side; ++c)
                row[c] = double(raw[c]) * Scale + Offset;
        }
    }
    benchmark::DoNotOptimize(values[count / 2]);
}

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

    // Sizing a new picture and decoding into it, against the plain decode into fresh memory.
    const double pictureDecodeMs = bestMilliseconds([&] {
        TSXMPicture fresh;
        fresh.SetPictureSize(side, side);
        decodeChannelFile(path, QuelnorDataKind::Int, fresh, Scale, Offset);
    });
    const double plainMs = bestMilliseconds([&] { plainDecodeIntoFreshBlock(path, side); });
    std::printf("decode .int %dx%d into a new picture %.1f ms, plain decode into a fresh block "
                "%.1f ms: ratio %.2f\n",
                side, side, pictureDecodeMs, plainMs, pictureDecodeMs / plainMs);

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
    if (!runBenchmarks(argc, argv))
        return 1;
    compareWithReference();
    return 0;
}
