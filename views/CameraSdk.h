// The camera driver loaded at run time: the driver library and its display library are opened
// by bare file name with dlopen (the system search path, never the current folder) and the entry
// points of CameraAbi.h are resolved with dlsym. Every call goes through one lock, so calls made
// by the window and by the live thread never overlap inside the driver.
#pragma once

#include "views/CameraAbi.h"

#include <QString>
#include <mutex>

class CameraSdk
{
public:
    CameraSdk() = default;
    ~CameraSdk();
    CameraSdk(const CameraSdk &) = delete;
    CameraSdk &operator=(const CameraSdk &) = delete;

    // Opens both libraries and resolves every entry point of the driver library. False, with
    // nothing kept open, when a name is empty or holds a path, a library does not load or the
    // driver lacks an entry point.
    bool load(const QString &driverLibrary, const QString &displayLibrary);
    bool loaded() const { return driver_ != nullptr; }
    // Closes both libraries (nothing when not loaded).
    void unload();

    // A library name the loader only looks up on the system search path: a bare file name.
    static bool isBareLibraryName(const QString &name);

    // The entry points, each called under the lock; only valid while loaded().
    int32_t Init(CamSdkHandle *sdk);
    int32_t Close();
    int32_t GetDevice(CamDeviceHandle *device, int32_t searchMode, const char *searchString,
                      uint32_t deviceNumber, char wildcard);
    int32_t OpenDevice(CamDeviceHandle device, CamDriverHandle *driver);
    int32_t CloseDevice(CamDriverHandle driver, CamDeviceHandle device);
    int32_t FindList(CamDriverHandle driver, const char *listName, int32_t listType,
                     uint32_t flags, CamListHandle *list);
    int32_t GetHandle(CamListHandle list, const char *name, CamPropertyHandle *property);
    int32_t GetValCount(CamPropertyHandle property, uint32_t *count);
    int32_t GetI(CamPropertyHandle property, int32_t *value, int32_t index);
    int32_t SetI(CamPropertyHandle property, int32_t value, int32_t index);
    int32_t GetF(CamPropertyHandle property, double *value, int32_t index);
    int32_t SetF(CamPropertyHandle property, double value, int32_t index);
    int32_t ImageRequestSingle(CamDriverHandle driver, int32_t requestControl);
    int32_t ImageRequestWaitFor(CamDriverHandle driver, int32_t timeoutMs, int32_t queue,
                                int32_t *requestNumber);
    int32_t GetImageRequestBuffer(CamDriverHandle driver, int32_t requestNumber,
                                  CameraImageBuffer **buffer);
    int32_t ImageRequestUnlock(CamDriverHandle driver, int32_t requestNumber);
    int32_t ReleaseImageRequestBufferDesc(CameraImageBuffer **buffer);

private:
    struct EntryPoints
    {
        DMR_Init_t init = nullptr;
        DMR_Close_t close = nullptr;
        DMR_GetDevice_t getDevice = nullptr;
        DMR_OpenDevice_t openDevice = nullptr;
        DMR_CloseDevice_t closeDevice = nullptr;
        DMR_FindList_t findList = nullptr;
        OBJ_GetHandle_t getHandle = nullptr;
        OBJ_GetValCount_t getValCount = nullptr;
        OBJ_GetI_t getI = nullptr;
        OBJ_SetI_t setI = nullptr;
        OBJ_GetF_t getF = nullptr;
        OBJ_SetF_t setF = nullptr;
        DMR_ImageRequestSingle_t requestSingle = nullptr;
        DMR_ImageRequestWaitFor_t waitFor = nullptr;
        DMR_GetImageRequestBuffer_t getBuffer = nullptr;
        DMR_ImageRequestUnlock_t unlock = nullptr;
        DMR_ReleaseImageRequestBufferDesc_t releaseBuffer = nullptr;
    };

    bool resolveEntryPoints();

    void *driver_ = nullptr;
    void *display_ = nullptr;
    EntryPoints calls_;
    std::mutex lock_;
};
