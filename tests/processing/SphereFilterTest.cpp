// Tests of the sphere filter: the envelope against scipy's grey dilation with the cap as its
// structure (wide-short pictures included, where the cap reaches past more than one mirror), and
// bit for bit against a plain loop over every offset (NaN, infinities, signed zeros, ties, caps
// wider than the picture), highpass + envelope = source, flat pictures and radius 0, refusals and
// Cancel.
#include "processing/SphereFilter.h"

#include "FilterPictures.h"
#include "TestUtil.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace {

// Cancels once the first rows are reported.
class CancelAfterFirstStep final : public Progress
{
public:
    void step(int64_t, int64_t) override { stepped_ = true; }
    bool cancelled() const override { return stepped_; }

private:
    bool stepped_ = false;
};

// The filter run on `source` as lowpass into `low` and as highpass into `high`, each a picture
// of other values first, so that a value the filter leaves unwritten shows.
void filterBoth(const TSXMPicture &source, double radius, std::unique_ptr<TSXMPicture> &low,
                std::unique_ptr<TSXMPicture> &high)
{
    low = randomPicture(source.XPixel, source.YPixel, 1);
    high = randomPicture(source.XPixel, source.YPixel, 2);
    NoProgress progress;
    ASSERT_TRUE(SphereFilter(source, *low, radius, true, progress).ok);
    ASSERT_TRUE(SphereFilter(source, *high, radius, false, progress).ok);
}

TEST(SphereFilter, InteropEnvelopeIsScipyGreyDilationWithTheCap)
{
    SKIP_WITHOUT_PYTHON_MODULE("scipy.ndimage", "python3-scipy");
    const char *script = R"(
import sys
import numpy as np
from scipy import ndimage
rows, cols, R, h = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
a = np.fromfile(sys.argv[1], dtype='<f8').reshape(rows, cols)
dy, dx = np.mgrid[-R:R + 1, -R:R + 1]
u = R * R - dy * dy - dx * dx
footprint = u >= 0
depth = np.where(footprint, (R - np.sqrt(np.maximum(u, 0))) * h, 0)
out = ndimage.grey_dilation(a, footprint=footprint, structure=-depth, mode='mirror')
out.astype('<f8').tofile(sys.argv[6])
)";
    struct Case { int cols, rows; double radius; };
    // Kernel radius Round(radius / 100 * cols + 1): 4, 5 (three rows: two mirrors deep), 3, 8
    // (two whole blocks of columns and a rest).
    const Case cases[] = {{30, 20, 10}, {40, 3, 10}, {9, 31, 25}, {70, 12, 10}};
    QTemporaryDir folder;
    unsigned seed = 7;
    for (const Case &c : cases) {
        const auto source = randomPicture(c.cols, c.rows, seed++);
        source->ScanPara.XScanRange = 100;
        const int R = sphereKernelRadius(c.radius, 100, c.cols);
        const double h = sphereHeightScale(c.radius, R, "nm", "nm");
        const QString in = folder.filePath("in.f64"), out = folder.filePath("out.f64");
        writeFile(in, QByteArray(reinterpret_cast<const char *>(source->values()),
                                 qsizetype(source->pixelCount() * 8)));
        const CheckerRun run = runSystemPython(
            script, {in, QString::number(c.rows), QString::number(c.cols), QString::number(R),
                     QString::number(h, 'g', 17), out});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const QByteArray bytes = readFile(out);
        ASSERT_EQ(bytes.size(), qsizetype(source->pixelCount() * 8));
        const auto *scipy = reinterpret_cast<const double *>(bytes.constData());

        std::unique_ptr<TSXMPicture> low, high;
        ASSERT_NO_FATAL_FAILURE(filterBoth(*source, c.radius, low, high));
        for (int64_t i = 0; i < source->pixelCount(); ++i) {
            ASSERT_EQ(low->values()[i], scipy[i]) << c.cols << "x" << c.rows << " at " << i;
            ASSERT_NEAR(high->values()[i] + low->values()[i], source->values()[i], 1e-12);
            ASSERT_LE(high->values()[i], 0);
        }
    }
}

// Mirrors i about the first and last of n samples until it lies inside.
int mirrored(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

// The envelope as one pixel after the other, every offset in sphereOffsets' order, each read
// through the mirrors: what the filter's skipping and vectors must reproduce.
std::vector<double> plainEnvelope(const TSXMPicture &source, int R, double h)
{
    const int X = source.XPixel, Y = source.YPixel;
    const std::vector<SphereOffset> offsets = sphereOffsets(R, h);
    std::vector<double> out(size_t(X) * size_t(Y));
    for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
            double acc = valueAt(source, x, y);
            for (const SphereOffset &o : offsets) {
                const double d = valueAt(source, mirrored(x + o.dx, X), mirrored(y + o.dy, Y))
                                 - o.depth;
                acc = d > acc ? d : acc;
            }
            out[size_t(y) * size_t(X) + size_t(x)] = acc;
        }
    return out;
}

// Noise of the given amplitude, rounded to whole steps when `step` is set (ties between
// neighbours), with NaN, infinities and both zeros strewn in when `special` is set.
std::unique_ptr<TSXMPicture> noisePicture(int cols, int rows, double amplitude, double step,
                                          bool special, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::uniform_int_distribution<int> pick(0, 39);
    return makePicture(
        cols, rows,
        [&](int, int) -> double {
            double v = uniform(generator);
            if (step > 0)
                v = std::round(v / step) * step;
            if (!special)
                return v;
            switch (pick(generator)) {
            case 0: return NAN;
            case 1: return INFINITY;
            case 2: return -INFINITY;
            case 3: return -0.0;
            case 4: return 0.0;
            default: return v;
            }
        },
        cols);
}

TEST(SphereFilter, EnvelopeIsThePlainLoopOverEveryOffsetBitForBit)
{
    struct Case
    {
        const char *name;
        int cols, rows;
        double radius; // one x unit per column: R = Round(radius + 1)
        double amplitude, step;
        bool special;
        const char *valueUnit; // x is in nm
    };
    const Case cases[] = {
        {"blocks, a rest, NaN and infinities", 77, 40, 10, 5, 0, true, "nm"},
        {"R = 1", 70, 9, 0.4, 1, 0, true, "nm"},
        {"R = 2, terraces: a neighbour of 1 less its depth is +0", 64, 20, 1, 2, 1, true, "nm"},
        {"cap wider than the columns", 5, 70, 20, 5, 0, true, "nm"},
        {"cap deeper than the rows", 70, 3, 30, 5, 0, true, "nm"},
        {"large R", 130, 100, 60, 20, 0, true, "nm"},
        {"terraces, many ties", 96, 50, 6, 3, 1, true, "nm"},
        {"one row", 40, 1, 5, 5, 0, true, "nm"},
        {"one column", 1, 40, 5, 5, 0, true, "nm"},
        {"deep cap (pm up): nearly nothing wins", 96, 30, 8, 5, 0, true, "pm"},
        {"shallow cap (µm up): everything may win", 96, 30, 8, 0.001, 0, true, "µm"},
    };
    unsigned seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = noisePicture(c.cols, c.rows, c.amplitude, c.step, c.special, seed++);
        source->ScanPara.PhysUnit = c.valueUnit;
        const int R = sphereKernelRadius(c.radius, c.cols, c.cols);
        const std::vector<double> plain
            = plainEnvelope(*source, R, sphereHeightScale(c.radius, R, "nm", c.valueUnit));
        std::unique_ptr<TSXMPicture> low, high;
        ASSERT_NO_FATAL_FAILURE(filterBoth(*source, c.radius, low, high));
        for (int64_t i = 0; i < source->pixelCount(); ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(low->values()[i]),
                      std::bit_cast<uint64_t>(plain[size_t(i)]))
                << "R " << R << " at " << i << ": " << low->values()[i] << " " << plain[size_t(i)];
            const double highpass = source->values()[i] - plain[size_t(i)];
            ASSERT_EQ(std::bit_cast<uint64_t>(high->values()[i]), std::bit_cast<uint64_t>(highpass))
                << "R " << R << " at " << i;
        }
    }
}

// A flat picture and radius 0 give the source back as the envelope and 0 as the highpass; a
// spike shows the cap around it.
TEST(SphereFilter, FlatPicturesRadiusZeroAndTheCapAroundASpike)
{
    NoProgress progress;
    const auto flat = makePicture(12, 9, [](int, int) { return 3.0; });
    const auto random = randomPicture(12, 9, 3);
    for (auto [picture, radius] : {std::pair{flat.get(), 20.0}, {random.get(), 0.0}}) {
        std::unique_ptr<TSXMPicture> low, high;
        ASSERT_NO_FATAL_FAILURE(filterBoth(*picture, radius, low, high));
        for (int64_t i = 0; i < picture->pixelCount(); ++i) {
            ASSERT_EQ(low->values()[i], picture->values()[i]);
            ASSERT_EQ(high->values()[i], 0);
        }
    }
    // 21 columns over 21 nm: one pixel per nm; radius 4 nm gives R = 5 and h = 0.8 nm per pixel.
    const auto spike = makePicture(21, 21, [](int c, int r) { return c == 10 && r == 10 ? 10 : 0; },
                                   21, 21);
    const auto low = randomPicture(21, 21, 6);
    ASSERT_TRUE(SphereFilter(*spike, *low, 4, true, progress).ok);
    for (int d = 0; d <= 5; ++d)
        EXPECT_NEAR(valueAt(*low, 10 + d, 10), std::max(10 - (5 - std::sqrt(25.0 - d * d)) * 0.8, 0.0),
                    1e-12)
            << d;
}

TEST(SphereFilter, RefusalsAndCancelLeaveTheWorkPictureAlone)
{
    struct Case { double radius, xRange; int cols, rows; };
    const Case refused[] = {{-1, 100, 10, 10}, {NAN, 100, 10, 10}, {5, 0, 10, 10},
                            {5, NAN, 10, 10},  {500, 100, 10, 10}};
    for (const Case &c : refused) {
        const auto source = randomPicture(c.cols, c.rows, 8);
        source->ScanPara.XScanRange = c.xRange;
        const auto work = randomPicture(c.cols, c.rows, 9);
        const double before = work->values()[17];
        NoProgress progress;
        const EngineResult result = SphereFilter(*source, *work, c.radius, true, progress);
        EXPECT_FALSE(result.ok) << c.radius << " " << c.xRange;
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_EQ(work->values()[17], before);
    }
    const auto source = randomPicture(40, 100, 10);
    const auto work = randomPicture(40, 100, 11);
    const double before = work->values()[5];
    CancelAfterFirstStep cancel;
    const EngineResult result = SphereFilter(*source, *work, 10, true, cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(work->values()[5], before) << "nothing written before the run completed";
}

} // namespace
