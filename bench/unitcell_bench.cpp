// Unit-cell benchmarks: the cross-correlation of 1024² and 2048² pictures with a cell of radius
// 26, scipy's fftconvolve and numpy's real transforms timed on the same values, and the linking
// of a lattice of 10^5 matches. Every side runs on one thread: the correlation's transforms and
// the linking run on the calling thread, scipy.fft on one worker unless told otherwise, and numpy's
// transforms on one.
#include "ReferenceSupport.h"
#include "analysis/UnitCell.h"
#include "analysis/UnitCellLattice.h"
#include "analysis/UnitCellMatch.h"
#include "data/Picture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

constexpr int Radius = 26;

struct Pictures
{
    std::unique_ptr<TSXMPicture> source = std::make_unique<TSXMPicture>();
    std::unique_ptr<TSXMPicture> cell = std::make_unique<TSXMPicture>();
    TSXMPicture correlation;
};

// Random values and the default cell of that picture.
Pictures &pictures(int side)
{
    static std::map<int, Pictures> cache;
    Pictures &entry = cache[side];
    if (!entry.source->hasData()) {
        entry.source->SetPictureSize(side, side);
        std::mt19937_64 random(2026);
        std::uniform_real_distribution<double> value(-1, 1);
        for (int64_t i = 0; i < entry.source->pixelCount(); ++i)
            entry.source->values()[i] = value(random);
        CellMask mask;
        UnitCellBuild build;
        BuildUnitCell(*entry.source, defaultCorners(side, side), mask, *entry.cell, build);
    }
    return entry;
}

void BM_CrossCorrelate(benchmark::State &state)
{
    Pictures &p = pictures(int(state.range(0)));
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CrossCorrelate(*p.source, *p.cell, Radius, p.correlation, progress).ok);
    labelThreads(state, 1);
}
BENCHMARK(BM_CrossCorrelate)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// A slightly distorted 320 x 320 lattice of period 6 on a 2048² picture, linked from the middle.
void BM_BuildLattice(benchmark::State &state)
{
    std::vector<TCell> lattice;
    for (int j = 0; j < 320; ++j)
        for (int i = 0; i < 320; ++i) {
            TCell cell;
            cell.X = 64 + i * 6 + 0.2 * std::sin(j * 0.05);
            cell.Y = 64 + j * 6 + 0.2 * std::cos(i * 0.05);
            lattice.push_back(cell);
        }
    const CellCorners corners {CellPoint {1021, 1027}, {1027, 1027}, {1027, 1021}};
    for (auto _ : state) {
        std::vector<TCell> matches = lattice;
        benchmark::DoNotOptimize(BuildLattice(matches, corners, 2048, 2048));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(lattice.size()));
    labelThreads(state, 1);
}
BENCHMARK(BM_BuildLattice)->Unit(benchmark::kMillisecond);

void compareWithReference(int side)
{
    Pictures &p = pictures(side);
    // The kernel window the engine uses: 2r + 1 columns and rows around the middle.
    std::vector<double> kernel;
    for (int y = side / 2 - Radius; y <= side / 2 + Radius; ++y)
        for (int x = side / 2 - Radius; x <= side / 2 + Radius; ++x)
            kernel.push_back(p.cell->Rows[size_t(y)][x]);
    QTemporaryDir folder;
    const QString picturePath = folder.filePath(QStringLiteral("picture.f64"));
    const QString kernelPath = folder.filePath(QStringLiteral("kernel.f64"));
    if (!writeReferenceValues(picturePath, p.source->values(), p.source->pixelCount())
        || !writeReferenceValues(kernelPath, kernel.data(), int64_t(kernel.size())))
        return;
    const std::optional<std::map<QByteArray, double>> times = runReferenceTimes(
        QStringLiteral("unitcell_reference.py"),
        {picturePath, kernelPath, QString::number(side), QString::number(2 * Radius + 1)});
    if (!times)
        return;
    std::map<QByteArray, double> reference = *times;
    NoProgress progress;
    const double ours = bestMilliseconds(
        [&] { CrossCorrelate(*p.source, *p.cell, Radius, p.correlation, progress); });
    std::printf("cross correlation %dx%d: ours %.1f ms on 1 thread, scipy fftconvolve %.1f ms on 1 "
                "thread (ours/scipy %.2f), numpy rfft2 %.1f ms on 1 thread (ours/numpy %.2f)\n",
                side, side, ours, reference["fftconvolve"], ours / reference["fftconvolve"],
                reference["numpy"], ours / reference["numpy"]);
}

} // namespace

int main(int argc, char **argv)
{
    if (!runBenchmarks(argc, argv))
        return 1;
    compareWithReference(1024);
    compareWithReference(2048);
    return 0;
}
