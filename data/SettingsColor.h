// Colours as the settings file and the colour dialogs number them: red in the low byte, then
// green, then blue ([FontLabel] Color, [A3D] BGColor and the like).
#pragma once

#include <QColor>

// The colour of a stored number. A negative number names a system colour; it reads as black,
// the window text colour.
inline QColor colorFromInt(int value)
{
    if (value < 0)
        return Qt::black;
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline int colorToInt(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}
