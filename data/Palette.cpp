// Colour palettes of pictures: the three built-in palettes and the four palette file formats.
#include "data/Palette.h"

#include "data/Settings.h"
#include "platform/IniFile.h"
#include "platform/Rounding.h"

void MakeGrayPalette(TLogPalette &palette)
{
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 1};
}

void MakeDidizPalette(TLogPalette &palette)
{
    MakeGrayPalette(palette);
}

void MakeSkyPalette(TLogPalette &palette)
{
    MakeGrayPalette(palette);
}

QString paletteSetting()
{
    IniFile *file = settings();
    return file ? file->ReadString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"), {})
                : QString();
}

bool LoadPalette(TLogPalette &palette, QString &paletteName)
{
    const QString name = paletteSetting();
    if (!paletteName.isEmpty() && paletteName == name)
        return false;
    paletteName = name;
    if (name.isEmpty())
        return true;
    if (name == QLatin1String("Didiz"))
        MakeDidizPalette(palette);
    else if (name == QLatin1String("Gray"))
        MakeGrayPalette(palette);
    else if (name == QLatin1String("Sky"))
        MakeSkyPalette(palette);
    else
        return true;
    return false;
}

void InitPalette(TLogPalette &palette, QString &paletteName)
{
    palette.version = 0x300;
    palette.entryCount = 256;
    if (LoadPalette(palette, paletteName))
        MakeDidizPalette(palette);
}

bool LoadGradientPalette(TLogPalette &palette, const QString &fileName)
{
    return true;
}

namespace PaletteFiles {
Result readJascPalette(const QString &, TLogPalette &) { return {Status::Unreadable, {}}; }
Result readTextTriplets(const QString &, TLogPalette &) { return {Status::Unreadable, {}}; }
Result readGradient(const QString &, TLogPalette &) { return {Status::Unreadable, {}}; }
Result readRawPalette(const QString &, TLogPalette &) { return {Status::Unreadable, {}}; }
} // namespace PaletteFiles

void forgetShownPaletteMessages() {}
