// Keeping windows where the user can reach them: positions clamped onto a screen, and stored
// positions given back to the window's frame, the same geometry that was stored.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class IniFile;
class QWidget;

// `wanted` moved as little as needed for a frame of `size` to lie inside `area`. A frame larger
// than the area keeps its top left corner (the title bar) in it.
QPoint clampedInto(QPoint wanted, QSize size, const QRect &area);

// clampedInto the available area of the screen under `wanted` (the primary screen when no
// screen is there).
QPoint clampedOntoScreen(QPoint wanted, QSize size);

// Moves a top-level window onto the screen by clampedOntoScreen, using its frame size. A window
// the window manager has not framed yet (placed by placeFrameAt, or just shown) is pulled onto
// the screen from the position it was placed at, with its size now and, once known, its frame.
void keepOnScreen(QWidget &window);

// Puts the frame of a top-level window (title bar and border included, as pos() reports it and
// the settings store it) at `wanted`, pulled onto the screen with its frame. A window not shown
// yet keeps that frame position when it is first mapped, even when it is resized before or while
// the window manager frames it (see the .cpp); one that grew meanwhile is pulled onto the screen
// with its new size. Until its own frame is known, the frame of the program's framed windows
// stands in for it.
void placeFrameAt(QWidget &window, QPoint wanted);

// `wanted` bounded by the available area of the primary screen less the frame the program's
// windows get: for window sizes read from settings, which may come from a larger screen or a
// hand edit, and for windows that grow to the screen's size.
QSize largestOnScreen(QSize wanted);

// Stores a window's frame position (as pos() gives it and placeFrameAt takes it) under `topKey`
// and `leftKey` of `section`, the two as one change: another program on the same settings never
// leaves its top beside this one's left, a place neither window had.
void storeFramePosition(IniFile &settings, const QString &section, QPoint position,
                        const QString &topKey = QStringLiteral("TopPos"),
                        const QString &leftKey = QStringLiteral("LeftPos"));

// Stores a window's size under `widthKey` and `heightKey` of `section`, the two as one change.
void storeWindowSize(IniFile &settings, const QString &section, QSize size,
                     const QString &widthKey = QStringLiteral("Width"),
                     const QString &heightKey = QStringLiteral("Height"));
