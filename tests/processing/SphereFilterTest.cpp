// Tests of the sphere filter: the envelope against scipy's grey dilation with the cap as its
// structure (wide-short pictures included, where the cap reaches past more than one mirror),
// highpass + envelope = source, flat pictures and radius 0, refusals and Cancel.
#include "processing/SphereFilter.h"

#include "FilterPictures.h"
#include "TestUtil.h"

#include <cmath>
#include <gtest/gtest.h>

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

        const auto low = randomPicture(c.cols, c.rows, 1);
        const auto high = randomPicture(c.cols, c.rows, 2);
        NoProgress progress;
        ASSERT_TRUE(SphereFilter(*source, *low, c.radius, true, progress).ok);
        ASSERT_TRUE(SphereFilter(*source, *high, c.radius, false, progress).ok);
        for (int64_t i = 0; i < source->pixelCount(); ++i) {
            ASSERT_EQ(low->values()[i], scipy[i]) << c.cols << "x" << c.rows << " at " << i;
            ASSERT_NEAR(high->values()[i] + low->values()[i], source->values()[i], 1e-12);
            ASSERT_LE(high->values()[i], 0);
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
        const auto low = randomPicture(12, 9, 4), high = randomPicture(12, 9, 5);
        ASSERT_TRUE(SphereFilter(*picture, *low, radius, true, progress).ok);
        ASSERT_TRUE(SphereFilter(*picture, *high, radius, false, progress).ok);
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
