// The spin thread of the 3-D view.
#include "views/ShowThread.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Pause between spin frames: a steady speed on any machine, and the GUI thread keeps time to
// serve the user.
constexpr auto FrameInterval = 16ms;
// While still, the thread also looks again after this long in case a wake was missed.
constexpr auto IdleInterval = 100ms;

} // namespace

TShowThread::TShowThread(View3DState &state, std::function<void()> requestFrame)
    : state_(state), requestFrame_(std::move(requestFrame))
{
}

TShowThread::~TShowThread()
{
    stop();
}

bool TShowThread::step()
{
    if (state_.MouseMode != 0)
        return false;
    const double spinZ = state_.SpinZ;
    const double spinX = state_.SpinX;
    if (spinZ == 0 && spinX == 0)
        return false;
    if (spinZ != 0)
        state_.RotateZ(spinZ);
    if (spinX != 0)
        state_.RotateX(spinX);
    return true;
}

void TShowThread::wake()
{
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    woken_.notify_all();
}

void TShowThread::stop()
{
    stopping_ = true;
    wake();
    wait();
}

void TShowThread::run()
{
    while (!stopping_) {
        const bool turned = step();
        if (turned && requestFrame_)
            requestFrame_();
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, turned ? FrameInterval : IdleInterval,
                        [this] { return wakeRequested_ || stopping_.load(); });
        wakeRequested_ = false;
    }
}
