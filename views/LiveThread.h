// The live acquisition thread: keeps four image requests queued with the camera, copies every
// finished frame flipped into the record picture, has it drawn on the GUI thread and reads the
// white-balance gains back after a calibration.
#pragma once

#include "views/CameraSession.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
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
};

class TLiveThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int QueuedRequests = 4;
    static constexpr int32_t FrameWaitMs = 5000;
    // Loops a calibration waits (counted twice a loop) before the gains are read back.
    static constexpr int32_t WhiteBalanceCount = 5;

    TLiveThread(CameraSession &session, LiveFrameTarget &target);
    // Stops and joins the loop.
    ~TLiveThread() override;

    // Frames are acquired while Live is set and a device is open; otherwise the loop sleeps.
    void setLive(bool live);
    bool live() const { return Live; }
    int32_t frameCounter() const { return FrameCounter; }
    // After a started calibration: counter to 0, read-back pending.
    void startWhiteBalance();
    bool whiteBalancePending() const { return WhiteBalancePending; }

    // Tells the loop to end and waits for it. A display call the loop waits on is dropped.
    void stop();

    // The steps of the loop, public so that they can be run one by one on the GUI thread.
    void queueRequests();
    void runOneLoop();

protected:
    void run() override;

private:
    // Sleeps until Live is set with a device open, or the loop is told to end (false then).
    bool waitUntilLive();
    bool stopping() const { return Stopping; }
    void copyAndShowFrame(const CameraImageBuffer &buffer);
    // Runs ShowLiveFrame on the GUI thread and waits for it (or for stop()).
    void showFrame();
    void readBackWhiteBalance();
    void deliverWhiteBalance(const WhiteBalanceGains &gains, const QStringList &memo);
    void pause1ms();

    CameraSession &session_;
    LiveFrameTarget &target_;
    std::atomic<bool> Live {false};
    std::atomic<bool> Stopping {false};
    std::atomic<int32_t> FrameCounter {0};
    std::atomic<bool> WhiteBalancePending {false};

    std::mutex stateLock_;
    std::condition_variable wake_;
    bool frameShown_ = false;
};
