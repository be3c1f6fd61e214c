// Tests of the camera window and its record window with the simulated camera: the opening
// failures and their messages, the settings applied at opening, the edits, white balance, on/off,
// skipped frames, and the closing steps that give every request back.
#include "views/CameraForm.h"

#include "../RealInput.h"
#include "../shell/ToolTestFixture.h"
#include "CameraSimControl.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/QtDialogs.h"
#include "platform/TerminationSignals.h"
#include "shell/AppSettings.h"
#include "views/CamRecForm.h"
#include "views/CameraFrame.h"
#include "views/CameraRelease.h"
#include "views/ViewsTools.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

namespace {

const QString Section = QStringLiteral("CameraWindow");

// Pumps events until `done` or `limitMs` have passed: the camera's frames and its release run on
// threads of their own, which a busy machine may hold back for seconds, and the driver may be
// made late (CameraSimControl sizes the waits on the driver).
bool pumpUntil(const std::function<bool()> &done, int limitMs = CameraSimControl::BusyMachineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs `act` on every window of class Window as it is shown, while this lives.
template<class Window> class WhenShown final : public QObject
{
public:
    explicit WhenShown(std::function<void(Window *)> act) : act_(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *window = qobject_cast<Window *>(watched))
                act_(window);
        return false;
    }

private:
    std::function<void(Window *)> act_;
};

// Clicks `item` of `menu` on the menu bar of `window` through the display server: the menu's
// title, then the item in the menu that opens. False when a step failed; the menu is closed then.
bool clickMenuItem(QMainWindow &window, QMenu &menu, QAction &item)
{
    QMenuBar &bar = *window.menuBar();
    const bool clicked = RealInput::pointAt(window, bar, bar.actionGeometry(menu.menuAction()))
        && RealInput::click() && QTest::qWaitFor([&menu] { return menu.isVisible(); })
        && RealInput::pointAt(menu, menu, menu.actionGeometry(&item)) && RealInput::click();
    if (!clicked)
        menu.hide();
    return clicked;
}

QColor editColor(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Base);
}

class CameraFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerViewsTools(registry); }

    void SetUp() override
    {
        ToolTestFixture::SetUp();
        ASSERT_TRUE(sim.ready());
        useLibrary(CameraSimControl::libraryName());
        // Short exposures keep the simulated frames quick.
        ini().WriteString(Section, QStringLiteral("ExpTime"), QStringLiteral("1000"));
    }

    void TearDown() override
    {
        ToolTestFixture::TearDown();
        // The next case meets the driver as this one did: no camera of this case is still being
        // given back, and no late call of its release reaches the next case's camera.
        EXPECT_TRUE(waitUntilReleased()) << "a camera is still being given back";
    }

    IniFile &ini() { return settingsFile(); }

    void useLibrary(const QString &name)
    {
        ini().WriteString(Section, QStringLiteral("DeviceLibrary"), name);
        ini().WriteString(Section, QStringLiteral("DisplayLibrary"), name);
    }

    TCameraForm *openCamera()
    {
        // The record window opens too, so the camera window is found by its instance name.
        runCommand(QStringLiteral("OpenLiveItem"));
        auto *form = qobject_cast<TCameraForm *>(registry().lastInstance(QStringLiteral("CameraForm")));
        EXPECT_NE(form, nullptr);
        return form;
    }

    // Each loop the frame label counts is one wait for a frame.
    bool framesShown(TCameraForm *form, int atLeast)
    {
        const int waits = std::max(1, atLeast - form->frameLabel()->text().toInt());
        return pumpUntil([&] { return form->frameLabel()->text().toInt() >= atLeast; },
                         sim.waitsWithinMs(waits));
    }

    // Closes the window and checks that the camera got every request back.
    void closeAndCheck(TCameraForm *form)
    {
        form->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), nullptr);
        // On a loaded machine, or with a driver that answers late, the window may leave the
        // release to the background: what it gives back is counted once the release has ended.
        EXPECT_TRUE(waitUntilReleased()) << "the camera is not given back";
        EXPECT_EQ(sim.counter("queued"), 0);
        EXPECT_EQ(sim.counter("inHand"), 0);
        EXPECT_EQ(sim.counter("badHandle"), 0);
        EXPECT_EQ(sim.counter("overlaps"), 0);
    }

    // Waits until every camera is given back. The window waits a bounded time for the driver
    // and may leave the release to the background, which closes the SDK and lets the driver go
    // last.
    bool waitUntilReleased()
    {
        return pumpUntil([] { return !CameraRelease::anyInBackground(); }, sim.releaseWithinMs());
    }

    // Closes the camera window once the events are next handled, as the user's click would.
    static void closeCameraWindowLater()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TCameraForm *>(window))
                QMetaObject::invokeMethod(
                    form, [form] { form->close(); }, Qt::QueuedConnection);
    }

    // Runs File > Open Live once the events are next handled, as the user's click on it would,
    // and only then lets a driver held by "hangMs" answer.
    void clickOpenLiveLaterThenAnswer()
    {
        QMetaObject::invokeMethod(
            &mainForm(),
            [this] {
                mainForm().menuAction(QStringLiteral("OpenLiveItem"))->trigger();
                sim.set("hangMs", 0);
            },
            Qt::QueuedConnection);
    }

    // Opens a camera and closes its window while the driver hangs, so that the window leaves
    // giving the camera back to the background, where it stays until "hangMs" is set to 0.
    // `starts` and `ends` are the driver's starts and ends counted before the close.
    void closeLeavingTheReleaseToTheBackground(int64_t &starts, int64_t &ends)
    {
        TCameraForm *earlier = openCamera();
        ASSERT_NE(earlier, nullptr);
        ASSERT_TRUE(framesShown(earlier, 1));
        starts = sim.counter("init");
        ends = sim.counter("close");
        sim.set("hangMs", 600000);
        ASSERT_TRUE(pumpUntil([&] { return sim.counter("hanging") > 0; }, sim.waitsWithinMs(2)));
        dialogs.clear();
        earlier->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(dialogs.texts().size(), 1) << "the release was not left to the background";
    }

    // Checks that `later` opened the camera once the release counted by `starts` and `ends`
    // had ended, that it is the only camera window, and that it goes live; then closes it.
    void expectLiveAfterTheRelease(TCameraForm *later, int64_t starts, int64_t ends)
    {
        EXPECT_EQ(sim.counter("close"), ends + 1);
        EXPECT_EQ(sim.counter("init"), starts + 1);
        EXPECT_TRUE(later->deviceOpen());
        EXPECT_EQ(cameraWindows(), 2) << "the camera window and its record window";
        sim.set("hangMs", 0);
        const int shown = later->frameLabel()->text().toInt();
        EXPECT_TRUE(framesShown(later, shown + 2));
        closeAndCheck(later);
    }

    // The camera windows still there: the camera window and its record window.
    static int cameraWindows()
    {
        int count = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            count += qobject_cast<TCameraForm *>(window) || qobject_cast<TCamRecForm *>(window);
        return count;
    }

    CameraSimControl sim;
};

TEST_F(CameraFormTest, WithoutTheLibrariesTheWindowSaysSoAndClosesCleanly)
{
    useLibrary(QStringLiteral("libvovizid-no-such-camera.so"));
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList {QStringLiteral("Driver DLLs not found")});
    EXPECT_EQ(dialogs.shown.front().kind, MsgKind::Error);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("CameraForm"));
    EXPECT_EQ(form->recordWindow(), nullptr);
    EXPECT_EQ(form->liveThread(), nullptr);
    // A setting typed meanwhile has no camera to go to: a memo line, nothing else.
    form->expTimeEdit()->setText(QStringLiteral("500"));
    form->ExpTimeEditKeyPress(13);
    EXPECT_EQ(form->memo()->toPlainText(), QStringLiteral("DMR_FindList failed!"));
    closeAndCheck(form);
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(sim.counter("init"), 0);
}

TEST_F(CameraFormTest, OpeningFailuresLeaveTheWindowOpenWithTheirMessage)
{
    const struct
    {
        const char *failure;
        const char *message;
        const char *caption;
        bool thread;
    } cases[] = {
        {"initFails", "DMR_Init failed", "CameraForm", false},
        {"noDevice", "DMR_GetDevice failed", "CameraForm", true},
        {"openFails", "DMR_OpenDevice failed", "Camera off", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        sim.set(c.failure);
        dialogs.clear();
        TCameraForm *form = openCamera();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(dialogs.texts(), QStringList {QString::fromLatin1(c.message)});
        EXPECT_EQ(form->windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_EQ(form->liveThread() != nullptr, c.thread);
        EXPECT_FALSE(form->deviceOpen());
        // The camera can be switched on: without a device nothing is asked of the driver.
        form->OnOffButtonClick();
        form->OnOffButtonClick();
        closeAndCheck(form);
        EXPECT_EQ(sim.counter("frames"), 0);
        sim.set(c.failure, 0);
    }
}

TEST_F(CameraFormTest, OpeningAppliesTheStoredSettingsAndFramesArrive)
{
    ini().WriteString(Section, QStringLiteral("gainDB"), QStringLiteral("40"));
    ini().WriteFloat(Section, QStringLiteral("red"), 1.234);
    ini().WriteFloat(Section, QStringLiteral("green"), 0.125);
    ini().WriteInteger(Section, QStringLiteral("PixelClock"), 99);
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Camera on"));
    EXPECT_EQ(sim.property("Expose_us"), 1000);
    EXPECT_EQ(form->gainDBEdit()->text(), QStringLiteral("32"));
    EXPECT_EQ(ini().ReadString(Section, QStringLiteral("gainDB"), {}), QStringLiteral("32"));
    EXPECT_EQ(sim.property("Gain_dB"), 32);
    EXPECT_EQ(sim.property("WhiteBalance"), 6);
    EXPECT_EQ(sim.property("RedGain"), 1.23);
    EXPECT_EQ(sim.property("GreenGain"), 0.12);
    EXPECT_EQ(form->pixelClockCombo()->currentIndex(), 7);
    EXPECT_EQ(sim.property("PixelClock_KHz"), 40000);
    EXPECT_EQ(sim.property("ImageDestination/PixelFormat"), 1);
    EXPECT_EQ(sim.property("W"), CamWidth);
    EXPECT_EQ(sim.property("H"), CamHeight);
    EXPECT_TRUE(form->memo()->isHidden());

    TCamRecForm *record = form->recordWindow();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->windowTitle(), QStringLiteral("Camera Image"));
    ASSERT_TRUE(framesShown(form, 2));
    EXPECT_FALSE(record->camImageBitmap().isNull());
    EXPECT_GT(record->picture()->ZMax, record->picture()->ZMin);
    // Only the camera window closes the record window.
    EXPECT_FALSE(record->close());
    form->resize(700, 300);
    closeAndCheck(form);
    waitUntilReleased();
    EXPECT_EQ(sim.counter("closed"), 1);
    EXPECT_EQ(sim.counter("close"), 1);
    EXPECT_EQ(ini().ReadInteger(Section, QStringLiteral("Width"), 0), 700);
    EXPECT_TRUE(ini().ValueExists(QStringLiteral("CamRecWin"), QStringLiteral("Height")));
}

TEST_F(CameraFormTest, EditsApplyOnEnterAndColourTheirState)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    QLineEdit *gain = form->gainDBEdit();
    QLineEdit *exposure = form->expTimeEdit();
    const struct
    {
        QLineEdit *edit;
        const char *typed;
        const char *shown;   // null: refused (red)
        const char *key;
        double camera;
    } cases[] = {
        {gain, "40", "32", "gainDB", 32},
        {gain, "-3", "0", "gainDB", 0},
        {gain, "6.5", "6.5", "gainDB", 6.5},
        {gain, "loud", nullptr, "gainDB", 6.5},
        {gain, "nan", nullptr, "gainDB", 6.5},
        {exposure, "2500", "2500", "ExpTime", 2500},
        {exposure, "12.5", nullptr, "ExpTime", 2500},
        {exposure, "99999999999", nullptr, "ExpTime", 2500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const bool isGain = c.edit == gain;
        const QString before = ini().ReadString(Section, QString::fromLatin1(c.key), {});
        c.edit->setText(QString::fromLatin1(c.typed));
        // Enter through the key event, as the user presses it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(c.edit, &enter);
        const QString stored = ini().ReadString(Section, QString::fromLatin1(c.key), {});
        if (c.shown) {
            EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown));
            EXPECT_EQ(stored, QString::fromLatin1(c.shown));
            EXPECT_EQ(editColor(c.edit), QColor(Qt::white));
        } else {
            EXPECT_EQ(stored, before);
            EXPECT_EQ(editColor(c.edit), QColor(Qt::red));
        }
        EXPECT_EQ(sim.property(isGain ? "Gain_dB" : "Expose_us"), c.camera);
    }
    // Any other key turns the edit silver and is typed as usual.
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(exposure, &digit);
    EXPECT_EQ(editColor(exposure), QColor(192, 192, 192));
    EXPECT_TRUE(exposure->text().endsWith(QLatin1Char('7')));

    // A property the camera refuses: the memo says so and the edit does not turn white.
    sim.set("refuse:Expose_us");
    exposure->setText(QStringLiteral("3000"));
    form->ExpTimeEditKeyPress(13);
    EXPECT_FALSE(form->memo()->isHidden());
    EXPECT_EQ(form->memo()->toPlainText(), QStringLiteral("Setting of Expose_us failed!"));
    EXPECT_NE(editColor(exposure), QColor(Qt::white));
    EXPECT_EQ(sim.property("Expose_us"), 2500);
    // The next group of setting calls starts with an empty memo.
    form->pixelClockCombo()->setCurrentIndex(2);
    form->PixelClockComboChange();
    EXPECT_TRUE(form->memo()->isHidden());
    EXPECT_EQ(sim.property("PixelClock_KHz"), 10000);
    EXPECT_EQ(ini().ReadInteger(Section, QStringLiteral("PixelClock"), -1), 2);
    closeAndCheck(form);
}

TEST_F(CameraFormTest, WhiteBalanceGainsAreStoredAfterTheCalibration)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    form->WhiteBalanceBtnClick();
    EXPECT_EQ(sim.property("WhiteBalanceCalibration"), 1);
    ASSERT_TRUE(pumpUntil([&] { return !form->liveThread()->whiteBalancePending(); },
                          sim.waitsWithinMs(TLiveThread::WhiteBalanceCount)));
    ASSERT_TRUE(pumpUntil(
        [&] { return ini().ValueExists(Section, QStringLiteral("blue")); }));
    EXPECT_DOUBLE_EQ(ini().ReadFloat(Section, QStringLiteral("red"), 0), 1.37);
    EXPECT_DOUBLE_EQ(ini().ReadFloat(Section, QStringLiteral("green"), 0), 1.0);
    EXPECT_DOUBLE_EQ(ini().ReadFloat(Section, QStringLiteral("blue"), 0), 0.84);
    closeAndCheck(form);
}

TEST_F(CameraFormTest, OnOffPausesTheLiveImageAndKeepsTheDevice)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    form->onOffButton()->click();
    EXPECT_EQ(form->onOffButton()->text(), QStringLiteral("Turn Camera On"));
    EXPECT_FALSE(form->liveThread()->live());
    EXPECT_TRUE(form->deviceOpen());
    const int shown = form->frameLabel()->text().toInt();
    form->onOffButton()->click();
    EXPECT_EQ(form->onOffButton()->text(), QStringLiteral("Turn Camera Off"));
    ASSERT_TRUE(framesShown(form, shown + 2));
    // A setting changed while the camera is off turns the live image back on.
    form->onOffButton()->click();
    ASSERT_FALSE(form->liveThread()->live());
    QTest::keyClicks(form->gainDBEdit(), QStringLiteral("1"));
    QTest::keyClick(form->gainDBEdit(), Qt::Key_Return);
    EXPECT_TRUE(form->liveThread()->live());
    const int later = form->frameLabel()->text().toInt();
    ASSERT_TRUE(framesShown(form, later + 2));
    EXPECT_EQ(sim.counter("opened"), 1);
    closeAndCheck(form);
}

TEST_F(CameraFormTest, FramesOfAnotherSizeAreNotShown)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    sim.set("wrongSize");
    // A frame in flight may still be drawn; after that the label stands still.
    const int32_t from = form->liveThread()->frameCounter();
    ASSERT_TRUE(pumpUntil([&] { return form->liveThread()->frameCounter() >= from + 2; },
                          sim.waitsWithinMs(2)));
    const QString label = form->frameLabel()->text();
    ASSERT_TRUE(pumpUntil([&] { return form->liveThread()->frameCounter() >= from + 6; },
                          sim.waitsWithinMs(4)));
    EXPECT_EQ(form->frameLabel()->text(), label);
    closeAndCheck(form);
}

TEST_F(CameraFormTest, OpenLiveReusesTheWindowAndTheMainWindowClosesIt)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    EXPECT_EQ(runCommand(QStringLiteral("OpenLiveItem")), nullptr);
    EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), form);
    EXPECT_EQ(sim.counter("init"), 1);
    emit mainForm().closing();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), nullptr);
    waitUntilReleased();
    EXPECT_EQ(sim.counter("close"), 1);
    EXPECT_EQ(sim.counter("closed"), 1);
    EXPECT_EQ(sim.counter("inHand"), 0);
    EXPECT_EQ(sim.counter("queued"), 0);
}

// The window is drawn before the driver holds the program, and events are handled then: a close
// of the window that comes at that moment stops the opening before the driver is asked anything,
// and the window goes once the opening has unwound.
TEST_F(CameraFormTest, ClosingTheWindowAsItOpensStopsTheOpening)
{
    WhenShown<TCameraForm> closeAtOnce([](TCameraForm *form) {
        QMetaObject::invokeMethod(
            form, [form] { form->close(); }, Qt::QueuedConnection);
    });
    runCommand(QStringLiteral("OpenLiveItem"));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), nullptr);
    EXPECT_EQ(cameraWindows(), 0);
    EXPECT_EQ(sim.counter("init"), 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

// A termination signal while the driver opens the camera is taken in the box that says why the
// opening failed: the box is answered for the user who may not be there, the camera is given
// back, and the program ends.
TEST_F(CameraFormTest, TerminationSignalDuringTheOpeningEndsTheProgramFromItsMessageBox)
{
    QtDialogs boxes(&mainForm());
    Dialogs *const scripted = Dialogs::install(&boxes);
    endProgramWithMainWindow(mainForm());
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    mainForm().show();
    sim.set("openFails");
    // The record window shows between the driver's start and its opening of the device.
    WhenShown<TCamRecForm> signalWhileOpening([](TCamRecForm *) { std::raise(SIGTERM); });
    QTimer::singleShot(0, &mainForm(), [this] { runCommand(QStringLiteral("OpenLiveItem")); });
    const int status = runApplicationUntilItEnds();
    Dialogs::install(scripted);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(status, 0) << "the event loop did not end";
    EXPECT_TRUE(mainForm().hasClosed());
    EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), nullptr);
    EXPECT_EQ(cameraWindows(), 0);
    EXPECT_EQ(sim.counter("init"), 1);
    waitUntilReleased();
    EXPECT_EQ(sim.counter("close"), 1);
}

// Each size is asked of a window of its own that is on screen: a window manager answers every
// request in turn, and an answer to an earlier request would start the window's squaring anew.
TEST(CamRecFormTest, KeepsItselfSquareAndDrawsAFlatFrameInTheFirstColour)
{
    const struct
    {
        int width, height, side;
    } cases[] = {{600, 400, 400}, {300, 500, 300}};
    for (const auto &c : cases) {
        QWidget owner;
        auto *record = new TCamRecForm(&owner);
        EXPECT_EQ(record->pictureRows(), nullptr);
        ASSERT_TRUE(record->AllocatePicture(64, 64));
        ASSERT_NE(record->pictureRows(), nullptr);
        record->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(record));
        record->resize(c.width, c.height);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return record->width() == c.side && record->height() == c.side; }, 5000))
            << c.width << "x" << c.height << " gave " << record->width() << "x" << record->height();
        TSXMPicture &picture = *record->picture();
        for (int r = 0; r < 64; ++r)
            std::fill(picture.Rows[std::size_t(r)], picture.Rows[std::size_t(r)] + 64, 7.0);
        record->DrawPicture();
        const QImage &shown = record->camImageBitmap();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), QSize(c.side, c.side));
        const PaletteEntry &first = picture.LogPalette[0];
        EXPECT_EQ(shown.pixelColor(c.side / 2, c.side / 2),
                  QColor(first.red, first.green, first.blue));
        // A size the picture refuses leaves no rows.
        ScopedScriptedDialogs dialogs;
        EXPECT_FALSE(record->AllocatePicture(0, 0));
        EXPECT_EQ(record->pictureRows(), nullptr);
        EXPECT_EQ(dialogs.texts().size(), 1);
        record->closeByCamera();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A driver that does not answer: closing waits a bounded time, says so, and the window goes; the
// camera is given back in the background once the driver answers.
TEST_F(CameraFormTest, ClosingWithAHungDriverGivesAMessageInsteadOfFreezing)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    QPointer<TCamRecForm> record = form->recordWindow();
    // The loop is inside a wait that answers only once the driver is told to (a minute at most).
    sim.set("hangMs", 60000);
    ASSERT_TRUE(pumpUntil([&] { return sim.counter("hanging") > 0; }, sim.waitsWithinMs(2)));
    dialogs.clear();
    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().lastInstance(QStringLiteral("CameraForm")), nullptr);
    EXPECT_TRUE(record.isNull());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(
        dialogs.texts().front().startsWith(QStringLiteral("The camera driver does not answer")));
    // The driver answers again: the background release finishes and gives everything back.
    sim.set("hangMs", 0);
    ASSERT_TRUE(pumpUntil([&] { return sim.counter("close") == 1; }, sim.releaseWithinMs()));
    EXPECT_EQ(sim.counter("closed"), 1);
    EXPECT_EQ(sim.counter("queued"), 0);
    EXPECT_EQ(sim.counter("inHand"), 0);
    EXPECT_EQ(sim.counter("badHandle"), 0);
}

// A window closed while its driver did not answer leaves giving the camera back to the
// background. Open Live meanwhile waits for that release and shows its progress: the driver keeps
// one state for the whole process, and the release's late DMR_CloseDevice and DMR_Close would
// end the new session under it. The wait ends with the release, or when the new window is
// closed; each happens here while the opening shows that it waits (its progress after its start).
// Open Live clicked again during the wait brings up the waiting window: it is the one that goes
// live, and there is no second.
TEST_F(CameraFormTest, OpenLiveWaitsForACameraStillGivenBackInTheBackground)
{
    enum class Then { DriverAnswers, WindowCloses, OpenLiveAgain };
    const struct
    {
        Then then;
        const char *name;
    } cases[] = {{Then::DriverAnswers, "the driver answers"},
                 {Then::WindowCloses, "the window closes"},
                 {Then::OpenLiveAgain, "Open Live clicked again"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Then then = c.then;
        int64_t starts = 0, ends = 0;
        ASSERT_NO_FATAL_FAILURE(closeLeavingTheReleaseToTheBackground(starts, ends));

        int progress = 0;
        LongOperation::installStatusBar({[&](const QString &, int64_t, int64_t) {
                                             if (++progress != 2)
                                                 return;
                                             if (then == Then::DriverAnswers)
                                                 sim.set("hangMs", 0);
                                             else if (then == Then::WindowCloses)
                                                 closeCameraWindowLater();
                                             else
                                                 clickOpenLiveLaterThenAnswer();
                                         },
                                         {}});
        runCommand(QStringLiteral("OpenLiveItem"));
        LongOperation::installStatusBar({});
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *later = qobject_cast<TCameraForm *>(
            registry().lastInstance(QStringLiteral("CameraForm")));
        EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join('|').toStdString();
        if (then != Then::WindowCloses) {
            ASSERT_NE(later, nullptr);
            expectLiveAfterTheRelease(later, starts, ends);
        } else {
            EXPECT_EQ(later, nullptr);
            EXPECT_EQ(cameraWindows(), 0);
            EXPECT_EQ(sim.counter("init"), starts) << "a session began before the release ended";
            sim.set("hangMs", 0);
            EXPECT_TRUE(waitUntilReleased());
            EXPECT_EQ(sim.counter("close"), ends + 1);
        }
        EXPECT_EQ(sim.counter("badHandle"), 0);
        EXPECT_EQ(sim.counter("overlaps"), 0);
    }
}

// Open Live clicked on the main window's menu while the camera window waits for the earlier
// camera's release: the click reaches the main window during the wait, and brings up the waiting
// window, which goes live once the release has ended; no second camera window opens.
TEST_F(CameraFormTest, RealInputOpenLiveClickedDuringTheWaitBringsUpTheWaitingWindow)
{
    int64_t starts = 0, ends = 0;
    ASSERT_NO_FATAL_FAILURE(closeLeavingTheReleaseToTheBackground(starts, ends));
    mainForm().show();
    QMenu &fileMenu = *mainForm().File1;
    QAction &openLive = *mainForm().OpenLiveItem;
    std::vector<QPointer<TCameraForm>> opened;
    WhenShown<TCameraForm> countOpened([&opened](TCameraForm *form) { opened.emplace_back(form); });
    QObject countingTriggers;
    int triggers = 0;
    QObject::connect(&openLive, &QAction::triggered, &countingTriggers,
                     [&triggers] { ++triggers; });

    std::optional<bool> clicked;
    const auto clickOpenLive = [&] {
        clicked = clickMenuItem(mainForm(), fileMenu, openLive);
        if (!*clicked)
            sim.set("hangMs", 0);
    };
    int progress = 0;
    const auto step = [&](const QString &, int64_t, int64_t) {
        if (++progress == 2) {
            QMetaObject::invokeMethod(&mainForm(), clickOpenLive, Qt::QueuedConnection);
        } else if (clicked && !fileMenu.isVisible()) {
            // The menu closes as the click on its item is taken in, before the command runs:
            // the driver answers once Open Live has run, or has begun to wait in its turn.
            sim.set("hangMs", 0);
        }
    };
    LongOperation::installStatusBar({step, {}});
    runCommand(QStringLiteral("OpenLiveItem"));
    LongOperation::installStatusBar({});
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(clicked.value_or(false)) << "Open Live was not clicked during the wait";
    EXPECT_EQ(triggers, 2) << "the click did not run Open Live";
    EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(opened.size(), 1u) << "a second camera window opened";
    auto *later
        = qobject_cast<TCameraForm *>(registry().lastInstance(QStringLiteral("CameraForm")));
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(!opened.empty() && opened.front() == later) << "the waiting window is not the one";
    expectLiveAfterTheRelease(later, starts, ends);
}

// A driver that fails every wait for a frame at once (it has lost the device): the live loop
// stops after a few such waits instead of calling the driver without pause, and the window says
// so once. The camera comes back on with its button.
TEST_F(CameraFormTest, FrameWaitsThatKeepFailingStopTheLiveImageWithOneMemoLine)
{
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(framesShown(form, 1));
    sim.set("waitFails");
    // The wait under way when the switch was set, then the failed ones.
    ASSERT_TRUE(pumpUntil([&] { return !form->memo()->isHidden(); },
                          sim.waitsWithinMs(TLiveThread::FailedWaitsInARow + 1)));
    form->liveThread()->waitUntilParked();
    QApplication::processEvents();
    EXPECT_FALSE(form->liveThread()->live());
    EXPECT_EQ(sim.counter("failedWaits"), TLiveThread::FailedWaitsInARow);
    EXPECT_EQ(form->memo()->toPlainText(), QStringLiteral("DMR_ImageRequestWaitFor failed!"));
    EXPECT_EQ(form->onOffButton()->text(), QStringLiteral("Turn Camera On"));
    sim.set("waitFails", 0);
    const int shown = form->frameLabel()->text().toInt();
    form->onOffButton()->click();
    EXPECT_TRUE(framesShown(form, shown + 2));
    closeAndCheck(form);
}

TEST_F(CameraFormTest, WindowSizesFromTheSettingsFitTheScreen)
{
    ini().WriteInteger(Section, QStringLiteral("Width"), 99999999);
    ini().WriteInteger(Section, QStringLiteral("Height"), 99999999);
    ini().WriteInteger(QStringLiteral("CamRecWin"), QStringLiteral("Width"), 99999999);
    ini().WriteInteger(QStringLiteral("CamRecWin"), QStringLiteral("Height"), 99999999);
    TCameraForm *form = openCamera();
    ASSERT_NE(form, nullptr);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(form->width(), screen.width());
    EXPECT_LE(form->height(), screen.height());
    ASSERT_NE(form->recordWindow(), nullptr);
    EXPECT_LE(form->recordWindow()->width(), screen.width());
    EXPECT_LE(form->recordWindow()->height(), screen.height());
    closeAndCheck(form);
}

} // namespace
