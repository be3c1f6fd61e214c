// Writer benchmarks: MAT-file and binary STL export of 1024² to 4096² pictures, against
// one fwrite of the same number of bytes in the same run (synced to disk like the save file).
#include "data/BinaryOutput.h"
#include "data/ExportMat.h"
#include "data/ExportStl.h"
#include "data/Picture.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// A tilted plane with noise from a fixed seed.
std::unique_ptr<TSXMPicture> makePicture(int side)
{
    auto picture = std::make_unique<TSXMPicture>();
    picture->SetPictureSize(side, side);
    std::mt19937 random(20261212);
    std::normal_distribution<double> noise(0, 0.3);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            picture->Rows[r][c] = 0.002 * r - 0.001 * c + noise(random);
    // FindMinMax runs once here, outside the timed loop.
    picture->FindMinMax();
    return picture;
}

int64_t matBytes(int side)
{
    // 192 bytes beside 8 bytes per double value; a side of 4096 gives 134,217,920 bytes.
    return 192 + 8 * int64_t(side) * side;
}

int64_t stlBytes(int side)
{
    // Binary STL has an 80-byte header and a 4-byte facet count, then 50 bytes per facet.
    return 84 + 50 * stlFacetCount(side, side);
}

// Accepts and drops every byte: the writers' own work without the disk.
class NullDevice : public QIODevice
{
public:
    NullDevice() { open(WriteOnly); }

protected:
    // Reads are refused with -1; every write reports all len bytes taken, so no writer meets a
    // short write.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

template<typename Export> void runExport(benchmark::State &state, Export exportFile, int64_t bytes)
{
    const int side = int(state.range(0));
    const auto picture = makePicture(side);
    QTemporaryDir folder;
    // One path in a folder removed with the run; the file is deleted after each export with timing
    // paused, so each iteration creates it anew and removal is not counted.
    const QString path = folder.filePath("out.bin");
    for (auto _ : state) {
        const WriteResult result = exportFile(*picture, path);
        if (!result.ok)
            state.SkipWithError(result.message.toStdString().c_str());
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    // Bytes per iteration are the expected file size from matBytes or stlBytes, not a count taken
    // from the writer.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ExportMat(benchmark::State &state)
{
    runExport(
        state, [](const TSXMPicture &p, const QString &f) { return ExportMatFile(p, f); },
        matBytes(int(state.range(0))));
}
BENCHMARK(BM_ExportMat)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExportStl(benchmark::State &state)
{
    runExport(
        state, [](const TSXMPicture &p, const QString &f) { return ExportStlFile(p, f); },
        stlBytes(int(state.range(0))));
}
BENCHMARK(BM_ExportStl)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The writers' own cost, with a device that drops the bytes.
template<typename Export>
void runExportNoDisk(benchmark::State &state, Export exportTo, int64_t bytes)
{
    const auto picture = makePicture(int(state.range(0)));
    NullDevice device;
    for (auto _ : state) {
        // A fresh output per iteration over the same device; flushing before it leaves scope keeps
        // all its bytes inside the timed part.
        LittleEndianOutput out(device);
        exportTo(*picture, out);
        out.flush();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ExportStlNoDisk(benchmark::State &state)
{
    runExportNoDisk(
        state, [](const TSXMPicture &p, LittleEndianOutput &out) { ExportStlFile(p, out); },
        stlBytes(int(state.range(0))));
}
BENCHMARK(BM_ExportStlNoDisk)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ExportMatNoDisk(benchmark::State &state)
{
    runExportNoDisk(
        state, [](const TSXMPicture &p, LittleEndianOutput &out) { ExportMatFile(p, out); },
        matBytes(int(state.range(0))));
}
BENCHMARK(BM_ExportMatNoDisk)->Arg(4096)->Unit(benchmark::kMillisecond);

// Reference: one fwrite of `bytes` prepared bytes; range(1) = 1 syncs before closing, as the
// writers' save file does.
void BM_FwriteReference(benchmark::State &state)
{
    const int64_t bytes = state.range(0);
    const bool sync = state.range(1) != 0;
    // The buffer is filled once outside timing, so only the write itself is measured.
    std::vector<char> buffer(size_t(bytes), '\x5a');
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("ref.bin"));
    for (auto _ : state) {
        // Open, write everything, hand stdio's buffer to the kernel, and with sync wait in
        // fdatasync until the data is on disk before closing.
        FILE *file = std::fopen(path.constData(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        std::fflush(file);
        if (sync)
            fdatasync(fileno(file));
        std::fclose(file);
        state.PauseTiming();
        std::remove(path.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
// MAT and STL sizes at 4096, each with and without sync, to set beside the synced exports and the
// no-disk runs.
BENCHMARK(BM_FwriteReference)
    ->Args({matBytes(4096), 1})
    ->Args({stlBytes(4096), 1})
    ->Args({matBytes(4096), 0})
    ->Args({stlBytes(4096), 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
