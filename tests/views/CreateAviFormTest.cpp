// Tests of the movie maker window: capture at opening, the list editing, the rate and column
// edits with their messages, Create AVI with its preview and refusals, a Cancel or a quit during
// Create AVI keeping the earlier movie (also clicked through the display server), Test AVI, and
// Save List read back by the series reader.
#include "views/CreateAviForm.h"

#include "../PostedInput.h"
#include "../RealInput.h"
#include "../WindowWait.h"
#include "../shell/ToolTestFixture.h"
#include "data/LoadTestSupport.h"
#include "data/Palette.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "shell/AppSettings.h"
#include "shell/ImageWindows.h"
#include "views/AviPlayerWidget.h"
#include "views/AviWriter.h"
#include "views/ViewsTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

class CreateAviFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerViewsTools(registry); }

    // An image window of `frames` frames whose file list names f1.int .. fN.int, last first.
    TMDIChild *openSeries(int frames, const QString &name = QStringLiteral("scan"))
    {
        TestImage image;
        image.name = name;
        image.frames = frames;
        // A pattern that moves with the frame, so that every frame draws differently.
        image.value = [](int, int frame, int col, int row) { return (col + 3 * frame) % 7 + 0.1 * row; };
        TMDIChild *window = openImage(image);
        window->DataFileNames = QStringList {name + ".txt"};
        for (int f = frames; f >= 1; --f)
            window->DataFileNames << QStringLiteral("f%1.int").arg(f);
        return window;
    }

    TCreateAviForm *openMovieMaker() { return qobject_cast<TCreateAviForm *>(runCommand("AviItem")); }

    QStringList texts(const TCreateAviForm &form, int column)
    {
        QStringList result;
        for (const MovieFrameEntry &entry : form.column(column))
            result << entry.text;
        return result;
    }

    // Saves the movie of `form` as movie.avi and hands its bytes back, for a later write to keep or
    // replace; empty, after a failure, when none was written.
    QByteArray saveEarlierMovie(TCreateAviForm &form)
    {
        dialogs.saveAnswers.push_back(dir.filePath("movie.avi"));
        form.SaveButtonClick();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        const QByteArray written = readFile(dir.filePath("movie.avi"));
        EXPECT_FALSE(written.isEmpty()) << "no earlier movie";
        return written;
    }

    // A movie maker on a series of four frames, an earlier movie it saved as movie.avi, and a
    // series of six frames beside it to drop on it.
    struct OverAnEarlierMovie
    {
        QPointer<TCreateAviForm> form;
        TMDIChild *dropped = nullptr;
        QString movie;
        QByteArray earlier;
        QStringList frames; // of the movie maker's column
    };
    OverAnEarlierMovie openOverAnEarlierMovie()
    {
        OverAnEarlierMovie opened;
        openSeries(4);
        opened.form = openMovieMaker();
        opened.dropped = openSeries(6, "dropped");
        opened.movie = dir.filePath("movie.avi");
        if (opened.form) {
            opened.earlier = saveEarlierMovie(*opened.form);
            opened.frames = texts(*opened.form, 0);
        }
        return opened;
    }

    // What a stopped run leaves: the window with its frames, the earlier movie byte for byte with
    // nothing beside it, no preview and no message.
    void expectStoppedRunKeptAll(const OverAnEarlierMovie &opened)
    {
        ASSERT_TRUE(opened.form) << "the input closed the window after the run";
        TCreateAviForm &form = *opened.form;
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(texts(form, 0), opened.frames);
        EXPECT_EQ(form.PictureListBox->count(), opened.frames.size());
        EXPECT_TRUE(readFile(opened.movie) == opened.earlier);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList {"movie.avi"});
        EXPECT_EQ(form.previewWindow(), nullptr);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    }

    QString setting(const QString &section, const QString &key)
    {
        return settingsFile().ReadString(section, key, QStringLiteral("<none>"));
    }

    // Runs what waits in the queue (a click the work left there) and the deletions it caused.
    static void settle()
    {
        for (int round = 0; round < 2; ++round) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CreateAviFormTest, OpeningCapturesEveryFrameAndSaveListWritesThem)
{
    TMDIChild *window = openSeries(5);
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Create AVI");
    EXPECT_EQ(texts(*form, 0), (QStringList {"f1.int", "f2.int", "f3.int", "f4.int", "f5.int"}));
    EXPECT_EQ(window->FrameIndex, 4); // the window stays on its last frame
    const QImage &first = form->column(0)[0].bitmap;
    EXPECT_EQ(first.size(), window->Image3->size());
    EXPECT_NE(first, form->column(0)[4].bitmap); // every frame captured as drawn
    EXPECT_EQ(form->PictureListBox->count(), 5);
    EXPECT_EQ(form->PictureListBox->currentRow(), 0);
    EXPECT_FALSE(form->PageControl1->isVisible());
    EXPECT_EQ(form->PageControl1->tabText(0), "List 1");
    // The preview is square with the client height as side.
    EXPECT_EQ(form->PreviewImagesPanel->width(), form->height());
    EXPECT_EQ(form->PreviewImagesPanel->height(), form->height());

    const QString list = dir.filePath("series.lst");
    dialogs.saveAnswers.push_back(list);
    form->SaveListButtonClick();
    EXPECT_EQ(dialogs.fileRequests.back().caption, "Save file list as");
    EXPECT_EQ(readFile(list), QByteArray("scan.txt\r\nf1.int\r\nf2.int\r\nf3.int\r\nf4.int\r\n"
                                         "f5.int\r\n"));
    EXPECT_EQ(setting("Save", "ListPath"), dir.path() + "/");
    form->close();
}

TEST_F(CreateAviFormTest, ListEditingAndDroppedWindows)
{
    openSeries(4, "first");
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);

    // The last entry to the top.
    form->moveFrame(3, 0);
    EXPECT_EQ(texts(*form, 0), (QStringList {"f4.int", "f1.int", "f2.int", "f3.int"}));
    EXPECT_EQ(form->PictureListBox->item(0)->text(), "f4.int");
    EXPECT_EQ(form->PictureListBox->currentRow(), 0);

    // Delete moves the selection to the following entry; none after the last.
    form->PictureListBox->setCurrentRow(1);
    form->PictureListBoxKeyDown(Qt::Key_Delete);
    EXPECT_EQ(texts(*form, 0), (QStringList {"f4.int", "f2.int", "f3.int"}));
    EXPECT_EQ(form->PictureListBox->currentRow(), 1);
    form->PictureListBox->setCurrentRow(2);
    form->PictureListBoxKeyDown(Qt::Key_Delete);
    EXPECT_EQ(form->PictureListBox->currentRow(), -1);
    EXPECT_EQ(form->column(0).size(), 2u);

    // A second window fills column 2 through a drop onto the list.
    TMDIChild *second = openSeries(3, "second");
    form->VertPictEdit->setText("2");
    ASSERT_EQ(form->columnCount(), 2);
    EXPECT_TRUE(form->PageControl1->isVisible());
    EXPECT_TRUE(form->TitelEdits[1]->isVisible());
    EXPECT_FALSE(form->TitelEdits[2]->isVisible());
    form->PageControl1->setCurrentIndex(1);
    EXPECT_EQ(form->PictureListBox->count(), 0);
    form->dropImageWindow(second);
    EXPECT_EQ(texts(*form, 1), (QStringList {"f1.int", "f2.int", "f3.int"}));
    EXPECT_EQ(form->PictureListBox->count(), 3);
    EXPECT_EQ(form->column(1)[0].bitmap.size(), second->Image3->size());
    EXPECT_EQ(form->column(0).size(), 2u); // the other column keeps its frames

    // Back to one column: the second column and its tab go.
    form->VertPictEdit->setText("1");
    EXPECT_FALSE(form->PageControl1->isVisible());
    EXPECT_EQ(form->PageControl1->count(), 1);
    EXPECT_TRUE(form->column(1).empty());
    EXPECT_EQ(form->PictureListBox->count(), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    form->close();
}

TEST_F(CreateAviFormTest, RateAndColumnEditsRefuseWithTheirMessages)
{
    openSeries(2);
    openSeries(2, "other");
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    struct Case
    {
        QLineEdit *edit;
        QString typed;
        QString message; // empty: accepted
        QString shownAfter;
    };
    const Case cases[] = {
        {form->RateEdit, "abc", "Please write an integer number.", "10"},
        {form->RateEdit, "0", "The rate must be at least 1 Hz.", "10"},
        {form->RateEdit, "-3", "The rate must be at least 1 Hz.", "10"},
        {form->RateEdit, "25", "", "25"},
        {form->VertPictEdit, "x", "Please write an integer number.", "1"},
        {form->VertPictEdit, "5", "Please select a number between 1 and 4!", "1"},
        {form->VertPictEdit, "0", "Please select a number between 1 and 4!", "1"},
        {form->VertPictEdit, "3", "There are less than 3 tabs open.", "1"},
        {form->VertPictEdit, "2", "", "2"},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        c.edit->setText(c.typed);
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList() : QStringList {c.message})
            << c.typed.toStdString();
        EXPECT_EQ(c.edit->text(), c.shownAfter) << c.typed.toStdString();
    }
    EXPECT_EQ(form->rate(), 25);
    EXPECT_EQ(setting("AviWindow", "Rate"), "25");
    EXPECT_EQ(setting("AviWindow", "verticalPictures"), "2");
    form->ShowTimeCB->click();
    EXPECT_EQ(setting("AviWindow", "ShowTime"), "1");
    form->close();

    // Stored values out of range read as the defaults at the next opening.
    settingsFile().WriteInteger("AviWindow", "Rate", -4);
    settingsFile().WriteInteger("AviWindow", "verticalPictures", 9);
    TCreateAviForm *again = openMovieMaker();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rate(), 10);
    EXPECT_EQ(again->columnCount(), 1);
    EXPECT_TRUE(again->ShowTimeCB->isChecked());
    again->close();
}

TEST_F(CreateAviFormTest, CreateAviWritesPreviewsAndTestAviReplaysOrAnimates)
{
    openSeries(3);
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    form->TitelEdits[0]->setText("Topo");
    const QString movie = dir.filePath("movie.avi");
    dialogs.saveAnswers.push_back(movie);
    form->SaveButtonClick();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(dialogs.fileRequests.back().caption, "Save AVI as");
    AviReader reader;
    ASSERT_TRUE(reader.open(movie)) << reader.error().toStdString();
    EXPECT_EQ(reader.frameCount(), 3);
    const QSize cell = form->column(0)[0].bitmap.size();
    EXPECT_EQ(QSize(reader.width(), reader.height()), cell + QSize(0, TitleBandHeight));
    EXPECT_EQ(setting("AviWindow", "Path"), dir.path() + "/");
    EXPECT_EQ(setting("AviWindow", "Title1"), "Topo");
    EXPECT_EQ(form->aviFileName(), movie);
    ASSERT_NE(form->previewWindow(), nullptr);
    EXPECT_TRUE(form->PreviewAviPanel->isVisible());
    EXPECT_FALSE(form->PreviewImagesPanel->isVisible());
    EXPECT_EQ(form->previewWindow()->interval(), 100);

    // Test AVI replays the movie from its start.
    form->TestButtonClick();
    ASSERT_NE(form->previewWindow(), nullptr);
    EXPECT_EQ(form->previewWindow()->currentFrame(), 0);
    EXPECT_TRUE(form->previewWindow()->playing());

    // A rate change closes the player; Test AVI then animates the frames in the panel.
    form->RateEdit->setText("4");
    EXPECT_EQ(form->previewWindow(), nullptr);
    form->TestButtonClick();
    EXPECT_TRUE(form->PreviewImagesPanel->isVisible());
    EXPECT_FALSE(form->PreviewAviPanel->isVisible());
    EXPECT_EQ(form->PreviewImagesPanel->frameCount(), 3);
    EXPECT_EQ(form->PreviewImagesPanel->interval(), 250);
    EXPECT_TRUE(form->PreviewImagesPanel->playing());
    form->close();
}

TEST_F(CreateAviFormTest, CreateAviRefusalsShowNoPreview)
{
    openSeries(2);
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    // A file that cannot be created: the message, no preview, no folder remembered.
    dialogs.saveAnswers.push_back(dir.filePath("missing/folder/m.avi"));
    form->SaveButtonClick();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Could not create the movie file m.avi"));
    EXPECT_EQ(form->previewWindow(), nullptr);
    EXPECT_EQ(setting("AviWindow", "Path"), "<none>");

    // An empty list is refused before the dialog.
    form->PictureListBox->setCurrentRow(0);
    form->PictureListBoxKeyDown(Qt::Key_Delete);
    form->PictureListBoxKeyDown(Qt::Key_Delete);
    ASSERT_EQ(form->PictureListBox->count(), 0);
    dialogs.clear();
    form->SaveButtonClick();
    EXPECT_EQ(dialogs.texts(), QStringList {"The list holds no frame to make a movie of."});
    EXPECT_TRUE(dialogs.fileRequests.empty());
    form->close();
}

// A Cancel or a quit while Create AVI writes over an earlier movie leaves that movie as it was and
// nothing beside it, with no message and no preview. The status-bar plug stops the work after
// its second frame, where the long operation reports its progress.
TEST_F(CreateAviFormTest, CancelOrQuitDuringCreateAviKeepsTheEarlierMovie)
{
    openSeries(4);
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    const QString movie = dir.filePath("movie.avi");
    const QByteArray earlier = saveEarlierMovie(*form);
    ASSERT_FALSE(earlier.isEmpty());

    QObject quitContext;
    bool quitEnded = false;
    const struct
    {
        const char *name;
        std::function<void()> stop;
    } ways[] = {
        {"Cancel", [form] { form->CancelButton->click(); }},
        // What a quit does to running work (the last way: work started until it ends is
        // cancelled too).
        {"quit",
         [&] { LongOperation::cancelAllThen(&quitContext, [&quitEnded] { quitEnded = true; }); }},
    };
    for (const auto &way : ways) {
        form->TitelEdits[0]->setText(way.name); // the new movie differs from the earlier one
        LongOperation::installStatusBar({[&way](const QString &text, int64_t done, int64_t) {
                                             if (text.startsWith("writing movie") && done == 2)
                                                 way.stop();
                                         },
                                         [] {}});
        dialogs.saveAnswers.push_back(movie);
        form->SaveButtonClick();
        LongOperation::installStatusBar({});
        EXPECT_TRUE(readFile(movie) == earlier) << way.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"movie.avi"})
            << way.name;
        EXPECT_TRUE(dialogs.texts().isEmpty()) << way.name;
        EXPECT_EQ(form->previewWindow(), nullptr) << way.name;
    }
    EXPECT_EQ_EVENTUALLY(quitEnded, true);
    form->close();
}

// Closing the image window while its frames are captured stops the capture and the movie maker;
// Cancel during a drop keeps the column's frames. The status-bar plug acts in the middle of the
// capture, where the long operation reports its progress.
TEST_F(CreateAviFormTest, CaptureStopsWhenTheSourceClosesOrOnCancel)
{
    TMDIChild *window = openSeries(10);
    QPointer<TMDIChild> source(window);
    LongOperation::installStatusBar({[&source](const QString &, int64_t done, int64_t) {
                                         if (done == 2 && source)
                                             source->close();
                                     },
                                     [] {}});
    const QPointer<QWidget> opened = runCommand("AviItem");
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(source.isNull());
    EXPECT_TRUE(opened.isNull());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TCreateAviForm *>(top), nullptr);

    LongOperation::installStatusBar({});
    openSeries(3, "kept");
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    TMDIChild *dropped = openSeries(6, "dropped");
    LongOperation::installStatusBar({[form](const QString &, int64_t done, int64_t) {
                                         if (done == 2)
                                             form->CancelButton->click();
                                     },
                                     [] {}});
    form->dropImageWindow(dropped);
    EXPECT_EQ(texts(*form, 0), (QStringList {"f1.int", "f2.int", "f3.int"}));
    EXPECT_TRUE(form->isVisible());
    LongOperation::installStatusBar({});
    form->close();
}

// A Cancel clicked in a run's last moments, after its last frame or while the movie goes to the
// disk, is handled only by the run's last look before its result is taken: the earlier movie
// stays byte for byte, the column keeps its frames, and the click, which belonged to the run,
// does not close the window once the run is over. The click is posted as the window system
// delivers it, at the step that reports every frame done (Create AVI reports its finish as one
// more such step).
TEST_F(CreateAviFormTest, ACancelInARunsLastMomentsIsHonouredAndKeepsTheWindow)
{
    const OverAnEarlierMovie opened = openOverAnEarlierMovie();
    ASSERT_TRUE(opened.form);
    ASSERT_FALSE(opened.earlier.isEmpty());
    TCreateAviForm *form = opened.form;

    const auto createAvi = [&] {
        form->TitelEdits[0]->setText("new"); // the new movie differs from the earlier one
        dialogs.saveAnswers.push_back(opened.movie);
        form->SaveButtonClick();
    };
    const auto drop = [&] { form->dropImageWindow(opened.dropped); };
    const struct
    {
        const char *name;
        const char *status; // the run's status text starts so
        int reportOfAll; // the how-manieth step that reports every frame done
        std::function<void()> run;
    } cases[] = {
        {"Create AVI, after the last frame", "writing movie", 1, createAvi},
        {"Create AVI, while the movie goes to the disk", "writing movie", 2, createAvi},
        {"drop, after the last frame", "loading into", 1, drop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int reportsOfAll = 0;
        bool posted = false;
        LongOperation::installStatusBar({[&](const QString &text, int64_t done, int64_t total) {
                                             if (text.startsWith(c.status) && done == total
                                                 && ++reportsOfAll == c.reportOfAll) {
                                                 postClick(form->CancelButton);
                                                 posted = true;
                                             }
                                         },
                                         [] {}});
        c.run();
        LongOperation::installStatusBar({});
        settle();
        ASSERT_TRUE(posted);
        expectStoppedRunKeptAll(opened);
        ASSERT_TRUE(opened.form);
    }
    form->close();
}

// Input through the display server in the last moments of the movie maker's work: while Create
// AVI's movie goes to the disk (a slow disk stands in the sync's way and makes the input there)
// and at the last step of a drop's capture. A click on Cancel, or a press on it released only
// after the work, stops the work: the earlier movie stays byte for byte with nothing beside it,
// the column keeps its frames, and the window stays. While the movie goes to the disk the window
// takes in input, and the movie takes the earlier one's place only once it is on the disk.
// Cancel on the idle window closes it.
TEST_F(CreateAviFormTest, RealInputInTheWorksLastMomentsCancelsItAndKeepsTheWindow)
{
    const OverAnEarlierMovie opened = openOverAnEarlierMovie();
    ASSERT_TRUE(opened.form);
    ASSERT_FALSE(opened.earlier.isEmpty());
    const QPointer<TCreateAviForm> &form = opened.form;
    const QString &movie = opened.movie;
    ASSERT_TRUE(RealInput::pointAt(*form, *form->CancelButton));

    const std::thread::id guiThread = std::this_thread::get_id();
    std::optional<std::thread::id> syncThread;
    const auto createAvi = [&](std::function<void()> duringSync) {
        AviWriter::slowDiskForTests = [&syncThread, duringSync] {
            syncThread = std::this_thread::get_id();
            duringSync();
        };
        form->TitelEdits[0]->setText("new"); // the new movie differs from the earlier one
        dialogs.saveAnswers.push_back(movie);
        form->SaveButtonClick();
        AviWriter::slowDiskForTests = nullptr;
    };
    const auto drop = [&](std::function<void()> atLastStep) {
        LongOperation::installStatusBar({[&](const QString &text, int64_t done, int64_t total) {
                                             if (text.startsWith("loading into") && done == total)
                                                 std::exchange(atLastStep, nullptr)();
                                         },
                                         [] {}});
        form->dropImageWindow(opened.dropped);
        LongOperation::installStatusBar({});
    };
    const struct
    {
        const char *name;
        bool pressOnly; // released once the work is over
        bool drop;
    } cases[] = {
        {"Create AVI, a click while the movie goes to the disk", false, false},
        {"Create AVI, a press while the movie goes to the disk", true, false},
        {"drop, a click at the capture's last step", false, true},
        {"drop, a press at the capture's last step", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> inputMade = false;
        const auto input = [&inputMade, &c] {
            inputMade = c.pressOnly ? RealInput::press() : RealInput::click();
        };
        syncThread.reset();
        c.drop ? drop(input) : createAvi(input);
        ASSERT_TRUE(inputMade);
        if (c.pressOnly) {
            EXPECT_TRUE(RealInput::releaseTakenPress()) << "the press was not taken in the work";
        }
        settle();
        expectStoppedRunKeptAll(opened);
        ASSERT_TRUE(form);
        if (!c.drop) {
            ASSERT_TRUE(syncThread.has_value());
            EXPECT_NE(*syncThread, guiThread) << "the window took in no input during the sync";
        }
    }

    // Nobody stops it: the window takes in input while the movie goes to the disk, and the movie
    // replaces the earlier one only once the disk has it.
    std::atomic<int> pauses = 0;
    LongOperation::installStatusBar(
        {[&pauses](const QString &, int64_t, int64_t) { ++pauses; }, [] {}});
    std::atomic<bool> pausedDuringSync = false, earlierKeptDuringSync = false;
    createAvi([&] {
        const int before = pauses;
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (std::this_thread::get_id() != guiThread && pauses == before
               && !deadline.hasExpired())
            std::this_thread::yield();
        pausedDuringSync = pauses != before;
        earlierKeptDuringSync = readFile(movie) == opened.earlier;
    });
    LongOperation::installStatusBar({});
    EXPECT_TRUE(pausedDuringSync);
    EXPECT_TRUE(earlierKeptDuringSync);
    EXPECT_FALSE(readFile(movie) == opened.earlier);
    EXPECT_NE(form->previewWindow(), nullptr);

    ASSERT_TRUE(RealInput::click());
    EXPECT_TRUE_EVENTUALLY(!form || !form->isVisible());
}

namespace {

// Boxes that run `shown` when they come up, as a modal box handles events meanwhile.
class BoxesThatAct : public ScopedScriptedDialogs
{
public:
    std::function<void()> shown;

    void showMessage(const QString &text) override
    {
        ScriptedDialogs::showMessage(text);
        if (shown)
            std::exchange(shown, nullptr)();
    }
};

} // namespace

// A frame's redraw during a capture can show a box (here: the palette is missing), and a box
// handles events. The dropped image window is busy while its frames are captured, so its close
// waits for the capture; freed all the same while the box is up (here deleted outright), it
// stops the capture, which touches nothing of it afterwards, and the column keeps its frames.
TEST_F(CreateAviFormTest, AnImageWindowFreedAtItsRedrawsBoxStopsTheCapture)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openSeries(3, "kept");
    QPointer<TCreateAviForm> form = openMovieMaker();
    ASSERT_TRUE(form);
    QPointer<TMDIChild> dropped = openSeries(4, "dropped");
    const QString paletteBefore = settingsFile().ReadString("PaletteWindow", "Palette", "");
    settingsFile().WriteString("PaletteWindow", "Palette", folder.filePath("missing.pal"));
    forgetShownPaletteMessages();
    BoxesThatAct boxes;
    boxes.shown = [&dropped] { delete dropped.data(); };

    form->dropImageWindow(dropped);
    settle();
    settingsFile().WriteString("PaletteWindow", "Palette", paletteBefore);
    forgetShownPaletteMessages();
    EXPECT_EQ(
        boxes.texts(),
        QStringList {
            QStringLiteral("The palette %1 does not exist!").arg(folder.filePath("missing.pal"))});
    EXPECT_FALSE(dropped);
    ASSERT_TRUE(form);
    EXPECT_EQ(texts(*form, 0), (QStringList {"f1.int", "f2.int", "f3.int"}));
    form->close();
}

// A series opened from a list, reordered in the movie maker and saved as a list again, opens
// with the series reader in the new order.
TEST_F(CreateAviFormTest, SavedListOpensWithTheSeriesReader)
{
    QuelnorFolder folder;
    HeaderSpec spec;
    spec.blocks = {{"f1.int", "Height", "1", "nm", "0"}};
    const QString header = folder.write("scan.txt", newLayoutHeader(spec));
    for (int f = 1; f <= 3; ++f)
        folder.write(QString("f%1.int").arg(f), int32Bytes({f, 10 * f, 100 * f, 1000 * f}));
    const QStringList lines = {header, "f1.int", "f2.int", "f3.int"};
    TMDIChild *window = openImageWindow("run.lst", {"run.lst"}, [&](TMDIChild &w) {
        return LoadQuelnorSeries(lines, "run.lst", w.Document, unattendedLoad()).ok();
    });
    ASSERT_NE(window, nullptr);
    TCreateAviForm *form = openMovieMaker();
    ASSERT_NE(form, nullptr);
    form->moveFrame(2, 0);
    const QString list = folder.path("again.lst");
    dialogs.saveAnswers.push_back(list);
    form->SaveListButtonClick();

    ImageDocument doc;
    const LoadResult loaded
        = LoadQuelnorSeries(readListFile(list), "again.lst", doc, unattendedLoad());
    ASSERT_TRUE(loaded) << loaded.message().toStdString();
    ASSERT_EQ(doc.frameCount(0), 3);
    const int order[] = {3, 1, 2};
    for (int f = 0; f < 3; ++f)
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                EXPECT_DOUBLE_EQ(doc.Pictures[0][size_t(f)]->Rows[size_t(row)][col],
                                 window->Pictures[0][size_t(order[f] - 1)]->Rows[size_t(row)][col])
                    << f;
    form->close();
}
