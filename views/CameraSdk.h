// The camera driver loaded at run time: the driver library and its display library are opened
// by bare file name with dlopen (the system search path, never the current folder) and the entry
// points of CameraAbi.h are resolved with dlsym.
//
// A driver library keeps one state for the whole process: DMR_Close ends the driver, not one
// device. So every CameraSdk that loaded the same library shares what guards it: one lock for
// every call, so that calls made by a window, its live thread and a release left to the
// background never overlap inside the driver; and one session at a time, from its claim (or
// DMR_Init) to its DMR_Close, so that a release still going never closes a newer session.
#pragma once

#include "views/CameraAbi.h"

#include <QString>
#include <memory>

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

    // What Init() answers, without calling the driver, while another session of the library is
    // open.
    static constexpr int32_t SessionOpenElsewhere = -1;
    // Waits at most `milliseconds` until no session of the driver library but this object's own
    // is open, and claims the session for this object in the same step, so that no other begins
    // before this object's Init; true then (also when nothing is loaded).
    bool claimSessionWithin(int milliseconds);

    // The entry points, each called under the library's lock; only valid while loaded().
    // DMR_Init claims the session when this object has not; DMR_Close, a failed DMR_Init and
    // unload() end it.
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

    // What every CameraSdk on one loaded driver library shares.
    struct Library;
    static std::shared_ptr<Library> libraryFor(void *driver);

    bool resolveEntryPoints();
    // Calls entry point `entry` under the library's lock.
    template <typename Entry, typename... Args>
    int32_t call(Entry EntryPoints::*entry, Args... args);
    void endSession();

    void *driver_ = nullptr;
    void *display_ = nullptr;
    EntryPoints calls_;
    std::shared_ptr<Library> library_;
    bool sessionOpen_ = false;
};
