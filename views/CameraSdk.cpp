// The camera driver loaded at run time through dlopen/dlsym; the calls and the session of each
// driver library are shared by every object that loads it.
#include "views/CameraSdk.h"

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <map>
#include <mutex>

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

struct CameraSdk::Library
{
    std::mutex calls;
    // Guards `sessionOpen`. Never held during a driver call, so that a wait for the session to
    // end (on the GUI thread) never waits for a driver that does not answer.
    std::mutex state;
    std::condition_variable sessionEnded;
    bool sessionOpen = false;
};

// dlopen gives every opener of one library the same handle, and the handle stays that library's
// while any of them keeps it open: the handle names the library's shared state.
std::shared_ptr<CameraSdk::Library> CameraSdk::libraryFor(void *driver)
{
    static std::mutex lock;
    static std::map<void *, std::weak_ptr<Library>> libraries;
    std::lock_guard guard(lock);
    std::erase_if(libraries, [](const auto &entry) { return entry.second.expired(); });
    std::weak_ptr<Library> &entry = libraries[driver];
    std::shared_ptr<Library> library = entry.lock();
    if (!library) {
        library = std::make_shared<Library>();
        entry = library;
    }
    return library;
}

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
    library_ = libraryFor(driver_);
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
    endSession();
    calls_ = {};
    // The shared state goes before the library: while this object keeps the library open, no
    // other library can be given its handle.
    library_.reset();
    if (display_)
        dlclose(display_);
    if (driver_)
        dlclose(driver_);
    display_ = nullptr;
    driver_ = nullptr;
}

template <typename Entry, typename... Args>
int32_t CameraSdk::call(Entry EntryPoints::*entry, Args... args)
{
    std::lock_guard guard(library_->calls);
    return (calls_.*entry)(args...);
}

bool CameraSdk::claimSessionWithin(int milliseconds)
{
    if (!library_ || sessionOpen_)
        return true;
    std::unique_lock guard(library_->state);
    if (!library_->sessionEnded.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                         [this] { return !library_->sessionOpen; }))
        return false;
    library_->sessionOpen = true;
    sessionOpen_ = true;
    return true;
}

void CameraSdk::endSession()
{
    if (!sessionOpen_)
        return;
    sessionOpen_ = false;
    {
        std::lock_guard guard(library_->state);
        library_->sessionOpen = false;
    }
    library_->sessionEnded.notify_all();
}

int32_t CameraSdk::Init(CamSdkHandle *sdk)
{
    if (!claimSessionWithin(0))
        return SessionOpenElsewhere;
    const int32_t result = call(&EntryPoints::init, sdk);
    if (result != 0)
        endSession();
    return result;
}

int32_t CameraSdk::Close()
{
    const int32_t result = call(&EntryPoints::close);
    endSession();
    return result;
}

int32_t CameraSdk::GetDevice(CamDeviceHandle *device, int32_t searchMode,
                             const char *searchString, uint32_t deviceNumber, char wildcard)
{
    return call(&EntryPoints::getDevice, device, searchMode, searchString, deviceNumber, wildcard);
}

int32_t CameraSdk::OpenDevice(CamDeviceHandle device, CamDriverHandle *driver)
{
    return call(&EntryPoints::openDevice, device, driver);
}

int32_t CameraSdk::CloseDevice(CamDriverHandle driver, CamDeviceHandle device)
{
    return call(&EntryPoints::closeDevice, driver, device);
}

int32_t CameraSdk::FindList(CamDriverHandle driver, const char *listName, int32_t listType,
                            uint32_t flags, CamListHandle *list)
{
    return call(&EntryPoints::findList, driver, listName, listType, flags, list);
}

int32_t CameraSdk::GetHandle(CamListHandle list, const char *name, CamPropertyHandle *property)
{
    return call(&EntryPoints::getHandle, list, name, property);
}

int32_t CameraSdk::GetValCount(CamPropertyHandle property, uint32_t *count)
{
    return call(&EntryPoints::getValCount, property, count);
}

int32_t CameraSdk::GetI(CamPropertyHandle property, int32_t *value, int32_t index)
{
    return call(&EntryPoints::getI, property, value, index);
}

int32_t CameraSdk::SetI(CamPropertyHandle property, int32_t value, int32_t index)
{
    return call(&EntryPoints::setI, property, value, index);
}

int32_t CameraSdk::GetF(CamPropertyHandle property, double *value, int32_t index)
{
    return call(&EntryPoints::getF, property, value, index);
}

int32_t CameraSdk::SetF(CamPropertyHandle property, double value, int32_t index)
{
    return call(&EntryPoints::setF, property, value, index);
}

int32_t CameraSdk::ImageRequestSingle(CamDriverHandle driver, int32_t requestControl)
{
    return call(&EntryPoints::requestSingle, driver, requestControl, nullptr);
}

int32_t CameraSdk::ImageRequestWaitFor(CamDriverHandle driver, int32_t timeoutMs, int32_t queue,
                                       int32_t *requestNumber)
{
    return call(&EntryPoints::waitFor, driver, timeoutMs, queue, requestNumber);
}

int32_t CameraSdk::GetImageRequestBuffer(CamDriverHandle driver, int32_t requestNumber,
                                         CameraImageBuffer **buffer)
{
    return call(&EntryPoints::getBuffer, driver, requestNumber, buffer);
}

int32_t CameraSdk::ImageRequestUnlock(CamDriverHandle driver, int32_t requestNumber)
{
    return call(&EntryPoints::unlock, driver, requestNumber);
}

int32_t CameraSdk::ReleaseImageRequestBufferDesc(CameraImageBuffer **buffer)
{
    return call(&EntryPoints::releaseBuffer, buffer);
}
