// Input as the window system delivers it: posted, so that it waits in the queue until the
// program next handles events (a long operation's pause, its last look, or the event loop once a
// handler has returned), and is not handled inside the call that makes it.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>

// A left click in the middle of `button`: a press and a release.
inline void postClick(QAbstractButton *button)
{
    const QPointF centre = QRectF(button->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(button,
                                    new QMouseEvent(type, centre, button->mapToGlobal(centre),
                                                    Qt::LeftButton, held, Qt::NoModifier));
    }
}
