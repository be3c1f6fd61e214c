// Keeping windows where the user can reach them: positions clamped onto a screen.
#include "shell/ScreenPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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

void keepOnScreen(QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QPoint placed = clampedOntoScreen(frame.topLeft(), frame.size());
    if (placed != frame.topLeft())
        window.move(window.pos() + (placed - frame.topLeft()));
}

namespace {

// A position given with move() before the window exists is the frame's. But a resize of the
// created, not yet mapped window (a main-window tool-bar mode, an image window's fit to its
// picture) hands the same numbers to the window system as the client area's position; the window
// manager then puts the client there and the frame a title bar higher, so every start would move
// the window up by the title bar and left by the border. This hold gives the frame its position
// again just before the window is mapped: after the widget's showEvent, when the native window
// is shown. The window may have grown since it was placed (a tool laid out for its picture), and
// only the window manager knows the frame's size: the hold pulls the window onto the screen with
// the size it is shown with, and once more when it first comes on screen. Not at the first move
// after mapping: while the window manager frames the window it may report where the new frame was
// made rather than where it goes, and pulling that passing place onto the screen would move the
// window there for good.
class FramePlacementHold : public QObject
{
public:
    explicit FramePlacementHold(QWidget &widget) : QObject(&widget), widget_(&widget)
    {
        setObjectName(QStringLiteral("FramePlacementHold"));
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == widget_) {
            // The native window exists from here on; its own show comes after the widget's.
            widget_->removeEventFilter(this);
            if (QWindow *window = widget_->windowHandle())
                window->installEventFilter(this);
            else
                deleteLater();
        } else if (event->type() == QEvent::Show && !mapped_) {
            if (auto *window = qobject_cast<QWindow *>(watched)) {
                // Until the window is framed, pos() is the frame position last asked for.
                window->setFramePosition(
                    clampedOntoScreen(widget_->pos(), widget_->frameGeometry().size()));
                mapped_ = true;
            }
        } else if (event->type() == QEvent::Expose && mapped_) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                window->removeEventFilter(this);
                if (widget_)
                    keepOnScreen(*widget_);
                deleteLater();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
    bool mapped_ = false;
};

} // namespace

void placeFrameAt(QWidget &window, QPoint wanted)
{
    // Before the first show the frame size is not known; the client size stands in for it.
    window.move(clampedOntoScreen(wanted, window.frameGeometry().size()));
    const bool held = window.findChild<FramePlacementHold *>(QStringLiteral("FramePlacementHold"),
                                                             Qt::FindDirectChildrenOnly);
    if (!window.isVisible() && !held)
        new FramePlacementHold(window);
}

QSize largestOnScreen(QSize wanted)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // A window not shown yet has no frame; the window manager gives it the one the program's
    // shown windows have (title bar and borders).
    QSize frame(0, 0);
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() != Qt::Popup
            && top->windowType() != Qt::ToolTip) {
            frame = (top->frameGeometry().size() - top->size()).expandedTo(QSize(0, 0));
            break;
        }
    }
    return wanted.boundedTo(screen->availableGeometry().size() - frame);
}
