// Tests of the movement correction: known integer shifts recovered (cyclic square series, and
// windows cut from a larger scene, square and not, on a large offset), values that are no number,
// the placement on the canvas value by value, refusals, a series changing under the run, Cancel.
#include "processing/MovementCorrection.h"

#include "FilterPictures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Series = std::vector<std::unique_ptr<TSXMPicture>>;

MovementFrames framesOf(const Series &series)
{
    return {int(series.size()), [&series](int i) -> const TSXMPicture * {
                return i >= 0 && size_t(i) < series.size() ? series[size_t(i)].get() : nullptr;
            }};
}

std::vector<FrameShift> measuredShifts(const Series &series)
{
    NoProgress progress;
    const MovementMeasurement m = MeasureMovement(framesOf(series), progress);
    EXPECT_TRUE(m.result.ok) << m.result.message.toStdString();
    return m.shifts;
}

// A seeded noise scene; frames are windows of it.
struct Scene
{
    int cols, rows;
    std::vector<double> values;

    Scene(int c, int r, unsigned seed, double offset) : cols(c), rows(r)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<double> uniform(-5, 5);
        values.resize(size_t(c) * size_t(r));
        for (double &v : values)
            v = offset + uniform(generator);
    }
    double at(int col, int row) const
    {
        col = ((col % cols) + cols) % cols;
        row = ((row % rows) + rows) % rows;
        return values[size_t(row) * size_t(cols) + size_t(col)];
    }
    // The frame whose contents are the scene moved by `shift`: scene point (x, y) lies at
    // (x + shift.x, y + shift.y) of the frame.
    std::unique_ptr<TSXMPicture> frame(int w, int h, FrameShift shift, int originX = 0,
                                       int originY = 0) const
    {
        return makePicture(w, h, [&](int c, int r) {
            return at(c - shift.x + originX, r - shift.y + originY);
        });
    }
};

TEST(MovementCorrection, TransformSizeIsThePowerOfTwoAtOrAboveTheLargerSide)
{
    struct Case { int rows, cols, p; };
    const Case cases[] = {{256, 256, 256}, {300, 300, 512}, {20, 48, 64}, {48, 20, 64},
                          {32, 64, 64},    {1, 1, 2},       {8193, 1, 16384}};
    for (const Case &c : cases)
        EXPECT_EQ(movementTransformSize(c.rows, c.cols), c.p) << c.rows << " x " << c.cols;
}

// Frames of exactly P x P moved cyclically: every shift in -P/2 + 1 .. P/2 is found, including
// those that wrap around; odd and even frame counts use the single and the paired transform.
TEST(MovementCorrection, CyclicShiftsAreRecoveredExactly)
{
    const Scene scene(32, 32, 11, 0);
    const std::vector<FrameShift> wanted = {{0, 0}, {3, 2}, {-13, 5}, {15, -16 + 1}, {16, 16},
                                            {-1, -7}};
    for (size_t count : {wanted.size(), wanted.size() - 1}) {
        Series series;
        for (size_t f = 0; f < count; ++f)
            series.push_back(scene.frame(32, 32, wanted[f]));
        const std::vector<FrameShift> found = measuredShifts(series);
        ASSERT_EQ(found.size(), count);
        for (size_t f = 0; f < count; ++f)
            EXPECT_EQ(found[f], wanted[f]) << "frame " << f << " of " << count;
    }
}

// Windows cut from a larger scene (no wrap-around), square and not, their values far from 0:
// the padding must not correlate the frame borders.
TEST(MovementCorrection, WindowShiftsAreRecoveredForSquareAndNonSquareFrames)
{
    struct Case { int w, h; double offset; };
    const Case cases[] = {{40, 40, 0}, {48, 20, 0}, {20, 48, 1e4}, {40, 40, 1e4}};
    const std::vector<FrameShift> wanted = {{0, 0}, {3, 2}, {-4, 1}, {6, -5}, {-2, -3}};
    for (const Case &c : cases) {
        const Scene scene(120, 120, 5, c.offset);
        Series series;
        for (const FrameShift &s : wanted)
            series.push_back(scene.frame(c.w, c.h, s, 40, 40));
        EXPECT_EQ(measuredShifts(series), wanted) << c.w << " x " << c.h << " + " << c.offset;
    }
}

// Pairs measured one at a time reuse one set of work planes, whose padding and (for a lone last
// frame) second half hold the previous pair's transform; more at once use a set each, in batches
// that may end short. Shifts and means must not depend on it.
TEST(MovementCorrection, PairsMeasuredAtOnceChangeNothing)
{
    const Scene scene(120, 120, 7, 3);
    const std::vector<FrameShift> wanted
        = {{0, 0}, {3, 2}, {-4, 1}, {6, -5}, {-2, -3}, {5, 5}, {-6, 0}, {1, -6}};
    for (const size_t count : {wanted.size(), wanted.size() - 1}) {
        Series series;
        for (size_t f = 0; f < count; ++f)
            series.push_back(scene.frame(40, 40, wanted[f], 40, 40));
        NoProgress progress;
        const MovementMeasurement one = MeasureMovement(framesOf(series), progress, 1);
        ASSERT_TRUE(one.result.ok);
        EXPECT_EQ(one.shifts, std::vector<FrameShift>(wanted.begin(), wanted.begin() + count));
        for (const int atOnce : {2, 3, 4, 5}) {
            const MovementMeasurement m = MeasureMovement(framesOf(series), progress, atOnce);
            ASSERT_TRUE(m.result.ok);
            EXPECT_EQ(m.shifts, one.shifts) << count << " frames, " << atOnce << " at once";
            EXPECT_EQ(m.means, one.means) << count << " frames, " << atOnce << " at once";
        }
    }
}

TEST(MovementCorrection, ValuesThatAreNoNumberNeitherSpoilTheShiftNorTheMean)
{
    const Scene scene(120, 120, 9, 0);
    Series series;
    series.push_back(scene.frame(40, 30, {0, 0}, 30, 30));
    series.push_back(scene.frame(40, 30, {2, -3}, 30, 30));
    series.push_back(scene.frame(40, 30, {-1, 4}, 30, 30));
    series.push_back(makePicture(40, 30, [](int, int) {
        return std::numeric_limits<double>::quiet_NaN();
    }));
    series[1]->Rows[5][7] = std::numeric_limits<double>::quiet_NaN();
    series[2]->Rows[0][0] = std::numeric_limits<double>::infinity();
    NoProgress progress;
    const MovementMeasurement m = MeasureMovement(framesOf(series), progress);
    ASSERT_TRUE(m.result.ok);
    EXPECT_EQ(m.shifts, (std::vector<FrameShift>{{0, 0}, {2, -3}, {-1, 4}, {0, 0}}));
    EXPECT_TRUE(std::isfinite(m.means[1]));
    EXPECT_TRUE(std::isfinite(m.means[2]));
    EXPECT_EQ(m.means[3], 0.0); // no number at all
}

// Frame 1 is frame 0 moved 3 columns right and 2 rows up: frame 0 goes to (3, 2) of an 11 x 11
// canvas, frame 1 to (0, 0); the margins hold each frame's own mean; the feature coincides.
TEST(MovementCorrection, FramesArePlacedOnTheCanvasWithTheirOwnMeanAround)
{
    Series series;
    series.push_back(makePicture(8, 8, [](int c, int r) { return c == 2 && r == 3 ? 9.0 : 1.0; },
                                 80, 40));
    series.push_back(makePicture(8, 8, [](int c, int r) { return c == 5 && r == 5 ? 9.0 : 2.0; },
                                 80, 40));
    series[0]->ScanPara.Aspect = 0.5;
    NoProgress progress;
    const MovementMeasurement m = MeasureMovement(framesOf(series), progress);
    ASSERT_TRUE(m.result.ok);
    ASSERT_EQ(m.shifts[1], (FrameShift{3, 2}));
    Series moved;
    ASSERT_TRUE(PlaceFrames(framesOf(series), m, moved, progress).ok);
    ASSERT_EQ(moved.size(), 2u);
    const int offsets[2][2] = {{3, 2}, {0, 0}};
    for (size_t f = 0; f < 2; ++f) {
        const TSXMPicture &canvas = *moved[f];
        ASSERT_EQ(canvas.XPixel, 11);
        ASSERT_EQ(canvas.YPixel, 11);
        EXPECT_EQ(canvas.ScanPara.xPixel, 11);
        EXPECT_DOUBLE_EQ(canvas.ScanPara.XScanRange, 80.0 * 11 / 8);
        EXPECT_DOUBLE_EQ(canvas.ScanPara.YScanRange, 40.0 * 11 / 8);
        const double mean = m.means[f];
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 11; ++c) {
                const int sc = c - offsets[f][0], sr = r - offsets[f][1];
                const bool inside = sc >= 0 && sc < 8 && sr >= 0 && sr < 8;
                const double expected = inside ? valueAt(*series[f], sc, sr) : mean;
                ASSERT_EQ(valueAt(canvas, c, r), expected) << f << ": " << c << ", " << r;
            }
    }
    EXPECT_EQ(valueAt(*moved[0], 5, 5), 9.0);
    EXPECT_EQ(valueAt(*moved[1], 5, 5), 9.0);
    EXPECT_DOUBLE_EQ(moved[0]->ScanPara.Aspect, 0.5); // square frames keep their aspect
    // The frames themselves are untouched.
    EXPECT_EQ(series[0]->XPixel, 8);
}

TEST(MovementCorrection, NonSquareCanvasKeepsThePixelSizeAndShape)
{
    const Scene scene(120, 120, 3, 0);
    Series series;
    series.push_back(scene.frame(48, 20, {0, 0}, 30, 30));
    series.push_back(scene.frame(48, 20, {-5, 2}, 30, 30));
    for (auto &frame : series) {
        frame->ScanPara.XScanRange = 480;
        frame->ScanPara.YScanRange = 200;
        frame->ScanPara.Aspect = 20.0 / 48;
    }
    NoProgress progress;
    const MovementMeasurement m = MeasureMovement(framesOf(series), progress);
    ASSERT_TRUE(m.result.ok);
    Series moved;
    ASSERT_TRUE(PlaceFrames(framesOf(series), m, moved, progress).ok);
    const TSXMPicture &canvas = *moved[1];
    EXPECT_EQ(canvas.XPixel, 64 + 5); // P = 64, shifts spread 5 columns, 2 rows
    EXPECT_DOUBLE_EQ(canvas.ScanPara.XScanRange / canvas.XPixel, 10.0);
    EXPECT_DOUBLE_EQ(canvas.ScanPara.YScanRange / canvas.YPixel, 10.0);
    EXPECT_DOUBLE_EQ(canvas.ScanPara.Aspect, 1.0);
    // Frame 1 at (origin.x + 5, origin.y - 2) = (5, 0): its first value there.
    EXPECT_EQ(valueAt(canvas, 5, 0), valueAt(*series[1], 0, 0));
    EXPECT_EQ(valueAt(*moved[0], 0, 2), valueAt(*series[0], 0, 0));
}

TEST(MovementCorrection, RefusesSeriesItCannotCorrect)
{
    const auto frame = [](int w, int h) { return makePicture(w, h, [](int c, int) { return c; }); };
    auto spectroscopy = frame(8, 8);
    spectroscopy->IsSpectroscopy = 1;
    auto empty = std::make_unique<TSXMPicture>();
    auto a = frame(8, 8), b = frame(8, 6), big = frame(8193, 1), big2 = frame(8193, 1);
    struct Case { std::vector<const TSXMPicture *> frames; const char *message; };
    const Case cases[] = {
        {{a.get()}, "Movement correction needs a series of at least two frames."},
        {{a.get(), empty.get()}, "Frame 2 of the series holds no data."},
        {{a.get(), b.get()}, "Frame 2 is 8 x 6 pixels, frame 1 is 8 x 8: the frames of the "
                             "series must all have the same size."},
        {{spectroscopy.get(), a.get()}, "Movement correction works on images, not on "
                                        "spectroscopy frames."},
        {{big.get(), big2.get()}, "FFT of 16384 pixel not supported!"},
        {{a.get(), a.get()}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(movementRefusal(c.frames), QString::fromLatin1(c.message));
        const MovementFrames frames{int(c.frames.size()),
                                    [&c](int i) { return c.frames[size_t(i)]; }};
        if (*c.message) {
            NoProgress progress;
            const MovementMeasurement m = MeasureMovement(frames, progress);
            EXPECT_FALSE(m.result.ok);
            EXPECT_EQ(m.result.message, QString::fromLatin1(c.message));
        }
    }
}

// Cancels at the n-th report.
class CancelAtStep final : public Progress
{
public:
    explicit CancelAtStep(int n) : n_(n) {}
    void step(int64_t, int64_t) override { ++steps_; }
    bool cancelled() const override { return steps_ >= n_; }

private:
    int n_;
    int steps_ = 0;
};

TEST(MovementCorrection, CancelOrAChangedSeriesLeavesNothingBuilt)
{
    const Scene scene(64, 64, 1, 0);
    Series series;
    for (int f = 0; f < 5; ++f)
        series.push_back(scene.frame(16, 16, {f, -f}, 10, 10));
    {
        CancelAtStep progress(1);
        const MovementMeasurement m = MeasureMovement(framesOf(series), progress);
        EXPECT_TRUE(m.result.cancelled);
        EXPECT_TRUE(m.shifts.empty());
    }
    NoProgress none;
    const MovementMeasurement m = MeasureMovement(framesOf(series), none);
    ASSERT_TRUE(m.result.ok);
    {
        CancelAtStep progress(3);
        Series moved;
        const EngineResult result = PlaceFrames(framesOf(series), m, moved, progress);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(moved.empty());
    }
    // A frame that is gone or has another size by the time it is read.
    for (const bool remove : {true, false}) {
        Series changing;
        for (const auto &frame : series) {
            changing.push_back(std::make_unique<TSXMPicture>());
            changing.back()->CopyPicture(*frame);
        }
        if (remove)
            changing[3].reset();
        else
            changing[3]->SetPictureSize(16, 15);
        Series moved;
        const EngineResult placed = PlaceFrames(framesOf(changing), m, moved, none);
        EXPECT_FALSE(placed.ok);
        EXPECT_FALSE(placed.message.isEmpty());
        EXPECT_TRUE(moved.empty());
    }
}

} // namespace
