// The spin thread of the 3-D view: after a flick it keeps turning the surface and asks the GUI
// thread for a frame, about sixty times a second; while nothing spins it sleeps until woken.
#pragma once

#include "views/Surface3D.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TShowThread : public QThread
{
public:
    // `requestFrame` runs on this thread after every spin step; it must only post work to the GUI
    // thread (a queued call), never wait for it, so stopping the thread cannot deadlock.
    TShowThread(View3DState &state, std::function<void()> requestFrame);
    ~TShowThread() override;

    // One pass of the loop's work: when no drag runs and a spin is set, turns the camera by the
    // spin steps. True when it turned. Tests call it directly instead of running the thread.
    bool step();

    // Wakes the thread to look at the spin again (a drag ended, Default was pressed).
    void wake();
    // Asks the thread to end and waits for it; safe to call more than once.
    void stop();

protected:
    void run() override;

private:
    View3DState &state_;
    std::function<void()> requestFrame_;
    std::atomic<bool> stopping_ {false};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
};
