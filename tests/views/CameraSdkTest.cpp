// The camera driver layer: which library names load, the frame checks and the flipped copy, the
// gain rounding, and the property calls against the simulated camera.
#include "CameraSimControl.h"
#include "views/CameraFrame.h"
#include "views/CameraSdk.h"
#include "views/CameraSession.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A frame of CamWidth x CamHeight bytes whose pixel (x, y) is (x + 3 y) mod 256.
struct TestFrame
{
    TestFrame() : bytes(std::size_t(CamWidth) * CamHeight)
    {
        for (int32_t y = 0; y < CamHeight; ++y)
            for (int32_t x = 0; x < CamWidth; ++x)
                bytes[std::size_t(y) * CamWidth + std::size_t(x)] = uint8_t((x + 3 * y) & 255);
        buffer = {1, CamHeight, CamWidth, 1, bytes.data(), int64_t(bytes.size()), 1, &channel};
    }
    std::vector<uint8_t> bytes;
    uint8_t channel = 0;
    CameraImageBuffer buffer {};
};

} // namespace

TEST(CameraSdk, LoadsOnlyBareNamesThatResolveEveryEntryPoint)
{
    CameraSimControl sim;
    ASSERT_TRUE(sim.ready());
    const QString camsim = CameraSimControl::libraryName();
    struct Case
    {
        const char *what;
        QString driver;
        QString display;
        bool loads;
    };
    const Case cases[] = {
        {"the simulated camera for both", camsim, camsim, true},
        {"empty driver name", QString(), camsim, false},
        {"relative path", QStringLiteral("./") + camsim, camsim, false},
        {"absolute path", QStringLiteral(VOVIZID_CAMSIM_PATH), camsim, false},
        {"missing driver", QStringLiteral("libvovizid-no-such-camera.so"), camsim, false},
        {"missing display library", camsim, QStringLiteral("libvovizid-no-such-display.so"), false},
        // A library that loads but lacks the entry points must not be called.
        {"library without entry points", QStringLiteral("libm.so.6"), camsim, false},
    };
    for (const Case &c : cases) {
        CameraSdk sdk;
        EXPECT_EQ(sdk.load(c.driver, c.display), c.loads) << c.what;
        EXPECT_EQ(sdk.loaded(), c.loads) << c.what;
    }
}

TEST(CameraFrame, UsableOnlyWithBothPointersTheSizeAndTheBytes)
{
    TestFrame frame;
    struct Case
    {
        const char *what;
        void (*spoil)(CameraImageBuffer &);
        bool usable;
    };
    const Case cases[] = {
        {"whole frame", [](CameraImageBuffer &) {}, true},
        {"no pixels", [](CameraImageBuffer &b) { b.pixels = nullptr; }, false},
        {"no channel info", [](CameraImageBuffer &b) { b.channelInfo = nullptr; }, false},
        {"narrower", [](CameraImageBuffer &b) { b.width = CamWidth - 1; }, false},
        {"lower", [](CameraImageBuffer &b) { b.height = CamHeight + 1; }, false},
        {"a byte short", [](CameraImageBuffer &b) { --b.sizeBytes; }, false},
        {"negative size", [](CameraImageBuffer &b) { b.sizeBytes = -1; }, false},
    };
    EXPECT_FALSE(frameUsable(nullptr));
    for (const Case &c : cases) {
        CameraImageBuffer buffer = frame.buffer;
        c.spoil(buffer);
        EXPECT_EQ(frameUsable(&buffer), c.usable) << c.what;
    }
}

TEST(CameraFrame, CopyPutsTheCameraTopLineIntoTheTopDataRow)
{
    TestFrame frame;
    std::vector<double> values(std::size_t(CamWidth) * CamHeight, -1.0);
    std::vector<double *> rows(static_cast<std::size_t>(CamHeight));
    for (int32_t r = 0; r < CamHeight; ++r)
        rows[std::size_t(r)] = values.data() + std::size_t(r) * CamWidth;
    copyFrameFlipped(frame.buffer, rows.data());
    for (int32_t y : {0, 1, 17, CamHeight - 2, CamHeight - 1}) {
        const double *row = rows[std::size_t(CamHeight - 1 - y)];
        for (int32_t x : {0, 1, 255, 256, CamWidth - 1})
            ASSERT_EQ(row[x], double((x + 3 * y) & 255)) << "camera line " << y << " column " << x;
    }
}

TEST(CameraSession, GainsAreRoundedToTwoDecimalsHalfToEven)
{
    const struct
    {
        double in;
        double out;
    } cases[] = {
        {1.234, 1.23}, {0.125, 0.12}, {0.375, 0.38}, {1.0, 1.0}, {0.84, 0.84},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(roundedGain(c.in), c.out) << c.in;
}

class CameraSessionSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ready());
        ASSERT_TRUE(session.loadLibraries(CameraSimControl::libraryName(),
                                          CameraSimControl::libraryName()));
        ASSERT_TRUE(session.init());
    }
    void open()
    {
        ASSERT_EQ(session.openDevice(), CameraSession::OpenResult::Opened);
        ASSERT_FALSE(session.FindSettingsList(list, memo));
    }

    CameraSimControl sim;
    CameraSession session;
    CamListHandle list = 0;
    QStringList memo;
};

TEST_F(CameraSessionSim, OpeningReportsWhichStepFailed)
{
    sim.set("noDevice");
    EXPECT_EQ(session.openDevice(), CameraSession::OpenResult::NoDevice);
    sim.set("noDevice", 0);
    sim.set("openFails");
    EXPECT_EQ(session.openDevice(), CameraSession::OpenResult::OpenFailed);
    EXPECT_FALSE(session.deviceOpen());
    // Without a device the property list is not asked for with an invalid handle.
    EXPECT_TRUE(session.FindSettingsList(list, memo));
    EXPECT_EQ(memo, QStringList {QStringLiteral("DMR_FindList failed!")});
    EXPECT_EQ(sim.counter("badHandle"), 0);
}

TEST_F(CameraSessionSim, SettingsAreReadBackAndFailuresBecomeMemoLines)
{
    open();
    EXPECT_FALSE(session.SetIntSetting(list, "Expose_us", 1500, memo));
    EXPECT_FALSE(session.SetFloatSetting(list, "Gain_dB", 12.5, memo));
    EXPECT_EQ(sim.property("Expose_us"), 1500);
    EXPECT_EQ(sim.property("Gain_dB"), 12.5);
    EXPECT_TRUE(memo.isEmpty());

    sim.set("refuse:Gain_dB");
    sim.set("missing:W");
    EXPECT_TRUE(session.SetFloatSetting(list, "Gain_dB", 3, memo));
    EXPECT_TRUE(session.SetIntSetting(list, "W", CamWidth, memo));
    EXPECT_EQ(sim.property("Gain_dB"), 12.5);
    EXPECT_EQ(memo, (QStringList {QStringLiteral("Setting of Gain_dB failed!"),
                                  QStringLiteral("OBJ_GetHandle failed!")}));

    double gain = 0;
    EXPECT_FALSE(session.GetFloatSetting(list, "RedGain", gain, memo));
    EXPECT_EQ(gain, 1.0);
    sim.set("listFails");
    memo.clear();
    EXPECT_TRUE(session.FindSettingsList(list, memo));
    EXPECT_EQ(memo, QStringList {QStringLiteral("DMR_FindList failed!")});
}

TEST_F(CameraSessionSim, ClosingGivesBackEveryRequest)
{
    open();
    for (int i = 0; i < 4; ++i)
        session.queueRequest();
    ASSERT_EQ(session.waitForRequest(5000), CameraSession::FrameWait::Came);
    ASSERT_NE(session.requestBuffer(), nullptr);
    EXPECT_EQ(sim.counter("inHand"), 1);
    session.closeDevice();
    session.closeSdk();
    EXPECT_EQ(sim.counter("inHand"), 0);
    EXPECT_EQ(sim.counter("queued"), 0);
    EXPECT_EQ(sim.counter("closed"), 1);
    EXPECT_EQ(sim.counter("close"), 1);
    EXPECT_EQ(sim.counter("released"), 1);
    EXPECT_EQ(sim.counter("badHandle"), 0);
    EXPECT_FALSE(session.deviceOpen());
    EXPECT_EQ(session.requestInHand(), -1);
}

// A driver that answers every wait late holds the closing no longer than the time its waits for
// the queued requests have in all and the wait begun last: not four late waits.
TEST_F(CameraSessionSim, ClosingStopsWaitingForRequestsOnceItsTimeIsUp)
{
    open();
    for (int i = 0; i < 4; ++i)
        session.queueRequest();
    // Each wait takes more than half that time: a third would begin after it is up.
    sim.set("waitLateMs", CameraSession::GiveBackMs / 2 + 1);
    session.closeDevice();
    session.closeSdk();
    EXPECT_LE(sim.counter("frames"), 2);
    // The requests not waited for went with the device.
    EXPECT_EQ(sim.counter("closed"), 1);
    EXPECT_EQ(sim.counter("queued"), 0);
    EXPECT_EQ(sim.counter("inHand"), 0);
}

// The driver keeps one state for the whole process: a second session of the same library begins
// only once the first has closed the driver, and the driver is not even asked before.
TEST_F(CameraSessionSim, ASecondSessionOfTheDriverBeginsOnceTheFirstHasClosedIt)
{
    CameraSession second;
    ASSERT_TRUE(second.loadLibraries(CameraSimControl::libraryName(),
                                     CameraSimControl::libraryName()));
    EXPECT_FALSE(second.claimSessionWithin(0));
    EXPECT_FALSE(second.init());
    EXPECT_EQ(sim.counter("init"), 1);
    session.closeSdk();
    EXPECT_TRUE(second.claimSessionWithin(0));
    ASSERT_TRUE(second.init());
    EXPECT_EQ(second.openDevice(), CameraSession::OpenResult::Opened);
    second.closeDevice();
    second.closeSdk();
    EXPECT_EQ(sim.counter("init"), 2);
    EXPECT_EQ(sim.counter("close"), 2);
    EXPECT_EQ(sim.counter("overlaps"), 0);
}

// The session waited for is taken as the wait ends: a session that starts between the end of the
// wait and DMR_Init finds it taken and waits its turn, and DMR_Init of the one that waited never
// fails for a driver merely busy with a session of the program's own.
TEST_F(CameraSessionSim, TheSessionThatWaitedForTheDriverIsNotOvertaken)
{
    CameraSession waited;
    CameraSession other;
    for (CameraSession *s : {&waited, &other})
        ASSERT_TRUE(
            s->loadLibraries(CameraSimControl::libraryName(), CameraSimControl::libraryName()));
    EXPECT_FALSE(waited.claimSessionWithin(0));
    session.closeSdk();
    ASSERT_TRUE(waited.claimSessionWithin(0));
    EXPECT_FALSE(other.init());
    EXPECT_FALSE(other.claimSessionWithin(0));
    EXPECT_TRUE(waited.init());
    waited.closeSdk();
    EXPECT_TRUE(other.claimSessionWithin(0));
    EXPECT_TRUE(other.init());
    other.closeSdk();
    EXPECT_EQ(sim.counter("init"), 3);
    EXPECT_EQ(sim.counter("close"), 3);
    // A session claimed and never begun (its window closed first) goes with its object.
    {
        CameraSession abandoned;
        ASSERT_TRUE(abandoned.loadLibraries(CameraSimControl::libraryName(),
                                            CameraSimControl::libraryName()));
        ASSERT_TRUE(abandoned.claimSessionWithin(0));
        EXPECT_FALSE(other.claimSessionWithin(0));
    }
    EXPECT_TRUE(other.claimSessionWithin(0));
}
