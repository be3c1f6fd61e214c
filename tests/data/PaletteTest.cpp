// Tests of the built-in palettes, the palette setting and the four palette file formats.
#include "data/Palette.h"
#include "data/Picture.h"
#include "data/Settings.h"

#include "TestUtil.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Colour triplet that gtest can compare and print; the defaulted equality compares red, green and
// blue in turn.
struct Rgb
{
    int red;
    int green;
    int blue;
    bool operator==(const Rgb &) const = default;
};

// Lets gtest print an Rgb in a failed expectation, e.g. "(12, 0, 24)".
std::ostream &operator<<(std::ostream &out, const Rgb &c)
{
    return out << '(' << c.red << ", " << c.green << ", " << c.blue << ')';
}

// Keeps only the three channels, so comparisons of entries ignore their flags field.
Rgb rgb(const PaletteEntry &e)
{
    return {e.red, e.green, e.blue};
}

// Starting palette for the loader tests: entry i is (i, i, i), so an entry a file did not reach is
// easy to recognise, e.g. entry 10 stays (10, 10, 10).
TLogPalette grayPalette()
{
    TLogPalette palette;
    MakeGrayPalette(palette);
    return palette;
}

// Reference for the fallback cases, which compare all entries against a freshly built Didiz
// palette.
TLogPalette didizPalette()
{
    TLogPalette palette;
    MakeDidizPalette(palette);
    return palette;
}

// Each case builds its palette afresh and checks one entry; neighbouring entries such as 55 and 56
// are pinned together so a shift by one entry shows.
TEST(BuiltInPalettes, TellingEntries)
{
    struct Case
    {
        const char *palette;
        void (*make)(TLogPalette &);
        int entry;
        Rgb colour;
    };
    const Case cases[] = {
        {"Didiz", MakeDidizPalette, 0, {12, 0, 24}},
        {"Didiz", MakeDidizPalette, 55, {157, 35, 28}},
        {"Didiz", MakeDidizPalette, 56, {159, 37, 28}},
        {"Didiz", MakeDidizPalette, 164, {231, 181, 68}},
        {"Didiz", MakeDidizPalette, 165, {234, 183, 72}},
        {"Didiz", MakeDidizPalette, 255, {236, 248, 136}},
        {"Gray", MakeGrayPalette, 0, {0, 0, 0}},
        {"Gray", MakeGrayPalette, 200, {200, 200, 200}},
        {"Sky", MakeSkyPalette, 0, {0, 0, 0}},
        {"Sky", MakeSkyPalette, 1, {1, 1, 2}},
        {"Sky", MakeSkyPalette, 2, {2, 2, 4}}, // red 1.5 rounds to even
        {"Sky", MakeSkyPalette, 50, {38, 40, 99}},
        {"Sky", MakeSkyPalette, 51, {38, 41, 101}},
        {"Sky", MakeSkyPalette, 52, {39, 42, 101}},
        {"Sky", MakeSkyPalette, 102, {75, 100, 119}},
        {"Sky", MakeSkyPalette, 103, {78, 100, 118}},
        {"Sky", MakeSkyPalette, 152, {200, 122, 64}},
        {"Sky", MakeSkyPalette, 204, {252, 211, 85}},
        {"Sky", MakeSkyPalette, 205, {252, 212, 88}},
        {"Sky", MakeSkyPalette, 255, {255, 255, 253}},
    };
    for (const Case &c : cases) {
        // Names the palette and entry in any failure inside this iteration.
        SCOPED_TRACE(testing::Message() << c.palette << " entry " << c.entry);
        TLogPalette palette;
        c.make(palette);
        EXPECT_EQ(rgb(palette[c.entry]), c.colour);
        // Every entry of every built-in palette must carry flags 1; ASSERT ends the test at the
        // first bad flag instead of reporting up to 256 failures.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(palette[i].flags, 1);
    }
}

// A private settings file and the palette messages given, with palette files written by the test.
class PaletteFileTest : public ::testing::Test
{
protected:
    // Points the program's settings at an ini file inside the temporary folder and forgets which
    // palette messages were already given, so one test's messages cannot hide another's.
    void SetUp() override
    {
        // Without the folder every later path would be invalid, so the test stops here.
        ASSERT_TRUE(folder.isValid());
        ini = std::make_unique<IniFile>(folder.filePath(QStringLiteral("vovizid.ini")));
        setSettings(ini.get());
        forgetShownPaletteMessages();
    }

    // Clears the global settings pointer before the ini member is destroyed, so nothing is left
    // pointing at a freed file.
    void TearDown() override { setSettings(nullptr); }

    // Writes the setting that LoadPalette and each newly constructed TSXMPicture read to pick the
    // palette.
    void choose(const QString &name)
    {
        ini->WriteString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"), name);
    }

    // Returns the full path so it can be passed straight to choose.
    QString write(const QString &fileName, const QByteArray &bytes)
    {
        const QString path = folder.filePath(fileName);
        writeFile(path, bytes);
        return path;
    }

    // Loads the file as the setting into a palette that starts out grey; true when that failed.
    bool loadInto(TLogPalette &palette, const QString &path)
    {
        choose(path);
        QString loadedName;
        return LoadPalette(palette, loadedName);
    }

    // The palette messages given so far, in order; a picture loads its palette where nothing may
    // be shown, so the program's dialogs stay untouched.
    struct GivenMessages
    {
        // Messages taken so far; texts appends each new batch, so repeated calls return everything
        // from the start of the case.
        QStringList given;
        // Records any dialog shown while the test runs; texts expects it to stay empty.
        ScopedScriptedDialogs dialogs;

        QStringList texts()
        {
            given += takePaletteMessages();
            EXPECT_TRUE(dialogs.shown.empty());
            return given;
        }
        // Drains and checks messages left from an earlier case before discarding them, so they are
        // not counted in the next case.
        void clear()
        {
            texts();
            given.clear();
        }
    };

    // Declared before ini and messages, so it is destroyed last and the ini file goes before its
    // folder.
    QTemporaryDir folder;
    std::unique_ptr<IniFile> ini;
    GivenMessages messages;
};

// Constructing a picture loads the chosen palette; later renders reload only when the setting has
// changed and KeepPalette is 0.
TEST_F(PaletteFileTest, SettingChoosesBuiltInPaletteOnce)
{
    choose(QStringLiteral("Gray"));
    TSXMPicture picture;
    EXPECT_EQ(picture.PaletteName, QStringLiteral("Gray"));
    EXPECT_EQ(rgb(picture.LogPalette[200]), (Rgb {200, 200, 200}));
    ASSERT_TRUE(picture.SetPictureSize(2, 1));
    // A marker entry: if a render reloaded the palette, entry 200 would return to (200, 200, 200).
    picture.LogPalette[200] = {1, 2, 3, 0};
    QImage dest;
    picture.RenderToBitmap(dest); // setting unchanged: nothing is reloaded
    EXPECT_EQ(rgb(picture.LogPalette[200]), (Rgb {1, 2, 3}));

    // A changed setting makes the next render load Sky, whose last entry is (255, 255, 253).
    choose(QStringLiteral("Sky"));
    picture.RenderToBitmap(dest);
    EXPECT_EQ(rgb(picture.LogPalette[255]), (Rgb {255, 255, 253}));

    // With KeepPalette set, the change back to Gray is ignored and entry 255 keeps Sky's value.
    picture.KeepPalette = 1;
    choose(QStringLiteral("Gray"));
    picture.RenderToBitmap(dest);
    EXPECT_EQ(rgb(picture.LogPalette[255]), (Rgb {255, 255, 253}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// An empty setting silently gives Didiz; any other name that matches no built-in palette and no
// readable file gives Didiz plus a message, and names are case-sensitive ("gray" is not "Gray").
TEST_F(PaletteFileTest, UnknownNamesFallBackToDidiz)
{
    struct Case
    {
        const char *setting;
        const char *message;
    };
    const Case cases[] = {
        {"", nullptr},
        {"gray", "The palette gray does not exist!"},
        {"/dev/zero", "The palette /dev/zero does not exist!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        messages.clear();
        choose(QString::fromUtf8(c.setting));
        TSXMPicture picture;
        EXPECT_EQ(picture.LogPalette.entries, didizPalette().entries);
        if (c.message)
            EXPECT_EQ(messages.texts(), QStringList(QString::fromUtf8(c.message)));
        else
            EXPECT_TRUE(messages.texts().isEmpty());
    }
}

// Five pictures with the same missing file produce a single message, because a name that was
// already reported is not reported again.
TEST_F(PaletteFileTest, BrokenPaletteReportedOncePerName)
{
    choose(folder.filePath(QStringLiteral("missing.pal")));
    for (int frame = 0; frame < 5; ++frame) {
        TSXMPicture picture;
        EXPECT_EQ(picture.LogPalette.entries, didizPalette().entries);
    }
    EXPECT_EQ(messages.texts().size(), 1);
}

// Each header fault makes LoadPalette report failure and leave the grey palette untouched; a blank
// after "JASC-PAL" already counts as no JASC header.
TEST_F(PaletteFileTest, JascHeaderErrors)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *message;
    };
    const Case cases[] = {
        {"not jasc", "JASC-PAL \r\n0100\r\n256\r\n1 2 3\r\n", "No JASC-Palette."},
        {"version", "JASC-PAL\r\n0101\r\n256\r\n1 2 3\r\n", "Wrong version."},
        {"count", "JASC-PAL\r\n0100\r\n16\r\n1 2 3\r\n", "No 256-color-Palette."},
        {"empty", "", "No JASC-Palette."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        TLogPalette palette = grayPalette();
        // A distinct name per case; the upper-case .PAL suffix is still read as JASC, as the
        // header messages show.
        const QString path = write(QStringLiteral("h%1.PAL").arg(n++), c.bytes);
        EXPECT_TRUE(loadInto(palette, path));
        EXPECT_EQ(palette.entries, grayPalette().entries);
        EXPECT_EQ(messages.texts(), QStringList(QString::fromUtf8(c.message)));
    }
}

// A valid header followed by only ten lines: line i sets entry i to (250 - i, 7, i), so entry 9 is
// (241, 7, 9), and entries 10 to 255 keep their grey values.
TEST_F(PaletteFileTest, JascEntriesChangeOnlyTheLinesGiven)
{
    QByteArray bytes = "JASC-PAL\r\n0100\r\n256\r\n";
    for (int i = 0; i < 10; ++i)
        bytes += QByteArray::number(250 - i) + " 7 " + QByteArray::number(i) + "\r\n";
    TLogPalette palette = grayPalette();
    EXPECT_FALSE(loadInto(palette, write(QStringLiteral("ten.pal"), bytes)));
    EXPECT_EQ(rgb(palette[0]), (Rgb {250, 7, 0}));
    EXPECT_EQ(rgb(palette[9]), (Rgb {241, 7, 9}));
    EXPECT_EQ(rgb(palette[10]), (Rgb {10, 10, 10}));
    EXPECT_EQ(rgb(palette[255]), (Rgb {255, 255, 255}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Fields are separated by blanks: the first is red and the last is blue, so "1 2" gives (1, 0, 2)
// and a single field is blue; values keep their low eight bits, 300 giving 44 and -1 giving 255.
TEST_F(PaletteFileTest, TextTripletLines)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Rgb entry0;
        Rgb entry1;
    };
    const Case cases[] = {
        {"two fields", "1 2\n", {1, 0, 2}, {1, 1, 1}},
        {"low eight bits", "300 0 0\n", {44, 0, 0}, {1, 1, 1}},
        {"one field is blue", "255\n", {0, 0, 255}, {1, 1, 1}},
        {"negative", "-1 0 0\n", {255, 0, 0}, {1, 1, 1}},
        {"blanks before blue", "1 2  3\n", {1, 2, 3}, {1, 1, 1}},
        {"empty file", "", {0, 0, 0}, {1, 1, 1}},
        {"CR only", "1 2 3\r4 5 6\r", {1, 2, 3}, {4, 5, 6}},
        {"CR LF", "1 2 3\r\n4 5 6\r\n", {1, 2, 3}, {4, 5, 6}},
        {"LF and no end", "1 2 3\n4 5 6", {1, 2, 3}, {4, 5, 6}},
        {"empty line counts", "\n4 5 6\n", {0, 0, 0}, {4, 5, 6}},
    };
    // Gives each case its own file, since a name that was already loaded or reported could be
    // treated differently.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TLogPalette palette = grayPalette();
        const QString path = write(QStringLiteral("t%1.txt").arg(n++), c.bytes);
        // An empty file still sets entry 0 to black, while a final line end adds no entry; in
        // every case entry 2 keeps its grey value.
        EXPECT_FALSE(loadInto(palette, path));
        EXPECT_EQ(rgb(palette[0]), c.entry0);
        EXPECT_EQ(rgb(palette[1]), c.entry1);
        EXPECT_EQ(rgb(palette[2]), (Rgb {2, 2, 2}));
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Any unreadable field rejects the whole file: the picture gets plain Didiz, not a partly changed
// palette, and the message quotes the field exactly as read.
TEST_F(PaletteFileTest, UnreadableNumbersGiveMessageAndDidiz)
{
    struct Case
    {
        const char *name;
        const char *fileName;
        QByteArray bytes;
        const char *message;
    };
    const Case cases[] = {
        {"letter", "a.txt", "1 2 3\n1 x 3\n", "'x' is not a valid integer value"},
        {"trailing blank", "b.txt", "1 2 3 \n", "'3 ' is not a valid integer value"},
        {"tabs", "c.pal", "JASC-PAL\n0100\n256\n1\t2\t3\n",
         "'1\t2\t3' is not a valid integer value"},
        {"too large", "d.txt", "99999999999 0 0\n", "'99999999999' is not a valid integer value"},
        // A decimal comma is read ("0,5" is a half); a word is not.
        {"gradient", "e.grd",
         "Gwyddion resource GwyGradient\n0 0 0 0 1\n0,5 1 1 1 1\nhalf 1 1 1 1\n",
         "'half' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The picture's constructor does the loading, so this case covers the path a real picture
        // takes.
        choose(write(QString::fromUtf8(c.fileName), c.bytes));
        TSXMPicture picture;
        EXPECT_EQ(picture.LogPalette.entries, didizPalette().entries);
        EXPECT_EQ(messages.texts(), QStringList(QString::fromUtf8(c.message)));
    }
}

// Each stop line holds a position and colour channels in 0..1; entries between stops are
// interpolated, while entries beyond the last stop keep the starting grey, e.g. entry 130 in the
// second case.
TEST_F(PaletteFileTest, GradientStops)
{
    struct Case
    {
        const char *name;
        QByteArray stops;
        std::vector<std::pair<int, Rgb>> expected;
    };
    // For "outside 0..1" the positions act as if clamped to 0 and 1: entry 51 lies at 51/255 =
    // 0.2, giving red 0.8 * 255 = 204 and blue 51.
    const Case cases[] = {
        {"grey ramp",
         "0 0 0 0 1\n1 1 1 1 1\n",
         {{0, {0, 0, 0}}, {100, {100, 100, 100}}, {255, {255, 255, 255}}}},
        // 0.5 * 255 = 127.5 rounds to 128, and the second stop moves one up.
        {"same position",
         "0.5 1 0 0 1\n0.5 0 1 0 1\n",
         {{127, {127, 127, 127}}, {128, {255, 0, 0}}, {129, {0, 255, 0}}, {130, {130, 130, 130}}}},
        {"no alpha",
         "0 1 1 1 1\n0.5 1 1 1\n",
         {{0, {255, 255, 255}}, {128, {255, 255, 0}}, {64, {255, 255, 128}}}},
        {"outside 0..1",
         "-0.5 1 0 0 1\n1.5 0 0 1 1\n",
         {{0, {255, 0, 0}}, {255, {0, 0, 255}}, {51, {204, 0, 51}}}},
        {"repeated stops at 1",
         "0 0 0 0 1\n1 1 0 0 1\n1 0 1 0 1\n1 0 0 1 1\n",
         {{0, {0, 0, 0}}, {255, {0, 0, 255}}, {254, {0, 0, 254}}}},
        {"CR LF", "0 0 0 0 1\r\n1 1 1 1 1\r\n", {{128, {128, 128, 128}}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TLogPalette palette = grayPalette();
        // No file suffix: the header line alone selects the gradient reader.
        const QString path
            = write(QStringLiteral("g%1").arg(n++), "Gwyddion resource GwyGradient\n" + c.stops);
        EXPECT_FALSE(loadInto(palette, path));
        for (const auto &[entry, colour] : c.expected)
            EXPECT_EQ(rgb(palette[entry]), colour) << "entry " << entry;
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Byte i is 255 - i / 3, so entry k is (255 - k) in every channel; a file of exactly 768 bytes is
// still loaded as raw colours after the gradient reader's message.
TEST_F(PaletteFileTest, RawBytesAfterGradientRefusal)
{
    QByteArray bytes(768, '\0');
    for (int i = 0; i < 768; ++i)
        bytes[i] = char(255 - i / 3);
    TLogPalette palette = grayPalette();
    EXPECT_FALSE(loadInto(palette, write(QStringLiteral("colours.act"), bytes)));
    EXPECT_EQ(rgb(palette[0]), (Rgb {255, 255, 255}));
    EXPECT_EQ(rgb(palette[255]), (Rgb {0, 0, 0}));
    EXPECT_EQ(messages.texts(), QStringList(QStringLiteral("No valid palette.")));

    // Any other size is no raw palette either: after the message the picture falls back to
    // Didiz instead of painting the file's bytes.
    const QByteArray others[]
        = {bytes.left(767), bytes + QByteArray(32, '\0'), QByteArray(1354, 'Q')};
    for (const QByteArray &other : others) {
        messages.clear();
        // The size in the name keeps the three files apart.
        choose(write(QStringLiteral("other%1.act").arg(other.size()), other));
        TSXMPicture picture;
        EXPECT_EQ(picture.LogPalette.entries, didizPalette().entries) << other.size();
        EXPECT_EQ(messages.texts(), QStringList(QStringLiteral("No valid palette.")));
    }
}

// A folder named sub.txt does not make its file a text palette: the gradient header inside "plain"
// is read, and entry 77 comes from the grey ramp.
TEST_F(PaletteFileTest, ExtensionIsTakenFromFileNameOnly)
{
    QDir(folder.path()).mkdir(QStringLiteral("sub.txt"));
    const QString path = write(QStringLiteral("sub.txt/plain"),
                               "Gwyddion resource GwyGradient\n0 0 0 0 1\n1 1 1 1 1\n");
    TLogPalette palette;
    EXPECT_FALSE(loadInto(palette, path));
    EXPECT_EQ(rgb(palette[77]), (Rgb {77, 77, 77}));
}

// Each bad setting gives Didiz for three pictures in a row and exactly one message.
TEST_F(PaletteFileTest, HandEditedSettingFallsBackWithoutHanging)
{
    QDir(folder.path()).mkdir(QStringLiteral("folder.pal"));
    // Sparse files of 2 GB of zeros: no line ends, so a reader of whole lines would read them all,
    // once for every picture created.
    const auto hugeFile = [this](const QString &name) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // qint64(2) << 30 is 2147483648 bytes, written as zeros only.
        EXPECT_TRUE(file.resize(qint64(2) << 30));
        return path;
    };
    struct Case
    {
        QString setting;
        QString message;
    };
    // The text reader's message shows only the first 40 characters of an overlong field, followed
    // by "...".
    const QString zeros40 = QString(40, QChar(0));
    const Case cases[] = {
        {QStringLiteral("\x01junk\x7f*?<>|"),
         QStringLiteral("The palette \x01junk\x7f*?<>| does not exist!")},
        {QString(5000, QLatin1Char('p')),
         QStringLiteral("The palette %1 does not exist!").arg(QString(5000, QLatin1Char('p')))},
        {folder.filePath(QStringLiteral("folder.pal")),
         QStringLiteral("The palette %1 does not exist!")
             .arg(folder.filePath(QStringLiteral("folder.pal")))},
        {hugeFile(QStringLiteral("huge.pal")), QStringLiteral("No JASC-Palette.")},
        {hugeFile(QStringLiteral("huge.txt")),
         QStringLiteral("'%1...' is not a valid integer value").arg(zeros40)},
        // Not a gradient and not one raw palette: the built-in palette after the message.
        {hugeFile(QStringLiteral("huge.grd")), QStringLiteral("No valid palette.")},
    };
    for (const Case &c : cases) {
        // A trace truncated to 60 characters, since a setting can be 5000 characters long.
        SCOPED_TRACE(c.setting.left(60).toStdString());
        messages.clear();
        choose(c.setting);
        for (int frame = 0; frame < 3; ++frame) {
            TSXMPicture picture;
            EXPECT_EQ(picture.LogPalette.entries, didizPalette().entries);
        }
        EXPECT_EQ(messages.texts(), QStringList(c.message));
    }
}

} // namespace
