// The live acquisition thread: keeps four image requests queued with the camera, copies every
// finished frame flipped into the record picture, has it drawn on the GUI thread and reads the
// white-balance gains back after a calibration.
#pragma once

#include "views/CameraSession.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// The white-balance gains read back from the camera; a gain whose read failed is empty.
struct WhiteBalanceGains
{
    std::optional<double> red;
    std::optional<double> green;
    std::optional<double> blue;
};

// What the thread delivers to. The two handlers run on the thread that created the TLiveThread
// (the GUI thread).
class LiveFrameTarget
{
public:
    virtual ~LiveFrameTarget() = default;
    // The rows a frame is copied into (CamHeight rows of CamWidth values), null when none. The
    // rows are written by the live thread while no ShowLiveFrame runs.
    virtual double *const *liveRows() = 0;
    // Draws the picture and shows the loop count; the live thread waits meanwhile.
    virtual void ShowLiveFrame(int32_t frameCounter) = 0;
    // The gains read back after a calibration (none when the property list was not found), with
    // the memo lines of failed calls.
    virtual void whiteBalanceRead(const WhiteBalanceGains &gains, const QStringList &memo) = 0;
    // The driver kept failing the waits for a frame, and the loop stopped acquiring (Live is off).
    virtual void frameWaitsFailed() = 0;
};

class TLiveThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int QueuedRequests = 4;
    static constexpr int32_t FrameWaitMs = 5000;
    // Waits in a row that the driver fails (rather than times out), after which the loop stops
    // acquiring.
    static constexpr int FailedWaitsInARow = 3;
    // Loops a calibration waits (counted twice a loop) before the gains are read back.
    static constexpr int32_t WhiteBalanceCount = 5;

    TLiveThread(CameraSession &session, LiveFrameTarget &target);
    // Stops and joins the loop.
    ~TLiveThread() override;

    // Frames are acquired while Live is set and a device is open; otherwise the loop sleeps.
    void setLive(bool live);
    // Clears Live and waits until the loop has parked, so that driver calls made meanwhile by
    // the caller never run between the loop's own (a loop waiting on its display call drops
    // it). Returns at once when the loop does not run.
    void pause();
    // Waits until the loop sleeps having seen the latest Live setting (at once when it does not
    // run): what it does with that setting is done.
    void waitUntilParked();
    // Starts the loop; hides QThread::start so that pause() knows the loop is under way.
    void start(Priority priority = InheritPriority);
    bool live() const { return Live; }
    int32_t frameCounter() const { return FrameCounter; }
    // After a started calibration: counter to 0, read-back pending.
    void startWhiteBalance();
    bool whiteBalancePending() const { return WhiteBalancePending; }

    // Tells the loop to end and waits for it. A display call the loop waits on is dropped.
    void stop();
    // Tells the loop to end without waiting. From here on it writes no frame into the target's
    // rows and draws nothing.
    void requestStop();
    // The target is going away before the loop has ended: results still on their way to it
    // are dropped. For the thread that created this object.
    void detachTarget() { targetDetached_ = true; }

    // The steps of the loop, public so that they can be run one by one on the GUI thread.
    void queueRequests();
    void runOneLoop();

protected:
    void run() override;

private:
    // Sleeps until Live is set with a device open, or the loop is told to end (false then).
    bool waitUntilLive();
    // With stateLock_ held: the loop does not run or sleeps having seen the latest Live.
    bool parkedOrIdle() const;
    bool stopping() const { return Stopping; }
    void noFrameCame(CameraSession::FrameWait wait);
    void copyAndShowFrame(const CameraImageBuffer &buffer);
    // Runs ShowLiveFrame on the GUI thread and waits for it (or for stop()).
    void showFrame();
    void readBackWhiteBalance();
    // Runs `tell` on the target from the GUI thread.
    void deliver(std::function<void(LiveFrameTarget &)> tell);
    void pause1ms();

    CameraSession &session_;
    LiveFrameTarget &target_;
    std::atomic<bool> Live {false};
    std::atomic<bool> Stopping {false};
    std::atomic<int32_t> FrameCounter {0};
    std::atomic<bool> WhiteBalancePending {false};
    // Waits in a row that the driver failed (the loop's thread only).
    int failedWaits_ = 0;

    std::mutex stateLock_;
    std::condition_variable wake_;
    bool frameShown_ = false;
    // The display call the loop waits for (0: none); a call that finds another number is stale.
    uint64_t frameRequest_ = 0;
    uint64_t lastFrameRequest_ = 0;
    bool running_ = false; // started and not yet ended
    bool parked_ = false; // the loop sleeps in waitUntilLive
    // Changes of Live, and the change the parked loop last saw.
    uint64_t liveVersion_ = 0;
    uint64_t seenLiveVersion_ = 0;
    bool targetDetached_ = false; // read on the creating thread only
};
