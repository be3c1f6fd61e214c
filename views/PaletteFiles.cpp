// Palette files of the palette editor: the four formats read and written by the format the file
// dialog's filter names, not by the file's extension.
#include "views/PaletteFiles.h"

#include "data/FileNames.h"
#include "platform/SaveFile.h"

#include <QFileInfo>

namespace PaletteFiles {

namespace {

QByteArray entryLine(const PaletteEntry &entry)
{
    // Decimal values separated by spaces, one entry per CR LF line; the JASC and text formats
    // share these lines.
    return QByteArray::number(entry.red) + ' ' + QByteArray::number(entry.green) + ' '
        + QByteArray::number(entry.blue) + "\r\n";
}

QByteArray entryLines(const TLogPalette &palette)
{
    QByteArray text;
    for (int i = 0; i < 256; ++i)
        text += entryLine(palette[i]);
    return text;
}

QByteArray rawBytes(const TLogPalette &palette)
{
    // Exactly 768 bytes: red, green and blue of each entry, entry 0 first.
    QByteArray bytes(768, '\0');
    for (int i = 0; i < 256; ++i) {
        bytes[3 * i] = static_cast<char>(palette[i].red);
        bytes[3 * i + 1] = static_cast<char>(palette[i].green);
        bytes[3 * i + 2] = static_cast<char>(palette[i].blue);
    }
    return bytes;
}

// One stop per entry, fractions with six decimals and '.', alpha 1.
QByteArray gradientText(const TLogPalette &palette)
{
    // QByteArray::number ignores the locale, so the decimal point is always '.'.
    const auto fraction = [](int value) { return QByteArray::number(value / 255.0, 'f', 6); };
    QByteArray text = "Gwyddion resource GwyGradient\r\n";
    for (int i = 0; i < 256; ++i)
        text += fraction(i) + ' ' + fraction(palette[i].red) + ' ' + fraction(palette[i].green)
            + ' ' + fraction(palette[i].blue) + " 1\r\n";
    return text;
}

} // namespace

Format formatFromFilterIndex(int index)
{
    // The filter index is 1-based in the order of openFilter; any other index gives Format::None.
    return index >= 1 && index <= 4 ? static_cast<Format>(index) : Format::None;
}

QString openFilter()
{
    return QStringLiteral("JASC-Palette (*.pal);;text file (*.txt);;bin file (*);;Gwyddion-Palette (*)");
}

QString saveFilter()
{
    return openFilter();
}

Result readPalette(const QString &fileName, Format format, TLogPalette &palette)
{
    switch (format) {
    case Format::Jasc:
        return readJascPalette(fileName, palette, Reader::Editor);
    case Format::Text:
        return readTextTriplets(fileName, palette, Reader::Editor);
    case Format::Binary:
        return readRawPalette(fileName, palette);
    case Format::Gradient:
        return readGradient(fileName, palette);
    case Format::None:
        break;
    }
    // Format::None reads nothing and reports Unreadable with no message.
    return {Status::Unreadable, {}};
}

QByteArray paletteBytes(const TLogPalette &palette, Format format)
{
    switch (format) {
    case Format::Jasc:
        // The three header lines come before the 256 entry lines.
        return "JASC-PAL\r\n0100\r\n256\r\n" + entryLines(palette);
    case Format::Text:
        return entryLines(palette);
    case Format::Binary:
        return rawBytes(palette);
    case Format::Gradient:
        return gradientText(palette);
    case Format::None:
        break;
    }
    return {};
}

Result writePalette(const QString &fileName, Format format, const TLogPalette &palette)
{
    if (format == Format::None)
        return {Status::Unreadable, QStringLiteral("No palette format chosen.")};
    QString reason;
    // The bytes are built first, and saveWhole writes the file as a whole or not at all.
    if (!saveWhole(fileName, paletteBytes(palette, format), &reason))
        return {Status::Unreadable, QStringLiteral("Cannot write %1: %2").arg(fileName, reason)};
    return {};
}

QString savedFileName(const QString &chosen, Format format)
{
    switch (format) {
    case Format::Text:
        return withoutExtension(chosen) + QStringLiteral(".txt");
    case Format::Binary:
        return withoutExtension(chosen) + QStringLiteral(".bin");
    case Format::Gradient:
        return withoutExtension(chosen);
    case Format::Jasc:
        // ".pal" is added only when the file name has no dot at all: "sky" becomes "sky.pal",
        // while "sky.dat" and "sky." stay as chosen.
        if (QFileInfo(chosen).suffix().isEmpty() && !QFileInfo(chosen).fileName().contains('.'))
            return chosen + QStringLiteral(".pal");
        return chosen;
    case Format::None:
        break;
    }
    return chosen;
}

} // namespace PaletteFiles
