// Giving a camera back on a thread of its own, with a bounded wait for it.
#include "views/CameraRelease.h"

#include "views/CameraSession.h"
#include "views/LiveThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Counts releases left to the background whose driver calls have not returned; leaveToBackground
// raises it and the worker lowers it once it has freed the session.
std::atomic<int> releasesInBackground {0};

} // namespace

// Held through shared pointers by both the caller and the worker, so the worker can still use it
// after the CameraRelease object is gone.
struct CameraRelease::State
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool inBackground = false;
    std::unique_ptr<TLiveThread> thread;
    std::unique_ptr<CameraSession> session;
    std::thread worker;
};

CameraRelease::CameraRelease(std::unique_ptr<TLiveThread> thread,
                             std::unique_ptr<CameraSession> session)
    : state_(std::make_shared<State>())
{
    TLiveThread *loop = thread.get();
    CameraSession *camera = session.get();
    state_->thread = std::move(thread);
    state_->session = std::move(session);
    // The raw pointers are taken before the moves, so the worker reaches the loop and the session
    // without touching the owning pointers.
    state_->worker = std::thread([state = state_, loop, camera] {
        if (loop)
            loop->wait();
        if (camera) {
            camera->closeDevice();
            camera->closeSdk();
        }
        std::unique_lock guard(state->lock);
        state->finished = true;
        state->done.notify_all();
        // Read under the lock: leaveToBackground sets this only while finished is false, so the
        // session is freed by exactly one side.
        if (state->inBackground) {
            // Nobody waits any more: the driver is let go here.
            guard.unlock();
            state->session.reset();
            --releasesInBackground;
        }
    });
}

CameraRelease::~CameraRelease()
{
    if (state_->worker.joinable())
        state_->worker.join();
}

bool CameraRelease::finishedWithin(int milliseconds)
{
    std::unique_lock guard(state_->lock);
    return state_->done.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                 [this] { return state_->finished; });
}

void CameraRelease::leaveToBackground()
{
    {
        std::lock_guard guard(state_->lock);
        if (state_->finished)
            return;
        state_->inBackground = true;
        ++releasesInBackground;
        (void)state_->thread.release();
    }
    // The worker keeps the state alive through its own captured shared pointer, so detaching
    // leaves nothing dangling.
    state_->worker.detach();
}

TLiveThread *CameraRelease::thread() const
{
    return state_->thread.get();
}

bool CameraRelease::anyInBackground()
{
    return releasesInBackground > 0;
}
