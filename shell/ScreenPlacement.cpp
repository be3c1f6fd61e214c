// Keeping windows where the user can reach them: positions clamped onto a screen.
#include "shell/ScreenPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint clampedOntoScreen(QPoint wanted, QSize size)
{
    QScreen *screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    const QRect area = screen->availableGeometry();
    const int x = std::clamp(wanted.x(), area.left(),
                             std::max(area.left(), area.right() - size.width() + 1));
    const int y = std::clamp(wanted.y(), area.top(),
                             std::max(area.top(), area.bottom() - size.height() + 1));
    return {x, y};
}

void keepOnScreen(QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QPoint placed = clampedOntoScreen(frame.topLeft(), frame.size());
    if (placed != frame.topLeft())
        window.move(window.pos() + (placed - frame.topLeft()));
}
