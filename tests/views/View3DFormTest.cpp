// Tests of the 3-D view window on an image window. Cases that show the OpenGL panel carry "GL"
// in their names: they run on an X server of their own (tests/test_main.cpp) with Mesa's
// software OpenGL.
#include "views/View3DForm.h"

#include "../shell/ToolTestFixture.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "views/ShowThread.h"
#include "views/View3DWidget.h"
#include "views/ViewsTools.h"

#include "SteppedRun.h"
#include "WindowWait.h"
#include "platform/LongOperation.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QPointingDevice>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTouchEvent>
#include <QWindow>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace {

// A bumpy surface: a slope with two round hills, as a real scan might look.
double hills(int, int, int col, int row)
{
    const auto hill = [](double x, double y, double cx, double cy, double r) {
        return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r));
    };
    const double x = col / 63.0, y = row / 63.0;
    return 2 * hill(x, y, 0.35, 0.4, 0.2) + hill(x, y, 0.7, 0.7, 0.12) + 0.3 * x;
}

TLogPalette constantPalette(uint8_t r, uint8_t g, uint8_t b)
{
    TLogPalette palette;
    for (int k = 0; k < 256; ++k)
        palette[k] = {r, g, b, 1};
    return palette;
}

// Presses Esc in `window` once it is active, again until `done` holds: under a window manager,
// a window of another program may take the focus between the activation and the key.
bool escapeUntil(QWidget *window, const std::function<bool()> &done)
{
    return QTest::qWaitFor(
        [&] {
            if (activate(*window))
                QTest::keyClick(window, Qt::Key_Escape);
            return done();
        },
        10000);
}

// The 3-D view among the top-level windows, while it is built as well; null when there is none.
TForm3DSetting *openedView()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *view = qobject_cast<TForm3DSetting *>(top))
            return view;
    return nullptr;
}

class View3DFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerViewsTools(registry); }

    void TearDown() override
    {
        TouchAvailable = false;
        ToolTestFixture::TearDown();
    }

    // Opens an image window of hills and the 3-D view on it, and waits until the panel has
    // drawn. `palette`, when given, replaces the picture's palette first.
    TForm3DSetting *openView(const TLogPalette *palette = nullptr)
    {
        TestImage image;
        image.cols = 64;
        image.rows = 64;
        image.value = hills;
        window = openImage(image);
        if (!window)
            return nullptr;
        if (palette)
            window->Pictures[0][0]->LogPalette = *palette;
        auto *form = qobject_cast<TForm3DSetting *>(runCommand(QStringLiteral("View3D")));
        if (!form) {
            ADD_FAILURE() << "no 3-D view opened";
            return nullptr;
        }
        if (!waitUntilDrawn(form)) {
            ADD_FAILURE() << "the 3-D view never drew its surface";
            return nullptr;
        }
        return form;
    }

    // True once the view is on screen and its panel has drawn the surface.
    [[nodiscard]] static bool waitUntilDrawn(TForm3DSetting *form)
    {
        return waitUntilFramed(*form)
            && QTest::qWaitFor([form] { return form->panel()->surfaceDrawn(); }, 10000);
    }

    static QRgb centrePixel(TForm3DSetting *form, const QColor &background)
    {
        const QImage frame = form->panel()->grabFrame(background);
        return frame.pixel(frame.width() / 2, frame.height() / 2);
    }

    TMDIChild *window = nullptr;
};

TEST_F(View3DFormTest, MissingPictureGivesTheMessageAndClosesOnlyTheView)
{
    window = openImage(8, 8);
    QPointer<TForm3DSetting> form = new TForm3DSetting(window);
    EXPECT_FALSE(form->SetPicture(nullptr));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts().front(),
              QStringLiteral("Not possible to show 3D!\rPlease restart Vovizid and try again"));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(View3DFormTest, GLViewRendersThePictureInItsPaletteColours)
{
    struct Case { const char *name; TLogPalette palette; int channel; };
    const Case cases[] = {{"red", constantPalette(230, 20, 20), 0},
                          {"blue", constantPalette(20, 20, 230), 2}};
    for (const Case &c : cases) {
        TForm3DSetting *form = openView(&c.palette);
        ASSERT_NE(form, nullptr) << c.name;
        EXPECT_EQ(form->windowTitle(), QStringLiteral("3D-View ") + window->Caption());
        // The surface covers the centre: its colour is the palette's, shaded by the light.
        const QRgb pixel = centrePixel(form, Qt::black);
        const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (int k = 0; k < 3; ++k) {
            if (k != c.channel) {
                EXPECT_GT(channels[c.channel], 2 * channels[k] + 20) << c.name << " " << k;
            }
        }
        form->close();
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Dark pixels of `frame` inside `rect`.
int darkPixels(const QImage &frame, const QRectF &rect)
{
    int count = 0;
    const QRect area = rect.toAlignedRect().intersected(frame.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(frame.pixel(x, y)) < 100;
    return count;
}

TEST_F(View3DFormTest, GLScaleBarLabelsAreWrittenBesideTheBars)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    form->findChild<QCheckBox *>(QStringLiteral("CheckBoxSkala"))->click();
    const QImage shown = form->panel()->grabFrame(Qt::white);
    const auto rects = form->panel()->labelRects();
    form->findChild<QCheckBox *>(QStringLiteral("CheckBoxSkala"))->click();
    const QImage hidden = form->panel()->grabFrame(Qt::white);
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_FALSE(rects[k].isEmpty()) << k;
        EXPECT_TRUE(form->panel()->rect().contains(rects[k].center().toPoint())) << k;
        // The text's strokes: dark pixels that the frame without bars does not have.
        EXPECT_GT(darkPixels(shown, rects[k]), darkPixels(hidden, rects[k]) + 15) << k;
    }
}

TEST_F(View3DFormTest, GLOneViewAtATime)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    runCommand(QStringLiteral("View3D"));
    int views = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        views += qobject_cast<TForm3DSetting *>(top) != nullptr;
    EXPECT_EQ(views, 1);
    EXPECT_EQ(registry().lastInstance(QStringLiteral("Form3DSetting")), form);
}

TEST_F(View3DFormTest, GLCopyPutsAWhiteBottomUpBitmapOfThePanelOnTheClipboard)
{
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("BGColor"), 0x000080);
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    form->findChild<QPushButton *>(QStringLiteral("CopyButton"))->click();

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray bmp = data->data(QStringLiteral("image/bmp"));
    ASSERT_GE(bmp.size(), 54);
    const auto *b = reinterpret_cast<const uchar *>(bmp.constData());
    const int w = qFromLittleEndian<int32_t>(b + 18);
    const int h = qFromLittleEndian<int32_t>(b + 22);
    const qreal ratio = form->panel()->devicePixelRatioF();
    EXPECT_EQ(w, int(form->panel()->width() * ratio));
    EXPECT_EQ(h, int(form->panel()->height() * ratio));
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 28), 32);
    ASSERT_EQ(bmp.size(), 54 + w * h * 4);
    // The first stored row is the bottom one; its corner is background: white.
    EXPECT_EQ(b[54], 255);
    EXPECT_EQ(b[55], 255);
    EXPECT_EQ(b[56], 255);
    EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("BGColor"), 0),
              0x000080);
}

TEST_F(View3DFormTest, GLControlsDefaultAndSettings)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    auto *gain = form->findChild<QScrollBar *>(QStringLiteral("ScrollBar1"));
    gain->setValue(80);
    EXPECT_EQ(form->surface().ZGain(), 20);
    // The wheel: one notch forward comes 12 closer.
    form->Image1MouseWheel(120);
    EXPECT_EQ(form->state().ZoomZ, -488);
    form->state().SpinZ = 30;
    form->findChild<QPushButton *>(QStringLiteral("DefaultBtn"))->click();
    EXPECT_EQ(gain->value(), 50);
    EXPECT_EQ(form->surface().ZGain(), 50);
    EXPECT_EQ(form->state().ZoomZ, -500);
    EXPECT_FALSE(form->state().spinning());

    dialogs.colorAnswers.push_back(QColor(10, 20, 30));
    form->findChild<QPushButton *>(QStringLiteral("Panel2"))->click();
    EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("BGColor"), 0),
              10 | 20 << 8 | 30 << 16);

    auto *hide = form->findChild<QPushButton *>(QStringLiteral("HideToolbarBtn"));
    const int clientWidth = form->width();
    hide->click();
    EXPECT_EQ(hide->text(), QStringLiteral("Show Toolbar"));
    EXPECT_EQ(form->panel()->x(), 8);
    EXPECT_EQ(form->panel()->width(), clientWidth - 16);
    EXPECT_EQ(form->panel()->height(), form->panel()->width());
    hide->click();
    EXPECT_EQ(hide->text(), QStringLiteral("Hide Toolbar"));
    EXPECT_EQ(form->panel()->x(), 224);
    EXPECT_EQ(form->panel()->width(), clientWidth - 232);

    form->findChild<QCheckBox *>(QStringLiteral("CheckBoxSkala"))->click();
    gain->setValue(30);
    form->close();
    IniFile &ini = settingsFile();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A3D"), QStringLiteral("ScrollBar1Pos"), 0), 30);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("A3D"), QStringLiteral("CheckBoxSkala"), false));
}

TEST_F(View3DFormTest, GLClosingWhileSpinningStopsTheThread)
{
    QPointer<TForm3DSetting> form = openView();
    ASSERT_FALSE(form.isNull());
    TShowThread *thread = form->showThread();
    form->state().SpinZ = 40;
    thread->wake();
    form->close();
    EXPECT_TRUE(thread->isFinished());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    QApplication::processEvents(); // redraws posted before the stop find no panel
}

// Sends one touch event with `points` (id, state, panel position) to the panel.
void sendTouch(QWidget *panel, QPointingDevice &device, QEvent::Type type,
               const std::vector<std::tuple<int, QEventPoint::State, QPoint>> &points)
{
    QList<QEventPoint> eventPoints;
    for (const auto &[id, state, at] : points)
        eventPoints.append(QEventPoint(id, state, QPointF(at), panel->mapToGlobal(QPointF(at))));
    QTouchEvent event(type, &device, Qt::NoModifier, eventPoints);
    QApplication::sendEvent(panel, &event);
}

TEST_F(View3DFormTest, GLTouchTurnsWithOneFingerAndZoomsWithTwo)
{
    // As InitTouch finds it on a machine with a touch screen.
    TouchAvailable = true;
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    QWidget *panel = form->panel();
    QPointingDevice device(QStringLiteral("test touch screen"), 4711,
                           QInputDevice::DeviceType::TouchScreen,
                           QPointingDevice::PointerType::Finger,
                           QInputDevice::Capability::Position, 10, 0);
    using S = QEventPoint::State;

    // One finger: a left-button drag that turns the surface about z.
    sendTouch(panel, device, QEvent::TouchBegin, {{1, S::Pressed, {100, 100}}});
    EXPECT_EQ(form->state().MouseMode, 1);
    EXPECT_TRUE(TouchActive);
    // Real mouse input is ignored meanwhile.
    form->Panel1MouseDown(Qt::LeftButton, Qt::ControlModifier, 5, 5);
    EXPECT_EQ(form->state().MouseMode, 1);
    sendTouch(panel, device, QEvent::TouchUpdate, {{1, S::Updated, {150, 100}}});
    EXPECT_DOUBLE_EQ(form->state().RotZ, 355); // dx 50 turned round, / 10
    sendTouch(panel, device, QEvent::TouchEnd, {{1, S::Released, {150, 100}}});
    EXPECT_EQ(form->state().MouseMode, 0);
    EXPECT_FALSE(TouchActive);

    // Two fingers moving apart zoom closer by the growth of their distance.
    form->state().stopSpin();
    const int zoom = form->state().ZoomZ;
    sendTouch(panel, device, QEvent::TouchBegin,
              {{2, S::Pressed, {100, 200}}, {3, S::Pressed, {200, 200}}});
    EXPECT_EQ(form->state().ZoomZ, zoom); // new fingers start where they are
    sendTouch(panel, device, QEvent::TouchUpdate,
              {{2, S::Updated, {80, 200}}, {3, S::Updated, {220, 200}}});
    EXPECT_EQ(form->state().ZoomZ, zoom + 40);
    sendTouch(panel, device, QEvent::TouchUpdate,
              {{2, S::Updated, {90, 200}}, {3, S::Updated, {220, 200}}});
    EXPECT_EQ(form->state().ZoomZ, zoom + 30);
    sendTouch(panel, device, QEvent::TouchEnd,
              {{2, S::Stationary, {90, 200}}, {3, S::Released, {220, 200}}});
    EXPECT_FALSE(TouchActive);
}

TEST_F(View3DFormTest, GLTouchCancelEndsTheTouchAndGivesTheMouseBack)
{
    TouchAvailable = true;
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    QWidget *panel = form->panel();
    static QPointingDevice *device = QTest::createTouchDevice();
    // Given to the view's window at the panel's points, as the window system delivers a touch.
    QWindow *window = form->windowHandle();
    ASSERT_NE(window, nullptr);
    const auto at = [&](int x, int y) { return panel->mapTo(form, QPoint(x, y)); };
    QTest::touchEvent(window, device).press(1, at(100, 100));
    EXPECT_EQ(form->state().MouseMode, 1);
    EXPECT_TRUE(TouchActive);
    QTest::touchEvent(window, device).move(1, at(120, 100));
    EXPECT_DOUBLE_EQ(form->state().RotZ, 358); // dx 20 turned round, / 10
    // The system takes the touch back: Qt's cancel comes without points.
    QTouchEvent cancel(QEvent::TouchCancel, device);
    QApplication::sendEvent(panel, &cancel);
    EXPECT_FALSE(TouchActive);
    EXPECT_EQ(form->state().MouseMode, 0);
    // The mouse counts again: a Ctrl press pans.
    QTest::mousePress(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(50, 50));
    EXPECT_EQ(form->state().MouseMode, 2);
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(50, 50));
    EXPECT_EQ(form->state().MouseMode, 0);
}

// The panel's frame buffer as it is shown now, read without drawing a new frame.
QRgb shownCornerPixel(View3DWidget *panel)
{
    panel->makeCurrent();
    uchar rgba[4] = {};
    QOpenGLContext::currentContext()->functions()->glReadPixels(2, 2, 1, 1, GL_RGBA,
                                                                GL_UNSIGNED_BYTE, rgba);
    panel->doneCurrent();
    return qRgb(rgba[0], rgba[1], rgba[2]);
}

TEST_F(View3DFormTest, GLAfterCopyThePanelShowsItsOwnBackgroundAgain)
{
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("BGColor"), 0x800000);
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    const QRgb own = qRgb(0, 0, 0x80);
    // A window manager's answers (a move, a new size) may bring more frames: the shown one is
    // read once they are drawn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCornerPixel(form->panel()) == own; }, 5000))
        << std::hex << shownCornerPixel(form->panel());
    ASSERT_TRUE(activate(*form));
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("CopyButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCornerPixel(form->panel()) == own; }, 5000))
        << std::hex << shownCornerPixel(form->panel());
}

// The window manager (of the case's own X server) frames the view and answers its maximising.
TEST_F(View3DFormTest, GLUnderAWindowManagerTheViewFitsTheScreenAndKeepsItsButtonInPlace)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    auto *hide = form->findChild<QPushButton *>(QStringLiteral("HideToolbarBtn"));
    // The button keeps its distance from the bottom edge, before and after toggles.
    const int fromBottom = form->height() - hide->y();
    EXPECT_EQ(form->height(), form->panel()->height() + 16);
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_EQ(form->height() - hide->y(), fromBottom);
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_EQ(form->height() - hide->y(), fromBottom);
    EXPECT_EQ(fromBottom, 517 - 475);

    // As wide as the screen: the square panel is only as tall as the screen allows, frame
    // included. The window manager's answer to the new size is awaited.
    const QRect screen = form->screen()->availableGeometry();
    const int frameWidth = form->frameGeometry().width() - form->width();
    form->resize(screen.width() - frameWidth, form->height());
    const auto fits = [&] {
        return form->width() == screen.width() - frameWidth
            && form->frameGeometry().height() <= screen.height()
            && form->panel()->height() == form->panel()->width()
            && form->panel()->geometry().bottom() <= form->height()
            && hide->geometry().bottom() <= form->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(fits, 5000))
        << form->width() << "x" << form->height() << ", frame " << form->frameGeometry().height()
        << " of " << screen.height() << ", panel " << form->panel()->width() << "x"
        << form->panel()->height();

    // Maximised, Esc (the form's cancel button) brings it back to normal.
    const QSize normal = form->size();
    form->showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() != normal; }))
        << "the window manager never made the view as large as the screen";
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_LE(form->panel()->geometry().bottom(), form->height());
    EXPECT_TRUE(escapeUntil(form, [&] { return !(form->windowState() & Qt::WindowMaximized); }));
}

TEST_F(View3DFormTest, GLReopenedViewStaysWhereItWas)
{
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("FormLeft"), 130);
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("FormTop"), 130);
    for (int round = 0; round < 3; ++round) {
        TForm3DSetting *form = openView();
        ASSERT_NE(form, nullptr);
        form->close();
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("FormLeft"), 0),
                  130);
        EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("FormTop"), 0),
                  130);
    }
}

// A long operation's status-bar plug that closes the view at its first progress step.
TEST_F(View3DFormTest, GLClosingTheViewWhileItsModelIsBuiltStopsIt)
{
    TestImage image;
    image.cols = 300;
    image.rows = 200;
    image.value = hills;
    window = openImage(image);
    ASSERT_NE(window, nullptr);
    int steps = 0;
    LongOperation::installStatusBar({[&](const QString &, int64_t, int64_t) {
                                         if (steps++ == 0)
                                             if (TForm3DSetting *view = openedView())
                                                 view->close();
                                     },
                                     {}});
    runCommand(QStringLiteral("View3D"));
    LongOperation::installStatusBar({});
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_GE(steps, 1);
    EXPECT_EQ(openedView(), nullptr);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(window->isVisible());
    // A new view opens as usual.
    auto *form = qobject_cast<TForm3DSetting *>(runCommand(QStringLiteral("View3D")));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(waitUntilDrawn(form)) << "the new view never drew its surface";
}

// What stops a build in the middle: Esc in any of the program's windows (the view is hidden
// while its model is copied, and shown while its panel is filled), or closing the view or its
// image window.
enum class Stop {
    EscInMainWindow,
    EscInImageWindow,
    EscInFrontWindow,
    CloseView,
    CloseImageWindow
};

// Every step of a build can be stopped: each step of its model and of its panel's buffers (a
// 64 x 48 picture fed in small steps), and the wait for the drawn surface. The view then closes
// without a message and gives back its memory, the status bar is cleared, the image window and
// the stored position of the view stay as they were. A build that runs to the end clears the
// status bar only when the surface is on screen. Steps are counted by the stage the view
// reports, so that the waits, which last as long as the machine takes to draw, do not move the
// steps of the work. (The wait for the view's first frame may take no step at all: the view can
// be drawn as it is shown.)
TEST_F(View3DFormTest, GLBuildStopsAtAnyStepByEscInAnyWindowOrByClosing)
{
    using Stage = TForm3DSetting::BuildStage;
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("FormLeft"), 130);
    settingsFile().WriteInteger(QStringLiteral("A3D"), QStringLiteral("FormTop"), 130);
    const SmallSteps small(48 * 8 * sizeof(SurfaceVertex)); // eight columns of vertices a step
    struct Run
    {
        std::map<Stage, int> steps;
        bool acted = false;
        int clears = 0;
        bool drawnWhenCleared = false;
    };
    // Opens the view on a new image window and does `stop` at step `at` of `stage` (0: never).
    const auto build = [&](Stop stop, Stage stage, int at) {
        Run run;
        TestImage image;
        image.cols = 64;
        image.rows = 48;
        image.value = hills;
        window = openImage(image);
        LongOperation::installStatusBar(
            {[&](const QString &text, int64_t, int64_t) {
                 EXPECT_EQ(text, QStringLiteral("building the 3-D view"));
                 TForm3DSetting *view = openedView();
                 const Stage now = view ? view->buildStage() : Stage::Idle;
                 if (++run.steps[now] != at || now != stage || run.acted)
                     return;
                 run.acted = true;
                 switch (stop) {
                 case Stop::EscInMainWindow:
                     QTest::keyClick(&mainForm(), Qt::Key_Escape);
                     break;
                 case Stop::EscInImageWindow:
                     QTest::keyClick(window, Qt::Key_Escape);
                     break;
                 case Stop::EscInFrontWindow:
                     QTest::keyClick(view && view->isVisible() ? static_cast<QWidget *>(view)
                                                               : window,
                                     Qt::Key_Escape);
                     break;
                 case Stop::CloseView:
                     view->close();
                     break;
                 case Stop::CloseImageWindow:
                     window->close();
                     break;
                 }
             },
             [&] {
                 ++run.clears;
                 const TForm3DSetting *view = openedView();
                 run.drawnWhenCleared = view && view->isVisible() && view->panel()->surfaceDrawn();
             }});
        runCommand(QStringLiteral("View3D"));
        LongOperation::installStatusBar({});
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return run;
    };

    Run whole = build(Stop::CloseView, Stage::Idle, 0);
    ASSERT_NE(openedView(), nullptr);
    EXPECT_EQ(openedView()->buildStage(), Stage::Idle);
    EXPECT_TRUE(whole.drawnWhenCleared);
    EXPECT_EQ(whole.steps[Stage::Idle], 0) << "every step belongs to a stage";
    // Two bands of 36 columns in the model; eight columns of vertices a step, and the buffers
    // made, in the panel. The filled buffers are drawn at the next pass of events: the wait for
    // them takes a step at least.
    EXPECT_EQ(whole.steps[Stage::Model], 2);
    EXPECT_GE(whole.steps[Stage::Buffers], 64 / 8 + 1);
    EXPECT_GE(whole.steps[Stage::Drawing], 1);
    TMDIChild::closeAllChildren();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    struct Case
    {
        Stop stop;
        Stage stage;
        int at;
    };
    std::vector<Case> cases;
    const Stop escapes[] = {Stop::EscInMainWindow, Stop::EscInImageWindow, Stop::EscInFrontWindow};
    // The work's steps come alike in every build; of the wait for the drawing, its first step.
    for (const Stage stage : {Stage::Model, Stage::Buffers})
        for (int at = 1; at <= whole.steps[stage]; ++at)
            cases.push_back({escapes[cases.size() % 3], stage, at});
    cases.push_back({escapes[cases.size() % 3], Stage::Drawing, 1});
    for (Stop close : {Stop::CloseView, Stop::CloseImageWindow}) {
        cases.push_back({close, Stage::Model, 1});
        cases.push_back({close, Stage::Buffers, whole.steps[Stage::Buffers] / 2});
        cases.push_back({close, Stage::Drawing, 1});
    }
    for (const Case &c : cases) {
        const std::string where = "stop " + std::to_string(int(c.stop)) + " at step "
            + std::to_string(c.at) + " of stage " + std::to_string(int(c.stage));
        const Run run = build(c.stop, c.stage, c.at);
        ASSERT_TRUE(run.acted) << where;
        EXPECT_EQ(openedView(), nullptr) << where;
        EXPECT_TRUE(dialogs.texts().isEmpty()) << where;
        EXPECT_GE(run.clears, 1) << where;
        EXPECT_FALSE(run.drawnWhenCleared) << where;
        if (c.stop == Stop::CloseImageWindow)
            EXPECT_TRUE(QApplication::topLevelWidgets().count(window) == 0) << where;
        else
            EXPECT_TRUE(window->isVisible()) << where;
        EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("FormLeft"), 0),
                  130)
            << where;
        EXPECT_EQ(settingsFile().ReadInteger(QStringLiteral("A3D"), QStringLiteral("FormTop"), 0),
                  130)
            << where;
        TMDIChild::closeAllChildren();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The panel fills its buffers in steps of at most a step's vertices, making each band's buffer
// in a step of its own. Stopped at any step it gives the buffers back and draws no surface; run
// to the end in small bands it draws what it drew from one band.
TEST_F(View3DFormTest, GLPanelBuffersAreFilledInStepsAndStopAtAnyOfThem)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    View3DWidget *panel = form->panel();
    // The light of a frame is placed under the previous frame's camera: frames are compared
    // from the second on.
    panel->grabFrame(Qt::white);
    const QImage inOneBand = panel->grabFrame(Qt::white);

    const SmallSteps small(64 * 4 * sizeof(SurfaceVertex)); // four columns of vertices a step
    panel->releaseSurface();
    panel->surfaceChanged();
    SteppedRun whole;
    ASSERT_TRUE(panel->BuildDisplayList(whole));
    EXPECT_LE(whole.largestAdvance, Surface3D::pointsPerStep(sizeof(SurfaceVertex)));
    EXPECT_FALSE(whole.backwards);
    EXPECT_EQ(whole.lastDone, whole.lastTotal);
    // Sixteen bands of four columns, each made and filled.
    EXPECT_GE(whole.steps, 2 * 64 / 4);
    panel->grabFrame(Qt::white);
    EXPECT_EQ(panel->grabFrame(Qt::white), inOneBand);

    for (int stop = 1; stop <= whole.steps; ++stop) {
        panel->releaseSurface();
        panel->surfaceChanged();
        SteppedRun stopped(stop);
        EXPECT_FALSE(panel->BuildDisplayList(stopped)) << stop;
        EXPECT_EQ(stopped.steps, stop);
        EXPECT_FALSE(panel->needsBuild()) << stop;
        EXPECT_EQ(centrePixel(form, Qt::white), qRgb(255, 255, 255)) << stop;
    }
    // A gain change fills the buffers it has again, without making new ones.
    panel->surfaceChanged();
    SteppedRun layout;
    ASSERT_TRUE(panel->BuildDisplayList(layout));
    panel->surfaceChanged();
    SteppedRun refill;
    ASSERT_TRUE(panel->BuildDisplayList(refill));
    EXPECT_LT(refill.steps, layout.steps);
    panel->grabFrame(Qt::white);
    EXPECT_EQ(panel->grabFrame(Qt::white), inOneBand);
}

// A surface too large to be filled at once follows the gain under a long operation with
// progress; while the scroll bar's thumb is dragged it waits for the thumb to be let go (the
// operation would disable the scroll bar under the mouse), and the status bar is cleared once
// the surface is drawn.
TEST_F(View3DFormTest, GLLargeSurfaceFollowsTheGainWithProgressAndTheThumbOnRelease)
{
    TForm3DSetting *form = openView();
    ASSERT_NE(form, nullptr);
    const SmallSteps small(64 * 4 * sizeof(SurfaceVertex));
    ASSERT_FALSE(form->panel()->buildsAtOnce());
    int steps = 0;
    bool drawnWhenCleared = false;
    LongOperation::installStatusBar({[&](const QString &text, int64_t, int64_t) {
                                         EXPECT_EQ(text, QStringLiteral("building the 3-D view"));
                                         ++steps;
                                     },
                                     [&] { drawnWhenCleared = form->panel()->surfaceDrawn(); }});
    ASSERT_TRUE(activate(*form));
    auto *gain = form->findChild<QScrollBar *>(QStringLiteral("ScrollBar1"));
    QStyleOptionSlider option;
    option.initFrom(gain);
    option.orientation = gain->orientation();
    option.minimum = gain->minimum();
    option.maximum = gain->maximum();
    option.sliderPosition = gain->sliderPosition();
    option.sliderValue = gain->value();
    option.singleStep = gain->singleStep();
    option.pageStep = gain->pageStep();
    option.subControls = QStyle::SC_All;
    const QPoint thumb
        = gain->style()
              ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, gain)
              .center();
    QTest::mousePress(gain, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(gain, thumb + QPoint(0, 15));
    ASSERT_TRUE(gain->isSliderDown());
    ASSERT_NE(gain->value(), 50);
    EXPECT_EQ(form->surface().ZGain(), 50);
    EXPECT_EQ(steps, 0);
    QTest::mouseRelease(gain, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(0, 15));
    LongOperation::installStatusBar({});
    EXPECT_EQ(form->surface().ZGain(), 100 - gain->value());
    EXPECT_GE(steps, 64 / 4);
    EXPECT_TRUE(drawnWhenCleared);
    EXPECT_TRUE(gain->isEnabled());
}

// Without OpenGL (a display without GLX, as over ssh -X) the view is refused with its message
// and every window stays as it was. Qt reads the variable when it starts, so the case runs in a
// process of its own.
TEST_F(View3DFormTest, GLWithoutOpenGLTheViewIsRefused)
{
    if (qEnvironmentVariable("QT_XCB_GL_INTEGRATION") != QLatin1String("none")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=View3DFormTest.GLWithoutOpenGLTheViewIsRefused")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    window = openImage(32, 32);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntilFramed(*window));
    const QRect before = window->geometry();
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_EQ(runCommand(QStringLiteral("View3D")), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(
        dialogs.texts(),
        QStringList {QStringLiteral("OpenGL is not available: the 3-D view cannot be shown.")});
    EXPECT_EQ(QApplication::topLevelWidgets().size(), tops.size());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), before);
}

} // namespace
