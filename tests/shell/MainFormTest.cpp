// The main window as a user meets it: first start, settings kept across starts, the enabling
// rules, and every road by which files are opened (start parameter, open dialog, drop, recent
// files), with the refusals and failures on the way.
#include "../UnreadableFile.h"
#include "../data/LoadTestSupport.h"

#include "data/AskForm.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/QtDialogs.h"
#include "platform/SystemInfo.h"
#include "platform/TerminationSignals.h"
#include "shell/AboutBox.h"
#include "shell/AxesForm.h"
#include "shell/Childwin.h"
#include "shell/Help.h"
#include "shell/LicenseForm.h"
#include "shell/Main.h"
#include "shell/RenameForm.h"
#include "shell/ToolRegistry.h"
#include "shell/ToolWindow.h"
#include "shell/Touch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

// The licence window that `trigger` opens: the one top-level licence window not there before.
TLicenseForm *newLicenceWindow(QAction *trigger)
{
    // Gathers every top-level widget whose object name is LicenseForm, visible or not.
    const auto licenceWindows = [] {
        QSet<QWidget *> found;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == "LicenseForm")
                found << window;
        return found;
    };
    const QSet<QWidget *> before = licenceWindows();
    trigger->trigger();
    // Only windows absent before the trigger count; a reused window, or more than one new window,
    // gives null, which the caller's check turns into a failure.
    const QSet<QWidget *> added = licenceWindows() - before;
    return added.size() == 1 ? qobject_cast<TLicenseForm *>(*added.begin()) : nullptr;
}

// Each case starts its own main window through start and works in its own settings folder and data
// folder; TearDown destroys the window at the end of the case.
class MainFormTest : public ::testing::Test
{
protected:
    void TearDown() override { form.reset(); }

    TMainForm &start()
    {
        // The new window is made before the old one, if any, is destroyed by the assignment, so a
        // second start in one case begins with a fresh window.
        form = std::make_unique<TMainForm>();
        return *form;
    }

    // Closes the main window as the user does, which writes its settings.
    void closeAndForget()
    {
        form->close();
        form.reset();
        // Closing comes before the reset so the window ends the way a user ends it, and
        // CloseIniFile comes last, once the window no longer writes settings.
        CloseIniFile();
    }

    // In the case's own settings folder (the test main gives each case one).
    static QString iniPath() { return SystemInfo::settingsFilePath(); }
    // The file as it is once control returned to the event loop, which writes pending settings.
    IniFile settingsOnDisk() const
    {
        QCoreApplication::processEvents();
        // Reads through its own IniFile, apart from the program's settings object.
        return IniFile(iniPath());
    }
    void writeSettings(const QString &section, const QString &key, const QString &value)
    {
        // Written through its own IniFile straight to the case's settings path; cases call it
        // before start so the main window finds the values when it is made.
        IniFile(iniPath()).WriteString(section, key, value);
    }

    // A one-channel Quelnor set "<stem>.txt" with a 3 x 2 picture.
    QString quelnorSet(const QString &stem, const QByteArray &caption = "Topo")
    {
        // The 3 x 2 header names one data file of six int32 values, 1 to 6; the data file is
        // written before the header, whose path is returned for the open calls.
        HeaderSpec h;
        h.xPixel = "3";
        h.yPixel = "2";
        const QByteArray data = stem.toUtf8() + ".int";
        h.blocks = {{data, caption, "1", "nm", "0"}};
        files.write(stem + ".int", int32Bytes({1, 2, 3, 4, 5, 6}));
        return files.write(stem + ".txt", newLayoutHeader(h));
    }

    // A set of `channels` channels; the data files named in `missing` are not written.
    QString multiChannelSet(const QString &stem, int channels, const QStringList &missing = {})
    {
        HeaderSpec h;
        h.xPixel = "3";
        h.yPixel = "2";
        // Channel c's data starts with c, so the channels' pictures differ; data files are named
        // <stem>_<c>.int, the form the missing list must use.
        for (int c = 1; c <= channels; ++c) {
            const QString data = QStringLiteral("%1_%2.int").arg(stem).arg(c);
            h.blocks.push_back({data.toUtf8(), "Channel " + QByteArray::number(c), "1", "nm", "0"});
            if (!missing.contains(data))
                files.write(data, int32Bytes({c, 2, 3, 4, 5, 6}));
        }
        return files.write(stem + ".txt", newLayoutHeader(h));
    }

    static int openWindows()
    {
        // Counts the non-null entries of Children, so a window left behind shows even where
        // ChildCount says otherwise.
        int count = 0;
        for (TMDIChild *child : Children)
            count += child != nullptr;
        return count;
    }

    // The program's message boxes and file dialogs are routed here for the case: cases read the
    // texts and kinds shown and the open requests made, and queue the names the open dialog
    // answers with.
    ScopedScriptedDialogs dialogs;
    QuelnorFolder files;
    std::unique_ptr<TMainForm> form;
};

// Presses "Load" (after `prepare`) in the channel dialog as soon as it runs.
void answerChannelDialog(std::function<void(TAskForm2 &)> prepare = {})
{
    // The zero timer fires at the next turn of an event loop, which the open call reaches while
    // the channel dialog waits; a failed ASSERT inside prepare returns from prepare only, and Load
    // is still clicked.
    QTimer::singleShot(0, [prepare] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TAskForm2 *>(window); dialog && dialog->isVisible()) {
                if (prepare)
                    prepare(*dialog);
                dialog->LoadButton->click();
                return;
            }
        // The timer ran while no channel dialog was shown, so the case records a failure.
        ADD_FAILURE() << "no channel dialog";
    });
}

TEST_F(MainFormTest, FirstStartWithoutSettingsFile)
{
    TMainForm &main = start();
    EXPECT_EQ(main.windowTitle(), "vovizid");
    // With no settings file the window sits at the top left, has no active image window (index -1)
    // and shows the standard tool bar, not the advanced one.
    EXPECT_EQ(main.pos(), QPoint(0, 0));
    EXPECT_EQ(main.ActiveIndex, -1);
    EXPECT_EQ(main.ChildCount, 0);
    EXPECT_FALSE(main.OneLineFFT1->isEnabled());
    EXPECT_FALSE(main.Notch1->isEnabled());
    EXPECT_FALSE(main.FindResItem->isVisible());
    EXPECT_TRUE(main.ViewStandardSymbolsItem->isChecked());
    EXPECT_TRUE(main.SpeedPanel->isVisibleTo(&main));
    EXPECT_FALSE(main.AdvSpeedPanel->isVisibleTo(&main));
    // Recent entries are numbered 1 to 5, and an unused one reads [empty] and is disabled.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(main.recentCaption(i), "[empty]");
        EXPECT_FALSE(main.MRUItems[size_t(i)]->isEnabled());
    }
    // Without an image window the data menus are out of reach and only Open, Exit and Help
    // answer on the tool bar.
    for (const char *menu : {"EditItem", "ProcessItem", "AnaItem", "WindowItem"})
        EXPECT_FALSE(main.menuAction(menu)->isEnabled()) << menu;
    // Every button of the standard tool bar except Open, Exit and Help is off while no image
    // window is open.
    for (QToolButton *button : main.SpeedPanel->findChildren<QToolButton *>()) {
        const bool alwaysOn
            = button == main.OpenBtn || button == main.ExitBtn || button == main.HelpButton;
        EXPECT_EQ(button->isEnabled(), alwaysOn) << button->objectName().toStdString();
    }
    for (const char *always : {"FileOpenItem", "ViewItem", "SymbolsItem", "HelpVovizidHelpItem"})
        EXPECT_TRUE(main.menuAction(always)->isEnabled()) << always;
}

TEST_F(MainFormTest, MenuTreeHasTheNamedItemsCaptionsAndShortcuts)
{
    TMainForm &main = start();
    struct Item
    {
        const char *name;
        const char *caption;
    };
    // Captions keep their & accelerator markers, and the degree sign is compared as UTF-8.
    const Item items[] = {{"FileOpenItem", "&Open"},
                          {"ImportItem", "&Import ASCII"},
                          {"CloseAllItem", "Close &all"},
                          {"FileSaveAsItem", "Save &As..."},
                          {"AviItem", "Create A&vi"},
                          {"Duplicate1", "&Duplicate"},
                          {"Rotate90Item", "Rotate 90\u00b0"},
                          {"OneLineFFT1", "&One Line FFT"},
                          {"MoveCorr1", "Movement &Correction"},
                          {"SpectroscopyItem", "Point Spectroscopy"},
                          {"FontItem", "Font (&z-Bar)"},
                          {"View3D", "&View3D"},
                          {"Roughness1", "2D &Roughness"},
                          {"Rename1", "Re&name..."},
                          {"License1", "&License"},
                          {"ProcessItem", "&Data Process"}};
    for (const Item &item : items) {
        QAction *action = main.menuAction(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
    }
    EXPECT_EQ(main.FileExitItem->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    EXPECT_EQ(main.CopyItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(main.HelpVovizidHelpItem->shortcut(), QKeySequence(Qt::Key_F1));
    // The advanced tool bar has 20 buttons, and the second help button sits at x 529.
    EXPECT_EQ(main.AdvSpeedPanel->findChildren<QToolButton *>().size(), 20);
    EXPECT_EQ(main.HelpButton2->geometry().left(), 529);
    EXPECT_EQ(main.OpenBtn->toolTip(), "Open");
}

TEST_F(MainFormTest, SettingsWrittenAtCloseAreReadAtTheNextStart)
{
    // A stored Notch 1 enables the Notch item at start, and a stored recent name with backslashes
    // is shown with forward slashes.
    writeSettings("MainForm", "Notch", "1");
    writeSettings("MainForm", "MRU2", "C:\\scans\\old.txt");
    {
        TMainForm &main = start();
        EXPECT_TRUE(main.Notch1->isEnabled());
        main.finishCommandWiring(); // no code answers Notch here
        EXPECT_FALSE(main.Notch1->isEnabled());
        EXPECT_FALSE(main.OneLineFFT1->isEnabled());
        EXPECT_EQ(main.recentCaption(2), "C:/scans/old.txt");
        EXPECT_TRUE(main.MRUItems[2]->isEnabled());
        main.move(40, 30);
        // Switching to the advanced bar is stored as Symbols 2 at close, together with the
        // position and the menu states, the FFT item's off state as OLFFT 0.
        main.ViewStandardSymbolsItem->setChecked(false);
        main.ViewAdvancedSymbolsItem->setChecked(true);
        closeAndForget();
    }
    IniFile written = settingsOnDisk();
    EXPECT_EQ(written.ReadString("MainForm", "Notch", ""), "1");
    EXPECT_EQ(written.ReadString("MainForm", "OLFFT", ""), "0");
    EXPECT_EQ(written.ReadInteger("MainForm", "Symbols", -1), 2);
    EXPECT_EQ(written.ReadInteger("MainForm", "Left", -1), 40);
    EXPECT_EQ(written.ReadInteger("MainForm", "Top", -1), 30);

    // A second start in the same case reads back the closed window's position and Notch state.
    TMainForm &again = start();
    EXPECT_EQ(again.pos(), QPoint(40, 30));
    EXPECT_TRUE(again.Notch1->isEnabled());
}

// Settings changed before the main window opens, not yet on the disk, are what it reads.
TEST_F(MainFormTest, SettingsChangedBeforeTheMainWindowOpensAreNotLost)
{
    // These go to the program's shared settings object, not yet to the disk; the new window must
    // take 40, 30 from it, and the value is still there afterwards.
    settingsFile().WriteInteger("MainForm", "Left", 40);
    settingsFile().WriteInteger("MainForm", "Top", 30);
    TMainForm &main = start();
    EXPECT_EQ(main.pos(), QPoint(40, 30));
    EXPECT_EQ(settingsFile().ReadInteger("MainForm", "Top", -1), 30);
}

TEST_F(MainFormTest, SettingsThatCannotBeWrittenAreReportedOnceUntilAWriteSucceeds)
{
    // A folder where the file belongs: every write of the settings fails.
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    // The one message the user is to see for failing writes, however many of them fail.
    const QString unwritten = iniPath() + " can't be written!";
    TMainForm &main = start();
    main.move(40, 30);
    // Recent files, the save folder and the tab remembered: several writes, each failing.
    for (const char *key : {"Path", "ListPath", "Other"}) {
        settingsFile().WriteString("Save", key, "/scans");
        // Each write is given a turn of the event loop, where pending settings go to the disk and
        // fail.
        QCoreApplication::processEvents();
    }
    // An explicit update fails as well, yet the dialogs still hold only the one message.
    EXPECT_FALSE(settingsFile().UpdateFile());
    EXPECT_EQ(dialogs.texts(), QStringList {unwritten});

    // Written again, then failing again: the user hears of it again.
    ASSERT_TRUE(QDir().rmdir(iniPath()));
    // With the folder gone this write succeeds, which lets a later failure be reported again; the
    // file is then replaced by a folder once more, so the closing writes fail and the message
    // shows a second time.
    settingsFile().WriteString("Save", "Path", "/scans/2");
    QCoreApplication::processEvents();
    EXPECT_EQ(IniFile(iniPath()).ReadString("Save", "Path", ""), "/scans/2");
    ASSERT_TRUE(QFile::remove(iniPath()));
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    closeAndForget(); // the main window writes its place and menu states as it closes
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts(), QStringList({unwritten, unwritten}));
    ASSERT_TRUE(QDir().rmdir(iniPath()));
}

// A settings file the program cannot read is the user's, with settings the program cannot see:
// it starts on its defaults, says once which file it leaves alone and why, and at its end the
// file is as it was.
TEST_F(MainFormTest, SettingsFileThatCannotBeReadIsToldOnceAndLeftAsItIs)
{
    // A hand-kept file with a comment line, a position and a recent name; each case of
    // unreadableCases writes its own contents to the path.
    const QByteArray settings = "; kept by hand\n[MainForm]\nLeft=40\nTop=30\nMRU1=/scans/a.txt\n";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(iniPath()).path()));
    for (const UnreadableCase &c : unreadableCases(settings)) {
        writeFile(iniPath(), c.contents);
        {
            // Whatever unreadableFor returns is held to the end of this block, which covers the
            // whole life of the main window.
            const std::optional<UnreadableFile> denied = unreadableFor(c, iniPath());
            TMainForm &main = start();
            QCoreApplication::processEvents();
            EXPECT_EQ(dialogs.texts(),
                      QStringList {iniPath() + " can't be read (" + c.why
                                   + "). The program runs with its default settings and leaves "
                                     "the file as it is."})
                << c.name;
            // The program works on its defaults, so the first recent entry is empty.
            EXPECT_EQ(main.recentCaption(1), "[empty]") << c.name;
            // A recent name and a move would each be written to a readable file; here they must
            // not reach it.
            main.SaveToMRUItems("/scans/new.txt");
            main.move(50, 60);
            QCoreApplication::processEvents();
            closeAndForget();
        }
        // Compared byte for byte after the window closed: nothing of the session is written over
        // the user's file.
        EXPECT_TRUE(readFile(iniPath()) == c.contents) << c.name;
        // Exactly one message over the whole start, session and close.
        EXPECT_EQ(dialogs.texts().size(), 1)
            << c.name << ": " << dialogs.texts().join(" | ").toStdString();
        // Cleared so the next unreadable case counts its messages from zero.
        dialogs.clear();
    }
}

TEST_F(MainFormTest, StoredPositionOffTheScreenIsPulledBackOntoIt)
{
    // Left and Top far outside any screen must be moved back into the primary screen's available
    // area.
    writeSettings("MainForm", "Left", "-5000");
    writeSettings("MainForm", "Top", "99999");
    TMainForm &main = start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(main.pos())) << main.pos().x() << "," << main.pos().y();
}

TEST_F(MainFormTest, SymbolsValueIsReappliedAtActivation)
{
    // Symbols 0 selects no tool bar; activation triggers that item once.
    writeSettings("MainForm", "Symbols", "0");
    TMainForm &main = start();
    int noSymbols = 0;
    QObject::connect(main.ViewNoSymbolsItem, &QAction::triggered, [&] { ++noSymbols; });
    main.FormActivate();
    EXPECT_EQ(noSymbols, 1);
    // A hand-edited mode outside the three leaves the tool bars as they are: no mode runs.
    int other = 0;
    for (QAction *mode : {main.ViewStandardSymbolsItem, main.ViewAdvancedSymbolsItem})
        QObject::connect(mode, &QAction::triggered, [&] { ++other; });
    // CloseIniFile between writing and activating lets the activation meet each hand-written
    // value.
    for (const char *value : {"5", "-7", "3"}) {
        writeSettings("MainForm", "Symbols", value);
        CloseIniFile();
        main.FormActivate();
        EXPECT_EQ(noSymbols, 1) << value;
        EXPECT_EQ(other, 0) << value;
    }
}

TEST_F(MainFormTest, FirstActivationWithAModeOutsideTheThreeKeepsTheStandardBar)
{
    // The window has no mode's size before its first activation: it gets the checked one's.
    writeSettings("MainForm", "Symbols", "9");
    TMainForm &main = start();
    int standard = 0;
    int others = 0;
    QObject::connect(main.ViewStandardSymbolsItem, &QAction::triggered, [&] { ++standard; });
    for (QAction *mode : {main.ViewNoSymbolsItem, main.ViewAdvancedSymbolsItem})
        QObject::connect(mode, &QAction::triggered, [&] { ++others; });
    main.FormActivate();
    main.FormActivate();
    EXPECT_EQ(standard, 1);
    EXPECT_EQ(others, 0);
    EXPECT_TRUE(main.ViewStandardSymbolsItem->isChecked());
}

TEST_F(MainFormTest, RecentFileListKeepsFiveNamesMostRecentFirst)
{
    TMainForm &main = start();
    // The five recent captions, top first.
    const auto captions = [&] {
        QStringList list;
        for (int i = 1; i <= 5; ++i)
            list << main.recentCaption(i);
        return list;
    };
    for (const char *name : {"/d/a.txt", "/d/b.txt", "/d/c.txt"})
        main.SaveToMRUItems(name);
    EXPECT_EQ(captions(), QStringList({"/d/c.txt", "/d/b.txt", "/d/a.txt", "[empty]", "[empty]"}));
    EXPECT_TRUE(main.miFileMRU3->isEnabled());
    // Entry 3 is the last one in use, so entry 4 stays disabled.
    EXPECT_FALSE(main.miFileMRU4->isEnabled());

    main.SaveToMRUItems("/d/a.txt"); // from position 3 to the top
    EXPECT_EQ(captions(), QStringList({"/d/a.txt", "/d/c.txt", "/d/b.txt", "[empty]", "[empty]"}));
    for (const char *name : {"/d/e.txt", "/d/f.txt", "/d/g.txt"})
        main.SaveToMRUItems(name);
    EXPECT_EQ(captions(),
              QStringList({"/d/g.txt", "/d/f.txt", "/d/e.txt", "/d/a.txt", "/d/c.txt"}));
    // The list is stored as it changes: MRU5 on disk already holds the oldest name kept.
    EXPECT_EQ(settingsOnDisk().ReadString("MainForm", "MRU5", ""), "/d/c.txt");

    // The name already on top writes nothing.
    IniFile(iniPath()).DeleteKey("MainForm", "MRU1");
    main.SaveToMRUItems("/d/g.txt");
    EXPECT_FALSE(settingsOnDisk().ValueExists("MainForm", "MRU1"));

    // A name with '&' shows as it is, not as an accelerator.
    main.SaveToMRUItems("/d/R&D.txt");
    // The menu text doubles the & so Qt shows it instead of taking it as an accelerator, while
    // recentCaption gives the name as stored.
    EXPECT_EQ(main.miFileMRU1->text(), "/d/R&&D.txt");
    EXPECT_EQ(main.recentCaption(1), "/d/R&D.txt");
}

TEST_F(MainFormTest, StartParameterOpensItsFileOrSaysItIsNoFile)
{
    TMainForm &main = start();
    // No file at that path: one message, no window, and every command that needs a window stays
    // off.
    main.OpenStartParameter({files.path("nothing-here.txt")});
    EXPECT_EQ(dialogs.texts(), QStringList {"Start parameter is not a valid file!"});
    // No window: nothing to save or close.
    for (QAction *item : {main.FileCloseItem, main.CloseAllItem, main.FileSaveAsItem,
                          main.FileExportItem, main.Print1})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_FALSE(main.SaveBtn->isEnabled());
    EXPECT_EQ(main.ChildCount, 0);
    EXPECT_TRUE(main.FileList.isEmpty());

    dialogs.clear();
    const QString header = quelnorSet("start");
    // Only the first parameter is opened; the second is passed over without a message.
    main.OpenStartParameter({header, "ignored"});
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    ASSERT_EQ(main.ChildCount, 1);
    // Window slots are counted from 1: the first window is Children[1] and the active index is 1.
    EXPECT_EQ(main.ActiveIndex, 1);
    EXPECT_EQ(main.ActiveChild, Children[1]);
    EXPECT_EQ(Children[1]->Caption(), "start.txt");
    EXPECT_EQ(main.recentCaption(1), header);
    // The file list is empty and the progress bar back at 0 once the load is done.
    EXPECT_TRUE(main.FileList.isEmpty());
    EXPECT_EQ(main.ProgressBar->value(), 0);
    EXPECT_TRUE(main.statusText().isEmpty());
    // Now the data menus are in reach.
    EXPECT_TRUE(main.menuAction("ProcessItem")->isEnabled());
    for (QAction *item : {main.FileCloseItem, main.CloseAllItem, main.FileSaveAsItem,
                          main.FileExportItem, main.Print1})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    for (QToolButton *button : {main.SaveBtn, main.ZoomButton, main.FilterButton,
                                main.LevelButton, main.HistoButton, main.FFTButton,
                                main.A3DButton, main.LineButton})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
}

TEST_F(MainFormTest, OpenDialogWithTwoHeadersMakesOneWindowOfTwoFrames)
{
    TMainForm &main = start();
    const QString b = quelnorSet("scan_b");
    const QString a = files.write("scan_a.txt", readFile(b));
    // The open dialog is answered with two headers of the same data, b before a.
    dialogs.openAnswers.push_back({b, a});
    main.OpenDialogeStart();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].folder, QDir::homePath()); // "C:\" is no folder here
    EXPECT_EQ(dialogs.fileRequests[0].filterIndex, 0);
    ASSERT_EQ(main.ChildCount, 1);
    TMDIChild *child = Children[1];
    ASSERT_EQ(child->Pictures.size(), 1u);
    // Two headers make one channel of two frames, not two windows.
    EXPECT_EQ(child->Pictures[0].size(), 2u);
    EXPECT_EQ(child->Caption(), "scan_a.txt"); // the names were sorted
    // Several files at once leave the recent list alone.
    EXPECT_EQ(main.recentCaption(1), "[empty]");
    IniFile written = settingsOnDisk();
    // The folder of the chosen files is stored with a trailing slash, and the filter as Index 1,
    // one more than the 0-based filterIndex the dialog was given.
    EXPECT_EQ(written.ReadString("Open", "Path", ""), files.folder() + "/");
    EXPECT_EQ(written.ReadInteger("Open", "Index", 0), 1);

    // The next dialog starts where the last one ended.
    dialogs.openAnswers.clear();
    main.OpenDialogeStart();
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(dialogs.fileRequests[1].folder, files.folder() + "/");
}

TEST_F(MainFormTest, OpenDialogOnTheFileListFilterOpensTheChosenList)
{
    // A stored Index 5 and folder start the dialog on the fifth filter in that folder.
    writeSettings("Open", "Index", "5");
    writeSettings("Open", "Path", files.folder());
    TMainForm &main = start();
    const QString list = files.write("empty.lst", "");
    // Two lists are chosen; the second, other.lst, is never read.
    dialogs.openAnswers.push_back({list, files.write("other.lst", "")});
    main.OpenDialogeStart();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filterIndex, 4); // the fifth filter, counted from 0
    EXPECT_EQ(dialogs.fileRequests[0].folder, files.folder());
    // Only the first chosen list is opened; it names no file, so nothing opens.
    EXPECT_EQ(dialogs.texts(), QStringList {"The list names no data file!"});
    // The opened list goes to the top of the recent files, even though it named nothing.
    EXPECT_EQ(main.recentCaption(1), list);
    EXPECT_EQ(settingsOnDisk().ReadInteger("Open", "Index", 0), 5);
}

TEST_F(MainFormTest, OpenDialogRefusesUnknownAndSeveralSingleFileKinds)
{
    TMainForm &main = start();
    // Bitmaps open only one at a time and a .dat file is of no known type; both are refused with
    // an error box and nothing is opened.
    dialogs.openAnswers.push_back({files.write("a.bmp", "x"), files.write("b.bmp", "x")});
    main.OpenDialogeStart();
    dialogs.openAnswers.push_back({files.write("table.dat", "1 2")});
    main.OpenDialogeStart();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "Only one file can be opened from this file type!");
    EXPECT_EQ(dialogs.shown[1].text, "Unknown file type");
    for (const auto &shown : dialogs.shown) {
        EXPECT_EQ(shown.caption, "Error");
        EXPECT_EQ(shown.kind, MsgKind::Error);
    }
    EXPECT_EQ(main.ChildCount, 0);
    EXPECT_TRUE(main.FileList.isEmpty());
}

TEST_F(MainFormTest, DroppedFilesOpenOneWindowEachAndAnUnknownOneDoesNotStopTheRest)
{
    TMainForm &main = start();
    QImage picture(4, 3, QImage::Format_RGB888);
    picture.fill(QColor(10, 20, 30));
    const QString bitmap = files.path("drop1.bmp");
    ASSERT_TRUE(picture.save(bitmap, "BMP"));
    // notes.dat is of no known type: it gets one message, while the bitmap before it and the set
    // after it each get a window.
    const QString unknown = files.write("notes.dat", "1 2 3");
    const QString second = quelnorSet("drop2");
    main.FormDropFiles({bitmap, unknown, second});
    EXPECT_EQ(dialogs.texts(), QStringList {"Unknown file type"});
    ASSERT_EQ(main.ChildCount, 2);
    // The last window opened is the active one.
    EXPECT_EQ(main.ActiveChild, Children[2]);
    EXPECT_EQ(Children[1]->Caption(), "drop1.bmp");
    ASSERT_EQ(Children[1]->Pictures.size(), 1u);
    EXPECT_EQ(Children[1]->Pictures[0][0]->XPixel, 4);

    // A real drop event reaches the same road.
    const QString third = quelnorSet("drop3");
    // A third set, dropped as a file URL through a real QDropEvent.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(third)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Without a drag in progress the application would not deliver it; hand it over directly.
    static_cast<QObject &>(main).event(&drop);
    QApplication::processEvents();
    EXPECT_EQ(main.ChildCount, 3);
    // The dropped file also goes to the top of the recent list.
    EXPECT_EQ(main.recentCaption(1), third);
}

TEST_F(MainFormTest, SeventeenthWindowIsRefusedAndTheOthersStay)
{
    TMainForm &main = start();
    const QString header = quelnorSet("many");
    // MaxChildren opens of the same header fill every window slot without a message.
    for (int i = 1; i <= MaxChildren; ++i)
        main.OpenStartParameter({header});
    ASSERT_EQ(main.ChildCount, MaxChildren);
    ASSERT_TRUE(dialogs.texts().isEmpty());
    main.OpenStartParameter({header});
    // The next open is refused with two messages in this order, and the windows already open stay.
    EXPECT_EQ(dialogs.texts(), QStringList({"Too many Data!", "Error during loading!"}));
    EXPECT_EQ(main.ChildCount, MaxChildren);
    EXPECT_EQ(openWindows(), MaxChildren);
    // The progress bar is reset after the refused load.
    EXPECT_EQ(main.ProgressBar->value(), 0);
}

TEST_F(MainFormTest, MissingChannelFileIsReportedAndLeftOutSoTabsMatchPictures)
{
    TMainForm &main = start();
    // One channel whose file is missing: nothing to open, no empty window.
    HeaderSpec h;
    h.xPixel = "3";
    h.yPixel = "2";
    h.blocks = {{"gone.int", "Topo", "1", "nm", "0"}};
    // A header whose only data file is absent opens nothing: one not-found message and no empty
    // window.
    main.OpenStartParameter({files.write("gone.txt", newLayoutHeader(h))});
    EXPECT_EQ(dialogs.texts(), QStringList {"File gone.int not found!"});
    EXPECT_EQ(main.ChildCount, 0);

    // Three channels, the second missing: the dialog shows it disabled and the window gets the
    // other two, each tab with its pictures.
    dialogs.clear();
    const QString header = multiChannelSet("three", 3, {"three_2.int"});
    // The dialog must show four boxes, the one at index 2 disabled, before Load is pressed.
    answerChannelDialog([](TAskForm2 &dialog) {
        ASSERT_EQ(dialog.ChannelCheckBoxes.size(), 4u);
        EXPECT_FALSE(dialog.ChannelCheckBoxes[2]->isEnabled());
    });
    main.OpenStartParameter({header});
    ASSERT_EQ(main.ChildCount, 1);
    TMDIChild *child = Children[1];
    // Only the two channels with data get tabs and pictures, and their names keep the header's
    // order: 1, then 3.
    EXPECT_EQ(child->PageControl->count(), 2);
    ASSERT_EQ(child->Pictures.size(), 2u);
    for (const auto &frames : child->Pictures)
        EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(child->ChannelNames[0].contains("Channel 1"));
    EXPECT_TRUE(child->ChannelNames[1].contains("Channel 3"));
    EXPECT_TRUE(child->PageControl->tabText(0).contains("Channel 1"));
}

TEST_F(MainFormTest, RememberedTabIsSelectedWhenTheDataSetHasIt)
{
    // The stored tab entry leads a three-channel set to open on tab 2; a two-channel set has no
    // tab 2 and opens on tab 0.
    writeSettings("TabIndex", "2", "1");
    TMainForm &main = start();
    answerChannelDialog();
    main.OpenStartParameter({multiChannelSet("tabs3", 3)});
    ASSERT_EQ(main.ChildCount, 1);
    EXPECT_EQ(Children[1]->ChannelIndex, 2);
    EXPECT_EQ(Children[1]->PageControl->currentIndex(), 2);

    answerChannelDialog();
    main.OpenStartParameter({multiChannelSet("tabs2", 2)});
    ASSERT_EQ(main.ChildCount, 2);
    EXPECT_EQ(Children[2]->ChannelIndex, 0);
}

TEST_F(MainFormTest, ReaderFailureLeavesTheOpenWindowsUntouched)
{
    TMainForm &main = start();
    main.OpenStartParameter({quelnorSet("good")});
    ASSERT_EQ(main.ChildCount, 1);
    TMDIChild *good = Children[1];

    HeaderSpec h;
    h.xPixel = "3";
    h.yPixel = "2";
    h.blocks = {{"short.int", "Topo", "1", "nm", "0"}};
    // One value where a 3 x 2 picture needs six, so the reader fails while the good window is
    // open.
    files.write("short.int", int32Bytes({1}));
    const QString bad = files.write("short.txt", newLayoutHeader(h));
    main.OpenStartParameter({bad});
    EXPECT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(main.ChildCount, 1);
    // The same window object stays in slot 1 with its one picture; the failure touches nothing
    // already open.
    EXPECT_EQ(Children[1], good);
    EXPECT_EQ(good->Pictures.size(), 1u);
}

TEST_F(MainFormTest, ALoadStopsOnCancelOrWhenTheMainWindowClosesAndLeavesNoWindow)
{
    struct Road
    {
        const char *name;
        std::function<void(TMainForm &)> stop;
    };
    // Two ways of stopping a load in progress: the Cancel button, and closing the main window.
    const Road roads[] = {
        {"Cancel", [](TMainForm &m) { m.CancelButton->click(); }},
        {"closing the main window", [](TMainForm &m) { m.close(); }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        TMainForm &main = start();
        main.show();
        // Each road gets its own set name from its index in roads, so the second road's files do
        // not meet the first's.
        const QString header = multiChannelSet(QString("stop%1").arg(&road - roads), 3);
        // The status bar hears of the first channel read; the user stops the load there.
        int reported = 0;
        // The status callback stops the load the road's way the first time it reports 1 done;
        // reported counts such reports and must end at 1, and the second callback of the pair does
        // nothing.
        LongOperation::installStatusBar({[&](const QString &, int64_t done, int64_t) {
                                             if (done == 1 && reported++ == 0)
                                                 road.stop(main);
                                         },
                                         [] {}});
        answerChannelDialog();
        main.OpenStartParameter({header});
        QApplication::processEvents();
        // Deferred deletes are run so windows scheduled for deletion by the stop are gone before
        // the checks.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(reported, 1);
        EXPECT_EQ(main.ChildCount, 0);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        // Cancel leaves the main window shown; closing it leaves it hidden.
        EXPECT_EQ(main.isVisible(), &road == roads);
        // Every control of the main window is back.
        EXPECT_TRUE(main.menuBar()->isEnabled());
        dialogs.clear();
    }
}

// A termination signal (`kill`, a logout) closes the main window as File > Exit does, writing its
// settings, and answers Cancel to a question that waits on the screen, since nobody may be there
// to answer it. A question asked on the way out is answered by the next signal.
TEST_F(MainFormTest, TerminationSignalAnswersOpenQuestionsAndClosesTheMainWindow)
{
    TMainForm &main = start();
    endProgramWithMainWindow(main);
    // The case needs SIGTERM to be handled; otherwise it stops here.
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    main.show();
    // Qt message boxes parented to the main window, not the scripted ones, so the signal must
    // answer a box on the screen.
    QtDialogs boxes(&main);
    // Both timers end with the case's main window: none may fire in a later case.
    const auto signalOnceAsked = [&main] {
        // The signal is raised at the next turn of the event loop, which comes while messageDlg
        // waits.
        QTimer::singleShot(0, &main, [] { ::kill(::getpid(), SIGTERM); });
        // Should the signal not answer, the test presses a button instead of waiting for ever.
        QTimer::singleShot(20000, &main, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->buttons().constFirst()->click();
        });
    };
    unsigned onTheWayOut = 0;
    QObject::connect(&main, &TMainForm::closing, [&] {
        // Each question arms its own signal and fallback just before it is asked, since one signal
        // answers one question.
        signalOnceAsked();
        onTheWayOut = boxes.messageDlg("Save the series?", MsgKind::Confirmation, mbYes | mbNo);
    });
    unsigned answer = 0;
    // The first question is asked once runApplicationUntilItEnds starts the event loop.
    QTimer::singleShot(0, &main, [&] {
        signalOnceAsked();
        answer = boxes.messageDlg("Load anyway?", MsgKind::Confirmation, mbYes | mbNo);
    });

    EXPECT_EQ(runApplicationUntilItEnds(), 0) << "the program ended by itself";
    // Both questions come back as Cancel, not the Yes or No they offered.
    EXPECT_EQ(answer, mbCancel);
    EXPECT_EQ(onTheWayOut, mbCancel);
    EXPECT_TRUE(main.hasClosed());
    EXPECT_FALSE(main.isVisible());
    // A Top value on disk shows the settings were written on the way out.
    EXPECT_NE(settingsOnDisk().ReadString("MainForm", "Top", ""), "");
}

TEST_F(MainFormTest, RecentEntryOpensItsFileAndAMissingOneStillMovesToTheTop)
{
    TMainForm &main = start();
    const QString header = quelnorSet("recent");
    main.SaveToMRUItems(header);
    // vanished.bmp, saved last, is entry 1 and the header is entry 2.
    main.SaveToMRUItems(files.path("vanished.bmp"));
    // Opening entry 2 opens the set and moves its name to the top.
    main.miFileMRU2->trigger();
    EXPECT_EQ(main.ChildCount, 1);
    EXPECT_EQ(main.recentCaption(1), header);

    dialogs.clear();
    // Entry 2 is now the vanished bitmap: the open fails with a message, yet its name still moves
    // to the top.
    main.miFileMRU2->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList {"File vanished.bmp not found!"});
    EXPECT_EQ(main.ChildCount, 1);
    EXPECT_EQ(main.recentCaption(1), files.path("vanished.bmp"));
}

TEST_F(MainFormTest, SeriesListOpensAsOneChannelAndItsFirstFileMustExist)
{
    TMainForm &main = start();
    // The list's first line names a file that does not exist; the open stops with a message, yet
    // the list enters the recent files.
    const QString list = files.write("series.lst", (files.path("absent.txt") + "\n").toUtf8());
    main.FormDropFiles({list});
    EXPECT_EQ(dialogs.texts(), QStringList {"File " + files.path("absent.txt") + " not found!"});
    EXPECT_EQ(main.ChildCount, 0);
    EXPECT_EQ(main.recentCaption(1), list);

    // A pipe named like a list must not block the open: it reads as an empty list.
    const QString pipe = files.path("pipe.lst");
    // A FIFO has no writer here, and opening it for reading as an ordinary file would block until
    // one appears.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    dialogs.clear();
    main.FormDropFiles({pipe});
    EXPECT_EQ(dialogs.texts(), QStringList {"The list names no data file!"});
    EXPECT_EQ(main.ChildCount, 0);
}

TEST_F(MainFormTest, CommandsWithoutCodeStayDisabledUntilCodeAnswersThem)
{
    TMainForm &main = start();
    main.OpenStartParameter({quelnorSet("cmd")});
    ASSERT_EQ(main.ChildCount, 1);
    // After wiring, commands no code answers are disabled; connecting a handler and updating the
    // menus enables them again.
    main.finishCommandWiring();
    // Nothing in this test answers Print or Level: offered, they would do nothing.
    EXPECT_FALSE(main.Print1->isEnabled());
    EXPECT_FALSE(main.LevelButton->isEnabled());
    int printed = 0;
    QObject::connect(main.Print1, &QAction::triggered, [&] { ++printed; });
    // The Level button leads to SlopeItem, so a handler on SlopeItem is what turns the button on.
    QObject::connect(main.SlopeItem, &QAction::triggered, [&] { ++printed; });
    main.UpdateMenuItems();
    EXPECT_TRUE(main.Print1->isEnabled());
    EXPECT_TRUE(main.LevelButton->isEnabled());
    // The click reaches SlopeItem's handler once, while Print1's handler does not run.
    main.LevelButton->click();
    EXPECT_EQ(printed, 1);
}

TEST_F(MainFormTest, SeriesListOpensItsFramesAsOneChannel)
{
    TMainForm &main = start();
    HeaderSpec h;
    // A header with one block naming f1.int, and three frame files of four values each; the list
    // names the header first, then the frames.
    h.speed = " 10 lines/s";
    h.blocks = {{"f1.int", "Height", "2", "nm", "1"}};
    const QString header = files.write("scan.txt", newLayoutHeader(h));
    for (int frame = 1; frame <= 3; ++frame)
        files.write(QString("f%1.int").arg(frame), int32Bytes({frame, 2, 3, 4}));
    const QString list = files.write("run.lst", (header + "\nf1.int\nf2.int\nf3.int\n").toUtf8());
    main.FormDropFiles({list});
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    ASSERT_EQ(main.ChildCount, 1);
    // One window captioned by the list, with three frames in channel 0.
    EXPECT_EQ(Children[1]->Caption(), "run.lst");
    EXPECT_EQ(Children[1]->Document.frameCount(0), 3);
    EXPECT_EQ(main.recentCaption(1), list);
    EXPECT_EQ(main.ActiveIndex, 1);
}

TEST_F(MainFormTest, PointSpectroscopyIsOfferedOnlyForASpectroscopyPicture)
{
    TMainForm &main = start();
    ToolRegistry registry;
    // A tool registered for SpectroscopyItem that needs a spectroscopy picture; its create is
    // never called in this case.
    registry.add({.command = "SpectroscopyItem",
                  .needs = ToolNeeds::SpectroscopyPicture,
                  .create = [](const ToolContext &) { return nullptr; }});
    installCommands(main, registry);
    main.OpenStartParameter({quelnorSet("spec")});
    ASSERT_EQ(main.ChildCount, 1);
    TSXMPicture *picture = Children[1]->Document.currentPicture();
    ASSERT_NE(picture, nullptr);
    // The item follows the current picture's flag each time the menus are updated.
    picture->IsSpectroscopy = 1;
    main.UpdateMenuItems();
    EXPECT_TRUE(main.SpectroscopyItem->isEnabled());
    picture->IsSpectroscopy = 0;
    main.UpdateMenuItems();
    EXPECT_FALSE(main.SpectroscopyItem->isEnabled());
}

// Touch input is taken where a touch screen is: the main window looks for one when it is made,
// and its image windows then accept touch events.
TEST_F(MainFormTest, TouchInputIsTakenWhereATouchScreenIs)
{
    // Before a touch device exists, the window takes no touch input.
    EXPECT_FALSE(start().TouchEnabled);
    closeAndForget();

    // QTest registers a touch device, and the main window made after it finds one.
    const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
    TMainForm &main = start();
    EXPECT_TRUE(main.TouchEnabled);
    main.OpenStartParameter({quelnorSet("touch")});
    ASSERT_EQ(main.ChildCount, 1);
    EXPECT_TRUE(Children[1]->testAttribute(Qt::WA_AcceptTouchEvents));
    closeAndForget();
    // After the window closes the global touch flag is false again, so later cases start without
    // touch.
    EXPECT_FALSE(TouchAvailable);
}

TEST_F(MainFormTest, HelpOpensThePageOfTheCurrentContextAndLicenceWindowsStack)
{
    TMainForm &main = start();
    // Context 30 belongs to a tool, which adds its page when it registers.
    setHelpPage(30, "line-profile.html");
    main.HelpContext = 30;
    // Help follows HelpContext: with 30 set, the help window opens on line-profile.html.
    main.HelpVovizidHelpItem->trigger();
    QWidget *help = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == "HelpWindow" && window->isVisible())
            help = window;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->property("source").toUrl().toLocalFile().endsWith("line-profile.html"))
        << help->property("source").toUrl().toString().toStdString();
    help->close();
    // Context 0 and a context with no page both lead to the index page.
    EXPECT_EQ(helpPageForContext(0), "index.html");
    EXPECT_EQ(helpPageForContext(12345), "index.html");

    // Each trigger of License opens a new window rather than raising the one already open.
    TLicenseForm *first = newLicenceWindow(main.License1);
    ASSERT_NE(first, nullptr);
    TLicenseForm *second = newLicenceWindow(main.License1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->isVisible());
    // The licence text is shown read-only and is not empty.
    EXPECT_TRUE(second->Memo1->isReadOnly());
    EXPECT_FALSE(second->Memo1->toPlainText().isEmpty());
    first->close();
    second->close();
}

} // namespace

TEST_F(MainFormTest, MenuKeysWorkInImageWindows)
{
    TMainForm &main = start();
    // Every menu action with a key has application-wide context, so its key works while an image
    // window is active.
    for (QAction *action : main.menuBar()->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty()) {
            EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut)
                << action->objectName().toStdString();
        }
    }
    main.show();
    main.OpenStartParameter({quelnorSet("keys")});
    ASSERT_EQ(main.ChildCount, 1);
    TMDIChild *child = Children[1];
    child->activateWindow();
    // The child is made the active window so the key starts there, not in the main window.
    QApplication::setActiveWindow(child);
    ASSERT_EQ(QApplication::activeWindow(), child);
    int copies = 0;
    QObject::connect(main.CopyItem, &QAction::triggered, [&] { ++copies; });
    // A key press as a user's: the shortcut map sees it before the window does.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(child, &press);
    // Ctrl+C sent to the image window triggers the main window's Copy once.
    EXPECT_EQ(copies, 1);
}

// The main menu's Alt keys open its menus from an image window and from a tool window (separate
// windows here), before a text field there could type the letter; a mnemonic of the window itself
// keeps its key.
TEST_F(MainFormTest, AltMenuKeysOpenTheMainMenuFromOtherWindows)
{
    TMainForm &main = start();
    main.show();
    main.OpenStartParameter({quelnorSet("alt")});
    ASSERT_EQ(main.ChildCount, 1);
    TMDIChild *child = Children[1];
    // A tool window apart from the main window, with a text field that takes focus and a button
    // whose own mnemonic is Alt+F.
    ToolWindow tool(child, QStringLiteral("Tool of "), 0);
    auto *field = new QLineEdit(&tool);
    auto *own = new QPushButton(QStringLiteral("&Fit"), &tool);
    own->move(0, 40);
    tool.show();

    struct Case
    {
        QWidget *window;
        QWidget *focus;
        Qt::Key key;
        QMenu *menu;
    };
    // Alt+F and Alt+D from the image window, Alt+A and Alt+H from the tool's text field, each with
    // the main menu it must open.
    const Case cases[] = {
        {child, child, Qt::Key_F, main.File1},
        {child, child, Qt::Key_D, main.ProcessItem},
        {&tool, field, Qt::Key_A, main.AnaItem},
        {&tool, field, Qt::Key_H, main.Help1},
    };
    for (const Case &c : cases) {
        const std::string name = c.menu->objectName().toStdString();
        c.window->activateWindow();
        QApplication::setActiveWindow(c.window);
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key, Qt::AltModifier);
        EXPECT_EQ(main.menuBar()->activeAction(), c.menu->menuAction()) << name;
        EXPECT_TRUE(c.menu->isVisible()) << name;
        // The letter did not reach the text field.
        EXPECT_TRUE(field->text().isEmpty()) << name;
        c.menu->close();
        // The menu is closed and the menu bar's active item cleared before the next case.
        main.menuBar()->setActiveAction(nullptr);
    }

    tool.activateWindow();
    QApplication::setActiveWindow(&tool);
    // Alt+F in the tool window is the button's mnemonic: the button takes it, and the File menu
    // stays closed.
    QTest::keyClick(field, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(own->isDown()) << "the button's own mnemonic presses it";
    EXPECT_FALSE(main.File1->isVisible());
}

TEST_F(MainFormTest, FixedSizeDialogsOfferNoMaximise)
{
    TAboutBox about;
    TRenameForm rename;
    TAxesForm axes;
    // The about, rename and axes dialogs each have one fixed size and a custom title bar without a
    // maximise button.
    for (QDialog *dialog : std::initializer_list<QDialog *> {&about, &rename, &axes}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    }
}

TEST(HelpManual, ContentsListEveryPageAndEveryLinkLeadsToAPage)
{
    const QString folder = helpFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Every .html file in the help folder is a page.
    const QStringList pages = QDir(folder).entryList({"*.html"}, QDir::Files);
    const QString contents = helpContentsHtml(folder);
    for (const QString &page : pages)
        EXPECT_TRUE(contents.contains("href=\"" + page + "\"")) << page.toStdString();
    // Captures targets free of #, : and quotes; a link with an anchor or a scheme has one of those
    // before its closing quote and is not checked.
    const QRegularExpression link("href=\"([^\"#:]+)\"");
    for (const QString &page : pages) {
        QFile file(QDir(folder).filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : link.globalMatch(text)) {
            const QString target = match.captured(1);
            // A target must be the contents page or one of the folder's pages.
            EXPECT_TRUE(target == ContentsPage || pages.contains(target))
                << page.toStdString() << " -> " << target.toStdString();
        }
    }
    // The pages of the shell's own windows.
    for (const char *page : {"main-window.html", "image-window.html", "channel-dialog.html",
                             "ascii-import.html", "rescale.html", "rename.html", "about.html"})
        EXPECT_TRUE(pages.contains(page)) << page;
}

TEST(HelpManual, BackForwardAndContents)
{
    // Help context 1 opens image-window.html.
    showHelp(1);
    QWidget *window = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == "HelpWindow" && top->isVisible())
            window = top;
    ASSERT_NE(window, nullptr);
    auto *back = window->findChild<QPushButton *>("HelpBackButton");
    auto *forward = window->findChild<QPushButton *>("HelpForwardButton");
    auto *contents = window->findChild<QPushButton *>("HelpContentsButton");
    ASSERT_TRUE(back && forward && contents);
    const auto shown = [window] { return window->property("source").toUrl().fileName(); };
    EXPECT_EQ(shown(), "image-window.html");

    // Contents adds a page to the history: back turns on and forward stays off, and back and
    // forward then move between the two pages.
    contents->click();
    EXPECT_EQ(shown(), ContentsPage);
    ASSERT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    back->click();
    EXPECT_EQ(shown(), "image-window.html");
    ASSERT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(shown(), ContentsPage);
    window->close();
}
