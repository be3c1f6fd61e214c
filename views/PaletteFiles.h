// Palette files of the palette editor: the four formats read and written by the format the file
// dialog's filter names, not by the file's extension.
#pragma once

#include "data/Palette.h"

#include <QString>

namespace PaletteFiles {

// The file dialog's filter index: 1 JASC, 2 text triplets, 3 768 raw bytes, 4 gradient.
enum class Format { None = 0, Jasc = 1, Text = 2, Binary = 3, Gradient = 4 };

Format formatFromFilterIndex(int index);

// Open and save dialog filters, in the order of Format.
QString openFilter();
QString saveFilter();

// Reads `fileName` in `format` into `palette`; entries a file does not reach keep their colours.
// A JASC header line that does not match adds its message to headerMessages and reading goes
// on; text entry lines are read while the file has lines; a raw file shorter than one palette
// changes nothing (Status::Short).
Result readPalette(const QString &fileName, Format format, TLogPalette &palette);

// The file contents of `palette` in `format` (text with CR LF line ends).
QByteArray paletteBytes(const TLogPalette &palette, Format format);

// Writes the whole file or nothing (the old file stays when writing fails); the message names the
// failure.
Result writePalette(const QString &fileName, Format format, const TLogPalette &palette);

// The name Save as writes: text gets ".txt", raw bytes ".bin", a gradient no extension (the
// picture loader reads every name other than .pal and .txt as a gradient, then as raw bytes), JASC
// keeps the name, ".pal" added when it has no extension.
QString savedFileName(const QString &chosen, Format format);

} // namespace PaletteFiles
