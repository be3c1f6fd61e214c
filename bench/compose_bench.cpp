// Redraw of an image window: render plus composition of a 4096² frame into an 800-pixel window,
// recomposition on resize (by the composer alone, without a window), and frame stepping through a
// 100-frame 1024² series; the render alone is the reference.
#include "data/Picture.h"
#include "shell/Childwin.h"
#include "shell/Composer.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

void fillPicture(TSXMPicture &pic, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    for (int r = 0; r < pic.YPixel; ++r) {
        double *row = pic.Rows[size_t(r)];
        for (int c = 0; c < pic.XPixel; ++c)
            row[c] = std::sin(c * 0.01) * std::cos(r * 0.013) + noise(random);
    }
    pic.ScanPara.XPhysUnit = pic.ScanPara.YPhysUnit = pic.ScanPara.PhysUnit = "nm";
    pic.ScanPara.XScanRange = pic.ScanPara.YScanRange = 100;
}

// One window with one channel of `frames` frames of side × side, 800 pixels wide.
struct Window
{
    Window(int side, int frames)
    {
        child = openImageWindow("bench", {"Topo"}, [&](TMDIChild &window) {
            if (!window.CreateChannel(side, side, frames))
                return false;
            for (int f = 0; f < frames; ++f)
                fillPicture(*window.Pictures[0][size_t(f)], uint32_t(f + 1));
            window.NormalizeUnits();
            return true;
        });
        if (!child)
            std::abort();
        child->resize(800, 800);
        child->UpdatePicture();
    }
    ~Window()
    {
        child->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TMDIChild *child;
};

void BM_RenderOnly4096(benchmark::State &state)
{
    TSXMPicture pic;
    pic.SetPictureSize(4096, 4096);
    fillPicture(pic, 1);
    QImage bitmap;
    for (auto _ : state) {
        pic.RenderToBitmap(bitmap);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_RenderOnly4096)->Unit(benchmark::kMillisecond);

void BM_UpdatePicture4096(benchmark::State &state)
{
    Window window(4096, 1);
    for (auto _ : state)
        window.child->UpdatePicture();
}
BENCHMARK(BM_UpdatePicture4096)->Unit(benchmark::kMillisecond);

// What a resize costs: the rendered bitmap is only scaled to the new size and composed again,
// with z-bar and scale label, and the composition drawn as the window shows it.
void BM_ComposeOnly4096(benchmark::State &state)
{
    TSXMPicture pic;
    pic.SetPictureSize(4096, 4096);
    fillPicture(pic, 1);
    QImage bitmap;
    pic.RenderToBitmap(bitmap);
    const TChildFont font {QApplication::font().family(), 9, Qt::black};
    const CompositionFonts fonts {QApplication::font(), font, font, font};
    const CompositionOptions options {.zBar = true, .xyScaling = XYScaling::Label};
    for (auto _ : state) {
        ScaledImageCache cache;
        const std::optional<Composition> composed
            = composeImage(&pic, bitmap, QSize(800, 800), options, fonts, cache);
        benchmark::DoNotOptimize(composedImage(composed->metafile).constBits());
    }
}
BENCHMARK(BM_ComposeOnly4096)->Unit(benchmark::kMillisecond);

void BM_FrameStep1024x100(benchmark::State &state)
{
    Window window(1024, 100);
    for (auto _ : state)
        window.child->FormMouseWheel(120);
}
BENCHMARK(BM_FrameStep1024x100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMainForm mainForm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
