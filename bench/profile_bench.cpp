// Benchmarks of the line-profile band averages beside the plain per-value sum they replace (one
// sum of `width` values for every output value) and beside scipy's uniform_filter1d, and of a
// radial ray with arc means.
#include "ReferenceSupport.h"
#include "analysis/Profile.h"
#include "data/Picture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int BandWidth = 15;

// The reference: every output value sums its band directly, columns in the outer loop.
void directRows(const TSXMPicture &source, TSXMPicture &out, int w)
{
    const int rows = source.YPixel;
    for (int x = 0; x < source.XPixel; ++x) {
        for (int y = 0; y < rows; ++y) {
            double sum = 0;
            for (int k = 0; k < w; ++k) {
                int r = rows - 1 - (y + k - w / 2);
                if (r < 0)
                    r = -r;
                if (r >= rows)
                    r = 2 * rows - 1 - r;
                sum += source.Rows[r][x];
            }
            out.Rows[y][x] = sum / w;
        }
    }
}

void BM_BandRowsDirect(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    for (auto _ : state)
        directRows(p, out, BandWidth);
    setPictureBytesProcessed(state, p);
}

void BM_BandRows(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    NoProgress none;
    for (auto _ : state)
        SmoothRows(p, out, BandWidth, none);
    setPictureBytesProcessed(state, p);
}

void BM_BandColumns(benchmark::State &state)
{
    TSXMPicture p, out;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    out.SetPictureSize(p.XPixel, p.YPixel);
    NoProgress none;
    for (auto _ : state)
        SmoothColumns(p, out, BandWidth, none);
    setPictureBytesProcessed(state, p);
}

// One ray of a 30-degree arc mean, as a drag over the picture asks for it (cache cleared).
void BM_RadialRay(benchmark::State &state)
{
    TSXMPicture p;
    fillUniformNoise(p, int(state.range(0)), int(state.range(0)));
    ProfileData profile;
    profile.reserve(profileCapacity(p));
    RadialAverager averager;
    double angle = 0;
    for (auto _ : state) {
        averager.reset(&p, 30);
        SampleRadial(averager, nullptr, angle, profile);
        angle += 7;
    }
}

// The sum of the means in columns 0 .. cols - width / 2 - 1 of every row: where scipy's 'mirror'
// edge and ours (the last column repeats on the right) read the same values.
double interiorChecksum(const TSXMPicture &smoothed, int width)
{
    double sum = 0;
    for (int y = 0; y < smoothed.YPixel; ++y)
        for (int x = 0; x < smoothed.XPixel - width / 2; ++x)
            sum += smoothed.Rows[y][x];
    return sum;
}

// Column band averages against scipy.ndimage.uniform_filter1d along the rows, the sizes in turn,
// three rounds so that a disturbance shows as a spread between them.
void compareColumnsWithReference()
{
    const int sides[] = {1024, 2048, 4096};
    for (int round = 1; round <= 3; ++round) {
        for (int side : sides) {
            TSXMPicture picture, out;
            fillUniformNoise(picture, side, side);
            out.SetPictureSize(side, side);
            NoProgress none;
            const double oursMs
                = bestMilliseconds([&] { SmoothColumns(picture, out, BandWidth, none); });
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("values.f64"));
            if (!writeReferenceValues(path, picture.values(), picture.pixelCount()))
                return;
            const QString n = QString::number(side);
            const std::optional<std::map<QByteArray, double>> scipy = runReferenceTimes(
                QStringLiteral("profile_reference.py"), {path, n, n, QString::number(BandWidth)});
            if (!scipy)
                return;
            const double scipyMs = scipy->at("columns");
            std::printf("round %d band columns %dx%d width %d: ours %.2f ms, scipy "
                        "uniform_filter1d %.2f ms (new output %.2f ms), ours/scipy %.2f; "
                        "checksums %.12g %.12g\n",
                        round, side, side, BandWidth, oursMs, scipyMs, scipy->at("columns_new"),
                        oursMs / scipyMs, interiorChecksum(out, BandWidth), scipy->at("checksum"));
        }
    }
}

} // namespace

BENCHMARK(BM_BandRowsDirect)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandRows)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandColumns)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialRay)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    compareColumnsWithReference();
    return runBenchmarks(argc, argv) ? 0 : 1;
}
