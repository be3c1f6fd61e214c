// Keeping windows where the user can reach them: positions clamped onto a screen.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// `wanted` moved as little as needed for a frame of `size` to lie inside the available area of
// the screen under it (the primary screen when no screen is there). A frame larger than the area
// keeps its top left corner in it.
QPoint clampedOntoScreen(QPoint wanted, QSize size);

// Moves a top-level window onto the screen by clampedOntoScreen, using its frame size.
void keepOnScreen(QWidget &window);
