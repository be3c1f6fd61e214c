// Keeping windows where the user can reach them: positions clamped onto a screen.
#include "shell/ScreenPlacement.h"

#include "platform/IniFile.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

QPoint clampedInto(QPoint wanted, QSize size, const QRect &area)
{
    const int x = std::clamp(wanted.x(), area.left(),
                             std::max(area.left(), area.right() - size.width() + 1));
    const int y = std::clamp(wanted.y(), area.top(),
                             std::max(area.top(), area.bottom() - size.height() + 1));
    return {x, y};
}

QPoint clampedOntoScreen(QPoint wanted, QSize size)
{
    QScreen *screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    return clampedInto(wanted, size, screen->availableGeometry());
}

namespace {

// The border and title bar a window manager put around `window`, as Qt last learnt them. While
// the window is being framed they may be stale: a frame window not sized yet gives negative ones.
QMargins frameMarginsOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// False for the stale margins of a window being framed, and for none at all.
bool isFrame(const QMargins &margins)
{
    return margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0
        && margins.bottom() >= 0 && !margins.isNull();
}

bool isOrdinaryWindow(const QWidget &widget)
{
    const Qt::WindowType type = widget.windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
        && type != Qt::Desktop;
}

// The frame the window manager gives the program's windows, learnt from one that is on the
// screen and framed already (none: no frame, as without a window manager).
QMargins expectedFrameMargins(const QWidget *except = nullptr)
{
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top == except || !top->isVisible() || !isOrdinaryWindow(*top))
            continue;
        const QWindow *window = top->windowHandle();
        if (!window || !window->isExposed())
            continue;
        const QMargins margins = frameMarginsOf(*top);
        if (isFrame(margins))
            return margins;
    }
    return {};
}

// A position given with move() before the window exists is the frame's. But a resize of the
// created, not yet mapped window (a main-window tool-bar mode, an image window's fit to its
// picture) hands the same numbers to the window system as the client area's position; the window
// manager then puts the client there and the frame a title bar higher, so every start would move
// the window up by the title bar and left by the border. This hold gives the frame its position
// again just before the window is mapped (after the widget's showEvent, when the native window is
// shown), pulled onto the screen with the size the window is shown with and the frame the program's
// other windows have. Until the window manager has framed the window and it is exposed, each
// change of size asks for that frame position again, with the real frame once it is known.
//
// Every ask is made from the wanted position, never from where the window is reported to be:
// while the window manager reparents a new window, Qt may report it for a moment at the corner of
// the screen, and a move relative to that would leave it there.
class FramePlacementHold : public QObject
{
public:
    FramePlacementHold(QWidget &widget, QPoint wanted)
        : QObject(&widget), widget_(&widget), wanted_(wanted)
    {
        setObjectName(QStringLiteral("FramePlacementHold"));
        widget.installEventFilter(this);
    }

    // For a window shown before it was held: its native window is shown already.
    void holdShownWindow(QWindow &window)
    {
        window_ = &window;
        window.installEventFilter(this);
    }

    void setWanted(QPoint wanted)
    {
        wanted_ = wanted;
        asked_.reset();
        recheck();
    }

    // The size may have changed: once the native window is shown, the frame goes where it fits.
    void recheck()
    {
        if (window_)
            askForFrame();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == widget_ && type == QEvent::Show && !window_) {
            // The native window exists from here on; its own show comes after the widget's.
            if (QWindow *window = widget_->windowHandle())
                window->installEventFilter(this);
            else
                finish();
        } else if (type == QEvent::Show && watched != widget_ && !window_) {
            window_ = qobject_cast<QWindow *>(watched);
            askForFrame();
        } else if (window_
                   && (watched == widget_ ? type == QEvent::Resize || type == QEvent::Move
                                          : type == QEvent::Expose)) {
            // A resize by the program may have sent the client's position as the frame's.
            if (type == QEvent::Resize)
                asked_.reset();
            askForFrame();
            if (window_->isExposed())
                finish();
        }
        return false;
    }

private:
    QSize frameSize() const
    {
        const QMargins known = frameMarginsOf(*widget_);
        return widget_->size().grownBy(isFrame(known) ? known : expectedFrameMargins(widget_));
    }

    void askForFrame()
    {
        if (!widget_ || !window_)
            return;
        const QPoint placed = clampedOntoScreen(wanted_, frameSize());
        if (asked_ == placed)
            return;
        asked_ = placed;
        window_->setFramePosition(placed);
    }

    void finish()
    {
        if (widget_)
            widget_->removeEventFilter(this);
        if (window_)
            window_->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    QPoint wanted_;
    std::optional<QPoint> asked_;
};

// The hold of a window that is not framed yet, if any.
FramePlacementHold *pendingHold(QWidget &window)
{
    return window.findChild<FramePlacementHold *>(QStringLiteral("FramePlacementHold"),
                                                  Qt::FindDirectChildrenOnly);
}

} // namespace

void keepOnScreen(QWidget &window)
{
    // Shown but not framed yet: where the window is reported to be may be a passing state, and
    // its frame is not known; it is held at the position it was given.
    FramePlacementHold *hold = pendingHold(window);
    QWindow *handle = window.windowHandle();
    if (!hold && window.isVisible() && handle && !handle->isExposed()) {
        hold = new FramePlacementHold(window, window.pos());
        hold->holdShownWindow(*handle);
    }
    if (hold) {
        hold->recheck();
        return;
    }
    const QRect frame = window.frameGeometry();
    const QPoint placed = clampedOntoScreen(frame.topLeft(), frame.size());
    if (placed != frame.topLeft())
        window.move(window.pos() + (placed - frame.topLeft()));
}

void placeFrameAt(QWidget &window, QPoint wanted)
{
    FramePlacementHold *hold = pendingHold(window);
    if (window.isVisible()) {
        if (hold) // shown, not framed yet
            hold->setWanted(wanted);
        else // on the screen and framed: move() takes the frame's position
            window.move(clampedOntoScreen(wanted, window.frameGeometry().size()));
        return;
    }
    // Until the window is shown, pos() gives back this frame position.
    window.move(clampedOntoScreen(wanted, window.size().grownBy(expectedFrameMargins(&window))));
    if (hold)
        hold->setWanted(wanted);
    else
        new FramePlacementHold(window, wanted);
}

QSize largestOnScreen(QSize wanted)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // A window not shown yet has no frame; the window manager gives it the one the program's
    // shown windows have (title bar and borders).
    const QMargins frame = expectedFrameMargins();
    return wanted.boundedTo(screen->availableGeometry().size().shrunkBy(frame));
}

void storeFramePosition(IniFile &settings, const QString &section, QPoint position,
                        const QString &topKey, const QString &leftKey)
{
    settings.writeTogether(section, {{topKey, IniFile::integerText(position.y())},
                                     {leftKey, IniFile::integerText(position.x())}});
}

void storeWindowSize(IniFile &settings, const QString &section, QSize size,
                     const QString &widthKey, const QString &heightKey)
{
    settings.writeTogether(section, {{widthKey, IniFile::integerText(size.width())},
                                     {heightKey, IniFile::integerText(size.height())}});
}
