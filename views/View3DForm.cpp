// The 3-D view window.
#include "views/View3DForm.h"

#include "data/Picture.h"
#include "data/SettingsColor.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"
#include "views/ShowThread.h"
#include "views/View3DWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <new>

namespace {

constexpr int HelpContext3D = 26;
const QString Section = QStringLiteral("A3D");
// Client area of the window as designed.
constexpr int DesignClientWidth = 718;
constexpr int DesignClientHeight = 517;
constexpr int DefaultScrollBar1Pos = 50;
constexpr int DefaultBackground = 16777215; // white
// Distance of the Hide Toolbar button's top from the client area's bottom edge.
constexpr int HideToolbarFromBottom = DesignClientHeight - 475;
const QString NoOpenGLMessage
    = QStringLiteral("OpenGL is not available: the 3-D view cannot be shown.");
const QString BuildingText = QStringLiteral("building the 3-D view");

// The open view: at most one exists, also while it is still being built.
QPointer<TForm3DSetting> openView;

// The millisecond clock of the mouse's flick rule.
uint32_t tickCount()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return uint32_t(clock.elapsed());
}

void paintSwatch(QPushButton *swatch, const QColor &color)
{
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;")
                              .arg(color.name()));
}

// One part of a longer run's progress: steps of the part fill `share` of the whole's `total`
// from `offset` on.
class ProgressPart final : public Progress
{
public:
    ProgressPart(Progress &whole, int64_t offset, int64_t share, int64_t total)
        : whole_(whole), offset_(offset), share_(share), total_(total)
    { }
    void step(int64_t done, int64_t total) override
    {
        const int64_t part = total > 0 ? int64_t(double(share_) * double(done) / double(total)) : 0;
        whole_.step(offset_ + std::clamp<int64_t>(part, 0, share_), total_);
    }
    bool cancelled() const override { return whole_.cancelled(); }

private:
    Progress &whole_;
    int64_t offset_;
    int64_t share_;
    int64_t total_;
};

// Esc pressed in any of the program's windows stops `operation`, as it stops a load: the view is
// hidden until its model is built, so its own Cancel cannot have the key yet. A modal dialog
// keeps its Esc.
class EscapeStops final : public QObject
{
public:
    explicit EscapeStops(LongOperation &operation) : operation_(operation)
    {
        qApp->installEventFilter(this);
    }
    ~EscapeStops() override { qApp->removeEventFilter(this); }

protected:
    // Every key press is offered as a shortcut before it is delivered, also one that a window's
    // own Esc shortcut then takes instead: the offer is seen whichever window has the key.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && !QApplication::activeModalWidget())
            operation_.cancel();
        return false;
    }

private:
    LongOperation &operation_;
};

const TSXMPicture *currentPicture(TMDIChild *window)
{
    if (!window)
        return nullptr;
    const int channel = window->ChannelIndex;
    const int frame = window->FrameIndex;
    if (channel < 0 || std::size_t(channel) >= window->Pictures.size())
        return nullptr;
    const auto &frames = window->Pictures[std::size_t(channel)];
    if (frame < 0 || std::size_t(frame) >= frames.size())
        return nullptr;
    return frames[std::size_t(frame)].get();
}

} // namespace

TForm3DSetting::TForm3DSetting(TMDIChild *owner)
    : ToolWindow(owner, QStringLiteral("3D-View "), HelpContext3D)
{
    setObjectName(QStringLiteral("Form3DSetting"));
    openView = this;
    state_.reset();
    buildWindow();
    resize(DesignClientWidth, DesignClientHeight);
    placeFromSettings();
    if (TouchAvailable)
        TouchWindow = new TTouchWindow(Panel1);
    setTouchTarget(this);
    // The spin thread only posts redraws; the panel drops them once it is gone.
    QPointer<View3DWidget> panel = Panel1;
    ShowThread = std::make_unique<TShowThread>(state_, [panel] {
        QMetaObject::invokeMethod(
            panel, [panel] { if (panel) panel->update(); }, Qt::QueuedConnection);
    });
    ShowThread->start(QThread::LowPriority);
}

TForm3DSetting::~TForm3DSetting()
{
    FormClose();
}

void TForm3DSetting::buildWindow()
{
    GBVorschau = new QGroupBox(QStringLiteral("Palette"), this);
    GBVorschau->setObjectName(QStringLiteral("GBVorschau"));
    GBVorschau->setGeometry(16, 16, 65, 337);
    ImageFarbverlauf = new QLabel(GBVorschau);
    ImageFarbverlauf->setObjectName(QStringLiteral("ImageFarbverlauf"));
    ImageFarbverlauf->setGeometry(16, 24, 32, 302);

    Label1 = new QLabel(QStringLiteral("z-Gain"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(92, 72, 60, 20);
    ScrollBar1 = new QScrollBar(Qt::Vertical, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setGeometry(104, 96, 17, 105);
    ScrollBar1->setRange(0, 99);
    ScrollBar1->setValue(DefaultScrollBar1Pos);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm3DSetting::ScrollBar1Change);
    connect(ScrollBar1, &QScrollBar::sliderReleased, this, &TForm3DSetting::ScrollBar1Change);

    GBHintergrundfarbe = new QGroupBox(QStringLiteral("BackGroundColor"), this);
    GBHintergrundfarbe->setObjectName(QStringLiteral("GBHintergrundfarbe"));
    GBHintergrundfarbe->setGeometry(96, 224, 120, 57);
    Panel2 = new QPushButton(GBHintergrundfarbe);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(16, 22, 25, 25);
    Panel2->setToolTip(QStringLiteral("Choose the background colour"));
    connect(Panel2, &QPushButton::clicked, this, &TForm3DSetting::Panel2Click);

    GroupBoxSkala = new QGroupBox(QStringLiteral("ScalaBar"), this);
    GroupBoxSkala->setObjectName(QStringLiteral("GroupBoxSkala"));
    GroupBoxSkala->setGeometry(96, 296, 120, 57);
    CheckBoxSkala = new QCheckBox(QStringLiteral("Show"), GroupBoxSkala);
    CheckBoxSkala->setObjectName(QStringLiteral("CheckBoxSkala"));
    CheckBoxSkala->setGeometry(16, 24, 90, 22);
    connect(CheckBoxSkala, &QCheckBox::clicked, this, &TForm3DSetting::CheckBoxSkalaClick);

    DefaultBtn = new QPushButton(QStringLiteral("Default"), this);
    DefaultBtn->setObjectName(QStringLiteral("DefaultBtn"));
    DefaultBtn->setGeometry(8, 384, 89, 25);
    connect(DefaultBtn, &QPushButton::clicked, this, &TForm3DSetting::DefaultBtnClick);
    CopyButton = new QPushButton(QStringLiteral("Copy"), this);
    CopyButton->setObjectName(QStringLiteral("CopyButton"));
    CopyButton->setGeometry(8, 416, 89, 25);
    connect(CopyButton, &QPushButton::clicked, this, &TForm3DSetting::CopyButtonClick);

    Panel1 = new View3DWidget(state_, this);
    Panel1->setGeometry(224, 8, 489, 489);
    Panel1->setSurface(&surface_);
    Panel1->setBackground(background_);
    Panel1->glMissing = [this] {
        glMissing_ = true;
        closeLater(NoOpenGLMessage);
    };
    Panel1->buffersLost = [this] {
        QMetaObject::invokeMethod(this, &TForm3DSetting::rebuildSurface, Qt::QueuedConnection);
    };
    Panel1->mousePressed = [this](QMouseEvent *e) {
        Panel1MouseDown(e->button(), e->modifiers(), int(e->position().x()),
                        int(e->position().y()));
    };
    Panel1->mouseMoved = [this](QMouseEvent *e) {
        Panel1MouseMove(int(e->position().x()), int(e->position().y()));
    };
    Panel1->mouseReleased = [this](QMouseEvent *) { Panel1MouseUp(); };
    Panel1->wheelTurned = [this](QWheelEvent *e) { Image1MouseWheel(e->angleDelta().y()); };

    // After the panel, so it stays reachable when the widened panel covers the tool column.
    HideToolbarBtn = new QPushButton(QStringLiteral("Hide Toolbar"), this);
    HideToolbarBtn->setObjectName(QStringLiteral("HideToolbarBtn"));
    HideToolbarBtn->setGeometry(8, 475, 89, 25);
    connect(HideToolbarBtn, &QPushButton::clicked, this, &TForm3DSetting::HideToolbarBtnClick);
    HideToolbarBtn->raise();

    // The form's cancel button: Esc leaves full screen (and stops the model while it is built).
    CancelButton = new QPushButton(QStringLiteral("Cancel FullScreen"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->hide();
    connect(CancelButton, &QPushButton::clicked, this, &TForm3DSetting::CancelButtonClick);
    setCancelButton(CancelButton);
}

void TForm3DSetting::placeFromSettings()
{
    const IniFile &ini = settingsFile();
    placeFrameAt(*this,
                 QPoint(ini.ReadInteger(Section, QStringLiteral("FormLeft"), 200),
                        ini.ReadInteger(Section, QStringLiteral("FormTop"), 200)));
    placedAt_ = pos();
}

bool TForm3DSetting::SetPicture(const TSXMPicture *picture)
{
    if (!picture) {
        closeLater(
            QStringLiteral("Not possible to show 3D!\rPlease restart Vovizid and try again"));
        return false;
    }
    return buildView(*picture);
}

// Builds the view under one long operation that lasts until the surface is on screen: the model
// is copied while the view is still hidden (the image window cannot be freed meanwhile), then the
// view is shown, which makes the panel's context, and the panel's vertex buffers are filled. The
// status bar shows the progress; Esc in any of the program's windows, or closing the view or its
// image window, stops the build at its next step, gives back what it took and closes the view.
// False when the view closes.
bool TForm3DSetting::buildView(const TSXMPicture &picture)
{
    const QScopedValueRollback<bool> busy(building_, true);
    const QScopedValueRollback<BuildStage> stage(buildStage_, BuildStage::Model);
    LongOperation operation(this, CancelButton, BuildingText);
    const EscapeStops escape(operation);
    operation.useWindow(owner());
    // The surface is built at the stored gain at once (the scroll bar changes nothing while
    // there is no surface).
    restoreControls();
    // The progress bar's share of the copy and of the buffers follows the bytes each writes.
    constexpr int64_t ModelShare = sizeof(double);
    constexpr int64_t BuffersShare = sizeof(SurfaceVertex);
    constexpr int64_t Whole = ModelShare + BuffersShare;
    ProgressPart model(operation, 0, ModelShare, Whole);
    QString message;
    if (!surface_.SetPicture(picture, 100 - ScrollBar1->value(), message, model))
        return abandonBuild(message);
    operation.releaseWindow(owner());
    ImageFarbverlauf->setPixmap(QPixmap::fromImage(surface_.paletteBar()));
    Panel1->surfaceChanged();
    show();
    ProgressPart buffers(operation, ModelShare, BuffersShare, Whole);
    // The empty view is drawn before its buffers are filled: it is on screen at once, and the
    // surface's first frame is lit like every later one (the light stands under the previous
    // frame's camera).
    buildStage_ = BuildStage::FirstFrame;
    waitFor([this] { return glMissing_ || (Panel1->glReady() && Panel1->framePainted()); }, buffers,
            0);
    buildStage_ = BuildStage::Buffers;
    if (!fillPanel(buffers))
        return abandonBuild({});
    buildStage_ = BuildStage::Drawing;
    waitFor([this] { return Panel1->surfaceDrawn(); }, buffers, 1);
    if (operation.cancelled())
        return abandonBuild({});
    return true;
}

// Fills the panel's buffers, again on a context made anew meanwhile. False when stopped or when
// the panel has no context.
bool TForm3DSetting::fillPanel(Progress &progress)
{
    while (Panel1->glReady() && !Panel1->BuildDisplayList(progress)) {
        if (progress.cancelled())
            return false;
    }
    return Panel1->glReady();
}

// A build that stopped: the model and the buffers go at once, the view closes after the message.
bool TForm3DSetting::abandonBuild(const QString &message)
{
    Panel1->releaseSurface();
    surface_.clear();
    if (!glMissing_)
        closeLater(message);
    return false;
}

// Fills the panel's buffers again (a new gain, a new context). A small surface is filled at once;
// a larger one under a long operation that lasts until it is drawn, which closing the view stops.
void TForm3DSetting::rebuildSurface()
{
    if (building_ || !Panel1->needsBuild() || !Panel1->glReady())
        return;
    const QScopedValueRollback<bool> busy(building_, true);
    if (Panel1->buildsAtOnce()) {
        NoProgress progress;
        Panel1->BuildDisplayList(progress);
        return;
    }
    LongOperation operation(this, nullptr, BuildingText);
    if (!fillPanel(operation)) {
        // Without a context the panel asks again when it has one.
        if (operation.cancelled())
            abandonBuild({});
        return;
    }
    waitFor([this] { return Panel1->surfaceDrawn(); }, operation, 1);
}

// Processes events until `done` holds, `progress` is cancelled, or the view is hidden or
// minimised (a view that is not on screen draws nothing), showing `reached` of one step of
// `progress` meanwhile.
void TForm3DSetting::waitFor(const std::function<bool()> &done, Progress &progress, int64_t reached)
{
    // Wakes the wait now and then, so that the status bar and Cancel are served without input.
    QTimer wake;
    wake.start(LongOperation::PumpIntervalMs);
    while (!done() && !progress.cancelled() && isVisible() && !isMinimized()) {
        progress.step(reached, 1);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The controls as the settings left them; the gain is the one the surface is built at.
void TForm3DSetting::restoreControls()
{
    const IniFile &ini = settingsFile();
    ScrollBar1->setValue(std::clamp(
        ini.ReadInteger(Section, QStringLiteral("ScrollBar1Pos"), DefaultScrollBar1Pos), 0, 99));
    setBackground(
        colorFromInt(ini.ReadInteger(Section, QStringLiteral("BGColor"), DefaultBackground)));
    CheckBoxSkala->setChecked(ini.ReadBool(Section, QStringLiteral("CheckBoxSkala"), false));
    Panel1->setScaleBarsShown(CheckBoxSkala->isChecked());
}

void TForm3DSetting::setBackground(const QColor &color)
{
    background_ = color;
    paintSwatch(Panel2, color);
    Panel1->setBackground(color);
}

void TForm3DSetting::closeLater(const QString &message)
{
    if (!message.isEmpty())
        dialogs().showMessage(message);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm3DSetting::ScrollBar1Change()
{
    const int gain = 100 - ScrollBar1->value();
    if (surface_.empty() || building_ || gain == surface_.ZGain())
        return;
    // A long build disables the scroll bar, which would end a drag of its thumb: a surface that
    // takes more than a moment follows the thumb when it is let go.
    if (ScrollBar1->isSliderDown() && !Panel1->buildsAtOnce())
        return;
    surface_.setGain(gain);
    Panel1->surfaceChanged();
    rebuildSurface();
}

void TForm3DSetting::Panel2Click()
{
    const std::optional<QColor> chosen = dialogs().chooseColor(background_);
    if (!chosen)
        return;
    setBackground(*chosen);
    settingsFile().WriteInteger(Section, QStringLiteral("BGColor"), colorToInt(*chosen));
}

void TForm3DSetting::CheckBoxSkalaClick()
{
    Panel1->setScaleBarsShown(CheckBoxSkala->isChecked());
}

void TForm3DSetting::DefaultBtnClick()
{
    state_.reset();
    state_.stopSpin();
    // The gain goes back too, so the scroll bar, the surface and the scale bars agree.
    if (ScrollBar1->value() != DefaultScrollBar1Pos)
        ScrollBar1->setValue(DefaultScrollBar1Pos);
    Panel1->update();
}

void TForm3DSetting::CopyButtonClick()
{
    // One frame on white, whatever the background: the stored colour is never touched.
    const QImage frame = Panel1->grabFrame(Qt::white);
    if (frame.isNull())
        return;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/bmp"), bottomUpBitmap32(frame));
    data->setImageData(frame);
    QGuiApplication::clipboard()->setMimeData(data);
}

void TForm3DSetting::HideToolbarBtnClick()
{
    ToolbarHidden = !ToolbarHidden;
    HideToolbarBtn->setText(ToolbarHidden ? QStringLiteral("Show Toolbar")
                                          : QStringLiteral("Hide Toolbar"));
    FormResize();
}

void TForm3DSetting::CancelButtonClick()
{
    showNormal();
}

void TForm3DSetting::Panel1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                     int x, int y)
{
    if (TouchActive)
        return;
    mouse_.Panel1MouseDown(button, modifiers.testFlag(Qt::ShiftModifier),
                           modifiers.testFlag(Qt::ControlModifier), x, y, tickCount());
    Panel1->update();
}

void TForm3DSetting::Panel1MouseMove(int x, int y)
{
    if (TouchActive || state_.MouseMode <= 0)
        return;
    mouse_.Panel1MouseMove(x, y, Panel1->width(), tickCount());
    Panel1->update();
}

void TForm3DSetting::Panel1MouseUp()
{
    mouse_.Panel1MouseUp();
    ShowThread->wake();
}

void TForm3DSetting::Image1MouseWheel(int wheelDelta)
{
    state_.ZoomView(-wheelDelta / 10.0);
    Panel1->update();
}

QWidget *TForm3DSetting::touchPanel() const
{
    return Panel1;
}

void TForm3DSetting::touchMouseDown(int x, int y)
{
    Panel1MouseDown(Qt::LeftButton, Qt::NoModifier, x, y);
}

void TForm3DSetting::touchMouseMove(int x, int y)
{
    Panel1MouseMove(x, y);
}

void TForm3DSetting::touchZoom(double delta)
{
    state_.ZoomView(delta);
    Panel1->update();
}

void TForm3DSetting::touchEnded()
{
    state_.MouseMode = 0;
    ShowThread->wake();
}

void TForm3DSetting::moveEvent(QMoveEvent *event)
{
    ToolWindow::moveEvent(event);
    if (const QWindow *window = windowHandle(); window && window->isExposed())
        placedAt_ = pos();
}

void TForm3DSetting::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    FormResize();
}

// The tallest client area the window's screen leaves room for, its frame included.
int TForm3DSetting::tallestClientHeight() const
{
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return QWIDGETSIZE_MAX;
    const int frame = frameGeometry().height() - height();
    return shown->availableGeometry().height() - std::max(frame, 0);
}

void TForm3DSetting::FormResize()
{
    const int left = ToolbarHidden ? 8 : 224;
    int side = std::max(width() - (ToolbarHidden ? 16 : 232), 16);
    // The panel is square and the window's height follows its width, up to what the screen
    // holds; a maximised or full-screen window keeps the size the screen gives it.
    const bool screenSized = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const int tallest = screenSized ? height() : tallestClientHeight();
    side = std::max(std::min(side, tallest - 16), 16);
    Panel1->setGeometry(left, 8, side, side);
    const int clientHeight = screenSized ? height() : side + 16;
    HideToolbarBtn->move(8, clientHeight - HideToolbarFromBottom);
    if (!screenSized && height() != clientHeight)
        resize(width(), clientHeight);
}

void TForm3DSetting::closeEvent(QCloseEvent *event)
{
    FormClose();
    ToolWindow::closeEvent(event);
}

void TForm3DSetting::FormClose()
{
    if (closing_)
        return;
    closing_ = true;
    // The thread only posts redraws, so waiting for it cannot block on the GUI thread.
    ShowThread->stop();
    IniFile &ini = settingsFile();
    ini.WriteInteger(Section, QStringLiteral("ScrollBar1Pos"), ScrollBar1->value());
    ini.WriteBool(Section, QStringLiteral("CheckBoxSkala"), CheckBoxSkala->isChecked());
    storeFramePosition(ini, Section, placedAt_, QStringLiteral("FormTop"),
                       QStringLiteral("FormLeft"));
    if (touchTarget() == this)
        setTouchTarget(nullptr);
    if (openView == this)
        openView = nullptr;
    delete TouchWindow;
    TouchWindow = nullptr;
}

void registerView3DTool(ToolRegistry &registry)
{
    registry.add({.command = "View3D",
                  .instanceName = "Form3DSetting",
                  .reuseOpenInstance = true,
                  .helpContext = HelpContext3D,
                  .helpPage = "view-3d.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      TMDIChild *window = context.imageWindow();
                      if (openView) {
                          openView->raise();
                          return openView;
                      }
                      // Without OpenGL the panel's window could not even be drawn: nothing
                      // is created, every window stays as it is.
                      if (!View3DWidget::openGLAvailable()) {
                          dialogs().showMessage(NoOpenGLMessage);
                          return nullptr;
                      }
                      auto *form = new TForm3DSetting(window);
                      if (!form->SetPicture(currentPicture(window)))
                          return nullptr;
                      return form;
                  }});
}
