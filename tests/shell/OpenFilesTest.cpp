// Opening files as the program does: the table of formats, and every format opened through the
// open dialog into an image window that holds what the tested reader reads.
#include "../data/ForeignFileSupport.h"
#include "../data/LoadTestSupport.h"

#include "data/AskForm.h"
#include "data/BitmapReader.h"
#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/OpenFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The cases show the matching rules: ".bmp" and ".txt" match only in lower case while ".IMG" still
// gives Burleigh, only the first three characters after the dot count (".bmpz", ".txt5"), and a
// dot in a folder name is never an extension. A series list needs exactly ".lst" in lower case, so
// ".lst2" and ".LST" are not lists.
TEST(OpenFilesFormat, ReaderIsChosenByTheFirstThreeCharactersOfTheExtension)
{
    using F = FileFormat;
    // Each case pairs a path with the reader it should get and with whether it should count as a
    // series list.
    struct Case
    {
        const char *name;
        FileFormat format;
        bool list;
    };
    const Case cases[] = {
        {"/s/x.bmp", F::Bitmap, false},      {"/s/x.bmpz", F::Bitmap, false},
        {"/s/x.BMP", F::Unknown, false},     {"/s/x.img", F::Burleigh, false},
        {"/s/x.IMG", F::Burleigh, false},    {"/s/x.tfp", F::TopoMetrix, false},
        {"/s/x.2fp", F::TopoMetrix, false},  {"/s/x.3fp", F::TopoMetrix, false},
        {"/s/scan.txt", F::Quelnor, false},  {"/s/scan.txt5", F::Quelnor, false},
        {"/s/DATA.TXT", F::Unknown, false},  {"/s/x.jpeg", F::Unknown, false},
        {"/s/x.fp", F::Unknown, false},      {"/s/noext", F::Unknown, false},
        {"/s.d/noext", F::Unknown, false},   {"/s/run.lst", F::Unknown, true},
        {"/s/run.LST", F::Unknown, false},   {"/s/run.lst2", F::Unknown, false},
        {"/s.lst/noext", F::Unknown, false},
    };
    // Both checks run for every path, and the path is streamed so that a failing row names itself.
    for (const Case &c : cases) {
        EXPECT_EQ(fileFormatOf(c.name), c.format) << c.name;
        EXPECT_EQ(isSeriesList(c.name), c.list) << c.name;
    }
    // Only the last dot of the file name counts, and the dot is kept: "scan.tar.txt" gives ".txt".
    // A name without a dot gives "" even under the dotted folder "/a.b".
    EXPECT_EQ(fileExtension("/a.b/scan.tar.txt"), ".txt");
    EXPECT_EQ(fileExtension("/a.b/scan"), "");
}

// Each test gets a fresh main form, scripted dialogs and its own folder of files. TearDown
// destroys the main form while the dialogs and the folder still exist.
class OpenFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = std::make_unique<TMainForm>();
        // The open dialog starts on "All files": the name alone decides how a file opens.
        settingsFile().WriteInteger("Open", "Index", 6);
    }

    void TearDown() override { main.reset(); }

    // Chooses `path` in File > Open, as the user does.
    void openThroughTheDialog(const QString &path)
    {
        // The answer must be queued before OpenDialogeStart, because the scripted open dialog
        // takes the next queued list of paths when it runs.
        dialogs.openAnswers.push_back({path});
        main->OpenDialogeStart();
    }

    ScopedScriptedDialogs dialogs;
    QuelnorFolder files;
    std::unique_ptr<TMainForm> main;
};

// Presses "Load" in the channel dialog (every channel offered is chosen) as soon as it runs.
void pressLoadInTheChannelDialog()
{
    // The press is queued with a zero delay, so the caller arms it before opening and the press
    // waits for the event loop that runs while the dialog is up. If no visible TAskForm2 is found
    // at that moment, the test fails with "no channel dialog".
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TAskForm2 *>(window); dialog && dialog->isVisible()) {
                dialog->LoadButton->click();
                return;
            }
        ADD_FAILURE() << "no channel dialog";
    });
}

std::vector<double> valuesOf(const TSXMPicture &picture)
{
    // The pixelCount values from values() are copied into a vector, so a whole frame compares in
    // one EXPECT_EQ and a mismatch prints both frames.
    return {picture.values(), picture.values() + picture.pixelCount()};
}

// The window holds what the reader reads into a document of its own: the same channels, frames,
// pixel values, scan parameters and scan information.
void expectSameData(const ImageDocument &shown, const ImageDocument &read)
{
    EXPECT_EQ(shown.ChannelNames, read.ChannelNames);
    EXPECT_EQ(shown.ScanInfoLines, read.ScanInfoLines);
    // The counts are asserted, not just expected, so the loops below never index past the shorter
    // document. Of the scan parameters, only XScanRange and PhysUnit are compared.
    ASSERT_EQ(shown.channelCount(), read.channelCount());
    for (int c = 0; c < read.channelCount(); ++c) {
        ASSERT_EQ(shown.frameCount(c), read.frameCount(c)) << "channel " << c;
        for (int f = 0; f < read.frameCount(c); ++f) {
            const TSXMPicture &a = *shown.picture(c, f);
            const TSXMPicture &b = *read.picture(c, f);
            ASSERT_EQ(a.XPixel, b.XPixel);
            ASSERT_EQ(a.YPixel, b.YPixel);
            EXPECT_EQ(valuesOf(a), valuesOf(b)) << "channel " << c << " frame " << f;
            EXPECT_EQ(a.ScanPara.XScanRange, b.ScanPara.XScanRange);
            EXPECT_EQ(a.ScanPara.PhysUnit, b.ScanPara.PhysUnit);
        }
    }
}

} // namespace

// Each format is opened in a window and then read again by its own reader into a separate
// document, and the window must hold the same data as that document.
TEST_F(OpenFilesTest, EveryFormatOpensThroughTheOpenDialogAsItsReaderReadsIt)
{
    // A Quelnor set of two channels and a series list of three frames of one of them.
    HeaderSpec h;
    h.xPixel = "3";
    h.yPixel = "2";
    h.blocks
        = {{"set_1.int", "Height", "0.5", "nm", "1"}, {"set_2.sin", "Current", "1", "nA", "0"}};
    // Six int32 values fill the 3 x 2 frame of channel 1, and six floats fill channel 2.
    files.write("set_1.int", int32Bytes({1, 2, 3, 4, 5, 6}));
    files.write("set_2.sin", float32Bytes({-1, 0.5f, 2, 4, 8, 16}));
    const QString header = files.write("set.txt", newLayoutHeader(h));
    // Frames 2 and 3 are set_1_2.int and set_1_3.int. Each has its frame number as its first pixel
    // and 7 as its last, so no two frames of the series are alike.
    for (int frame = 2; frame <= 3; ++frame)
        files.write(QString("set_1_%1.int").arg(frame), int32Bytes({frame, 0, 0, 0, 0, 7}));
    // The list text is the header's full path followed by the three frame files, one per line.
    const QByteArray listText = (header + "\nset_1.int\nset_1_2.int\nset_1_3.int\n").toUtf8();

    using ReadInto = std::function<bool(const QString &path, ImageDocument &doc)>;
    // This sets up one channel named after the file, then picks the reader from fileFormatOf:
    // Bitmap goes to ConvertBitmapFile, Burleigh to LoadBurleighFile, and anything else to
    // TopoMetrix. So it only fits the three single-file cases.
    const ReadInto singleFile = [](const QString &path, ImageDocument &doc) {
        const QString name = QFileInfo(path).fileName();
        doc.setChannelCount(1);
        doc.ChannelNames[0] = name;
        doc.ChannelIndex = 0;
        const LoadResult read = fileFormatOf(path) == FileFormat::Bitmap
            ? ConvertBitmapFile(doc, path)
            : fileFormatOf(path) == FileFormat::Burleigh
            ? LoadBurleighFile(doc, path, unattendedLoad())
            : LoadTopoMetrixFile(doc, path);
        return read.ok();
    };
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: already written
        ReadInto read;
        bool channelDialog;
    };
    // The bitmap is 5 x 3 at 8 bits, so its 24 pixel bytes are three rows of 8, since BMP pads
    // each 5-byte row to a multiple of four. "scan.IMG" uses the upper-case Burleigh match.
    const Case cases[] = {
        {"gray.bmp", bitmapFile(5, 3, 8, grayPalette(), QByteArray(8 * 3, char(7))), singleFile,
         false},
        {"scan.IMG", burleighFile({}), singleFile, false},
        {"scan.2fp", topoMetrixFile({}), singleFile, false},
        {"set.txt",
         {},
         [](const QString &path, ImageDocument &doc) {
             // AllChannelsChooser picks every channel, as the pressed Load button does in the
             // window.
             AllChannelsChooser all;
             return LoadQuelnorFiles({path}, doc, all, unattendedLoad()).ok();
         },
         true},
        {"run.lst", listText,
         [](const QString &path, ImageDocument &doc) {
             // The series document is named after the list's file name, and its frames are the
             // names readListFile returns.
             return LoadQuelnorSeries(readListFile(path), QFileInfo(path).fileName(), doc,
                                      unattendedLoad())
                 .ok();
         },
         false},
    };
    int windows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only set.txt has empty bytes. It was written above with its channel files, so only its
        // path is needed here.
        const QString path = c.bytes.isEmpty() ? files.path(c.name) : files.write(c.name, c.bytes);
        // Only the two-channel Quelnor set brings up the channel dialog, so only that case arms
        // the press.
        if (c.channelDialog)
            pressLoadInTheChannelDialog();
        openThroughTheDialog(path);
        // An empty list of texts means that opening showed no message at all. On failure the texts
        // are printed joined by '|'.
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        ASSERT_EQ(main->ChildCount, ++windows);
        TMDIChild *window = main->ActiveChild;
        ASSERT_TRUE(window);
        // Children is indexed by window count, so the n-th window opened must sit at index n.
        EXPECT_EQ(window, Children[size_t(windows)]);
        EXPECT_TRUE(window->isVisible());
        // The caption is the file name as written, while the first recent-file entry is the full
        // path.
        EXPECT_EQ(window->Caption(), c.name);
        EXPECT_EQ(main->recentCaption(1), path);

        ImageDocument read;
        // The reader runs after the window has opened, on the same file, into a document that no
        // window shares.
        ASSERT_TRUE(c.read(path, read));
        expectSameData(window->Document, read);
        // The window shows one tab per channel.
        EXPECT_EQ(window->PageControl->count(), read.channelCount());
    }
    // After all the opens, the progress bar is back at 0 and the status text is cleared.
    EXPECT_EQ(main->ProgressBar->value(), 0);
    EXPECT_TRUE(main->statusText().isEmpty());
}

// A good TopoMetrix window is opened first. Each refused file must then show its message and leave
// that window as the only one, still active and still holding one channel.
TEST_F(OpenFilesTest, RefusedFilesLeaveTheOpenWindowsAsTheyAre)
{
    openThroughTheDialog(files.write("first.2fp", topoMetrixFile({})));
    ASSERT_EQ(main->ChildCount, 1);
    TMDIChild *first = main->ActiveChild;

    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message;
    };
    // The refusals are: an unknown extension, a TopoMetrix file cut to its first 300 bytes, an
    // empty list, and a bitmap that is never written.
    const Case cases[] = {
        {"notes.dat", "1 2 3", "Unknown file type"},
        {"cut.2fp", topoMetrixFile({}).left(300), "Read error encountered, process canceled"},
        {"empty.lst", "", "The list names no data file!"},
        {"nothing.bmp", {}, "File nothing.bmp not found!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // isNull tells "" (an empty list that is written) from {} (a file that is never written),
        // which isEmpty would not.
        const QString path = c.bytes.isNull() ? files.path(c.name) : files.write(c.name, c.bytes);
        openThroughTheDialog(path);
        ASSERT_FALSE(dialogs.texts().isEmpty());
        // Only the last message is checked, because other messages may come before it.
        EXPECT_EQ(dialogs.texts().last(), c.message);
        // Running the deferred deletes first means a window torn down by a refused open is gone
        // before the count is read.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(main->ChildCount, 1);
        EXPECT_EQ(main->ActiveChild, first);
        EXPECT_EQ(first->Pictures.size(), 1u);
    }
}

// Each case writes its files and opens them. The message boxes shown (text and kind, in order),
// the beeps, and whether a window opened are then compared.
TEST_F(OpenFilesTest, ReadersSpeakThroughTheOpenerInTheBoxOfTheirKind)
{
    // A header of one channel, "a.int", with the scan keys given.
    const auto header = [this](const QString &name, HeaderSpec h) {
        // Every header names the one channel a.int and rewrites a.int with four values. The spec
        // is taken by value, so setting its blocks leaves the named specs below untouched.
        h.blocks = {{"a.int", "Height", "1", "nm", "0"}};
        files.write("a.int", int32Bytes({1, 2, 3, 4}));
        return files.write(name, newLayoutHeader(h));
    };
    // Each spec below changes one key from the defaults newLayoutHeader writes.
    HeaderSpec junkRange;
    junkRange.xRange = "abc";
    HeaderSpec noPixels;
    noPixels.xPixel = "";
    HeaderSpec otherRange;
    otherRange.xRange = "200";
    HeaderSpec badSpeed;
    badSpeed.speed = " fast lines/s";
    HeaderSpec huge;
    huge.xPixel = huge.yPixel = "20000";
    BurleighFields cut;
    cut.cols = 8;
    cut.rows = 8;
    cut.samples = QByteArray(128, char(0xF0)); // every sample slips, so they run out
    BurleighFields clamped;
    clamped.cols = 1;
    clamped.rows = 1;
    clamped.samples = QByteArray::fromHex("3420ff");
    TopoMetrixFields slow;
    slow.speed = "fast";
    const QString readError = "Read error encountered, process canceled";

    using Shown = std::pair<QString, MsgKind>;
    struct Case
    {
        const char *name;
        std::function<QStringList()> write; // the files chosen in the open dialog
        std::vector<Shown> shown;
        bool opens;
        // Cases that give no beep count expect none.
        int beeps = 0;
    };
    const Case cases[] = {
        {"no bitmap",
         [&] { return QStringList {files.write("wrong.bmp", "PK" + QByteArray(60, '\0'))}; },
         {{"Not a Bitmap image! Convert canceled", MsgKind::Error}},
         false},
        {"bitmap of no depth",
         [&] { return QStringList {files.write("zero.bmp", bitmapFile(9, 9, 0, {}, "xx"))}; },
         {{"Error during loading!", MsgKind::Information}},
         false},
        {"Burleigh samples running out",
         [&] { return QStringList {files.write("cut.img", burleighFile(cut))}; },
         {{readError, MsgKind::Error}},
         true,
         1}, // the slipped samples are out of range too
        {"Burleigh sample clamped",
         [&] { return QStringList {files.write("clamped.img", burleighFile(clamped))}; },
         {},
         true,
         1},
        {"TopoMetrix speed no number",
         [&] { return QStringList {files.write("slow.2fp", topoMetrixFile(slow))}; },
         {{topoMetrixSpeedMessage("fast"), MsgKind::Warning}},
         true},
        {"header number no number",
         [&] { return QStringList {header("junk.txt", junkRange)}; },
         {{"\"abc\" is no valid float!\n 1 is assumed!", MsgKind::Information}},
         true},
        {"header without pixels",
         [&] { return QStringList {header("nopixel.txt", noPixels)}; },
         {{"No Pixel in X found!\nLoad aborted", MsgKind::Information}},
         false},
        {"differing scan ranges answered No",
         [&] {
             // Both headers name a.int, but r2 carries the range "200", so the two scan ranges
             // differ and the question is asked.
             return QStringList {header("r1.txt", {}), header("r2.txt", otherRange)};
         },
         {{"Inconsistent scan ranges!\nLoad anyway?", MsgKind::Error}},
         false},
        {"series with a speed no number",
         [&] {
             const QString h = header("speed.txt", badSpeed);
             // The list names the header with the bad speed and one frame, a.int.
             return QStringList {files.write("speed.lst", (h + "\na.int\n").toUtf8())};
         },
         {{"An error occured while getting Speed\nLoad aborted", MsgKind::Plain}},
         false},
        {"series of tiny frames for a huge scan",
         [&] {
             // t.dat holds only two values, but the list names it twice as frames of a 20000 x
             // 20000 scan.
             const QString h = header("huge.txt", huge);
             files.write("t.dat", "1\t2\r\n");
             return QStringList {files.write("tiny.lst", (h + "\nt.dat\nt.dat\n").toUtf8())};
         },
         {{"File sizes do not match!\n", MsgKind::Error}},
         false},
    };
    int windows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QStringList chosen = c.write();
        // The question of the scan ranges is answered No.
        dialogs.answers.push_back(mbNo);
        // For several files, the stored dialog index is set to 0 for this open only, then put back
        // to 6 so that later single-file cases open as before. openThroughTheDialog answers with
        // one path only.
        if (chosen.size() > 1) {
            settingsFile().WriteInteger("Open", "Index", 0);
            dialogs.openAnswers.push_back(chosen);
            main->OpenDialogeStart();
            settingsFile().WriteInteger("Open", "Index", 6);
        } else {
            openThroughTheDialog(chosen.first());
        }
        std::vector<Shown> shown;
        // The shown entries are copied into pairs so that the whole sequence compares in one
        // EXPECT_EQ.
        for (const ScriptedDialogs::Shown &entry : dialogs.shown)
            shown.emplace_back(entry.text, entry.kind);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(dialogs.beeps, c.beeps);
        // Deferred deletes are run before counting, so a window dropped by a refused load no
        // longer counts.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows += c.opens ? 1 : 0;
        EXPECT_EQ(main->ChildCount, windows);
    }
}
