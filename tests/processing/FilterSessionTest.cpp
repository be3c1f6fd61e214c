// Tests of the filter session: Do, Undo and the script, and the replay over a series.
#include "processing/FilterSession.h"

#include "processing/Filter.h"

#include "FilterPictures.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Cancels when the series reaches frame `cancelAt` (0-based), as a click on Cancel during the
// event pump before that frame would.
class CancelAtFrame final : public Progress
{
public:
    explicit CancelAtFrame(int cancelAt) : cancelAt_(cancelAt) {}
    void step(int64_t done, int64_t total) override
    {
        steps.push_back({done, total});
        if (total == 5 && done == cancelAt_)
            cancelled_ = true;
    }
    bool cancelled() const override { return cancelled_; }
    std::vector<std::pair<int64_t, int64_t>> steps;

private:
    int64_t cancelAt_;
    bool cancelled_ = false;
};

using Series = std::vector<std::unique_ptr<TSXMPicture>>;

Series makeSeries(int frames, int cols, int rows)
{
    Series series;
    for (int f = 0; f < frames; ++f)
        series.push_back(makePicture(cols, rows, [f](int c, int r) {
            return (c * 7 + r * 3 + f * 11) % 10 + (c == 2 && r == 2 ? 50.0 : 0.0);
        }));
    return series;
}

SeriesFrames access(Series &series)
{
    return {[&series] { return int(series.size()); },
            [&series](int i) { return series[size_t(i)].get(); }};
}

// What two LowPass passes make of a copy of `picture`.
std::unique_ptr<TSXMPicture> twiceLowPass(const TSXMPicture &picture)
{
    auto expected = std::make_unique<TSXMPicture>();
    expected->CopyPicture(picture);
    SimpleFilter(*expected, 0);
    SimpleFilter(*expected, 0);
    return expected;
}

void expectSameValues(const TSXMPicture &a, const TSXMPicture &b, const char *what)
{
    ASSERT_EQ(a.XPixel, b.XPixel) << what;
    ASSERT_EQ(a.YPixel, b.YPixel) << what;
    for (int r = 0; r < a.YPixel; ++r)
        for (int c = 0; c < a.XPixel; ++c)
            ASSERT_EQ(valueAt(a, c, r), valueAt(b, c, r)) << what << " at " << c << "," << r;
}

TEST(FilterSession, DoRecordsEachStepAndUndoStartsAgain)
{
    auto source = makePicture(6, 5, [](int c, int r) { return c * r; });
    FilterSession session;
    ASSERT_TRUE(session.load(*source));
    NoProgress progress;
    session.work().Mask[0][0] = 1;
    ASSERT_TRUE(session.run(kernelStep(0), progress).ok);
    ASSERT_TRUE(session.run(kernelStep(0), progress).ok);
    EXPECT_EQ(session.scriptLines(), QStringList({"0", "0"}));
    expectSameValues(session.work(), *twiceLowPass(*source), "two Do presses");
    EXPECT_EQ(session.work().Mask[0][0], 0) << "Do clears the selection";

    // The median reads the untouched source: Do twice equals Do once.
    ASSERT_TRUE(session.run(plainStep(MedianMode), progress).ok);
    auto medianOnce = makePicture(6, 5, [](int, int) { return 0.0; });
    MedianFilter3x3(*source, *medianOnce);
    expectSameValues(session.work(), *medianOnce, "median after kernels");

    // Modes whose operation is not built yet refuse and record nothing.
    EXPECT_FALSE(session.run(plainStep(BadPixelMode), progress).ok);
    EXPECT_EQ(session.script().size(), 3u);

    ASSERT_TRUE(session.run(zoomStep({4, 1, 3, 0}), progress).ok);
    EXPECT_EQ(session.scriptLines().last(), "1\t4\t0\t3");
    EXPECT_EQ(session.work().XPixel, 4);

    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(session.script().empty());
    expectSameValues(session.work(), *source, "after Undo");
    EXPECT_EQ(session.work().ScanPara.XScanRange, source->ScanPara.XScanRange);
}

TEST(FilterSession, SourceIsASnapshotNotAReference)
{
    auto source = makePicture(4, 4, [](int c, int) { return c; });
    FilterSession session;
    ASSERT_TRUE(session.load(*source));
    source->SetPictureSize(2, 2); // another tool reallocates the image window's picture
    NoProgress progress;
    ASSERT_TRUE(session.run(plainStep(MeanMode), progress).ok);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.work().XPixel, 4);
    EXPECT_EQ(valueAt(session.work(), 3, 3), 3.0);
}

// Cancelled only at the last look once the work is done, as a click that came while a step ran
// that never looks at Cancel.
class CancelAtLastLook final : public Progress
{
public:
    void step(int64_t, int64_t) override { }
    bool cancelled() const override { return looked_; }
    bool cancelledAtLastLook() override { return looked_ = true; }

private:
    bool looked_ = false;
};

// A Do cancelled at its last look leaves the work picture as it was, whatever the step changed
// (values, size, the range, the selection), and records nothing; the next Do runs as usual. The
// copy kept for a cancel keeps its storage from Do to Do: a cancel after a Do still puts back
// the picture as it was then.
TEST(FilterSession, ACancelAtTheLastLookPutsTheWorkPictureBack)
{
    auto source = makePicture(6, 5, [](int c, int r) { return c * r + 0.5 * c; });
    const struct
    {
        const char *name;
        FilterStep step;
    } cases[] = {
        {"kernel", kernelStep(0)},
        {"crop", zoomStep({4, 1, 3, 0})},
        {"median", plainStep(MedianMode)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FilterSession session;
        ASSERT_TRUE(session.load(*source));
        NoProgress progress;
        ASSERT_TRUE(session.run(kernelStep(1), progress).ok);
        TSXMPicture &work = session.work();
        // A selection and a display range set by hand since the last Do, then a cancelled Do.
        const auto cancelKeeps = [&](const char *when, double zHigh) {
            work.Mask[1][1] = 1;
            work.ZHigh = zHigh;
            auto before = makePicture(1, 1, [](int, int) { return 0.0; });
            ASSERT_TRUE(before->CopyPicture(work));
            const QStringList script = session.scriptLines();
            CancelAtLastLook cancel;
            EXPECT_TRUE(session.runCancellable(c.step, cancel).cancelled) << when;
            EXPECT_EQ(&session.work(), &work) << "the window's work picture is another object";
            expectSameValues(work, *before, when);
            EXPECT_EQ(work.Mask[1][1], 1) << when;
            EXPECT_EQ(work.Mask[0][0], 0) << when;
            EXPECT_EQ(work.ZHigh, zHigh) << when;
            EXPECT_EQ(session.scriptLines(), script) << when;
        };
        cancelKeeps("the first Do", 7.5);
        ASSERT_TRUE(session.runCancellable(c.step, progress).ok);
        EXPECT_EQ(session.script().size(), 2u);
        cancelKeeps("a Do after a Do", 9.5);
    }
}

TEST(SeriesReplay, EveryFrameGetsTheStepsInOrder)
{
    Series series = makeSeries(3, 8, 6);
    Series before = makeSeries(3, 8, 6);
    const std::vector<FilterStep> script = {kernelStep(0), kernelStep(0), zoomStep({6, 1, 4, 1})};
    NoProgress progress;
    const SeriesReplay replay = replayScript(script, access(series), progress);
    ASSERT_TRUE(replay.result.ok) << replay.result.message.toStdString();
    EXPECT_EQ(replay.framesDone, 3);
    for (size_t f = 0; f < 3; ++f) {
        auto expected = twiceLowPass(*before[f]);
        ASSERT_TRUE(CropPicture(*expected, {1, 6, 1, 4}).ok);
        expectSameValues(*series[f], *expected, "replayed frame");
    }
}

TEST(SeriesReplay, CancelAtTheThirdFrameLeavesItAndTheRestUntouched)
{
    Series series = makeSeries(5, 6, 5);
    Series before = makeSeries(5, 6, 5);
    CancelAtFrame progress(2);
    const SeriesReplay replay = replayScript({plainStep(MeanMode)}, access(series), progress);
    EXPECT_TRUE(replay.result.cancelled);
    EXPECT_EQ(replay.framesDone, 2);
    for (size_t f = 0; f < 5; ++f) {
        auto mean = makePicture(6, 5, [](int, int) { return 0.0; });
        MeanFilter3x3(*before[f], *mean);
        expectSameValues(*series[f], f < 2 ? *mean : *before[f], "frame after cancel");
    }
}

TEST(SeriesReplay, AFrameThatVanishesOrAStepThatFailsStopsTheSeries)
{
    Series series = makeSeries(4, 6, 5);
    SeriesFrames frames = access(series);
    frames.frame = [&series](int i) { return i == 2 ? nullptr : series[size_t(i)].get(); };
    NoProgress progress;
    SeriesReplay replay = replayScript({kernelStep(3)}, frames, progress);
    EXPECT_FALSE(replay.result.ok);
    EXPECT_FALSE(replay.result.message.isEmpty());
    EXPECT_EQ(replay.framesDone, 2);

    Series other = makeSeries(2, 6, 5);
    replay = replayScript({noiseStep("abc")}, access(other), progress);
    EXPECT_FALSE(replay.result.ok);
    EXPECT_EQ(replay.framesDone, 0);
    EXPECT_TRUE(replay.result.message.contains("abc"));
}

TEST(SeriesReplay, RefusedModes)
{
    EXPECT_FALSE(seriesTakeOverRefusal(BadPixelMode).isEmpty());
    EXPECT_FALSE(seriesTakeOverRefusal(MovementMode).isEmpty());
    EXPECT_TRUE(seriesTakeOverRefusal(LevelMode).isEmpty());
    EXPECT_TRUE(seriesTakeOverRefusal(3).isEmpty());
    EXPECT_EQ(takeOverChannelName(5, "Topo"), "Simple Filter of Topo");
    EXPECT_EQ(takeOverChannelName(SphereMode, "Topo"), "Kugel of Topo");
    EXPECT_EQ(takeOverChannelName(BadPixelMode, "Topo"), "Topo 2");
    EXPECT_EQ(takeOverChannelName(99, "Topo"), "Topo 2");
}

} // namespace
