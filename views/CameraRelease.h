// Giving a camera back when its window closes: the live loop's last wait for a frame, the waits
// for the queued requests, and closing the device and the SDK all wait on the driver. They run on
// a thread of their own, so a driver that does not answer cannot freeze the window: the window
// waits a bounded time and leaves the rest to finish in the background.
#pragma once

#include <memory>

class CameraSession;
class TLiveThread;

class CameraRelease
{
public:
    // Starts the release of `session` after `thread` has ended (either may be null); the loop
    // must have been told to stop (TLiveThread::requestStop).
    CameraRelease(std::unique_ptr<TLiveThread> thread, std::unique_ptr<CameraSession> session);
    // Waits for the release unless it was left to the background.
    ~CameraRelease();
    CameraRelease(const CameraRelease &) = delete;
    CameraRelease &operator=(const CameraRelease &) = delete;

    // Waits at most `milliseconds`; true when everything was given back. The thread object and
    // the session are then freed by the caller's thread, when this object goes.
    bool finishedWithin(int milliseconds);
    // Leaves the release running: the session is closed and freed when the driver answers. The
    // loop's thread object stays allocated, since events posted to it may still be delivered
    // (its target must have been detached).
    void leaveToBackground();
    // The loop's thread object while it is still held here (null after leaveToBackground).
    TLiveThread *thread() const;

    // True while a release left to the background waits for its driver: a thread of the
    // program is then inside the driver, and the driver's own clean-up at the process's exit
    // would wait for it or pull the driver from under it.
    static bool anyInBackground();

private:
    struct State;
    std::shared_ptr<State> state_;
};
