// The simulated camera as the camera tests see it: loaded from its build path (so that the
// program's load by bare name finds the same library), reset for every test, with its failure
// switches and counters.
#pragma once

#include "views/CameraSession.h"
#include "views/LiveThread.h"
#include "views/sim/CameraSim.h"

#include <QString>
#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>

class CameraSimControl
{
public:
    // What a test adds to the time the driver's switches make the program wait, for a busy
    // machine.
    static constexpr int BusyMachineMs = 30000;

    // The name the program is given in [CameraWindow] DeviceLibrary / DisplayLibrary.
    static QString libraryName() { return QStringLiteral(VOVIZID_CAMSIM_NAME); }

    CameraSimControl()
    {
        handle_ = dlopen(VOVIZID_CAMSIM_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            return;
        control_ = reinterpret_cast<CamSim_Control_t>(dlsym(handle_, "CamSim_Control"));
        reset_ = reinterpret_cast<CamSim_Reset_t>(dlsym(handle_, "CamSim_Reset"));
        counter_ = reinterpret_cast<CamSim_Counter_t>(dlsym(handle_, "CamSim_Counter"));
        property_ = reinterpret_cast<CamSim_Property_t>(dlsym(handle_, "CamSim_Property"));
        switch_ = reinterpret_cast<CamSim_Switch_t>(dlsym(handle_, "CamSim_Switch"));
        if (reset_)
            reset_();
    }
    ~CameraSimControl()
    {
        if (reset_)
            reset_();
        if (handle_)
            dlclose(handle_);
    }
    CameraSimControl(const CameraSimControl &) = delete;
    CameraSimControl &operator=(const CameraSimControl &) = delete;

    bool ready() const { return control_ && reset_ && counter_ && property_ && switch_; }

    void set(const char *key, int32_t value = 1) { ASSERT_EQ(control_(key, value), 0) << key; }
    int64_t counter(const char *name) const { return counter_(name); }
    // True once every start of the SDK was closed again: the last step of giving the camera
    // back, which a window that waits for the driver a moment only leaves to the background.
    bool released() const { return counter("close") == counter("init"); }
    double property(const char *name) const
    {
        double value = -1;
        EXPECT_EQ(property_(name, &value), 0) << name;
        return value;
    }
    // The value a switch holds now: the test's own, or the one VOVIZID_CAMSIM_SWITCHES gave.
    int32_t switchValue(const char *key) const { return std::max(switch_(key), 0); }

    // How long a test gives the live loop for `waits` waits for a frame: each may run out the
    // loop's time-out and be answered "waitLateMs" late.
    int waitsWithinMs(int waits) const
    {
        return waits * (TLiveThread::FrameWaitMs + switchValue("waitLateMs")) + BusyMachineMs;
    }
    // How long a test gives the program to give a camera back: the longest the program's own
    // closing waits for a driver that keeps its time-outs and answers as late as its switches
    // say (the live loop's last wait for a frame, the waits for the queued requests, the last of
    // them begun just before their end, then closing the device and the driver).
    int releaseWithinMs() const
    {
        const int waitLate = switchValue("waitLateMs");
        return TLiveThread::FrameWaitMs + waitLate + CameraSession::GiveBackMs
            + CameraSession::RequestWaitMs + waitLate + 2 * switchValue("closeLateMs")
            + BusyMachineMs;
    }

private:
    void *handle_ = nullptr;
    CamSim_Control_t control_ = nullptr;
    CamSim_Reset_t reset_ = nullptr;
    CamSim_Counter_t counter_ = nullptr;
    CamSim_Property_t property_ = nullptr;
    CamSim_Switch_t switch_ = nullptr;
};
