// Tests of the settings file: case-insensitive access, odd values, hand-written files, atomic
// updates that keep unknown lines, also when the disk is full, writes that keep what other
// programs wrote meanwhile, and files that cannot be read left as they are.
#include "platform/IniFile.h"

#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "UnreadableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

class IniFileTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("vovizid.ini"); }
};

// A file as a user might edit it: CR LF line ends, blank lines, comments, a line that is no key,
// spaced names and values that are no numbers.
const QByteArray handWritten = "; written by hand\r\n"
                               "\r\n"
                               "[ Main ]\r\n"
                               "  Width =  640  \r\n"
                               "Scale=1.25e-3\r\n"
                               "Flag=1\r\n"
                               "Off=0\r\n"
                               "Odd=-3\r\n"
                               "NotANumber=abc\r\n"
                               "Bad=nan\r\n"
                               "Huge=1e999\r\n"
                               "Wide=4294967296\r\n"
                               "Comma=1,5\r\n"
                               "# comment inside\r\n"
                               "junk line without equals\r\n"
                               "\r\n"
                               "[FFT]\r\n"
                               "Mode=2";

} // namespace

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReading)
{
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Main", "Path", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("Main", "Count", 7), 7);
    EXPECT_EQ(ini.ReadFloat("Main", "Scale", 2.5), 2.5);
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", true));
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(IniFileTest, HandWrittenFileReadsInAnyCase)
{
    writeFile(path(), handWritten);
    IniFile ini(path());
    // Sections and keys in any case; values trimmed.
    EXPECT_EQ(ini.ReadInteger("main", "WIDTH", 0), 640);
    EXPECT_EQ(ini.ReadString("MAIN", "width", ""), "640");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "scale", 0), 1.25e-3);
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Main", "Off", true));
    EXPECT_TRUE(ini.ReadBool("Main", "Odd", false));
    EXPECT_EQ(ini.ReadInteger("fft", "mode", 0), 2);
    // Values that are no usable number of the kind read give the default (-1, -1.5, default).
    struct Case
    {
        const char *key;
        int integer;
        double real;
        bool flag;
    };
    const Case cases[] = {
        {"NotANumber", -1, -1.5, false},  {"Bad", -1, -1.5, false},
        {"Huge", -1, -1.5, false},        {"Comma", -1, -1.5, false},
        {"Wide", -1, 4294967296.0, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini.ReadInteger("Main", c.key, -1), c.integer) << c.key;
        EXPECT_EQ(ini.ReadFloat("Main", c.key, -1.5), c.real) << c.key;
        EXPECT_EQ(ini.ReadBool("Main", c.key, false), c.flag) << c.key;
    }
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "FFT"}));
    EXPECT_EQ(ini.ReadSection("MAIN"),
              QStringList({"Width", "Scale", "Flag", "Off", "Odd", "NotANumber", "Bad", "Huge",
                           "Wide", "Comma"}));
    EXPECT_TRUE(ini.ValueExists("fft", "MODE"));
    EXPECT_FALSE(ini.ValueExists("fft", "Other"));
}

TEST_F(IniFileTest, HandWrittenFileKeepsItsLinesOnWrite)
{
    writeFile(path(), handWritten);
    IniFile ini(path());
    // A write keeps every other line, the comments and their order; line ends become LF.
    ini.WriteInteger("MAIN", "width", 800);
    ini.WriteString("fft", "New", "x");
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(path()),
              QByteArray("; written by hand\n"
                         "\n"
                         "[ Main ]\n"
                         "Width=800\n"
                         "Scale=1.25e-3\n"
                         "Flag=1\n"
                         "Off=0\n"
                         "Odd=-3\n"
                         "NotANumber=abc\n"
                         "Bad=nan\n"
                         "Huge=1e999\n"
                         "Wide=4294967296\n"
                         "Comma=1,5\n"
                         "# comment inside\n"
                         "junk line without equals\n"
                         "\n"
                         "[FFT]\n"
                         "Mode=2\n"
                         "New=x\n"));
}

TEST_F(IniFileTest, OddValuesRoundTrip)
{
    const double tiny = 5e-324;
    {
        IniFile ini(path());
        ini.WriteString("Text", "Padded", "  inner  blanks  ");
        ini.WriteString("Text", "Unicode", QString::fromUtf8("µm °C"));
        ini.WriteString("Text", "Equals", "a=b=c");
        ini.WriteString("Text", "Empty", "");
        ini.WriteString("Text", "Brackets", "[NotASection]");
        ini.WriteString("Text", "Newline", "first\nInjected=1");
        ini.WriteFloat("Numbers", "Third", 1.0 / 3.0);
        ini.WriteFloat("Numbers", "Negative", -2.5e-12);
        ini.WriteFloat("Numbers", "Tiny", tiny);
        ini.WriteFloat("Numbers", "NaN", std::numeric_limits<double>::quiet_NaN());
        ini.WriteInteger("Numbers", "Min", std::numeric_limits<int>::min());
        ini.WriteBool("Numbers", "Yes", true);
        ini.WriteBool("Numbers", "No", false);
    }
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("text", "padded", "?"), "inner  blanks");
    EXPECT_EQ(ini.ReadString("text", "unicode", "?"), QString::fromUtf8("µm °C"));
    EXPECT_EQ(ini.ReadString("text", "equals", "?"), "a=b=c");
    EXPECT_EQ(ini.ReadString("text", "empty", "?"), "");
    EXPECT_EQ(ini.ReadString("text", "brackets", "?"), "[NotASection]");
    // A line break cannot plant a key of its own.
    EXPECT_EQ(ini.ReadString("text", "newline", "?"), "first Injected=1");
    EXPECT_FALSE(ini.ValueExists("text", "Injected"));
    EXPECT_NEAR(ini.ReadFloat("numbers", "third", 0), 1.0 / 3.0, 1e-15);
    EXPECT_EQ(ini.ReadString("numbers", "third", ""), "0.333333333333333");
    EXPECT_EQ(ini.ReadFloat("numbers", "negative", 0), -2.5e-12);
    EXPECT_EQ(ini.ReadString("numbers", "negative", ""), "-2.5E-12");
    EXPECT_EQ(ini.ReadFloat("numbers", "tiny", 0), 4.94065645841247e-324);
    EXPECT_EQ(ini.ReadFloat("numbers", "nan", 9), 9); // not finite: the default
    EXPECT_EQ(ini.ReadInteger("numbers", "min", 0), std::numeric_limits<int>::min());
    EXPECT_EQ(ini.ReadString("numbers", "yes", ""), "1");
    EXPECT_EQ(ini.ReadString("numbers", "no", ""), "0");
}

TEST_F(IniFileTest, EraseDeleteAndCachedUpdates)
{
    writeFile(path(), "[A]\nx=1\n\n[B]\ny=2\nz=3\n\n[a]\nw=4\n");
    IniFile ini(path());
    ini.setCacheUpdates(true);
    ini.EraseSection("a"); // both sections named a, in any case
    ini.DeleteKey("b", "Y");
    ini.DeleteKey("b", "missing");
    ini.WriteInteger("C", "v", 5);
    EXPECT_EQ(readFile(path()), QByteArray("[A]\nx=1\n\n[B]\ny=2\nz=3\n\n[a]\nw=4\n"));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readFile(path()), QByteArray("[B]\nz=3\n\n[C]\nv=5\n"));
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"B", "C"}));
}

TEST_F(IniFileTest, WindowsAnsiFileIsReadAndUnwritableFileReportsFailure)
{
    writeFile(path(), "[Units]\nZ=\xB5m\n"); // Latin-1 micro sign, not UTF-8
    {
        IniFile ini(path());
        EXPECT_EQ(ini.ReadString("Units", "Z", ""), QString::fromUtf8("µm"));
    }
    IniFile ini(dir.filePath("missing-folder/vovizid.ini"));
    ini.setCacheUpdates(true);
    ini.WriteString("A", "b", "c");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ini.ReadString("a", "B", ""), "c"); // the value is still there for this run
}

// A write that the disk cannot take whole (it fills up) fails and leaves the earlier file as it
// was, with nothing beside it.
TEST_F(IniFileTest, FullDiskKeepsTheEarlierFile)
{
    writeFile(path(), handWritten);
    IniFile ini(path());
    ini.setCacheUpdates(true);
    ini.WriteString("Main", "Long", QString(4000, 'x'));
    {
        FileSizeLimit disk(1000);
        EXPECT_FALSE(ini.UpdateFile());
    }
    EXPECT_TRUE(readFile(path()) == handWritten);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"vovizid.ini"});
    EXPECT_TRUE(ini.UpdateFile()); // room again: the value is kept for the next write
    EXPECT_EQ(IniFile(path()).ReadString("Main", "Long", "").size(), 4000);
}

TEST_F(IniFileTest, FailedWritesAreReportedOnceUntilOneSucceeds)
{
    const QString folder = dir.filePath("settings");
    const QString file = folder + "/vovizid.ini";
    QStringList reported;
    {
        IniFile ini(file); // its folder is missing: every write fails
        ini.setWriteFailureHandler([&reported](const QString &name) { reported << name; });
        // Writes queued for the event loop, one called for, and a cached one: told once.
        ini.WriteString("A", "b", "1");
        QCoreApplication::processEvents();
        ini.WriteString("A", "c", "2");
        QCoreApplication::processEvents();
        EXPECT_FALSE(ini.UpdateFile());
        ini.setCacheUpdates(true);
        ini.WriteString("A", "d", "3");
        ini.setCacheUpdates(false);
        EXPECT_EQ(reported, QStringList {file});

        // A write that succeeds ends the failure; the next failure is told again.
        ASSERT_TRUE(QDir().mkdir(folder));
        EXPECT_TRUE(ini.UpdateFile());
        EXPECT_EQ(IniFile(file).ReadString("A", "d", ""), "3");
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().rmdir(folder));
        ini.WriteString("A", "e", "4"); // pending when the object goes
    }
    EXPECT_EQ(reported, QStringList({file, file}));
}

TEST_F(IniFileTest, NewKeysGoBeforeTheBlankLinesThatCloseASection)
{
    writeFile(path(), "[Keys]\na=1\n; after a\n\n[Comments]\n; only a note\n\n[Last]\n");
    IniFile ini(path());
    ini.WriteString("keys", "b", "2");
    ini.WriteString("comments", "c", "3");
    ini.WriteString("last", "d", "4");
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(path()),
              QByteArray("[Keys]\na=1\nb=2\n; after a\n\n"
                         "[Comments]\n; only a note\nc=3\n\n"
                         "[Last]\nd=4\n"));
}

TEST_F(IniFileTest, WritesReachTheFileOnceControlReturnsToTheEventLoop)
{
    writeFile(path(), "[Old]\nv=1\n");
    {
        IniFile ini(path());
        // Two keys per window, as closing sixteen windows writes them.
        for (int i = 0; i < 32; ++i)
            ini.WriteInteger("Windows", QString("Key%1").arg(i), i);
        EXPECT_EQ(ini.ReadInteger("windows", "KEY31", -1), 31); // this object sees them at once
        EXPECT_EQ(readFile(path()), QByteArray("[Old]\nv=1\n")); // no write per key
        QCoreApplication::processEvents();
        IniFile onDisk(path());
        EXPECT_EQ(onDisk.ReadSection("Windows").size(), 32);
        EXPECT_EQ(onDisk.ReadInteger("Windows", "Key31", -1), 31);

        ini.DeleteKey("Old", "v"); // pending when the object goes
    }
    IniFile reread(path());
    EXPECT_FALSE(reread.ValueExists("Old", "v"));
    EXPECT_EQ(reread.ReadSection("Windows").size(), 32);
}

// Two programs on one settings folder, each changing and removing other keys, and a section added
// by hand while both run: whichever writes last, every change and the hand's section stay, in the
// file's order; what each program reads stays what it read at its start.
TEST_F(IniFileTest, ProgramsOnOneFileKeepEachOthersChanges)
{
    writeFile(path(),
              "; shared\n[Common]\nkept=1\nbyA=old\nbyB=old\ngoneA=1\ngoneB=1\n\n"
              "[ToErase]\nx=1\n");
    IniFile programB(path()); // started first, ends last
    programB.setCacheUpdates(true);
    IniFile programA(path());
    QFile hand(path());
    ASSERT_TRUE(hand.open(QIODevice::Append));
    hand.write("[Hand]\nnote=by hand\n");
    hand.close();

    programB.WriteString("Common", "byB", "b");
    programB.DeleteKey("COMMON", "GONEB");
    programB.WriteString("Common", "addedB", "2");
    programB.WriteString("NewB", "k", "2");
    programA.WriteString("common", "BYA", "a"); // written once control returns to the event loop
    programA.DeleteKey("Common", "goneA");
    programA.EraseSection("toerase");
    programA.WriteString("NewA", "k", "1");
    QCoreApplication::processEvents();
    EXPECT_EQ(programB.ReadString("Common", "byA", ""), "old");
    EXPECT_FALSE(programB.SectionExists("Hand"));
    EXPECT_TRUE(programB.UpdateFile());

    EXPECT_EQ(readFile(path()),
              QByteArray("; shared\n[Common]\nkept=1\nbyA=a\nbyB=b\naddedB=2\n\n"
                         "[Hand]\nnote=by hand\n[NewA]\nk=1\n[NewB]\nk=2\n"));
}

// A list of keys edited as one, as a recent-file list is: when the file is written the edit is
// made again on the list as the file holds it then. Two programs on one file, each putting an
// entry on top of the list: the file keeps both entries, the later on top, each once. An edit that
// changes nothing here writes nothing, so the other program's list stays as it wrote it.
TEST_F(IniFileTest, ListEditedAsOneIsEditedAgainOnTheFileAsItIsThen)
{
    writeFile(path(), "[List]\nItem1=a\nItem2=b\nItem3=c\n\n[Other]\nv=1\n");
    const QStringList keys = {"Item1", "Item2", "Item3", "Item4"};
    // Puts `entry` on top: from its place, or else the last entry drops out.
    const auto onTop = [](const QString &entry) {
        return [entry](QStringList values) {
            if (!values.removeOne(entry))
                values.removeLast();
            values.prepend(entry);
            return values;
        };
    };
    IniFile programB(path());
    programB.setCacheUpdates(true);
    IniFile programA(path());
    programA.editValues("list", keys, "-", onTop("d"));
    QCoreApplication::processEvents();
    const QByteArray writtenByA = "[List]\nItem1=d\nItem2=a\nItem3=b\nItem4=c\n\n[Other]\nv=1\n";
    ASSERT_EQ(readFile(path()), writtenByA);

    programB.editValues("LIST", keys, "-", onTop("a"));
    EXPECT_TRUE(programB.UpdateFile());
    EXPECT_EQ(readFile(path()), writtenByA);

    programB.editValues("List", {"ITEM1", "item2", "Item3", "Item4"}, "-", onTop("b"));
    EXPECT_EQ(programB.ReadString("list", "item1", ""), "b"); // its own list: b a c -
    EXPECT_EQ(programB.ReadString("list", "item4", ""), "-");
    EXPECT_TRUE(programB.UpdateFile());
    EXPECT_EQ(readFile(path()), "[List]\nItem1=b\nItem2=d\nItem3=a\nItem4=c\n\n[Other]\nv=1\n");
}

// Keys that only make sense together, as a window's place: two programs on one file each move
// their window along one axis. Written key by key, the file would get one program's top beside
// the other's left, a place neither window had; written together, the later place lands whole.
// A set that did not change here writes nothing, so the other program's set stays as it is.
TEST_F(IniFileTest, KeysWrittenTogetherLandTogether)
{
    writeFile(path(), "[Place]\nTop=10\nLeft=20\n\n[Other]\nv=1\n");
    IniFile programB(path());
    programB.setCacheUpdates(true);
    IniFile programA(path());
    programA.writeTogether("Place", {{"Top", "10"}, {"Left", "99"}, {"Width", ""}});
    QCoreApplication::processEvents();
    const QByteArray writtenByA = "[Place]\nTop=10\nLeft=99\nWidth=\n\n[Other]\nv=1\n";
    ASSERT_EQ(readFile(path()), writtenByA);

    programB.writeTogether("PLACE", {{"top", "10"}, {"left", "20"}});
    EXPECT_TRUE(programB.UpdateFile());
    EXPECT_EQ(readFile(path()), writtenByA);

    programB.writeTogether("place", {{"TOP", "55"}, {"Left", "20"}});
    EXPECT_EQ(programB.ReadInteger("Place", "Left", 0), 20);
    EXPECT_TRUE(programB.UpdateFile());
    const QByteArray writtenByB = "[Place]\nTop=55\nLeft=20\nWidth=\n\n[Other]\nv=1\n";
    EXPECT_EQ(readFile(path()), writtenByB);

    programA.writeTogether("Place", {{"Top", "10"}, {"Left", "99"}, {"Width", ""}});
    EXPECT_TRUE(programA.UpdateFile());
    EXPECT_EQ(readFile(path()), writtenByB);
}

// Whatever the file has become by the time this program writes, its own changes reach it and the
// rest of the file stays where it can be read; where it cannot, what this program has is written.
TEST_F(IniFileTest, WritesGoIntoTheFileAsItIsThen)
{
    const QByteArray atStart = "[Main]\nread=1\nchanged=old\n";
    struct Case
    {
        const char *name;
        std::function<void(const QString &path)> meanwhile;
        QByteArray expected; // the file after the write
    };
    const Case cases[] = {
        {"edited by another program",
         [](const QString &path) { writeFile(path, "[Other]\nv=2\n[MAIN]\nchanged=theirs\n"); },
         "[Other]\nv=2\n[MAIN]\nchanged=ours\n"},
        {"broken by hand",
         [](const QString &path) { writeFile(path, "[Main\n=no key\n\xff\xfe\x01junk\n"); },
         "[Main\n=no key\n\xc3\xbf\xc3\xbe\x01junk\n[Main]\nchanged=ours\n"},
        {"emptied", [](const QString &path) { writeFile(path, ""); }, "[Main]\nchanged=ours\n"},
        {"gone", [](const QString &path) { QFile::remove(path); },
         "[Main]\nread=1\nchanged=ours\n"},
    };
    for (const Case &c : cases) {
        writeFile(path(), atStart);
        IniFile ini(path());
        ini.setCacheUpdates(true);
        ini.WriteString("Main", "changed", "ours");
        c.meanwhile(path());
        EXPECT_TRUE(ini.UpdateFile()) << c.name;
        EXPECT_EQ(readFile(path()), c.expected) << c.name;
        EXPECT_EQ(ini.ReadString("main", "read", ""), "1") << c.name;
    }

    // A folder in the file's place: told, and nothing breaks.
    writeFile(path(), atStart);
    QStringList reported;
    IniFile ini(path());
    ini.setWriteFailureHandler([&reported](const QString &name) { reported << name; });
    ini.setCacheUpdates(true);
    ini.WriteString("Main", "changed", "ours");
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(reported, QStringList {path()});
    EXPECT_EQ(ini.ReadString("Main", "changed", ""), "ours");
    ASSERT_TRUE(QDir().rmdir(path()));
}

const QByteArray userSettings = "; the user's own\n[Main]\nkept=1\n";

// Such a file holds what this object cannot know, and written over it would be lost. Found at the
// start, the object works on defaults, says why, and never writes the file, not even once it could
// read it again; its changes stay for its own reads. Nothing is told as a failed write: the
// caller tells the user why the file is left alone.
TEST_F(IniFileTest, FileThatCannotBeReadAtTheStartIsNeverWritten)
{
    for (const UnreadableCase &c : unreadableCases(userSettings)) {
        writeFile(path(), c.contents);
        QStringList reported;
        {
            std::optional<IniFile> ini;
            {
                const std::optional<UnreadableFile> denied = unreadableFor(c, path());
                ini.emplace(path());
            }
            ini->setWriteFailureHandler([&reported](const QString &name) { reported << name; });
            EXPECT_EQ(ini->whyUnreadable(), QString(c.why)) << c.name;
            EXPECT_EQ(ini->ReadString("Main", "kept", "default"), "default") << c.name;
            ini->WriteString("Main", "kept", "ours");
            QCoreApplication::processEvents();
            EXPECT_FALSE(ini->UpdateFile()) << c.name;
            EXPECT_EQ(ini->ReadString("Main", "kept", ""), "ours") << c.name;
        }
        EXPECT_TRUE(readFile(path()) == c.contents) << c.name;
        EXPECT_EQ(reported, QStringList()) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList {"vovizid.ini"})
            << c.name;
    }
    // A missing file, or a folder in its place, holds nothing to lose.
    EXPECT_EQ(IniFile(dir.filePath("missing.ini")).whyUnreadable(), "");
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.ini")));
    EXPECT_EQ(IniFile(dir.filePath("folder.ini")).whyUnreadable(), "");
}

// A file read at the start that cannot be read when a write comes is not written over either:
// the write fails and is told, and the changes wait for a write that can read the file again.
TEST_F(IniFileTest, FileThatCannotBeReadWhenWrittenIsLeftAsItIs)
{
    for (const UnreadableCase &c : unreadableCases(userSettings)) {
        writeFile(path(), "[Main]\nkept=1\n");
        IniFile ini(path());
        QStringList reported;
        ini.setWriteFailureHandler([&reported](const QString &name) { reported << name; });
        ini.setCacheUpdates(true);
        ini.WriteString("Main", "changed", "ours");
        const QByteArray meanwhile
            = c.denied ? QByteArray("[Main]\nkept=1\n[Hand]\nnote=1\n") : c.contents;
        writeFile(path(), meanwhile);
        {
            const std::optional<UnreadableFile> denied = unreadableFor(c, path());
            EXPECT_FALSE(ini.UpdateFile()) << c.name;
        }
        EXPECT_TRUE(readFile(path()) == meanwhile) << c.name;
        EXPECT_EQ(reported, QStringList {path()}) << c.name;
        if (c.denied) {
            // Readable again: the change lands in the file as it is then.
            EXPECT_TRUE(ini.UpdateFile()) << c.name;
            EXPECT_EQ(readFile(path()), "[Main]\nkept=1\nchanged=ours\n[Hand]\nnote=1\n");
        }
        ini.setWriteFailureHandler({});
    }
}
