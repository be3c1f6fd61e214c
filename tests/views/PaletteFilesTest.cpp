// Tests of the palette editor's files: every format written and read back, the file names Save as
// writes, and the picture loader opening what the editor saved.
#include "views/PaletteFiles.h"

#include "data/Settings.h"

#include "TestUtil.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using PaletteFiles::Format;

// Every channel distinct, so that a shifted or swapped entry shows.
TLogPalette patternPalette()
{
    TLogPalette palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 % 256), 1};
    return palette;
}

bool sameColours(const TLogPalette &a, const TLogPalette &b)
{
    for (int i = 0; i < 256; ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue)
            return false;
    return true;
}

class PaletteFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString &name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(PaletteFilesTest, EveryFormatReadsBackWhatItWrote)
{
    const TLogPalette written = patternPalette();
    for (Format format : {Format::Jasc, Format::Text, Format::Binary, Format::Gradient}) {
        const QString file = path(QStringLiteral("p%1").arg(int(format)));
        ASSERT_TRUE(PaletteFiles::writePalette(file, format, written).ok()) << int(format);
        TLogPalette read;
        const PaletteFiles::Result result = PaletteFiles::readPalette(file, format, read);
        EXPECT_TRUE(result.ok()) << int(format) << result.message.toStdString();
        EXPECT_TRUE(sameColours(read, written)) << int(format);
    }
}

TEST_F(PaletteFilesTest, WrittenBytes)
{
    TLogPalette palette = patternPalette();
    palette[0] = {0, 0, 0, 1};
    const QByteArray jasc = PaletteFiles::paletteBytes(palette, Format::Jasc);
    EXPECT_TRUE(jasc.startsWith("JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n1 254 7\r\n"));
    EXPECT_EQ(jasc.count("\r\n"), 259);
    EXPECT_TRUE(PaletteFiles::paletteBytes(palette, Format::Text).endsWith("255 0 249\r\n"));
    const QByteArray raw = PaletteFiles::paletteBytes(palette, Format::Binary);
    ASSERT_EQ(raw.size(), 768);
    EXPECT_EQ(raw.mid(3, 3), QByteArray("\x01\xfe\x07", 3));
    const QByteArray gradient = PaletteFiles::paletteBytes(palette, Format::Gradient);
    EXPECT_TRUE(gradient.startsWith("Gwyddion resource GwyGradient\r\n"
                                    "0.000000 0.000000 0.000000 0.000000 1\r\n"
                                    "0.003922 0.003922 0.996078 0.027451 1\r\n"));
    EXPECT_TRUE(gradient.endsWith("1.000000 1.000000 0.000000 0.976471 1\r\n"));
}

TEST_F(PaletteFilesTest, ShortAndBrokenFilesKeepOtherEntries)
{
    const TLogPalette start = patternPalette();
    struct Case
    {
        const char *name;
        Format format;
        QByteArray bytes;
        bool ok;
        int changedEntry; // -1: none changed
    };
    const Case cases[] = {
        {"raw of 767 bytes", Format::Binary, QByteArray(767, '\x11'), false, -1},
        {"jasc with one line", Format::Jasc, "JASC-PAL\r\n0100\r\n256\r\n9 9 9\r\n", true, 0},
        {"text with one line", Format::Text, "9 9 9\n", true, 0},
        {"gradient with wrong header", Format::Gradient, "GwyGradient\n0 0 0 0 1\n", false, -1},
        {"jasc without header", Format::Jasc, "9 9 9\n9 9 9\n9 9 9\n", false, -1},
    };
    for (const Case &c : cases) {
        const QString file = path(QStringLiteral("broken"));
        writeFile(file, c.bytes);
        TLogPalette palette = start;
        EXPECT_EQ(PaletteFiles::readPalette(file, c.format, palette).ok(), c.ok) << c.name;
        for (int i = 0; i < 256; ++i) {
            const bool changed = !(palette[i] == start[i]);
            EXPECT_EQ(changed, i == c.changedEntry) << c.name << " entry " << i;
        }
    }

    writeFile(path(QStringLiteral("long.bin")), QByteArray(800, '\x22'));
    TLogPalette raw = start;
    EXPECT_TRUE(PaletteFiles::readPalette(path(QStringLiteral("long.bin")), Format::Binary, raw).ok());
    EXPECT_EQ(raw[255], (PaletteEntry {0x22, 0x22, 0x22, 1}));

    TLogPalette untouched = start;
    EXPECT_FALSE(PaletteFiles::readPalette(path(QStringLiteral("missing")), Format::Text, untouched).ok());
    EXPECT_TRUE(sameColours(untouched, start));
}

TEST_F(PaletteFilesTest, FailedWriteKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("kept.pal"));
    writeFile(file, "old");
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    const PaletteFiles::Result intoFolder =
        PaletteFiles::writePalette(path(QStringLiteral("sub")), Format::Jasc, patternPalette());
    EXPECT_FALSE(intoFolder.ok());
    EXPECT_FALSE(intoFolder.message.isEmpty());
    EXPECT_FALSE(PaletteFiles::writePalette(file, Format::None, patternPalette()).ok());
    EXPECT_EQ(readFile(file), QByteArray("old"));
}

TEST(PaletteFileNames, SaveAsNameByFormat)
{
    struct Case
    {
        QString chosen;
        Format format;
        QString saved;
    };
    const Case cases[] = {
        {"/d/scale.pal", Format::Jasc, "/d/scale.pal"},
        {"/d/scale.pal", Format::Text, "/d/scale.txt"},
        {"/d/scale.pal", Format::Binary, "/d/scale.bin"},
        {"/d/scale.pal", Format::Gradient, "/d/scale"},
        {"/d/scale", Format::Jasc, "/d/scale.pal"},
        {"/d.x/scale", Format::Text, "/d.x/scale.txt"},
        {"/d.x/a.b.c", Format::Gradient, "/d.x/a.b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaletteFiles::savedFileName(c.chosen, c.format), c.saved)
            << c.chosen.toStdString() << " " << int(c.format);
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(4), Format::Gradient);
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(5), Format::None);
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(0), Format::None);
}

// What the editor saves, under the name Save as gives it, the pictures load with the same colours.
TEST_F(PaletteFilesTest, PictureLoaderOpensSavedFiles)
{
    IniFile ini(path(QStringLiteral("vovizid.ini")));
    setSettings(&ini);
    ScopedScriptedDialogs messages;
    const TLogPalette written = patternPalette();
    for (Format format : {Format::Jasc, Format::Text, Format::Gradient}) {
        const QString file = PaletteFiles::savedFileName(path(QStringLiteral("look.pal")), format);
        ASSERT_TRUE(PaletteFiles::writePalette(file, format, written).ok());
        ini.WriteString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"), file);
        TLogPalette loaded;
        MakeGrayPalette(loaded);
        QString name;
        EXPECT_FALSE(LoadPalette(loaded, name)) << int(format);
        EXPECT_TRUE(sameColours(loaded, written)) << int(format);
    }
    setSettings(nullptr);
}

} // namespace
