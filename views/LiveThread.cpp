// The live acquisition thread.
#include "views/LiveThread.h"

#include "views/CameraFrame.h"

#include <QCoreApplication>
#include <QMetaObject>

TLiveThread::TLiveThread(CameraSession &session, LiveFrameTarget &target)
    : session_(session), target_(target)
{ }

TLiveThread::~TLiveThread()
{
    stop();
}

void TLiveThread::setLive(bool live)
{
    {
        std::lock_guard guard(stateLock_);
        Live = live;
        ++liveVersion_;
    }
    wake_.notify_all();
}

void TLiveThread::start(Priority priority)
{
    {
        std::lock_guard guard(stateLock_);
        running_ = true;
    }
    QThread::start(priority);
}

void TLiveThread::startWhiteBalance()
{
    FrameCounter = 0;
    WhiteBalancePending = true;
}

bool TLiveThread::parkedOrIdle() const
{
    return !running_ || Stopping || (parked_ && seenLiveVersion_ == liveVersion_);
}

void TLiveThread::pause()
{
    setLive(false);
    waitUntilParked();
}

void TLiveThread::waitUntilParked()
{
    std::unique_lock guard(stateLock_);
    wake_.wait(guard, [this] { return parkedOrIdle(); });
}

void TLiveThread::requestStop()
{
    {
        std::lock_guard guard(stateLock_);
        Stopping = true;
    }
    wake_.notify_all();
}

void TLiveThread::stop()
{
    requestStop();
    wait();
}

void TLiveThread::run()
{
    // The requests are queued once the loop may call the driver: a pause before that finds the
    // loop parked. Without a device there is nothing to queue with.
    bool queued = false;
    while (waitUntilLive()) {
        if (!queued)
            queueRequests();
        queued = true;
        runOneLoop();
    }
    {
        std::lock_guard guard(stateLock_);
        running_ = false;
    }
    wake_.notify_all();
}

void TLiveThread::queueRequests()
{
    for (int i = 0; i < QueuedRequests; ++i)
        session_.queueRequest();
}

bool TLiveThread::waitUntilLive()
{
    std::unique_lock guard(stateLock_);
    // Without a device the loop would hand the driver an invalid handle; it sleeps instead.
    while (!Stopping && !(Live && session_.deviceOpen())) {
        parked_ = true;
        seenLiveVersion_ = liveVersion_;
        wake_.notify_all();
        wake_.wait(guard);
    }
    parked_ = false;
    return !Stopping;
}

void TLiveThread::runOneLoop()
{
    ++FrameCounter;
    const CameraSession::FrameWait wait = session_.waitForRequest(FrameWaitMs);
    if (wait == CameraSession::FrameWait::Came) {
        failedWaits_ = 0;
        if (const CameraImageBuffer *buffer = session_.requestBuffer()) {
            if (frameUsable(buffer))
                copyAndShowFrame(*buffer);
        } else {
            pause1ms();
        }
        session_.unlockRequestInHand();
        session_.queueRequest();
    } else {
        noFrameCame(wait);
    }
    if (WhiteBalancePending)
        readBackWhiteBalance();
}

// No frame came; the queued requests stay with the driver. A camera that takes long times out,
// and the loop simply waits again. A wait the driver fails (it has lost the device) shows nothing,
// however long the driver took to say so: after a few in a row the loop stops acquiring, as "Turn
// Camera Off" does, and says so once. Turning the camera on tries again.
void TLiveThread::noFrameCame(CameraSession::FrameWait wait)
{
    pause1ms();
    if (wait == CameraSession::FrameWait::TimedOut) {
        failedWaits_ = 0;
        return;
    }
    if (++failedWaits_ < FailedWaitsInARow)
        return;
    failedWaits_ = 0;
    setLive(false);
    deliver([](LiveFrameTarget &target) { target.frameWaitsFailed(); });
}

void TLiveThread::copyAndShowFrame(const CameraImageBuffer &buffer)
{
    {
        // Under the lock that requestStop takes: once a stop is asked for, the rows may go.
        std::lock_guard guard(stateLock_);
        if (Stopping)
            return;
        double *const *rows = target_.liveRows();
        if (!rows)
            return;
        copyFrameFlipped(buffer, rows);
    }
    showFrame();
}

void TLiveThread::showFrame()
{
    // Run one by one on the GUI thread (tests), the loop calls the window directly.
    if (QThread::currentThread() == thread()) {
        target_.ShowLiveFrame(FrameCounter);
        return;
    }
    uint64_t request = 0;
    {
        std::lock_guard guard(stateLock_);
        frameShown_ = false;
        request = frameRequest_ = ++lastFrameRequest_;
    }
    // Posted to this object (which lives on the GUI thread): when it is deleted before the
    // event runs, Qt drops the event, so the call never reaches a window that is gone. A call
    // the loop stopped waiting for draws nothing: the loop may be writing the next frame.
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            bool wanted = false;
            {
                std::lock_guard guard(stateLock_);
                wanted = frameRequest_ == request && !Stopping && !targetDetached_;
            }
            if (wanted)
                target_.ShowLiveFrame(FrameCounter);
            {
                std::lock_guard guard(stateLock_);
                if (frameRequest_ == request)
                    frameShown_ = true;
            }
            wake_.notify_all();
        },
        Qt::QueuedConnection);
    // Not a blocking queued call: the GUI thread joining or pausing this thread must never wait
    // on a call that waits on the GUI thread. stop() and pause() release this wait instead.
    std::unique_lock guard(stateLock_);
    wake_.wait(guard, [this] { return frameShown_ || Stopping || !Live; });
    frameRequest_ = 0;
}

void TLiveThread::readBackWhiteBalance()
{
    ++FrameCounter;
    if (FrameCounter < WhiteBalanceCount)
        return;
    QStringList memo;
    WhiteBalanceGains gains;
    CamListHandle list = 0;
    // Without the list the read-back stays pending and is tried again on the next loop.
    if (!session_.FindSettingsList(list, memo)) {
        const auto read = [&](const char *name, std::optional<double> &gain) {
            double value = 0.0;
            if (!session_.GetFloatSetting(list, name, value, memo))
                gain = value;
        };
        read("RedGain", gains.red);
        read("GreenGain", gains.green);
        read("BlueGain", gains.blue);
        WhiteBalancePending = false;
    }
    deliver([gains, memo](LiveFrameTarget &target) { target.whiteBalanceRead(gains, memo); });
}

// The settings file, the memo and the buttons belong to the GUI thread: what the loop has to tell
// the window goes there, and is dropped once the window has let go of this thread.
void TLiveThread::deliver(std::function<void(LiveFrameTarget &)> tell)
{
    if (QThread::currentThread() == thread()) {
        tell(target_);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, tell = std::move(tell)] {
            if (!targetDetached_)
                tell(target_);
        },
        Qt::QueuedConnection);
}

void TLiveThread::pause1ms()
{
    if (QThread::currentThread() != thread())
        QThread::msleep(1);
}
