// The live loop against the simulated camera: frames copied flipped and shown, unusable frames
// skipped with their requests replaced, failed waits told from time-outs, the white-balance
// read-back in the third loop, and a running thread stopped with requests pending (also while it
// waits on a display call).
#include "CameraSimControl.h"
#include "views/CameraFrame.h"
#include "views/LiveThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <vector>

namespace {

class RecordingTarget : public LiveFrameTarget
{
public:
    RecordingTarget() : values(std::size_t(CamWidth) * CamHeight, -1.0), rows(std::size_t(CamHeight))
    {
        for (int32_t r = 0; r < CamHeight; ++r)
            rows[std::size_t(r)] = values.data() + std::size_t(r) * CamWidth;
    }
    double *const *liveRows() override { return rows.data(); }
    void ShowLiveFrame(int32_t frameCounter) override { shown.push_back(frameCounter); }
    void whiteBalanceRead(const WhiteBalanceGains &read, const QStringList &lines) override
    {
        ++reads;
        gains = read;
        memo += lines;
    }
    void frameWaitsFailed() override { ++failedWaitReports; }

    std::vector<double> values;
    std::vector<double *> rows;
    std::vector<int32_t> shown;
    int reads = 0;
    int failedWaitReports = 0;
    WhiteBalanceGains gains;
    QStringList memo;
};

// Pumps events until `done` or `limitMs` have passed.
bool pumpUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Waits until `done` or `limitMs` have passed, serving no events.
bool waitServingNoEvents(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QThread::msleep(5);
    return done();
}

} // namespace

class LiveThreadSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ready());
        ASSERT_TRUE(session.loadLibraries(CameraSimControl::libraryName(),
                                          CameraSimControl::libraryName()));
        ASSERT_TRUE(session.init());
        ASSERT_EQ(session.openDevice(), CameraSession::OpenResult::Opened);
        // Short exposures keep the simulated frames quick.
        CamListHandle list = 0;
        QStringList memo;
        ASSERT_FALSE(session.FindSettingsList(list, memo));
        ASSERT_FALSE(session.SetIntSetting(list, "Expose_us", 1000, memo));
        thread = std::make_unique<TLiveThread>(session, target);
    }
    void TearDown() override
    {
        thread.reset();
        session.closeDevice();
        session.closeSdk();
        EXPECT_EQ(sim.counter("badHandle"), 0);
        EXPECT_EQ(sim.counter("overlaps"), 0);
    }

    CameraSimControl sim;
    CameraSession session;
    RecordingTarget target;
    std::unique_ptr<TLiveThread> thread;
};

TEST_F(LiveThreadSim, LoopCopiesTheFrameFlippedAndShowsIt)
{
    sim.set("testPattern");
    thread->queueRequests();
    EXPECT_EQ(sim.counter("queued"), 4);
    thread->runOneLoop();
    ASSERT_EQ(target.shown, std::vector<int32_t> {1});
    for (int32_t y : {0, 5, CamHeight - 1}) {
        const double *row = target.rows[std::size_t(CamHeight - 1 - y)];
        for (int32_t x : {0, 7, CamWidth - 1})
            EXPECT_EQ(row[x], double((x + 3 * y) & 255)) << "line " << y << " column " << x;
    }
    // The finished request was given back and replaced.
    EXPECT_EQ(sim.counter("queued"), 4);
    EXPECT_EQ(sim.counter("inHand"), 0);
    EXPECT_EQ(session.requestInHand(), -1);
}

TEST_F(LiveThreadSim, UnusableFramesAreSkippedAndTheirRequestsReplaced)
{
    const struct
    {
        const char *failure;
        int64_t unlocks; // a frame that never came keeps its request queued
    } cases[] = {
        {"wrongSize", 1}, {"nullPixels", 1}, {"nullChannelInfo", 1},
        {"shortBytes", 1}, {"bufferUnavailable", 1}, {"timeout", 0},
    };
    thread->queueRequests();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        sim.set(c.failure);
        const int32_t counterBefore = thread->frameCounter();
        const int64_t unlocksBefore = sim.counter("unlocks");
        thread->runOneLoop();
        EXPECT_TRUE(target.shown.empty());
        EXPECT_EQ(thread->frameCounter(), counterBefore + 1);
        EXPECT_EQ(sim.counter("unlocks") - unlocksBefore, c.unlocks);
        EXPECT_EQ(sim.counter("queued"), 4);
        EXPECT_EQ(sim.counter("inHand"), 0);
        sim.set(c.failure, 0);
    }
    thread->runOneLoop();
    EXPECT_EQ(target.shown, std::vector<int32_t> {int32_t(std::size(cases)) + 1});
}

// The driver answers a wait for a frame with a time-out (a slow camera: the loop waits again) or
// with a failure (it has lost the device: after a few in a row the loop stops acquiring and says
// so once), however long it takes to answer.
TEST_F(LiveThreadSim, WaitsTheDriverFailsStopTheLoopAndTimeOutsDoNot)
{
    const struct
    {
        const char *what;
        const char *answer;
        int32_t lateMs;
        bool stops;
    } cases[] = {
        {"failures answered at once", "waitFails", 0, true},
        // As late as a wait that nearly ran out its time-out.
        {"failures answered late", "waitFails", TLiveThread::FrameWaitMs * 9 / 10, true},
        {"time-outs answered at once", "timeout", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        target.failedWaitReports = 0;
        thread = std::make_unique<TLiveThread>(session, target);
        thread->setLive(true);
        sim.set(c.answer);
        sim.set("waitLateMs", c.lateMs);
        for (int wait = 1; wait < TLiveThread::FailedWaitsInARow; ++wait)
            thread->runOneLoop();
        EXPECT_EQ(target.failedWaitReports, 0);
        EXPECT_TRUE(thread->live());
        thread->runOneLoop();
        EXPECT_EQ(target.failedWaitReports, c.stops ? 1 : 0);
        EXPECT_EQ(thread->live(), !c.stops);
        sim.set(c.answer, 0);
    }
    EXPECT_EQ(sim.counter("frames"), 0);
}

TEST_F(LiveThreadSim, WhiteBalanceGainsAreReadBackInTheThirdLoop)
{
    CamListHandle list = 0;
    QStringList memo;
    ASSERT_FALSE(session.FindSettingsList(list, memo));
    ASSERT_FALSE(session.SetIntSetting(list, "WhiteBalanceCalibration", 1, memo));
    thread->queueRequests();
    thread->startWhiteBalance();
    for (int loop = 1; loop <= 2; ++loop) {
        thread->runOneLoop();
        EXPECT_EQ(target.reads, 0) << "loop " << loop;
    }
    thread->runOneLoop();
    ASSERT_EQ(target.reads, 1);
    EXPECT_EQ(target.gains.red, 1.37);
    EXPECT_EQ(target.gains.green, 1.0);
    EXPECT_EQ(target.gains.blue, 0.84);
    EXPECT_FALSE(thread->whiteBalancePending());
    thread->runOneLoop();
    EXPECT_EQ(target.reads, 1);
}

TEST_F(LiveThreadSim, WhiteBalanceStaysPendingWhileTheListIsMissing)
{
    thread->queueRequests();
    thread->startWhiteBalance();
    sim.set("listFails");
    for (int loop = 0; loop < 3; ++loop)
        thread->runOneLoop();
    EXPECT_TRUE(thread->whiteBalancePending());
    EXPECT_FALSE(target.gains.red.has_value());
    EXPECT_EQ(target.memo, QStringList {QStringLiteral("DMR_FindList failed!")});
    sim.set("listFails", 0);
    thread->runOneLoop();
    EXPECT_FALSE(thread->whiteBalancePending());
    EXPECT_EQ(target.gains.red, 1.0);
}

TEST_F(LiveThreadSim, RunningThreadStopsWithRequestsPendingAndSettingCallsDoNotOverlap)
{
    thread->start(QThread::LowestPriority);
    thread->setLive(true);
    // Property calls of the GUI thread meanwhile: the driver must never see two calls at once.
    CamListHandle list = 0;
    QStringList memo;
    ASSERT_TRUE(pumpUntil(
        [&] {
            session.FindSettingsList(list, memo);
            session.SetIntSetting(list, "PixelClock_KHz", 40000, memo);
            return target.shown.size() >= 3;
        },
        sim.waitsWithinMs(3)));
    EXPECT_TRUE(memo.isEmpty());
    // Paused, then stopped: the loop sleeps while paused and still ends at once.
    thread->setLive(false);
    thread->stop();
    EXPECT_TRUE(thread->isFinished());
    session.closeDevice();
    EXPECT_EQ(sim.counter("queued"), 0);
    EXPECT_EQ(sim.counter("inHand"), 0);
}

TEST_F(LiveThreadSim, StopReleasesALoopWaitingOnItsDisplayCall)
{
    thread->start();
    thread->setLive(true);
    // No events are served: the loop's first display call waits on the GUI thread.
    ASSERT_TRUE(
        waitServingNoEvents([&] { return sim.counter("frames") >= 1; }, sim.waitsWithinMs(1)));
    thread->stop();
    EXPECT_TRUE(thread->isFinished());
    // The display call still posted goes with the thread object; serving events afterwards
    // reaches nothing freed.
    thread.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(target.shown.empty());
}

TEST_F(LiveThreadSim, WithoutADeviceTheLoopNeverCallsTheDriver)
{
    thread.reset();
    session.closeDevice();
    const int64_t framesBefore = sim.counter("frames");
    thread = std::make_unique<TLiveThread>(session, target);
    thread->start();
    thread->setLive(true);
    // Once the loop sleeps having seen Live, it has decided: no device, no driver call.
    thread->waitUntilParked();
    thread->stop();
    EXPECT_EQ(sim.counter("frames"), framesBefore);
    EXPECT_EQ(thread->frameCounter(), 0);
}

// A pause returns only when the loop has parked: no driver call of the loop is under way, and
// none starts, while the caller makes its own. A loop waiting on its display call drops it.
TEST_F(LiveThreadSim, PauseWaitsUntilTheLoopHasParked)
{
    sim.set("frameMs", 150); // the loop spends its time inside the driver's wait
    thread->start();
    thread->setLive(true);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(pumpUntil([&] { return target.shown.size() > std::size_t(round); },
                              sim.waitsWithinMs(1)));
        thread->pause();
        EXPECT_EQ(sim.counter("running"), 0) << round;
        const int64_t frames = sim.counter("frames");
        CamListHandle list = 0;
        QStringList memo;
        ASSERT_FALSE(session.FindSettingsList(list, memo));
        EXPECT_FALSE(session.SetIntSetting(list, "PixelClock_KHz", 32000, memo));
        EXPECT_EQ(sim.counter("frames"), frames) << round;
        thread->setLive(true);
    }
    // Paused while its frame waits to be shown (no events are served): the pause still returns.
    sim.set("frameMs", 0);
    const std::size_t shown = target.shown.size();
    const int64_t frames = sim.counter("frames");
    waitServingNoEvents([&] { return sim.counter("frames") >= frames + 1; }, sim.waitsWithinMs(1));
    thread->pause();
    QCoreApplication::processEvents();
    EXPECT_EQ(target.shown.size(), shown); // the dropped display call draws nothing
    thread->stop();
}
