// The simulated camera: the driver entry points of views/CameraAbi.h over one camera that shows
// a moving ring pattern of 1904 x 1904 bytes. Exposure and gain set its brightness, exposure and
// pixel clock its frame rate; a white-balance calibration sets fixed gains. The control entry
// points of CameraSim.h inject failures and count what the program did.
#include "views/CameraAbi.h"
#include "views/sim/CameraSim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Gives every entry point C linkage and default visibility, so each is exported from the shared
// object under its plain, unmangled name.
#define CAMSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// Width and height of every frame, one byte per pixel: each slot's pixel vector holds 1904 * 1904
// = 3,625,216 bytes.
constexpr int32_t Side = 1904;
// Reported as width and height while "wrongSize" is set; the pixels stay Side * Side, only the
// description changes.
constexpr int32_t WrongSide = 1024;
// The only handles the simulator hands out; the entry points compare what they are given against
// these values and fail on any other.
constexpr CamDeviceHandle DeviceId = 3;
constexpr CamDriverHandle DriverId = 7;
constexpr CamListHandle BaseListId = 11;
// A property handle is PropertyBase plus the property's index, so "ImageDestination/PixelFormat"
// gets 100 and "W" 101; propertyByHandle subtracts it again.
constexpr int32_t PropertyBase = 100;
// Request slots; once all are queued or in hand, DMR_ImageRequestSingle answers NoRequest.
constexpr int Slots = 8;
// The pattern is cut from a larger ring picture whose window moves on a circle.
constexpr int32_t RingSide = Side + 256;
constexpr int32_t Ok = 0;
constexpr int32_t Failed = -2100;
constexpr int32_t TimedOut = CamWaitTimedOut;
// Answered when no slot is free to request, or when a wait finds nothing queued.
constexpr int32_t NoRequest = -2120;

// One named value, kept as a double for both kinds: isFloat decides whether the OBJ_GetF/SetF pair
// or the OBJ_GetI/SetI pair accepts it, and the other pair fails.
struct Property
{
    std::string name;
    bool isFloat = false;
    double value = 0;
};

// A slot goes Free to Queued in DMR_ImageRequestSingle, Queued to InHand when a wait delivers its
// frame, and back to Free in DMR_ImageRequestUnlock or clearRequests.
enum class SlotState { Free, Queued, InHand };

// desc is rebuilt on each buffer request, and its pixels pointer refers to this slot's own vector.
struct Slot
{
    SlotState state = SlotState::Free;
    std::vector<uint8_t> pixels;
    CameraImageBuffer desc {};
};

// Every field except running is read and written with lock held.
struct Camera
{
    std::mutex lock;
    // Told of every switch set or cleared, for the waits that last until one is cleared.
    std::condition_variable switched;
    // Entry points currently inside a CallGuard; CamSim_Counter("running") reports it.
    std::atomic<int> running {0};
    // Waits now blocked on the hangMs switch, reported by CamSim_Counter("hanging").
    int hanging = 0;
    // Only the names listed in CamSim_Counter can be read back.
    std::map<std::string, int64_t> counters;
    // A switch that is absent or 0 is off; flag reads both as 0.
    std::map<std::string, int32_t> switches;
    // Property names whose sets are ignored while the setter still answers Ok.
    std::set<std::string> refused;
    // Names OBJ_GetHandle fails on even though the property exists.
    std::set<std::string> missing;
    std::vector<Property> properties;
    std::array<Slot, Slots> slots;
    // Slot indices in request order; a wait serves the front one.
    std::deque<int> queue;
    bool initialised = false;
    bool open = false;
    // Time of the last delivered frame; the default lies far in the past, so the first frame is
    // due at once.
    Clock::time_point lastFrame {};
    // Drives the pattern's phase; reset to 0 by CamSim_Reset.
    int64_t frameNumber = 0;
    // Built on first use by ringPicture, then reused for every frame.
    std::vector<uint8_t> ring;
    // The byte a description's channelInfo points at.
    const uint8_t channel = 1;
};

// The only keys CamSim_Control, CamSim_Switch and the environment accept; any other key is dropped
// or answered with -1.
const std::set<std::string> &switchNames()
{
    static const std::set<std::string> names
        = {"initFails",       "noDevice",          "openFails",   "listFails",
           "timeout",         "bufferUnavailable", "wrongSize",   "nullPixels",
           "nullChannelInfo", "shortBytes",        "testPattern", "frameMs",
           "hangMs",          "waitFails",         "waitLateMs",  "closeLateMs"};
    return names;
}

// The switches VOVIZID_CAMSIM_SWITCHES names ("key=value" items, commas or spaces between them),
// so that whole test runs, or the program, meet a driver that behaves so from the start.
void applyEnvironmentSwitches(std::map<std::string, int32_t> &switches)
{
    // Example: "timeout, frameMs=5" becomes "timeout" with value 1 (no '=') and "frameMs" with 5;
    // a value atoi cannot read gives 0, which turns the switch off.
    const char *text = std::getenv("VOVIZID_CAMSIM_SWITCHES");
    if (!text)
        return;
    std::string items = text;
    std::replace(items.begin(), items.end(), ',', ' ');
    std::istringstream in(items);
    std::string item;
    while (in >> item) {
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const int32_t value
            = equals == std::string::npos ? 1 : int32_t(std::atoi(item.c_str() + equals + 1));
        if (switchNames().count(key))
            switches[key] = value;
    }
}

// The camera is built on first call; the second static runs the environment parse once, after the
// instance exists, with C++ initialising both statics thread-safely.
Camera &camera()
{
    static Camera instance;
    static const bool switchesFromEnvironment = [] {
        applyEnvironmentSwitches(instance.switches);
        return true;
    }();
    (void)switchesFromEnvironment;
    return instance;
}

// W and H report Side; DMR_Init and CamSim_Reset restore these values, discarding earlier sets.
std::vector<Property> defaultProperties()
{
    return {
        {"ImageDestination/PixelFormat", false, 0}, {"W", false, Side}, {"H", false, Side},
        {"Expose_us", false, 20000}, {"Gain_dB", true, 0}, {"PixelClock_KHz", false, 40000},
        {"WhiteBalance", false, 0}, {"WhiteBalanceCalibration", false, 0},
        {"RedGain", true, 1.0}, {"GreenGain", true, 1.0}, {"BlueGain", true, 1.0},
    };
}

// Counts calls that begin while another runs: the program must never overlap its calls.
class CallGuard
{
public:
    // fetch_add returns the count before this call, so a value above 0 means another entry point
    // is inside. The CamSim_ control functions use no guard and never count as overlaps.
    CallGuard() : camera_(camera())
    {
        if (camera_.running.fetch_add(1) > 0) {
            std::lock_guard guard(camera_.lock);
            ++camera_.counters["overlaps"];
        }
    }
    ~CallGuard() { camera_.running.fetch_sub(1); }

private:
    Camera &camera_;
};

int32_t flag(const Camera &c, const std::string &key)
{
    const auto it = c.switches.find(key);
    return it == c.switches.end() ? 0 : it->second;
}

// Caller holds the lock. A closed device or any other handle fails and adds to "badHandle".
bool driverValid(Camera &c, CamDriverHandle driver)
{
    if (c.open && driver == DriverId)
        return true;
    ++c.counters["badHandle"];
    return false;
}

// A handle below PropertyBase gives a negative index, one past the list an index too large; both
// give null.
Property *propertyByHandle(Camera &c, CamPropertyHandle handle)
{
    const int index = handle - PropertyBase;
    if (index < 0 || index >= int(c.properties.size()))
        return nullptr;
    return &c.properties[std::size_t(index)];
}

// First property with that name, else `fallback`.
double propertyValue(const Camera &c, const char *name, double fallback)
{
    for (const Property &p : c.properties)
        if (p.name == name)
            return p.value;
    return fallback;
}

// A refused name is checked first, so refusing "WhiteBalanceCalibration" also keeps the three
// gains as they are.
void setProperty(Camera &c, Property &p, double value)
{
    if (c.refused.count(p.name))
        return;
    p.value = value;
    // A calibration measures the white card and sets the three gains.
    if (p.name == "WhiteBalanceCalibration" && value == 1) {
        for (Property &gain : c.properties) {
            if (gain.name == "RedGain")
                gain.value = 1.37;
            else if (gain.name == "GreenGain")
                gain.value = 1.0;
            else if (gain.name == "BlueGain")
                gain.value = 0.84;
        }
    }
}

// Rings of 48 pixels around the centre of a picture larger than a frame, made once.
const std::vector<uint8_t> &ringPicture(Camera &c)
{
    // RingSide is 2160, so the picture holds 4,665,600 bytes with values from 10 to 190, 190 at
    // the centre, repeating every 48 pixels of radius.
    if (c.ring.empty()) {
        c.ring.resize(std::size_t(RingSide) * RingSide);
        const double centre = RingSide / 2.0;
        for (int32_t y = 0; y < RingSide; ++y) {
            uint8_t *line = c.ring.data() + std::size_t(y) * RingSide;
            for (int32_t x = 0; x < RingSide; ++x) {
                const double r = std::hypot(x - centre, y - centre);
                line[x] = uint8_t(std::lround(100 + 90 * std::cos(r * (2 * M_PI / 48))));
            }
        }
    }
    return c.ring;
}

// The brightness table of the current exposure and gain: 20000 µs and 0 dB leave the pattern.
std::array<uint8_t, 256> brightnessTable(const Camera &c)
{
    // Example: 40000 µs and 6 dB give 2 * 1.995, so an input of 100 maps to 399, clamped to 255.
    const double exposure = propertyValue(c, "Expose_us", 20000) / 20000.0;
    const double gain = std::pow(10.0, propertyValue(c, "Gain_dB", 0) / 20.0);
    std::array<uint8_t, 256> table {};
    for (int v = 0; v < 256; ++v)
        table[std::size_t(v)] = uint8_t(std::clamp(v * exposure * gain, 0.0, 255.0));
    return table;
}

void fillFrame(Camera &c, Slot &slot)
{
    slot.pixels.resize(std::size_t(Side) * Side);
    // A fixed ramp that ignores exposure, gain and frame number: pixel (10, 2) holds (10 + 6) &
    // 255 = 16.
    if (flag(c, "testPattern")) {
        for (int32_t y = 0; y < Side; ++y)
            for (int32_t x = 0; x < Side; ++x)
                slot.pixels[std::size_t(y) * Side + std::size_t(x)] = uint8_t((x + 3 * y) & 255);
        return;
    }
    const std::vector<uint8_t> &ring = ringPicture(c);
    const std::array<uint8_t, 256> table = brightnessTable(c);
    // The phase grows 0.05 per frame, so the window goes round its circle about every 126 frames.
    const double phase = double(c.frameNumber) * 0.05;
    // dx and dy lie in 7..247, so the last row and column read, 247 + 1903 = 2150, stay inside the
    // 2160-wide ring picture.
    const int32_t dx = int32_t(std::lround(127 + 120 * std::cos(phase)));
    const int32_t dy = int32_t(std::lround(127 + 120 * std::sin(phase)));
    for (int32_t y = 0; y < Side; ++y) {
        const uint8_t *in = ring.data() + std::size_t(y + dy) * RingSide + std::size_t(dx);
        uint8_t *out = slot.pixels.data() + std::size_t(y) * Side;
        for (int32_t x = 0; x < Side; ++x)
            out[x] = table[in[x]];
    }
}

// Each switch corrupts one field: "shortBytes" reports 3,625,215 bytes, "wrongSize" 1024 * 1024 =
// 1,048,576, while the pixels stay as filled.
void describeFrame(Camera &c, Slot &slot)
{
    CameraImageBuffer &d = slot.desc;
    const bool wrong = flag(c, "wrongSize") != 0;
    d.bytesPerPixel = 1;
    d.width = wrong ? WrongSide : Side;
    d.height = wrong ? WrongSide : Side;
    d.pixelFormat = 1;
    d.pixels = flag(c, "nullPixels") ? nullptr : slot.pixels.data();
    d.sizeBytes = int64_t(d.width) * d.height - (flag(c, "shortBytes") ? 1 : 0);
    d.channelCount = 1;
    d.channelInfo = flag(c, "nullChannelInfo") ? nullptr : &c.channel;
}

// Milliseconds a frame takes: the exposure plus the read-out at the pixel clock.
int64_t framePeriodMs(const Camera &c)
{
    // Defaults give 20 ms plus 320000 / 40000 = 8 ms, so 28 ms, then "frameMs" is added; the clock
    // floor of 1000 kHz caps read-out at 320 ms.
    const double exposureMs = std::max(0.0, propertyValue(c, "Expose_us", 20000)) / 1000.0;
    const double clock = std::max(1000.0, propertyValue(c, "PixelClock_KHz", 40000));
    return int64_t(exposureMs + 320000.0 / clock) + flag(c, "frameMs");
}

// A driver that answers late: the call sleeps `key`'s milliseconds before it acts, holding no
// lock, so that whatever else the program calls meanwhile meets the driver as it is then.
void answerLate(Camera &c, const char *key)
{
    // The lock is held only to read the switch, so the sleep blocks no other call.
    int32_t late = 0;
    {
        std::lock_guard guard(c.lock);
        late = flag(c, key);
    }
    if (late > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(late));
}

// Frames in hand are dropped as well as queued requests.
void clearRequests(Camera &c)
{
    for (Slot &slot : c.slots)
        slot.state = SlotState::Free;
    c.queue.clear();
}

} // namespace

// "init" is counted before the checks, so failed calls count too. Each success restores default
// properties and frees every slot.
CAMSIM_EXPORT int32_t DMR_Init(CamSdkHandle *sdk)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    ++c.counters["init"];
    if (flag(c, "initFails") || !sdk)
        return Failed;
    c.initialised = true;
    c.properties = defaultProperties();
    clearRequests(c);
    *sdk = 1;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_Close()
{
    CallGuard call;
    Camera &c = camera();
    // Delayed before the lock is taken, so other calls proceed meanwhile.
    answerLate(c, "closeLateMs");
    std::lock_guard guard(c.lock);
    ++c.counters["close"];
    c.initialised = false;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_GetDevice(CamDeviceHandle *device, int32_t searchMode,
                                    const char *searchString, uint32_t deviceNumber, char wildcard)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    // Needs DMR_Init first; only device number 0 exists, and searchMode, searchString and wildcard
    // are not looked at.
    if (!c.initialised || flag(c, "noDevice") || !device || deviceNumber != 0)
        return Failed;
    *device = DeviceId;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_OpenDevice(CamDeviceHandle device, CamDriverHandle *driver)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (device != DeviceId || !driver || flag(c, "openFails"))
        return Failed;
    c.open = true;
    // "opened" counts successful opens only.
    ++c.counters["opened"];
    *driver = DriverId;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_CloseDevice(CamDriverHandle driver, CamDeviceHandle device)
{
    CallGuard call;
    Camera &c = camera();
    answerLate(c, "closeLateMs");
    std::lock_guard guard(c.lock);
    if (!driverValid(c, driver) || device != DeviceId)
        return Failed;
    c.open = false;
    // Every slot is freed, whether queued or in hand.
    clearRequests(c);
    ++c.counters["closed"];
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_FindList(CamDriverHandle driver, const char *listName, int32_t listType,
                                   uint32_t flags, CamListHandle *list)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    // Only the list named "Base" exists; listType and flags are not looked at.
    if (!driverValid(c, driver) || flag(c, "listFails") || !list || !listName
        || std::strcmp(listName, "Base") != 0)
        return Failed;
    *list = BaseListId;
    return Ok;
}

CAMSIM_EXPORT int32_t OBJ_GetHandle(CamListHandle list, const char *name,
                                    CamPropertyHandle *property)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    // A name added with "missing:" fails here even though the property exists; otherwise
    // "Expose_us", at index 3, gives 103.
    if (list != BaseListId || !name || !property || c.missing.count(name))
        return Failed;
    for (std::size_t i = 0; i < c.properties.size(); ++i) {
        if (c.properties[i].name == name) {
            *property = PropertyBase + int32_t(i);
            return Ok;
        }
    }
    return Failed;
}

CAMSIM_EXPORT int32_t OBJ_GetValCount(CamPropertyHandle property, uint32_t *count)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (!propertyByHandle(c, property) || !count)
        return Failed;
    *count = 1;
    return Ok;
}

CAMSIM_EXPORT int32_t OBJ_GetI(CamPropertyHandle property, int32_t *value, int32_t index)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    const Property *p = propertyByHandle(c, property);
    if (!p || p->isFloat || !value || index != 0)
        return Failed;
    *value = int32_t(p->value);
    return Ok;
}

CAMSIM_EXPORT int32_t OBJ_SetI(CamPropertyHandle property, int32_t value, int32_t index)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    Property *p = propertyByHandle(c, property);
    if (!p || p->isFloat || index != 0)
        return Failed;
    // Answers Ok even when the name is refused and nothing changed.
    setProperty(c, *p, value);
    return Ok;
}

CAMSIM_EXPORT int32_t OBJ_GetF(CamPropertyHandle property, double *value, int32_t index)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    const Property *p = propertyByHandle(c, property);
    if (!p || !p->isFloat || !value || index != 0)
        return Failed;
    *value = p->value;
    return Ok;
}

CAMSIM_EXPORT int32_t OBJ_SetF(CamPropertyHandle property, double value, int32_t index)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    Property *p = propertyByHandle(c, property);
    if (!p || !p->isFloat || index != 0)
        return Failed;
    setProperty(c, *p, value);
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_ImageRequestSingle(CamDriverHandle driver, int32_t requestControl,
                                             int32_t *requestUsed)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (!driverValid(c, driver))
        return Failed;
    // Takes the lowest free slot; requestControl is not looked at and requestUsed may be null.
    for (int i = 0; i < Slots; ++i) {
        Slot &slot = c.slots[std::size_t(i)];
        if (slot.state == SlotState::Free) {
            slot.state = SlotState::Queued;
            c.queue.push_back(i);
            if (requestUsed)
                *requestUsed = i;
            return Ok;
        }
    }
    return NoRequest;
}

CAMSIM_EXPORT int32_t DMR_ImageRequestWaitFor(CamDriverHandle driver, int32_t timeoutMs,
                                              int32_t queue, int32_t *requestNumber)
{
    CallGuard call;
    Camera &c = camera();
    // The checks run in order: waitFails, hangMs, timeout, empty queue, then frame timing; `queue`
    // is not looked at.
    answerLate(c, "waitLateMs");
    std::unique_lock guard(c.lock);
    if (!driverValid(c, driver) || !requestNumber)
        return Failed;
    *requestNumber = -1;
    if (flag(c, "waitFails")) {
        ++c.counters["failedWaits"];
        return Failed;
    }
    if (const int32_t hang = flag(c, "hangMs")) {
        // A driver that does not answer, whatever time-out it was given: the call returns only
        // once the switch is cleared (or its time is up).
        ++c.hanging;
        // wait_for gives the lock up while it waits; CamSim_Control and CamSim_Reset notify, and
        // the call answers TimedOut even when the switch was cleared early.
        c.switched.wait_for(guard, std::chrono::milliseconds(hang),
                            [&c] { return flag(c, "hangMs") == 0; });
        --c.hanging;
        return TimedOut;
    }
    if (flag(c, "timeout")) {
        // A camera that delivers nothing; the pause is kept short so tests stay quick.
        guard.unlock();
        // A negative timeoutMs makes this sleep return at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
        return TimedOut;
    }
    if (c.queue.empty())
        return NoRequest;
    // Example: a frame delivered at t with a 28 ms period is due at t + 28; a wait at t + 5 with
    // 10 ms sleeps to t + 15 and times out, one with 100 ms sleeps to t + 28 and delivers.
    const auto due = c.lastFrame + std::chrono::milliseconds(framePeriodMs(c));
    const auto now = Clock::now();
    // A frame not due within the time-out: the wait runs out its time, as the driver's does.
    const auto timeUp = now + std::chrono::milliseconds(std::max(timeoutMs, 0));
    if (due > now) {
        guard.unlock();
        std::this_thread::sleep_until(std::min(due, timeUp));
        // The lock was free during the sleep, so a close or reset may have emptied the queue or
        // closed the device; both are checked again.
        guard.lock();
        if (due > timeUp || c.queue.empty() || !c.open)
            return TimedOut;
    }
    const int index = c.queue.front();
    c.queue.pop_front();
    Slot &slot = c.slots[std::size_t(index)];
    // The frame is made at delivery, under the exposure and gain set then.
    fillFrame(c, slot);
    slot.state = SlotState::InHand;
    // The next period counts from this delivery, not from when this one was due.
    c.lastFrame = Clock::now();
    ++c.frameNumber;
    ++c.counters["frames"];
    *requestNumber = index;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_GetImageRequestBuffer(CamDriverHandle driver, int32_t requestNumber,
                                                CameraImageBuffer **buffer)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (!driverValid(c, driver) || !buffer || requestNumber < 0 || requestNumber >= Slots)
        return Failed;
    Slot &slot = c.slots[std::size_t(requestNumber)];
    // Only a delivered, not yet unlocked slot has a buffer.
    if (slot.state != SlotState::InHand || flag(c, "bufferUnavailable"))
        return Failed;
    // Rebuilt on every call, so switches set after delivery affect the description.
    describeFrame(c, slot);
    *buffer = &slot.desc;
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_ImageRequestUnlock(CamDriverHandle driver, int32_t requestNumber)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (!driverValid(c, driver) || requestNumber < 0 || requestNumber >= Slots)
        return Failed;
    Slot &slot = c.slots[std::size_t(requestNumber)];
    if (slot.state != SlotState::InHand)
        return Failed;
    // The slot can be requested again; unlocking it twice fails.
    slot.state = SlotState::Free;
    ++c.counters["unlocks"];
    return Ok;
}

CAMSIM_EXPORT int32_t DMR_ReleaseImageRequestBufferDesc(CameraImageBuffer **buffer)
{
    CallGuard call;
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    if (!buffer)
        return Failed;
    // The descriptions belong to the requests; releasing one only forgets it.
    *buffer = nullptr;
    ++c.counters["released"];
    return Ok;
}

CAMSIM_EXPORT int32_t CamSim_Control(const char *key, int32_t value)
{
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    // A null key becomes empty, which matches no prefix and no switch and gives -1.
    const std::string k = key ? key : "";
    const auto named = [&](const char *prefix, std::set<std::string> &names) {
        const std::string p = prefix;
        if (k.rfind(p, 0) != 0)
            return false;
        // Example: ("refuse:Gain_dB", 1) adds "Gain_dB" to the refused names, value 0 removes it.
        if (value)
            names.insert(k.substr(p.size()));
        else
            names.erase(k.substr(p.size()));
        return true;
    };
    if (named("refuse:", c.refused) || named("missing:", c.missing))
        return Ok;
    if (!switchNames().count(k))
        return -1;
    c.switches[k] = value;
    // Wakes hung waits so they can see hangMs cleared.
    c.switched.notify_all();
    return Ok;
}

CAMSIM_EXPORT int32_t CamSim_Switch(const char *key)
{
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    const std::string k = key ? key : "";
    // The switch's value, 0 when unset, -1 for a name that is no switch.
    return switchNames().count(k) ? flag(c, k) : -1;
}

CAMSIM_EXPORT void CamSim_Reset()
{
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    c.counters.clear();
    c.switches.clear();
    // Environment switches come back after the clear, so a hangMs set there keeps waits hanging.
    applyEnvironmentSwitches(c.switches);
    c.refused.clear();
    c.missing.clear();
    c.properties = defaultProperties();
    clearRequests(c);
    c.initialised = false;
    c.open = false;
    c.frameNumber = 0;
    // The ring picture, lastFrame, running and hanging are kept; waking the hung waits lets them
    // leave.
    c.switched.notify_all();
}

CAMSIM_EXPORT int64_t CamSim_Counter(const char *name)
{
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    const std::string n = name ? name : "";
    // These four are read live from the state rather than from counters.
    if (n == "queued")
        return int64_t(c.queue.size());
    if (n == "running")
        return c.running.load();
    if (n == "hanging")
        return c.hanging;
    if (n == "inHand")
        return std::count_if(c.slots.begin(), c.slots.end(),
                             [](const Slot &s) { return s.state == SlotState::InHand; });
    static const std::set<std::string> counted
        = {"init",    "close",    "opened",    "closed",   "frames",
           "unlocks", "released", "badHandle", "overlaps", "failedWaits"};
    // A known name never counted gives 0, an unknown one -1.
    if (!counted.count(n))
        return -1;
    const auto it = c.counters.find(n);
    return it == c.counters.end() ? 0 : it->second;
}

CAMSIM_EXPORT int32_t CamSim_Property(const char *name, double *value)
{
    Camera &c = camera();
    std::lock_guard guard(c.lock);
    // Current value of the named property; -1 when the name is unknown or either pointer is null.
    for (const Property &p : c.properties) {
        if (name && value && p.name == name) {
            *value = p.value;
            return Ok;
        }
    }
    return -1;
}
