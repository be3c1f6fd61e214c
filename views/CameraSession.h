// One camera session: the loaded driver, its SDK, device and driver handles, the image request in
// hand, the property calls with their memo lines, and the closing steps that give every request
// back to the driver.
#pragma once

#include "views/CameraSdk.h"

#include <QString>
#include <QStringList>
#include <atomic>

// Gain in the settings → gain given to the camera: two decimals, halves to even (1.234 → 1.23,
// 0.125 → 0.12); a value that is not finite (hand-edited settings) counts as 1.
double roundedGain(double gain);

class CameraSession
{
public:
    enum class OpenResult { Opened, NoDevice, OpenFailed };

    CameraSession() = default;
    ~CameraSession();
    CameraSession(const CameraSession &) = delete;
    CameraSession &operator=(const CameraSession &) = delete;

    // Loads the driver library and its display library (both must load, see CameraSdk::load).
    bool loadLibraries(const QString &driverLibrary, const QString &displayLibrary);
    bool librariesLoaded() const { return sdk_.loaded(); }
    // Waits at most `milliseconds` until no other session of the loaded driver library is open
    // (a release left to the background) and claims the session for this one; true then.
    // init() fails until then, and no other session begins afterwards.
    bool claimSessionWithin(int milliseconds);
    // DMR_Init; false when it fails.
    bool init();
    bool initialised() const { return initialised_; }
    // Finds the first camera and opens it (DMR_GetDevice, DMR_OpenDevice).
    OpenResult openDevice();
    bool deviceOpen() const { return DriverHandle != -1; }

    // The property calls. Each returns true on FAILURE and adds its memo line to `memo`.
    bool FindSettingsList(CamListHandle &list, QStringList &memo);
    // Sets property `name` of `list` to `value` unless it already holds it, reads it back and
    // fails when the camera did not take the value (exact comparison).
    bool SetIntSetting(CamListHandle list, const char *name, int32_t value, QStringList &memo);
    bool SetFloatSetting(CamListHandle list, const char *name, double value, QStringList &memo);
    // Reads value index 0 of `name` into `value` (left as it was when the property has no value).
    bool GetFloatSetting(CamListHandle list, const char *name, double &value, QStringList &memo);

    // The image requests of the live loop.
    void queueRequest();
    // What a wait for a finished request gave: a request (then the request in hand), the driver's
    // time-out, or a failure (any other answer, or none with no request).
    enum class FrameWait { Came, TimedOut, Failed };
    FrameWait waitForRequest(int32_t timeoutMs);
    // The buffer description of the request in hand; null when the driver has none for it.
    const CameraImageBuffer *requestBuffer();
    // Gives the request in hand back to the driver and forgets it (the driver reuses numbers).
    void unlockRequestInHand();
    void UnlockImageRequest(int32_t request);
    int32_t requestInHand() const { return RequestNumber; }

    // Closing: gives back every request, releases the buffer description and closes the device;
    // then DMR_Close when DMR_Init had succeeded. The libraries stay loaded until
    // unloadLibraries() or destruction.
    void closeDevice();
    void closeSdk();
    void unloadLibraries();

    // The closing's waits for the requests still queued: at most RequestWaits of RequestWaitMs,
    // and none begun once GiveBackMs have passed, however late the driver answers them.
    static constexpr int32_t RequestWaitMs = 2000;
    static constexpr int RequestWaits = 4;
    static constexpr int GiveBackMs = RequestWaits * RequestWaitMs;

private:
    void giveBackQueuedRequests();
    bool findProperty(CamListHandle list, const char *name, CamPropertyHandle &property,
                      uint32_t &count, QStringList &memo);
    template <typename T, typename Read, typename Write>
    bool setChecked(CamListHandle list, const char *name, T value, QStringList &memo, Read read,
                    Write write);

    CameraSdk sdk_;
    bool initialised_ = false;
    CamSdkHandle SdkHandle = 0;
    CamDeviceHandle DeviceHandle = 0;
    std::atomic<CamDriverHandle> DriverHandle {-1};
    // Written by the live loop, read by the closing steps after the loop has ended.
    std::atomic<int32_t> RequestNumber {-1};
    CameraImageBuffer *BufferDesc = nullptr;
};
