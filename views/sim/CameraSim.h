// The control entry points of the simulated camera library (libvovizid-camsim.so), beside the
// driver entry points of views/CameraAbi.h. Tests resolve them with dlsym to inject failures and
// to look at what the program did with the camera.
#pragma once

#include <cstdint>

extern "C" {

// Sets a failure switch or a mode (0 clears it). Keys:
//   "initFails", "noDevice", "openFails", "listFails"      the call of that name fails
//   "timeout"            every wait for a frame times out after a short pause
//   "bufferUnavailable"  DMR_GetImageRequestBuffer fails
//   "wrongSize"          frames report a width and height of 1024
//   "nullPixels", "nullChannelInfo"  the frame's pixel or channel pointer is null
//   "shortBytes"         the frame's byte count is one short
//   "testPattern"        pixel (x, y) of the camera's line y is (x + 3 y) mod 256
//   "refuse:NAME"        property NAME keeps its value when set
//   "missing:NAME"       property NAME is not found
//   "frameMs"            extra milliseconds every frame takes (value)
//   "hangMs"             every wait for a frame blocks, whatever its time-out, until the switch
//                        is cleared or this long (value) has passed, and then times out
//   "waitFails"          every wait for a frame fails (not a time-out), as with a handle the
//                        driver lost
//   "waitLateMs"         every wait for a frame answers this many milliseconds (value) late
//   "closeLateMs"        DMR_CloseDevice and DMR_Close act and answer this many milliseconds late
// The environment variable VOVIZID_CAMSIM_SWITCHES sets switches at load and at every reset, as
// "key=value" items separated by commas or spaces (a bare key sets 1): "closeLateMs=2500" runs
// every test, or the program, against a driver that closes late.
// Returns 0, or -1 for an unknown key.
using CamSim_Control_t = int32_t (*)(const char *key, int32_t value);
// The value switch `key` holds now (0 when not set), whether a test or VOVIZID_CAMSIM_SWITCHES set
// it; -1 for an unknown key. Tests size their waits by it.
using CamSim_Switch_t = int32_t (*)(const char *key);
// Clears every switch, counter, request and property.
using CamSim_Reset_t = void (*)();
// A counter: "init", "close", "opened", "closed", "queued" (requests waiting), "inHand" (requests
// handed out and not unlocked), "frames" (requests handed out), "unlocks", "released",
// "badHandle" (calls with a handle the camera never gave), "overlaps" (calls that began while
// another was running), "running" (calls under way now), "hanging" (waits held by "hangMs" now),
// "failedWaits" (waits failed by "waitFails").
// -1 for an unknown name.
using CamSim_Counter_t = int64_t (*)(const char *name);
// The current value of a property (as a double, also for integer properties); -1 when unknown.
using CamSim_Property_t = int32_t (*)(const char *name, double *value);

} // extern "C"
