// Tool-bar glyphs of our own, drawn in code so that they scale and need no image files.
#pragma once

#include <QIcon>
#include <QString>

// The glyph for a tool button, chosen by the command it runs (the menu item's objectName, e.g.
// "FileOpenItem"); an unknown name gives a plain framed square.
QIcon toolGlyph(const QString &commandName);
