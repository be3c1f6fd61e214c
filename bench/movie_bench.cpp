// Movie writing benchmark: 20 frames of two columns under a title band with the frame number,
// composed and written as an AVI, against plain writes of the same number of bytes per frame in
// the same run (the disk's share of the work).
#include "views/MovieFrames.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int Frames = 20;

QImage gradientFrame(int side, int seed)
{
    QImage image(side, side, QImage::Format_RGB888);
    for (int y = 0; y < side; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            row[3 * x] = uchar(x + seed);
            row[3 * x + 1] = uchar(y * 3 + seed);
            row[3 * x + 2] = uchar(x ^ y);
        }
    }
    return image;
}

MovieRequest benchRequest(int side)
{
    MovieRequest request;
    request.columns.resize(2);
    for (int i = 0; i < Frames; ++i) {
        request.columns[0].push_back(gradientFrame(side, i));
        request.columns[1].push_back(gradientFrame(side, 100 + i));
    }
    request.cell = QSize(side, side);
    request.rate = 10;
    request.titles = {QStringLiteral("Topography"), QStringLiteral("Current")};
    request.showTime = true;
    return request;
}

void BM_WriteMovie(benchmark::State &state)
{
    const int side = int(state.range(0));
    const MovieRequest request = benchRequest(side);
    QTemporaryDir folder;
    const QString path = folder.filePath("bench.avi");
    NoProgress progress;
    for (auto _ : state) {
        const EngineResult result = writeMovie(path, request, progress);
        if (!result.ok)
            state.SkipWithError(result.message.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    // The file's check sum, to see that a faster writer still writes the same bytes.
    QFile written(path);
    if (written.open(QIODevice::ReadOnly))
        state.SetLabel(QCryptographicHash::hash(written.readAll(), QCryptographicHash::Md5)
                           .toHex()
                           .left(12)
                           .toStdString());
}

// The reference: the same frame bytes written with one call per frame, nothing composed.
void BM_PlainWrites(benchmark::State &state)
{
    const int side = int(state.range(0));
    const MovieLayout layout = movieLayout(QSize(side, side), 2, {QStringLiteral("t")});
    const std::vector<char> frame(size_t(dibRowBytes(layout.width(), 24) * layout.height() + 8),
                                  'x');
    QTemporaryDir folder;
    const QString path = folder.filePath("plain.bin");
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            state.SkipWithError("cannot write");
        for (int i = 0; i < Frames; ++i)
            file.write(frame.data(), qint64(frame.size()));
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frame.size()) * Frames);
}

} // namespace

BENCHMARK(BM_WriteMovie)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrites)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Text is drawn into the frames: fonts need a GUI application.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
