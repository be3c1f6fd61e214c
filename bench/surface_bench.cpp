// 3-D view benchmark: what a z-gain change costs, that is one fill of the vertices the panel draws
// (heights, normals and colours at the new gain), against plain writes of the same bytes in the
// same run (the memory's share of the work). The buffer stands for the panel's mapped vertex
// buffer and is made once, as the panel keeps its buffers between gain changes.
#include "data/Picture.h"
#include "views/Surface3D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

// A smooth surface with a step and noise from a fixed seed.
std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(20261213);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int r = 0; r < side; ++r) {
        double *row = picture->Rows[r];
        for (int c = 0; c < side; ++c) {
            const double x = double(c) / side;
            const double y = double(r) / side;
            row[c] = std::sin(12 * x) * std::cos(9 * y) + (x > 0.5 ? 0.7 : 0) + noise(random);
        }
    }
    return picture;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM); 0 where there is none.
int64_t statusKb(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return 0;
}

// Starts a new peak of the resident memory at the present size (Linux 4.0 and later).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_GainChange(benchmark::State &state)
{
    const int side = int(state.range(0));
    const auto picture = makePicture(side);
    Surface3D surface;
    QString message;
    if (!picture || !surface.SetPicture(*picture, DefaultZGain, message)) {
        state.SkipWithError("no surface");
        return;
    }
    std::vector<SurfaceVertex> vertices(std::size_t(side) * std::size_t(side));
    int gain = DefaultZGain;
    resetPeakMemory();
    const int64_t residentKb = statusKb("VmRSS");
    for (auto _ : state) {
        gain = gain == 90 ? 10 : gain + 1;
        surface.setGain(gain);
        surface.fillVertices(0, surface.cols(), vertices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(vertices.size() * sizeof(SurfaceVertex)));
    // Memory a gain change takes beyond the model and the vertex buffer.
    state.counters["extra_MB"] = double(statusKb("VmHWM") - residentKb) / 1024;
}
BENCHMARK(BM_GainChange)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// The reference: the same number of vertex bytes written, nothing computed.
void BM_PlainVertexWrites(benchmark::State &state)
{
    const int side = int(state.range(0));
    std::vector<SurfaceVertex> vertices(std::size_t(side) * std::size_t(side));
    int fill = 0;
    for (auto _ : state) {
        std::memset(static_cast<void *>(vertices.data()), ++fill & 0xff,
                    vertices.size() * sizeof(SurfaceVertex));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(vertices.size() * sizeof(SurfaceVertex)));
}
BENCHMARK(BM_PlainVertexWrites)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
