// Image-arithmetic benchmarks: the six operations on two 4096 x 4096 pictures, with numpy's
// vectorised expressions timed on the same values, writing into arrays made once as ours writes
// into a result picture that is there (the plain expressions' new arrays beside, for comparison);
// and the phase loop of each instruction set on one thread.
#include "ReferenceSupport.h"
#include "data/Picture.h"
#include "processing/Arithmetic.h"
#include "processing/PhaseKernels.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// Values from a fixed seed; about one right value in 64 is 0, so "/" meets its zero rule.
std::unique_ptr<TSXMPicture> makePicture(int side, unsigned seed, bool withZeros)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (!picture->SetPictureSize(side, side))
        return nullptr;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    for (int r = 0; r < side; ++r) {
        double *row = picture->Rows[size_t(r)];
        for (int c = 0; c < side; ++c)
            row[c] = withZeros && (r * side + c) % 64 == 0 ? 0.0 : value(random);
    }
    return picture;
}

struct Operands
{
    std::unique_ptr<TSXMPicture> left;
    std::unique_ptr<TSXMPicture> right;
    TSXMPicture result;
};

Operands &operands(int side)
{
    static std::map<int, Operands> cache;
    Operands &entry = cache[side];
    if (!entry.left) {
        entry.left = makePicture(side, 2026, false);
        entry.right = makePicture(side, 1212, true);
    }
    return entry;
}

void BM_Arithmetic(benchmark::State &state)
{
    Operands &o = operands(int(state.range(0)));
    const ArithParams params {ArithOperation(state.range(1)), 2.5, 30};
    NoProgress progress;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CalculateArithmetic(*o.left, *o.right, params, o.result, progress).ok);
    state.SetItemsProcessed(state.iterations() * o.left->pixelCount());
    state.SetLabel(arithOperationTexts()[int(state.range(1))].toStdString());
}
BENCHMARK(BM_Arithmetic)
    ->ArgsProduct({{1024, 4096}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

// The phase rows of one picture on the calling thread, without the range the engine finds after.
void runPhaseRows(benchmark::State &state, const PhaseKernelSet *kernels)
{
    Operands &o = operands(int(state.range(0)));
    if (!o.result.hasData())
        o.result.SetPictureSize(o.left->XPixel, o.left->YPixel);
    const auto run = [&] {
        for (int r = 0; r < o.left->YPixel; ++r)
            kernels->phaseRow(o.left->Rows[size_t(r)], o.right->Rows[size_t(r)],
                              o.result.Rows[size_t(r)], o.left->XPixel, 30);
    };
    timeAfterFirstRun(state, run);
    state.SetItemsProcessed(state.iterations() * o.left->pixelCount());
}

void registerPhaseRows()
{
    for (const PhaseKernelSet *kernels : supportedPhaseKernels())
        benchmark::RegisterBenchmark(
            (std::string("BM_PhaseRows/") + kernels->name).c_str(),
            [kernels](benchmark::State &state) { runPhaseRows(state, kernels); })
            ->Arg(4096)
            ->Unit(benchmark::kMillisecond);
}

void compareWithReference()
{
    constexpr int side = 4096;
    Operands &o = operands(side);
    if (!o.left || !o.right)
        return;
    QTemporaryDir folder;
    const QString leftPath = folder.filePath(QStringLiteral("left.f64"));
    const QString rightPath = folder.filePath(QStringLiteral("right.f64"));
    if (!writeReferenceValues(leftPath, o.left->values(), o.left->pixelCount())
        || !writeReferenceValues(rightPath, o.right->values(), o.right->pixelCount()))
        return;
    std::optional<std::map<QByteArray, double>> numpy = runReferenceTimes(
        QStringLiteral("arithmetic_reference.py"), {leftPath, rightPath, QString::number(side)});
    if (!numpy)
        return;
    NoProgress progress;
    for (int op = 0; op < 6; ++op) {
        const ArithParams params {ArithOperation(op), 2.5, 30};
        const double ours = bestMilliseconds(
            [&] { CalculateArithmetic(*o.left, *o.right, params, o.result, progress); });
        const QByteArray name = arithOperationTexts()[op].toLatin1();
        const double ready = (*numpy)[name], fresh = (*numpy)[name + "_new"];
        std::printf("\"%s\" %dx%d: ours %.1f ms (values, range), numpy into ready arrays %.1f ms, "
                    "ours/numpy %.3f (numpy into new arrays %.1f ms)\n",
                    name.constData(), side, side, ours, ready, ours / ready, fresh);
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerPhaseRows();
    if (!runBenchmarks(argc, argv))
        return 1;
    compareWithReference();
    return 0;
}
