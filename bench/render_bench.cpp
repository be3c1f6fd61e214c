// Rendering benchmarks: value range, display range and palette mapping into the bitmap, with the
// numpy reference timed on the same 4096 x 4096 values in the same run, rendering into arrays made
// once as ours renders into a bitmap that is there.
#include "ReferenceSupport.h"
#include "data/Picture.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

// A smooth surface with steps and noise from a fixed seed, written row by row into the picture.
void fillSynthetic(TSXMPicture &picture)
{
    // The generator and noise are fixed, so every benchmark and every run fill identical values;
    // the noise has a standard deviation of 0.05.
    std::mt19937_64 random(20261212);
    std::normal_distribution<double> noise(0.0, 0.05);
    const int cols = picture.XPixel;
    const int rows = picture.YPixel;
    for (int r = 0; r < rows; ++r) {
        double *row = picture.Rows[r];
        // x and y run from 0 to just below 1 whatever the size, so every side gets the same
        // surface shape, with a 0.7 step added on the right half where x > 0.5.
        const double y = double(r) / rows;
        for (int c = 0; c < cols; ++c) {
            const double x = double(c) / cols;
            row[c] = std::sin(12 * x) * std::cos(9 * y) + (x > 0.5 ? 0.7 : 0) + noise(random);
        }
    }
}

std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    // On a size the picture refuses, nullptr is returned before any value is written;
    // compareWithReference reports that case.
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    fillSynthetic(*picture);
    return picture;
}

void BM_RenderToBitmap(benchmark::State &state)
{
    const auto picture = makePicture(int(state.range(0)));
    // The same QImage is kept across iterations, so only the first render meets an empty bitmap
    // and the later ones render into one that is there.
    QImage dest;
    for (auto _ : state) {
        picture->RenderToBitmap(dest);
        benchmark::DoNotOptimize(dest.constBits());
    }
    // Items are pixels, so the rate reads as pixels per second; a side of 4096 counts 16,777,216
    // per iteration.
    state.SetItemsProcessed(state.iterations() * picture->pixelCount());
}
BENCHMARK(BM_RenderToBitmap)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_FindMinMax(benchmark::State &state)
{
    const auto picture = makePicture(int(state.range(0)));
    for (auto _ : state) {
        picture->FindMinMax();
        // Reading ZMax after each call keeps the scan's result in use, so it cannot be dropped as
        // dead work.
        benchmark::DoNotOptimize(picture->ZMax);
    }
    state.SetItemsProcessed(state.iterations() * picture->pixelCount());
}
BENCHMARK(BM_FindMinMax)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_RenderMasked(benchmark::State &state)
{
    const auto picture = makePicture(int(state.range(0)));
    QImage dest;
    // One render before the loop gives dest its size; then mask entries 0, 3, 6 and so on are set
    // to 0, so about a third of the entries are zero in every timed call.
    picture->RenderToBitmap(dest);
    for (int64_t i = 0; i < picture->Mask.size(); i += 3)
        picture->Mask.data()[i] = 0;
    for (auto _ : state) {
        picture->RenderMasked(dest);
        benchmark::DoNotOptimize(dest.constBits());
    }
    state.SetItemsProcessed(state.iterations() * picture->pixelCount());
}
BENCHMARK(BM_RenderMasked)->Arg(4096)->Unit(benchmark::kMillisecond);

// Resident and peak resident memory of this process, from /proc/self/status.
struct MemoryUse
{
    int64_t residentBytes = 0;
    int64_t peakBytes = 0;
};

MemoryUse memoryUse()
{
    MemoryUse use;
    std::ifstream status("/proc/self/status");
    std::string key;
    int64_t kibibytes = 0;
    std::string unit;
    // Reads blank-separated tokens; after a wanted key the number and its unit are read and
    // kibibytes become bytes, and any other token skips the rest of its line. If the file cannot
    // be read both values stay 0.
    while (status >> key) {
        if (key == "VmRSS:" && status >> kibibytes >> unit)
            use.residentBytes = kibibytes * 1024;
        else if (key == "VmHWM:" && status >> kibibytes >> unit)
            use.peakBytes = kibibytes * 1024;
        else
            status.ignore(1 << 16, '\n');
    }
    return use;
}

// Starts a new peak measurement (Linux resets VmHWM when 5 is written to clear_refs).
void resetPeakMemory()
{
    // A failed write, as where clear_refs does not exist, is not reported; the peak then still
    // counts from the process start.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak memory of one 4096 x 4096 picture (values, mask, bitmap, row table) and its first render,
// then the same render timed against numpy on the same values.
void compareWithReference()
{
    constexpr int side = 4096;
    // The peak is reset before the baseline is read, so after.peakBytes minus the resident size
    // before the picture is what making and first rendering it took.
    resetPeakMemory();
    const MemoryUse before = memoryUse();
    const auto picture = makePicture(side);
    if (!picture) {
        std::printf("reference: could not create the picture\n");
        return;
    }
    QImage dest;
    picture->RenderToBitmap(dest);
    const MemoryUse after = memoryUse();
    // The values alone are 8 bytes per pixel: 16,777,216 doubles take 134,217,728 bytes, so the
    // printed figure is at least 8.00 and the rest is mask, bitmap and row table.
    const double pixels = double(side) * side;
    std::printf("peak memory of a %dx%d picture after its first render: %.2f bytes per pixel\n",
                side, side, double(after.peakBytes - before.residentBytes) / pixels);

    // The timed renders reuse dest from the first render, matching numpy rendering into arrays
    // made once.
    const double oursMs = bestMilliseconds([&] { picture->RenderToBitmap(dest); });

    QTemporaryDir folder;
    const QString valuesPath = folder.filePath(QStringLiteral("values.f64"));
    const QString palettePath = folder.filePath(QStringLiteral("palette.rgb"));
    const QString imagePath = folder.filePath(QStringLiteral("image.rgb"));
    // Three bytes per palette entry, red, green and blue, in entry order.
    QByteArray lut;
    for (const PaletteEntry &e : picture->LogPalette.entries)
        lut.append(char(e.red)).append(char(e.green)).append(char(e.blue));
    // Values go out as raw doubles in memory order, pixelCount times 8 bytes.
    if (!writeReferenceFile(valuesPath, reinterpret_cast<const char *>(picture->values()),
                            picture->pixelCount() * qint64(sizeof(double)))
        || !writeReferenceFile(palettePath, lut.constData(), lut.size())) {
        std::printf("reference: could not write the data\n");
        return;
    }
    const std::optional<QByteArray> printed = runReferenceScript(
        QStringLiteral("render_reference.py"),
        {valuesPath, palettePath, QString::number(side), QString::number(side), imagePath});
    if (!printed)
        return;
    // Fields 1 and 3 of the blank-separated line hold the two numpy times; a missing field reads
    // as 0.
    const QList<QByteArray> fields = printed->split(' ');
    const double numpyMs = fields.value(1).toDouble(), numpyNewMs = fields.value(3).toDouble();

    QFile imageFile(imagePath);
    bool identical = imageFile.open(QIODevice::ReadOnly);
    // Each row of the script's image is compared with dest, side times 3 bytes; a file that does
    // not open, a short read or the first differing row ends the loop with identical false.
    for (int y = 0; identical && y < side; ++y) {
        const QByteArray line = imageFile.read(side * 3);
        identical = line.size() == side * 3
            && std::equal(line.begin(), line.end(),
                          reinterpret_cast<const char *>(dest.constScanLine(y)));
    }
    std::printf("RenderToBitmap %dx%d: ours %.1f ms, numpy into ready arrays %.1f ms, ours/numpy "
                "%.3f (numpy into new arrays %.1f ms), images %s\n",
                side, side, oursMs, numpyMs, oursMs / numpyMs, numpyNewMs,
                identical ? "identical" : "DIFFER");
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    // The reference comparison prints before the benchmarks run; the exit code is 1 when
    // runBenchmarks reports failure.
    return runBenchmarks(argc, argv) ? 0 : 1;
}
