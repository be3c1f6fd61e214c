// The C interface between the program and a camera driver library: the buffer description a
// finished image request hands out and the entry points the program resolves by name. The driver
// library (or the project's simulated camera, views/sim/) exports these with C linkage; every
// entry point returns 0 on success.
#pragma once

#include <cstdint>

extern "C" {

using CamSdkHandle = int32_t;
using CamDeviceHandle = int32_t;
using CamDriverHandle = int32_t;
using CamListHandle = int32_t;
using CamPropertyHandle = int32_t;

// What a finished image request holds. The pixels are one byte each, line after line, the first
// line being the camera's top line; `sizeBytes` counts the bytes behind `pixels`. A frame is
// only usable when both pointers are set (the driver leaves `channelInfo` null for a frame whose
// transfer broke off).
struct CameraImageBuffer
{
    int32_t bytesPerPixel;
    int32_t height;
    int32_t width;
    int32_t pixelFormat;
    const uint8_t *pixels;
    int64_t sizeBytes;
    int32_t channelCount;
    const void *channelInfo;
};

// What DMR_ImageRequestWaitFor answers when no request finished within its time-out: the camera
// is slow. Any other non-zero answer is a failure (a driver that has lost the device).
inline constexpr int32_t CamWaitTimedOut = -2119;

// The entry points, by the names the library exports.
using DMR_Init_t = int32_t (*)(CamSdkHandle *sdk);
using DMR_Close_t = int32_t (*)();
using DMR_GetDevice_t = int32_t (*)(CamDeviceHandle *device, int32_t searchMode,
                                    const char *searchString, uint32_t deviceNumber,
                                    char wildcard);
using DMR_OpenDevice_t = int32_t (*)(CamDeviceHandle device, CamDriverHandle *driver);
using DMR_CloseDevice_t = int32_t (*)(CamDriverHandle driver, CamDeviceHandle device);
using DMR_FindList_t = int32_t (*)(CamDriverHandle driver, const char *listName, int32_t listType,
                                   uint32_t flags, CamListHandle *list);
using OBJ_GetHandle_t = int32_t (*)(CamListHandle list, const char *name,
                                    CamPropertyHandle *property);
using OBJ_GetValCount_t = int32_t (*)(CamPropertyHandle property, uint32_t *count);
using OBJ_GetI_t = int32_t (*)(CamPropertyHandle property, int32_t *value, int32_t index);
using OBJ_SetI_t = int32_t (*)(CamPropertyHandle property, int32_t value, int32_t index);
using OBJ_GetF_t = int32_t (*)(CamPropertyHandle property, double *value, int32_t index);
using OBJ_SetF_t = int32_t (*)(CamPropertyHandle property, double value, int32_t index);
// `requestUsed` may be null (the program passes none).
using DMR_ImageRequestSingle_t = int32_t (*)(CamDriverHandle driver, int32_t requestControl,
                                             int32_t *requestUsed);
using DMR_ImageRequestWaitFor_t = int32_t (*)(CamDriverHandle driver, int32_t timeoutMs,
                                              int32_t queue, int32_t *requestNumber);
// The description stays owned by the library; it is valid until the request is unlocked.
using DMR_GetImageRequestBuffer_t = int32_t (*)(CamDriverHandle driver, int32_t requestNumber,
                                                CameraImageBuffer **buffer);
using DMR_ImageRequestUnlock_t = int32_t (*)(CamDriverHandle driver, int32_t requestNumber);
using DMR_ReleaseImageRequestBufferDesc_t = int32_t (*)(CameraImageBuffer **buffer);

} // extern "C"
