// Tests of the palette editor's files: every format written and read back, a failed write (a full
// disk among them) keeping the earlier file, the file names Save as writes, and the picture loader
// opening what the editor saved.
#include "views/PaletteFiles.h"
#include "views/PaletteEdit.h"

#include "data/Settings.h"

#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using PaletteFiles::Format;

// Every channel distinct, so that a shifted or swapped entry shows.
TLogPalette patternPalette()
{
    // Entry i gets red i, green 255 - i, blue i * 7 mod 256 and flags 1, so entry 1 is (1, 254, 7)
    // and entry 255 is (255, 0, 249), since 1785 - 6 * 256 = 249.
    TLogPalette palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 % 256), 1};
    return palette;
}

// Only red, green and blue are compared and the flags are ignored, so a format that does not store
// flags still compares equal after a round trip.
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
    // Every test of the fixture writes into this folder, so a folder that could not be made stops
    // the test before any path is used.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Joins a bare file name onto the temporary folder, which QTemporaryDir removes with its
    // contents when the fixture is destroyed.
    QString path(const QString &name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(PaletteFilesTest, EveryFormatReadsBackWhatItWrote)
{
    const TLogPalette written = patternPalette();
    for (Format format : {Format::Jasc, Format::Text, Format::Binary, Format::Gradient}) {
        // The name carries the enum value, so each format writes and reads its own file.
        const QString file = path(QStringLiteral("p%1").arg(int(format)));
        ASSERT_TRUE(PaletteFiles::writePalette(file, format, written).ok()) << int(format);
        TLogPalette read;
        // The read starts from a default palette, so only what the file holds can make the colours
        // match.
        const PaletteFiles::Result result = PaletteFiles::readPalette(file, format, read);
        EXPECT_TRUE(result.ok()) << int(format) << result.message.toStdString();
        EXPECT_TRUE(sameColours(read, written)) << int(format);
    }
}

TEST_F(PaletteFilesTest, WrittenBytes)
{
    TLogPalette palette = patternPalette();
    // Entry 0 is set to black so that the first entry line is the known "0 0 0".
    palette[0] = {0, 0, 0, 1};
    const QByteArray jasc = PaletteFiles::paletteBytes(palette, Format::Jasc);
    EXPECT_TRUE(jasc.startsWith("JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n1 254 7\r\n"));
    // 259 line ends are the three header lines plus one line for each of the 256 entries.
    EXPECT_EQ(jasc.count("\r\n"), 259);
    // The text format ends with entry 255, (255, 0, 249), followed by a CRLF.
    EXPECT_TRUE(PaletteFiles::paletteBytes(palette, Format::Text).endsWith("255 0 249\r\n"));
    const QByteArray raw = PaletteFiles::paletteBytes(palette, Format::Binary);
    ASSERT_EQ(raw.size(), 768);
    // Raw bytes are three per entry with no header, 256 * 3 = 768, so bytes 3 to 5 are entry 1,
    // (1, 254, 7).
    EXPECT_EQ(raw.mid(3, 3), QByteArray("\x01\xfe\x07", 3));
    const QByteArray gradient = PaletteFiles::paletteBytes(palette, Format::Gradient);
    // A gradient line holds the position i / 255 and each channel / 255 with six decimals and a
    // trailing 1: entry 1 is at 1/255 = 0.003922, with 254/255 = 0.996078 and 7/255 = 0.027451.
    EXPECT_TRUE(gradient.startsWith("Gwyddion resource GwyGradient\r\n"
                                    "0.000000 0.000000 0.000000 0.000000 1\r\n"
                                    "0.003922 0.003922 0.996078 0.027451 1\r\n"));
    // Entry 255 is at position 1.0, and its blue 249/255 gives 0.976471.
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
        // changedEntry names the only entry that the read may alter.
        int changedEntry; // -1: none changed
    };
    // One byte short of 768 fails with no change, a single entry line changes only entry 0, a
    // wrong gradient header fails, a JASC file without a header spends its three lines on the
    // header, and an empty text file reads fine and changes nothing.
    const Case cases[] = {
        {"raw of 767 bytes", Format::Binary, QByteArray(767, '\x11'), false, -1},
        {"jasc with one line", Format::Jasc, "JASC-PAL\r\n0100\r\n256\r\n9 9 9\r\n", true, 0},
        {"text with one line", Format::Text, "9 9 9\n", true, 0},
        {"gradient with wrong header", Format::Gradient, "GwyGradient\n0 0 0 0 1\n", false, -1},
        // The three lines go to the header check, which reads on after each message.
        {"jasc without header", Format::Jasc, "9 9 9\n9 9 9\n9 9 9\n", true, -1},
        {"empty text", Format::Text, "", true, -1},
    };
    for (const Case &c : cases) {
        // One file name serves every case and is written again with each case's bytes.
        const QString file = path(QStringLiteral("broken"));
        writeFile(file, c.bytes);
        // Each case starts from the pattern, so any entry the read touches differs from start.
        TLogPalette palette = start;
        EXPECT_EQ(PaletteFiles::readPalette(file, c.format, palette).ok(), c.ok) << c.name;
        for (int i = 0; i < 256; ++i) {
            const bool changed = !(palette[i] == start[i]);
            EXPECT_EQ(changed, i == c.changedEntry) << c.name << " entry " << i;
        }
    }

    // A raw file longer than 768 bytes still reads; all of its bytes are 0x22, so entry 255
    // becomes 0x22 in each channel, with flags 1.
    writeFile(path(QStringLiteral("long.bin")), QByteArray(800, '\x22'));
    TLogPalette raw = start;
    EXPECT_TRUE(PaletteFiles::readPalette(path(QStringLiteral("long.bin")), Format::Binary, raw).ok());
    EXPECT_EQ(raw[255], (PaletteEntry {0x22, 0x22, 0x22, 1}));

    TLogPalette untouched = start;
    // A file that does not exist fails and leaves the palette's colours as they were.
    EXPECT_FALSE(PaletteFiles::readPalette(path(QStringLiteral("missing")), Format::Text, untouched).ok());
    EXPECT_TRUE(sameColours(untouched, start));
}

TEST_F(PaletteFilesTest, FailedWriteKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("kept.pal"));
    writeFile(file, "old");
    // A folder named sub is used as the target of the first write, so that write cannot open a
    // file there.
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    const PaletteFiles::Result intoFolder =
        PaletteFiles::writePalette(path(QStringLiteral("sub")), Format::Jasc, patternPalette());
    EXPECT_FALSE(intoFolder.ok());
    EXPECT_FALSE(intoFolder.message.isEmpty());
    // Format::None is refused, and the earlier file still holds "old" afterwards.
    EXPECT_FALSE(PaletteFiles::writePalette(file, Format::None, patternPalette()).ok());
    EXPECT_EQ(readFile(file), QByteArray("old"));

    // A disk that fills up in the palette, in any format: the earlier file, nothing beside it.
    for (Format format : {Format::Jasc, Format::Text, Format::Binary, Format::Gradient}) {
        {
            // The limit holds only inside this inner block, so the checks below read the file
            // without it.
            FileSizeLimit disk(2);
            EXPECT_FALSE(PaletteFiles::writePalette(file, format, patternPalette()).ok())
                << int(format);
        }
        EXPECT_EQ(readFile(file), QByteArray("old")) << int(format);
        // QDir::Hidden is included, so a dot-named leftover beside kept.pal would also fail the
        // check.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList {"kept.pal"})
            << int(format);
    }
}

TEST(PaletteFileNames, SaveAsNameByFormat)
{
    struct Case
    {
        QString chosen;
        Format format;
        QString saved;
    };
    // Jasc, Text and Binary give .pal, .txt and .bin, replacing any suffix or adding one; Gradient
    // drops the suffix. A dot in a folder name is not taken as a suffix, and only the last suffix
    // goes, so a.b.c becomes a.b.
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
    // Filter index 4 is the gradient, and 0 and 5 give Format::None.
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(4), Format::Gradient);
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(5), Format::None);
    EXPECT_EQ(PaletteFiles::formatFromFilterIndex(0), Format::None);
}

// What the editor saves, under the name Save as gives it, the pictures load with the same colours.
TEST_F(PaletteFilesTest, PictureLoaderOpensSavedFiles)
{
    // The settings are an ini file in the temporary folder, so the palette name written below is
    // what LoadPalette finds.
    IniFile ini(path(QStringLiteral("vovizid.ini")));
    setSettings(&ini);
    ScopedScriptedDialogs messages;
    const TLogPalette written = patternPalette();
    // Only Jasc, Text and Gradient go through the picture loader here.
    for (Format format : {Format::Jasc, Format::Text, Format::Gradient}) {
        const QString file = PaletteFiles::savedFileName(path(QStringLiteral("look.pal")), format);
        ASSERT_TRUE(PaletteFiles::writePalette(file, format, written).ok());
        // The saved name goes under [PaletteWindow] Palette, where the loader takes the file to
        // open.
        ini.WriteString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"), file);
        TLogPalette loaded;
        // The palette starts grey, so a load that did not happen leaves colours that differ from
        // written.
        MakeGrayPalette(loaded);
        QString name;
        // LoadPalette is expected to return false when the load succeeds.
        EXPECT_FALSE(LoadPalette(loaded, name)) << int(format);
        EXPECT_TRUE(sameColours(loaded, written)) << int(format);
    }
    // The settings pointer is cleared before ini goes out of scope at the end of the test.
    setSettings(nullptr);
}

TEST_F(PaletteFilesTest, JascHeaderLinesGiveTheirMessagesAndReadingGoesOn)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QStringList messages;
        std::vector<std::array<int, 3>> entries; // entries 0.. as read
    };
    // Each wrong header line gives its own message and reading goes on: a wrong version still
    // reads both entries, and with no header the first three lines are spent on the header, so
    // entry 0 becomes 4 4 4.
    const Case cases[] = {
        {"good", "JASC-PAL\r\n0100\r\n256\r\n1 2 3\r\n", {}, {{1, 2, 3}}},
        {"version",
         "JASC-PAL\r\n0200\r\n256\r\n1 2 3\r\n4 5 6\r\n",
         {QStringLiteral("Wrong version.")},
         {{1, 2, 3}, {4, 5, 6}}},
        {"first and third",
         "RIFF-PAL\n0100\n16\n7 8 9\n",
         {QStringLiteral("No JASC-Palette."), QStringLiteral("No 256-color-Palette.")},
         {{7, 8, 9}}},
        {"no header",
         "1 1 1\n2 2 2\n3 3 3\n4 4 4\n",
         {QStringLiteral("No JASC-Palette."), QStringLiteral("Wrong version."),
          QStringLiteral("No 256-color-Palette.")},
         {{4, 4, 4}}},
    };
    const TLogPalette start = patternPalette();
    for (const Case &c : cases) {
        const QString file = path(QStringLiteral("header.pal"));
        writeFile(file, c.bytes);
        TLogPalette palette = start;
        const PaletteFiles::Result result = PaletteFiles::readPalette(file, Format::Jasc, palette);
        EXPECT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.headerMessages, c.messages) << c.name;
        for (int i = 0; i < 256; ++i) {
            const std::size_t k = std::size_t(i);
            // Listed entries take their colours with the flags of start; every other entry must
            // stay as in start.
            const PaletteEntry expected = k < c.entries.size()
                ? PaletteEntry {uint8_t(c.entries[k][0]), uint8_t(c.entries[k][1]),
                                uint8_t(c.entries[k][2]), start[i].flags}
                : start[i];
            EXPECT_EQ(palette[i], expected) << c.name << " entry " << i;
        }
        // The pictures' loader still stops at the first wrong line, changing nothing.
        TLogPalette picture = start;
        // readJascPalette runs on the same file, stops at the first wrong header line and returns
        // that line's message.
        const PaletteFiles::Result stopped = PaletteFiles::readJascPalette(file, picture);
        EXPECT_EQ(stopped.ok(), c.messages.isEmpty()) << c.name;
        if (!c.messages.isEmpty()) {
            EXPECT_EQ(stopped.message, c.messages.front()) << c.name;
            EXPECT_TRUE(sameColours(picture, start)) << c.name;
        }
    }
}

TEST_F(PaletteFilesTest, GradientStopsMayUseDecimalCommas)
{
    const QByteArray commas = "Gwyddion resource GwyGradient\n0 0 0 0 1\n0,5 0,2 0,4 0,6 1\n"
                              "1,0 1 1 1 1\n";
    // The same gradient with decimal points is the reference for the comma version.
    const QByteArray points = QByteArray(commas).replace(',', '.');
    TLogPalette withCommas = patternPalette();
    TLogPalette withPoints = patternPalette();
    writeFile(path(QStringLiteral("commas")), commas);
    writeFile(path(QStringLiteral("points")), points);
    ASSERT_TRUE(
        PaletteFiles::readPalette(path(QStringLiteral("commas")), Format::Gradient, withCommas)
            .ok());
    ASSERT_TRUE(
        PaletteFiles::readPalette(path(QStringLiteral("points")), Format::Gradient, withPoints)
            .ok());
    EXPECT_TRUE(sameColours(withCommas, withPoints));
    // 0.5 lands on entry 128: 0.2, 0.4, 0.6 of 255.
    EXPECT_EQ(withCommas[128], (PaletteEntry {51, 102, 153, withCommas[128].flags}));
}

// The palette folder that ships with the program holds the three built-in palettes.
TEST_F(PaletteFilesTest, ShippedPalettesAreTheBuiltInOnes)
{
    struct Case
    {
        const char *file;
        void (*make)(TLogPalette &);
    };
    // Each shipped file is paired with the function that builds the same palette in code.
    const Case cases[] = {{"Didiz.pal", MakeDidizPalette},
                          {"Gray.pal", MakeGrayPalette},
                          {"Sky.pal", PaletteEdit::MakeEditorSkyPalette}};
    for (const Case &c : cases) {
        TLogPalette shipped;
        // VOVIZID_SHARE_DIR is a string literal macro, so it joins "/Palettes/" into one literal
        // before the file name is appended.
        const QString file = QStringLiteral(VOVIZID_SHARE_DIR "/Palettes/") + c.file;
        ASSERT_TRUE(PaletteFiles::readPalette(file, Format::Jasc, shipped).ok()) << c.file;
        TLogPalette built;
        c.make(built);
        EXPECT_TRUE(sameColours(shipped, built)) << c.file;
    }
}

} // namespace
