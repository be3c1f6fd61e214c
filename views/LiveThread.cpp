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
    }
    wake_.notify_all();
}

void TLiveThread::startWhiteBalance()
{
    FrameCounter = 0;
    WhiteBalancePending = true;
}

void TLiveThread::stop()
{
    {
        std::lock_guard guard(stateLock_);
        Stopping = true;
    }
    wake_.notify_all();
    wait();
}

void TLiveThread::run()
{
    // Without a device there is nothing to queue with (the driver would get an invalid handle).
    if (session_.deviceOpen())
        queueRequests();
    while (waitUntilLive())
        runOneLoop();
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
    wake_.wait(guard, [this] { return Stopping || (Live && session_.deviceOpen()); });
    return !Stopping;
}

void TLiveThread::runOneLoop()
{
    ++FrameCounter;
    if (session_.waitForRequest(FrameWaitMs)) {
        if (const CameraImageBuffer *buffer = session_.requestBuffer()) {
            if (frameUsable(buffer))
                copyAndShowFrame(*buffer);
        } else {
            pause1ms();
        }
        session_.unlockRequestInHand();
        session_.queueRequest();
    } else {
        // No frame came: the queued requests stay with the driver.
        pause1ms();
    }
    if (WhiteBalancePending)
        readBackWhiteBalance();
}

void TLiveThread::copyAndShowFrame(const CameraImageBuffer &buffer)
{
    double *const *rows = target_.liveRows();
    if (!rows)
        return;
    copyFrameFlipped(buffer, rows);
    showFrame();
}

void TLiveThread::showFrame()
{
    // Run one by one on the GUI thread (tests), the loop calls the window directly.
    if (QThread::currentThread() == thread()) {
        target_.ShowLiveFrame(FrameCounter);
        return;
    }
    {
        std::lock_guard guard(stateLock_);
        frameShown_ = false;
    }
    // Posted to this object (which lives on the GUI thread): when it is deleted before the
    // event runs, Qt drops the event, so the call never reaches a window that is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!Stopping)
                target_.ShowLiveFrame(FrameCounter);
            {
                std::lock_guard guard(stateLock_);
                frameShown_ = true;
            }
            wake_.notify_all();
        },
        Qt::QueuedConnection);
    // Not a blocking queued call: the GUI thread joining this thread must never wait on a call
    // that waits on the GUI thread. stop() releases this wait instead.
    std::unique_lock guard(stateLock_);
    wake_.wait(guard, [this] { return frameShown_ || Stopping; });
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
    deliverWhiteBalance(gains, memo);
}

void TLiveThread::deliverWhiteBalance(const WhiteBalanceGains &gains, const QStringList &memo)
{
    // The settings file and the memo belong to the GUI thread: the results go there.
    if (QThread::currentThread() == thread()) {
        target_.whiteBalanceRead(gains, memo);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, gains, memo] { target_.whiteBalanceRead(gains, memo); },
        Qt::QueuedConnection);
}

void TLiveThread::pause1ms()
{
    if (QThread::currentThread() != thread())
        QThread::msleep(1);
}
