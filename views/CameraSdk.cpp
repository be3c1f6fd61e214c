// The camera driver loaded at run time through dlopen/dlsym, every call under one lock.
#include "views/CameraSdk.h"

#include <dlfcn.h>

namespace {

void *openLibrary(const QString &name)
{
    // RTLD_LOCAL keeps the driver's own symbols out of the program's namespace.
    return dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
bool resolve(void *library, const char *name, Function &out)
{
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

} // namespace

CameraSdk::~CameraSdk()
{
    unload();
}

bool CameraSdk::isBareLibraryName(const QString &name)
{
    // A name with a '/' is opened as a path (relative ones from the current folder); only a bare
    // name makes the loader search the system path.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/'));
}

bool CameraSdk::load(const QString &driverLibrary, const QString &displayLibrary)
{
    unload();
    if (!isBareLibraryName(driverLibrary) || !isBareLibraryName(displayLibrary))
        return false;
    driver_ = openLibrary(driverLibrary.trimmed());
    display_ = openLibrary(displayLibrary.trimmed());
    if (!driver_ || !display_ || !resolveEntryPoints()) {
        unload();
        return false;
    }
    return true;
}

bool CameraSdk::resolveEntryPoints()
{
    EntryPoints &c = calls_;
    void *d = driver_;
    return resolve(d, "DMR_Init", c.init) && resolve(d, "DMR_Close", c.close)
        && resolve(d, "DMR_GetDevice", c.getDevice) && resolve(d, "DMR_OpenDevice", c.openDevice)
        && resolve(d, "DMR_CloseDevice", c.closeDevice) && resolve(d, "DMR_FindList", c.findList)
        && resolve(d, "OBJ_GetHandle", c.getHandle) && resolve(d, "OBJ_GetValCount", c.getValCount)
        && resolve(d, "OBJ_GetI", c.getI) && resolve(d, "OBJ_SetI", c.setI)
        && resolve(d, "OBJ_GetF", c.getF) && resolve(d, "OBJ_SetF", c.setF)
        && resolve(d, "DMR_ImageRequestSingle", c.requestSingle)
        && resolve(d, "DMR_ImageRequestWaitFor", c.waitFor)
        && resolve(d, "DMR_GetImageRequestBuffer", c.getBuffer)
        && resolve(d, "DMR_ImageRequestUnlock", c.unlock)
        && resolve(d, "DMR_ReleaseImageRequestBufferDesc", c.releaseBuffer);
}

void CameraSdk::unload()
{
    std::lock_guard guard(lock_);
    calls_ = {};
    if (display_)
        dlclose(display_);
    if (driver_)
        dlclose(driver_);
    display_ = nullptr;
    driver_ = nullptr;
}

int32_t CameraSdk::Init(CamSdkHandle *sdk)
{
    std::lock_guard guard(lock_);
    return calls_.init(sdk);
}

int32_t CameraSdk::Close()
{
    std::lock_guard guard(lock_);
    return calls_.close();
}

int32_t CameraSdk::GetDevice(CamDeviceHandle *device, int32_t searchMode,
                             const char *searchString, uint32_t deviceNumber, char wildcard)
{
    std::lock_guard guard(lock_);
    return calls_.getDevice(device, searchMode, searchString, deviceNumber, wildcard);
}

int32_t CameraSdk::OpenDevice(CamDeviceHandle device, CamDriverHandle *driver)
{
    std::lock_guard guard(lock_);
    return calls_.openDevice(device, driver);
}

int32_t CameraSdk::CloseDevice(CamDriverHandle driver, CamDeviceHandle device)
{
    std::lock_guard guard(lock_);
    return calls_.closeDevice(driver, device);
}

int32_t CameraSdk::FindList(CamDriverHandle driver, const char *listName, int32_t listType,
                            uint32_t flags, CamListHandle *list)
{
    std::lock_guard guard(lock_);
    return calls_.findList(driver, listName, listType, flags, list);
}

int32_t CameraSdk::GetHandle(CamListHandle list, const char *name, CamPropertyHandle *property)
{
    std::lock_guard guard(lock_);
    return calls_.getHandle(list, name, property);
}

int32_t CameraSdk::GetValCount(CamPropertyHandle property, uint32_t *count)
{
    std::lock_guard guard(lock_);
    return calls_.getValCount(property, count);
}

int32_t CameraSdk::GetI(CamPropertyHandle property, int32_t *value, int32_t index)
{
    std::lock_guard guard(lock_);
    return calls_.getI(property, value, index);
}

int32_t CameraSdk::SetI(CamPropertyHandle property, int32_t value, int32_t index)
{
    std::lock_guard guard(lock_);
    return calls_.setI(property, value, index);
}

int32_t CameraSdk::GetF(CamPropertyHandle property, double *value, int32_t index)
{
    std::lock_guard guard(lock_);
    return calls_.getF(property, value, index);
}

int32_t CameraSdk::SetF(CamPropertyHandle property, double value, int32_t index)
{
    std::lock_guard guard(lock_);
    return calls_.setF(property, value, index);
}

int32_t CameraSdk::ImageRequestSingle(CamDriverHandle driver, int32_t requestControl)
{
    std::lock_guard guard(lock_);
    return calls_.requestSingle(driver, requestControl, nullptr);
}

int32_t CameraSdk::ImageRequestWaitFor(CamDriverHandle driver, int32_t timeoutMs, int32_t queue,
                                       int32_t *requestNumber)
{
    std::lock_guard guard(lock_);
    return calls_.waitFor(driver, timeoutMs, queue, requestNumber);
}

int32_t CameraSdk::GetImageRequestBuffer(CamDriverHandle driver, int32_t requestNumber,
                                         CameraImageBuffer **buffer)
{
    std::lock_guard guard(lock_);
    return calls_.getBuffer(driver, requestNumber, buffer);
}

int32_t CameraSdk::ImageRequestUnlock(CamDriverHandle driver, int32_t requestNumber)
{
    std::lock_guard guard(lock_);
    return calls_.unlock(driver, requestNumber);
}

int32_t CameraSdk::ReleaseImageRequestBufferDesc(CameraImageBuffer **buffer)
{
    std::lock_guard guard(lock_);
    return calls_.releaseBuffer(buffer);
}
