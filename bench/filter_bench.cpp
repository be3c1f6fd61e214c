// Neighbourhood filter benchmarks: 3x3 median, a 3x3 kernel and the 3x3 mean on one thread, with
// scipy.ndimage's median_filter, correlate and uniform_filter timed on the same values.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/Filter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// Noise from a fixed seed: the median's work does not depend on the values' order.
std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double *values = picture->values();
    for (int64_t i = 0; i < picture->pixelCount(); ++i)
        values[i] = uniform(random);
    picture->FindMinMax();
    return picture;
}

void BM_Median3x3(benchmark::State &state)
{
    const auto source = makePicture(int(state.range(0)));
    TSXMPicture work;
    work.CopyPicture(*source);
    for (auto _ : state)
        MedianFilter3x3(*source, work);
    state.SetItemsProcessed(state.iterations() * source->pixelCount());
}
BENCHMARK(BM_Median3x3)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_LowPassKernel(benchmark::State &state)
{
    const auto work = makePicture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SimpleFilter(*work, 0));
    state.SetItemsProcessed(state.iterations() * work->pixelCount());
}
BENCHMARK(BM_LowPassKernel)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void compareWithReference()
{
    constexpr int side = 4096;
    const auto source = makePicture(side);
    if (!source)
        return;
    TSXMPicture work;
    work.CopyPicture(*source);
    const double medianMs = bestMilliseconds([&] { MedianFilter3x3(*source, work); });
    const double kernelMs = bestMilliseconds([&] { SimpleFilter(work, 0); });
    const double meanMs = bestMilliseconds([&] { MeanFilter3x3(*source, work); });

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("values.f64"));
    QFile file(path);
    const qint64 bytes = source->pixelCount() * qint64(sizeof(double));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(source->values()), bytes) != bytes) {
        std::printf("reference: could not write the values\n");
        return;
    }
    file.close();
    const std::optional<QByteArray> printed = runReferenceScript(
        QStringLiteral("filter_reference.py"), {path, QString::number(side), QString::number(side)});
    if (!printed)
        return;
    std::map<QByteArray, double> scipy;
    for (const QByteArray &line : printed->split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            scipy[fields[0]] = fields[1].toDouble();
    }
    std::printf("3x3 median %dx%d: ours %.1f ms, scipy median_filter %.1f ms, ratio %.1fx\n", side,
                side, medianMs, scipy["median"], scipy["median"] / medianMs);
    std::printf("3x3 kernel %dx%d: ours %.1f ms, scipy correlate %.1f ms, ratio %.1fx\n", side,
                side, kernelMs, scipy["correlate"], scipy["correlate"] / kernelMs);
    std::printf("3x3 mean %dx%d: ours %.1f ms, scipy uniform_filter %.1f ms, ratio %.1fx\n", side,
                side, meanMs, scipy["mean"], scipy["mean"] / meanMs);
}

} // namespace

int main(int argc, char **argv)
{
    compareWithReference();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
