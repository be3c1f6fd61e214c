// One camera session: driver, handles, property calls, image requests and the closing steps.
#include "views/CameraSession.h"

#include "platform/Rounding.h"

#include <chrono>
#include <cmath>

namespace {

// Search mode handed to DMR_GetDevice in openDevice, together with the "*" pattern, device number
// 0 and the '*' wildcard.
constexpr int32_t SearchModeFirst = 1;
// Name of the property list that FindSettingsList asks the open driver for; each setting is then
// looked up by name in that list.
const char BaseList[] = "Base";

// Builds the memo line for a setting the driver did not keep; the property name is read as Latin-1
// text.
QString settingFailed(const char *name)
{
    return QStringLiteral("Setting of ") + QString::fromLatin1(name) + QStringLiteral(" failed!");
}

} // namespace

double roundedGain(double gain)
{
    // Checked before scaling, because NaN or infinity would still be NaN or infinity after
    // rounding.
    if (!std::isfinite(gain))
        return 1.0;
    return roundHalfEven(gain * 100) / 100;
}

CameraSession::~CameraSession()
{
    // Unloading also ends this object's session of the driver library (see CameraSdk::unload);
    // closeDevice and closeSdk are not called from here.
    unloadLibraries();
}

bool CameraSession::loadLibraries(const QString &driverLibrary, const QString &displayLibrary)
{
    return sdk_.load(driverLibrary, displayLibrary);
}

bool CameraSession::claimSessionWithin(int milliseconds)
{
    return sdk_.claimSessionWithin(milliseconds);
}

bool CameraSession::init()
{
    // The && keeps Init from being called when nothing is loaded, since the entry points are only
    // valid while loaded. Init also answers CameraSdk::SessionOpenElsewhere (-1) while another
    // session of the library is open, and that gives false here too.
    initialised_ = sdk_.loaded() && sdk_.Init(&SdkHandle) == 0;
    return initialised_;
}

CameraSession::OpenResult CameraSession::openDevice()
{
    // Before a successful init() the driver is not asked at all, and the answer is NoDevice.
    if (!initialised_)
        return OpenResult::NoDevice;
    if (sdk_.GetDevice(&DeviceHandle, SearchModeFirst, "*", 0, '*') != 0)
        return OpenResult::NoDevice;
    // -1 is the value deviceOpen() tests for. Opening into a local keeps DriverHandle at -1 unless
    // the call succeeds and returns a real handle.
    CamDriverHandle driver = -1;
    if (sdk_.OpenDevice(DeviceHandle, &driver) != 0 || driver == -1)
        return OpenResult::OpenFailed;
    DriverHandle = driver;
    return OpenResult::Opened;
}

bool CameraSession::FindSettingsList(CamListHandle &list, QStringList &memo)
{
    // The return is inverted: false means the list was found. With no open device, the same memo
    // line is written and the driver is not called.
    if (deviceOpen() && sdk_.FindList(DriverHandle, BaseList, 0, 0, &list) == 0)
        return false;
    memo << QStringLiteral("DMR_FindList failed!");
    return true;
}

bool CameraSession::findProperty(CamListHandle list, const char *name,
                                 CamPropertyHandle &property, uint32_t &count, QStringList &memo)
{
    // Stops at the first failing call, so at most one memo line is added. Returns true on failure,
    // like the public property calls.
    if (sdk_.GetHandle(list, name, &property) != 0) {
        memo << QStringLiteral("OBJ_GetHandle failed!");
        return true;
    }
    if (sdk_.GetValCount(property, &count) != 0) {
        memo << QStringLiteral("OBJ_GetValCount failed!");
        return true;
    }
    return false;
}

// Writes `value` only when the property holds another, then reads it back: a driver that keeps
// its own value (a refused or clamped setting) is reported in the memo. True on failure.
template <typename T, typename Read, typename Write>
bool CameraSession::setChecked(CamListHandle list, const char *name, T value, QStringList &memo,
                               Read read, Write write)
{
    CamPropertyHandle property = 0;
    uint32_t count = 0;
    if (findProperty(list, name, property, count, memo))
        return true;
    // A property without values is neither written nor reported as failed.
    if (count == 0)
        return false;
    // Zero-initialised because the read's answer is ignored. A failed read leaves 0 to compare
    // against.
    T current {};
    read(property, &current);
    // Writing only on a difference keeps the driver from being asked to set a value it already
    // holds.
    if (current != value) {
        write(property, value);
        read(property, &current);
    }
    if (current != value) {
        memo << settingFailed(name);
        return true;
    }
    return false;
}

bool CameraSession::SetIntSetting(CamListHandle list, const char *name, int32_t value,
                                  QStringList &memo)
{
    return setChecked(
        list, name, value, memo,
        [this](CamPropertyHandle property, int32_t *current) { sdk_.GetI(property, current, 0); },
        [this](CamPropertyHandle property, int32_t wanted) { sdk_.SetI(property, wanted, 0); });
}

bool CameraSession::SetFloatSetting(CamListHandle list, const char *name, double value,
                                    QStringList &memo)
{
    return setChecked(
        list, name, value, memo,
        [this](CamPropertyHandle property, double *current) { sdk_.GetF(property, current, 0); },
        [this](CamPropertyHandle property, double wanted) { sdk_.SetF(property, wanted, 0); });
}

bool CameraSession::GetFloatSetting(CamListHandle list, const char *name, double &value,
                                    QStringList &memo)
{
    CamPropertyHandle property = 0;
    uint32_t count = 0;
    if (findProperty(list, name, property, count, memo))
        return true;
    if (count > 0)
        sdk_.GetF(property, &value, 0);
    return false;
}

void CameraSession::queueRequest()
{
    sdk_.ImageRequestSingle(DriverHandle, 0);
}

CameraSession::FrameWait CameraSession::waitForRequest(int32_t timeoutMs)
{
    int32_t request = -1;
    // Waits on queue 0, the same queue that queueRequest used with request control 0.
    const int32_t result = sdk_.ImageRequestWaitFor(DriverHandle, timeoutMs, 0, &request);
    // A time-out is kept apart from a failure, so the live loop can simply wait again.
    if (result == CamWaitTimedOut)
        return FrameWait::TimedOut;
    if (result != 0 || request == -1)
        return FrameWait::Failed;
    // Kept as the request in hand for requestBuffer and unlockRequestInHand until it is unlocked.
    RequestNumber = request;
    return FrameWait::Came;
}

const CameraImageBuffer *CameraSession::requestBuffer()
{
    // The driver writes the description into BufferDesc. closeDevice releases the last one.
    if (sdk_.GetImageRequestBuffer(DriverHandle, RequestNumber, &BufferDesc) != 0)
        return nullptr;
    return BufferDesc;
}

void CameraSession::unlockRequestInHand()
{
    UnlockImageRequest(RequestNumber);
    RequestNumber = -1;
}

void CameraSession::UnlockImageRequest(int32_t request)
{
    // -1 means no request, so it is skipped here. unlockRequestInHand depends on this after it
    // forgets a number.
    if (request != -1)
        sdk_.ImageRequestUnlock(DriverHandle, request);
}

void CameraSession::closeDevice()
{
    if (!deviceOpen())
        return;
    // Order: the request in hand is unlocked, the queued requests are drained, the buffer
    // description is released, and only then is the device closed.
    unlockRequestInHand();
    giveBackQueuedRequests();
    RequestNumber = -1;
    if (BufferDesc)
        sdk_.ReleaseImageRequestBufferDesc(&BufferDesc);
    BufferDesc = nullptr;
    sdk_.CloseDevice(DriverHandle, DeviceHandle);
    // After this, deviceOpen() is false, so a second closeDevice returns at once.
    DriverHandle = -1;
}

// A driver that keeps its time-outs gets every wait in full (the last begins before GiveBackMs
// have passed); one that answers late holds the closing no longer than GiveBackMs and the wait
// begun last. Requests not given back go with the device.
void CameraSession::giveBackQueuedRequests()
{
    using Clock = std::chrono::steady_clock;
    // Deadline GiveBackMs = 4 × 2000 = 8000 ms. For example, if every wait runs its full 2000 ms,
    // the fourth wait begins at about 6000 ms and all four run.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(GiveBackMs);
    for (int i = 0; i < RequestWaits && Clock::now() < end; ++i) {
        int32_t request = -1;
        if (sdk_.ImageRequestWaitFor(DriverHandle, RequestWaitMs, 0, &request) == 0
            && request != -1) {
            // The buffer is fetched into BufferDesc before the unlock, so closeDevice releases the
            // description of the last request given back.
            sdk_.GetImageRequestBuffer(DriverHandle, request, &BufferDesc);
            UnlockImageRequest(request);
        }
    }
}

void CameraSession::closeSdk()
{
    // DMR_Close only follows a successful DMR_Init. The flag is cleared either way, so a second
    // closeSdk does nothing.
    if (initialised_)
        sdk_.Close();
    initialised_ = false;
}

void CameraSession::unloadLibraries()
{
    sdk_.unload();
}
