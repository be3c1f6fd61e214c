// The simulated camera as the camera tests see it: loaded from its build path (so that the
// program's load by bare name finds the same library), reset for every test, with its failure
// switches and counters.
#pragma once

#include "views/CameraSession.h"
#include "views/LiveThread.h"
#include "views/sim/CameraSim.h"

#include <QString>
#include <dlfcn.h>
#include <gtest/gtest.h>

class CameraSimControl
{
public:
    // How long a test gives the program to give a camera back: the longest the program's own
    // closing waits for a driver that keeps its time-outs (the live loop's last wait for a frame,
    // then the waits for the queued requests, the last of them begun just before their end), and
    // 30 s more for a busy machine and a simulated driver made late.
    static constexpr int ReleaseWaitMs = TLiveThread::FrameWaitMs + CameraSession::GiveBackMs
        + CameraSession::RequestWaitMs + 30000;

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

    bool ready() const { return control_ && reset_ && counter_ && property_; }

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

private:
    void *handle_ = nullptr;
    CamSim_Control_t control_ = nullptr;
    CamSim_Reset_t reset_ = nullptr;
    CamSim_Counter_t counter_ = nullptr;
    CamSim_Property_t property_ = nullptr;
};
