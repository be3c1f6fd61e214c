// Pictures changed in place reach the line-profile window: after every command that changes the
// pictures of a channel without replacing them, a Line window open on that channel shows the
// changed picture and profiles it as a window opened afresh on it does.
#include "analysis/AnaLineForm.h"

#include "MemoryLimit.h"
#include "WindowWait.h"
#include "data/NumericEdit.h"
#include "data/Palette.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "processing/ArithForm.h"
#include "processing/FFTFilterForm.h"
#include "processing/FilterForm.h"
#include "shell/AppSettings.h"
#include "shell/AxesForm.h"
#include "shell/ImageWindows.h"
#include "shell/ToolTestFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <vector>

namespace {

class InPlaceChangesTest : public ToolTestFixture
{
public:
    using ToolTestFixture::openImage;
    using ToolTestFixture::runCommand;

    TAnaLineForm *openLine()
    {
        runCommand("Line1");
        settle();
        return qobject_cast<TAnaLineForm *>(registry().lastInstance("AnaLineForm"));
    }

    // The window a command opened (by its instance: its popup menus are top-level widgets too).
    template<typename Form> Form *openTool(const QString &command, const QString &instance)
    {
        runCommand(command);
        return qobject_cast<Form *>(registry().lastInstance(instance));
    }

    // An image window and a Line window following it that averages a band of 3 pixels about
    // line 12 in `mode` (a line through the middle: the movement correction's canvas is flat
    // along its edges).
    struct Followed
    {
        QPointer<TMDIChild> window;
        QPointer<TAnaLineForm> line;
    };
    Followed openFollowed(const TestImage &image, int mode)
    {
        IniFile &ini = settingsFile();
        ini.WriteInteger("AnaLine", "Dir", mode);
        ini.WriteString("AnaLine", "Width", "3");
        ini.WriteString("AnaLine", "Number", "12");
        Followed followed;
        followed.window = openImage(image);
        if (followed.window)
            followed.line = openLine();
        return followed;
    }

    // Runs what was queued and the deletions it caused, as the event loop would.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

protected:
    void registerTools(ToolRegistry &registry) override
    {
        registerLineProfileTool(registry);
        registerFilterTool(registry);
        registerFFTFilterTool(registry);
        registerArithmeticTool(registry);
    }
};

// What a Line window shows: its profile, its picture with the line, and the profile's length.
struct Shown
{
    std::vector<double> profile;
    QImage picture;
    QString length;
};

Shown shownBy(const TAnaLineForm &form)
{
    const ProfileData &data = form.profile();
    return {std::vector<double>(data.Profile.begin(), data.Profile.begin() + data.ProfileCount),
            form.pictureImage(), form.label(6)->text()};
}

void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A low-pass circle dragged out from the centre of the spectrum: a mask the series replays. False,
// with nothing drawn, when the window could not be made the active one.
[[nodiscard]] bool drawLowPassMask(TFFTFilterForm &form)
{
    // The spectrum takes masks only while its window is the active one.
    if (!waitUntilFramed(form) || !activate(form))
        return false;
    form.CCircleLPButton->setChecked(true);
    QWidget *view = form.Image2;
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QPoint edge = centre + QPoint(view->width() / 8, view->height() / 10);
    sendMouse(view, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, edge, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, edge, Qt::NoButton);
    return true;
}

// The histogram window's display range set to about the middle half of the first picture's values
// and taken over: a fixed range the image window and its followers show the picture in.
void takeOverMiddleHalfRange(InPlaceChangesTest &test, TMDIChild &window)
{
    auto *histogram = test.openTool<TFilterForm>("HistogramItem", "FilterForm");
    ASSERT_NE(histogram, nullptr);
    const TSXMPicture &first = *window.Pictures[0][0];
    const double quarter = (first.ZMax - first.ZMin) / 4;
    for (const auto &[edit, value] : {std::pair {histogram->EditMin, first.ZMin + quarter},
                                      std::pair {histogram->EditMax, first.ZMax - quarter}}) {
        edit->setText(QString::number(value, 'g', 17));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
    }
    // The limits stand on the histogram's bins: near the typed values, inside the values' range.
    EXPECT_NEAR(histogram->session().work().ZLow, first.ZMin + quarter, quarter / 2);
    EXPECT_NEAR(histogram->session().work().ZHigh, first.ZMax - quarter, quarter / 2);
    histogram->Button3->click();
}

// A scene that drifts by whole pixels from frame to frame, for the movement correction.
double driftingScene(int frame, int col, int row)
{
    const int shifts[][2] = {{0, 0}, {2, 1}, {-1, 3}};
    const uint32_t h = uint32_t(col - shifts[frame][0] + 1000) * 2654435761u
        ^ uint32_t(row - shifts[frame][1] + 1000) * 40503u;
    return double((h ^ (h >> 13)) % 1000) / 100.0;
}

// Three frames of the fixture's picture.
TestImage seriesOfThree()
{
    TestImage image;
    image.frames = 3;
    return image;
}

// Three frames of a scene that drifts from frame to frame.
TestImage driftingSeries()
{
    TestImage image = seriesOfThree();
    image.value = [](int, int frame, int col, int row) { return driftingScene(frame, col, row); };
    return image;
}

// The program's boxes are modal: while one is up the events waiting are handled (here: what was
// posted, and the deletions that caused), then the user answers. `comesUp` records the moment a
// box comes up; `answer` is the user's act at it, after the events.
class ModalBoxes : public ScopedScriptedDialogs
{
public:
    std::function<void()> comesUp;
    std::function<void()> answer;

    bool isUp() const { return up_; }

    void showMessage(const QString &text) override
    {
        ScriptedDialogs::showMessage(text);
        runBox();
    }
    unsigned messageDlg(const QString &text, MsgKind kind, unsigned buttons) override
    {
        const unsigned answered = ScriptedDialogs::messageDlg(text, kind, buttons);
        runBox();
        return answered;
    }

private:
    void runBox()
    {
        const QScopedValueRollback<bool> up(up_, true);
        if (comesUp)
            comesUp();
        InPlaceChangesTest::settle();
        if (answer)
            answer();
        InPlaceChangesTest::settle();
    }

    bool up_ = false;
};

// Opens the window that will write the pictures in place (null for a command, which has none).
using Announcer = std::function<QWidget *(InPlaceChangesTest &)>;

// The Rescale dialog with a new z range typed, for OK to write.
QWidget *openRescale(InPlaceChangesTest &test)
{
    test.runCommand("Scale1");
    if (AxesForm)
        AxesForm->Edit3->setText("10");
    return AxesForm;
}

// A filter window of `command`, with Do clicked once when `done`.
Announcer filterTool(const char *command, bool done)
{
    return [command, done](InPlaceChangesTest &test) -> QWidget * {
        auto *filter = test.openTool<TFilterForm>(command, "FilterForm");
        if (filter && done)
            filter->Button4->click();
        return filter;
    };
}

} // namespace

TEST_F(InPlaceChangesTest, ALineWindowShowsAndProfilesThePictureChangedInPlace)
{
    using Change = std::function<void(InPlaceChangesTest &, TMDIChild &)>;
    const auto command = [](const char *name) -> Change {
        return [name](InPlaceChangesTest &test, TMDIChild &) { test.runCommand(name); };
    };
    TestImage series;
    series.frames = 3;
    series.value = [](int, int frame, int col, int row) {
        return std::sin(0.7 * col + frame) + 0.2 * row + 0.01 * col * col;
    };
    const TestImage drifting = driftingSeries();
    // What the change alters of what the Line window shows.
    enum class Alters { Values, Length, Contrast };
    struct Case
    {
        const char *name;
        TestImage image;
        Change change;
        Alters alters = Alters::Values;
    };
    const Case cases[] = {
        {"Invert Value", {}, command("Invers1")},
        {"Rotate 90 of a picture wider than high", {}, command("Rotate90Item")},
        {"Rotate 270 of a picture wider than high", {}, command("Rotate270Item")},
        {"Mirror horizontal", {}, command("MirrorHItem")},
        {"Mirror vertical", {}, command("MirrorVItem")},
        {"Rescale of the ranges and z",
         {},
         [](InPlaceChangesTest &test, TMDIChild &) {
             test.runCommand("Scale1");
             ASSERT_TRUE(AxesForm);
             AxesForm->Edit1->setText("60");
             AxesForm->Edit3->setText("10");
             AxesForm->BitBtn2->click();
         }},
        {"FFT filter written back into a series", series,
         [](InPlaceChangesTest &test, TMDIChild &) {
             auto *fft = test.openTool<TFFTFilterForm>("FFTItem", "FFTFilterForm");
             ASSERT_NE(fft, nullptr);
             ASSERT_TRUE(drawLowPassMask(*fft));
             fft->TakeOverButton->click();
         }},
        {"filter taken over by a series", series,
         [](InPlaceChangesTest &test, TMDIChild &) {
             auto *filter = test.openTool<TFilterForm>("LowPassItem", "FilterForm");
             ASSERT_NE(filter, nullptr);
             filter->Button4->click();
             filter->Button3->click();
         }},
        {"movement correction of a series", drifting,
         [](InPlaceChangesTest &test, TMDIChild &) {
             auto *filter = test.openTool<TFilterForm>("MoveCorr1", "FilterForm");
             ASSERT_NE(filter, nullptr);
             filter->Button4->click();
         }},
        {"length calibrated in another Line window",
         {},
         [](InPlaceChangesTest &test, TMDIChild &) {
             TAnaLineForm *other = test.openLine();
             ASSERT_NE(other, nullptr);
             other->LabelClick(6);
             other->Edit3->setText("64");
             other->Edit3KeyPress();
         },
         Alters::Length},
        {"histogram range taken over", {}, takeOverMiddleHalfRange, Alters::Contrast},
        {"histogram range taken over by a series", series, takeOverMiddleHalfRange,
         Alters::Contrast},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [window, following] = openFollowed(c.image, TAnaLineForm::RowMode);
        ASSERT_TRUE(window);
        ASSERT_TRUE(following);
        const Shown before = shownBy(*following);

        c.change(*this, *window);
        settle();
        ASSERT_TRUE(following) << "the window stays open on its channel";
        const Shown after = shownBy(*following);
        setActiveImageWindow(window);
        TAnaLineForm *fresh = openLine();
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(fresh, following.data());
        const Shown expected = shownBy(*fresh);

        EXPECT_EQ(after.profile, expected.profile);
        EXPECT_EQ(after.length, expected.length);
        EXPECT_TRUE(after.picture == expected.picture) << "the picture shown is the changed one";
        switch (c.alters) {
        case Alters::Values:
            EXPECT_NE(after.profile, before.profile);
            break;
        case Alters::Length:
            EXPECT_NE(after.length, before.length);
            break;
        case Alters::Contrast:
            EXPECT_EQ(after.profile, before.profile);
            EXPECT_FALSE(after.picture == before.picture) << "shown in the range taken over";
            break;
        }
        window->close();
        settle();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// A window that writes its pictures in place and announces it may be closed by the user while a
// follower works on the change: a Line window averaging the changed picture handles events, and a
// Cancel, Esc or close of the announcing window comes in then. The announcing handler goes on
// after its announcement (it hides or closes its window, clears its edit), so the follower's work
// must not run inside it: the window would be freed under its own handler.
TEST_F(InPlaceChangesTest, AWindowClosedWhileAFollowerWorksOnItsChangeOutlivesItsHandler)
{
    using Act = std::function<void(QWidget *)>;
    const Announcer rescale = openRescale;
    const Act rescaleOk = [](QWidget *w) { static_cast<TAxesForm *>(w)->BitBtn2->click(); };
    const Act takeOver = [](QWidget *w) { static_cast<TFilterForm *>(w)->Button3->click(); };
    const Act doIt = [](QWidget *w) { static_cast<TFilterForm *>(w)->Button4->click(); };
    const Act escape = [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); };
    const Act close = [](QWidget *w) { w->close(); };
    // A Line window (its length label typed over) or a grid cell calibrates the picture while a
    // Dual Line window follows it.
    const auto lineCalibrating = [](InPlaceChangesTest &test) -> QWidget * {
        TAnaLineForm *line = test.openLine();
        test.runCommand("DualLine1");
        InPlaceChangesTest::settle();
        return line;
    };
    const Act typeLength = [](QWidget *w) {
        auto *line = static_cast<TAnaLineForm *>(w);
        line->LabelClick(6);
        line->Edit3->setText("64");
        line->Edit3KeyPress();
    };
    const Act typeGridLength = [](QWidget *w) {
        auto *line = static_cast<TAnaLineForm *>(w);
        QTest::mouseClick(line->Image2, Qt::LeftButton, {}, QPoint(1, 10));
        QTest::mouseClick(line->Image2, Qt::LeftButton, {}, QPoint(line->Image2->width() - 1, 10));
        ASSERT_TRUE(line->Cursors[0].Placed && line->Cursors[1].Placed);
        // dY: the cursors lie along the column.
        line->StringGrid1SelectEditor(7, 1);
        line->StringGrid1->item(7, 1)->setText("7");
        line->StringGrid1ValidateEntry(7, 1);
    };
    const TestImage series = seriesOfThree();
    const TestImage drifting = driftingSeries();
    struct Case
    {
        const char *name;
        TestImage image;
        Announcer open;
        Act announce;
        Act userCloses;
    };
    const Case cases[] = {
        {"Rescale OK, then Cancel",
         {},
         rescale,
         rescaleOk,
         [](QWidget *w) { static_cast<TAxesForm *>(w)->BitBtn1->click(); }},
        {"Rescale OK, then Esc", {}, rescale, rescaleOk, escape},
        {"Rescale OK, then the title bar's close", {}, rescale, rescaleOk, close},
        {"histogram taken over, then Cancel",
         {},
         filterTool("HistogramItem", false),
         takeOver,
         [](QWidget *w) { static_cast<TFilterForm *>(w)->Button2->click(); }},
        {"histogram taken over, then Esc",
         {},
         filterTool("HistogramItem", false),
         takeOver,
         escape},
        {"histogram taken over, then closed",
         {},
         filterTool("HistogramItem", false),
         takeOver,
         close},
        {"histogram taken over by a series, then closed", series,
         filterTool("HistogramItem", false), takeOver, close},
        {"filter taken over by a series, then closed", series, filterTool("LowPassItem", true),
         takeOver, close},
        {"movement corrected, then closed", drifting, filterTool("MoveCorr1", false), doIt, close},
        {"FFT filter written back into a series, then closed", series,
         [](InPlaceChangesTest &test) -> QWidget * {
             auto *fft = test.openTool<TFFTFilterForm>("FFTItem", "FFTFilterForm");
             return fft && drawLowPassMask(*fft) ? fft : nullptr;
         },
         [](QWidget *w) { static_cast<TFFTFilterForm *>(w)->TakeOverButton->click(); }, close},
        {"length label typed in a Line window, then it is closed",
         {},
         lineCalibrating,
         typeLength,
         close},
        {"grid length typed in a Line window, then it is closed",
         {},
         lineCalibrating,
         typeGridLength,
         close},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [window, follower] = openFollowed(c.image, TAnaLineForm::ColumnMode);
        ASSERT_TRUE(window);
        ASSERT_TRUE(follower);
        setActiveImageWindow(window);
        QPointer<QWidget> announcer = c.open(*this);
        ASSERT_TRUE(announcer);
        settle();
        // Esc is the shortcut of the window in front.
        ASSERT_TRUE(activate(*announcer));

        // The user's close comes in at the follower's first pause for events.
        int averagingSteps = 0;
        LongOperation::installStatusBar({[&](const QString &text, int64_t, int64_t) {
                                             if (text != QLatin1String("Averaging the band")
                                                 || averagingSteps++ > 0)
                                                 return;
                                             QMetaObject::invokeMethod(
                                                 qApp,
                                                 [&] {
                                                     if (announcer)
                                                         c.userCloses(announcer);
                                                 },
                                                 Qt::QueuedConnection);
                                             QApplication::processEvents();
                                             QApplication::processEvents();
                                         },
                                         [] {}});
        c.announce(announcer);
        settle();
        LongOperation::installStatusBar({});
        EXPECT_GT(averagingSteps, 0) << "the follower averaged the changed picture";
        EXPECT_FALSE(announcer && announcer->isVisible());
        EXPECT_TRUE(follower) << "the follower stays on its channel";
        if (window)
            window->close();
        settle();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// Between a change and the moment a follower takes it, the follower reads nothing it took from the
// old picture: a pointer moved over a Line window whose picture was just turned (its sizes
// swapped) neither reads the old averages nor closes the window, which then shows the turn.
TEST_F(InPlaceChangesTest, ALineWindowReadsNothingOfAChangedPictureBeforeItTakesIt)
{
    for (const int mode : {TAnaLineForm::RadialMode, TAnaLineForm::ColumnMode}) {
        SCOPED_TRACE(mode);
        settingsFile().WriteInteger("AnaLine", "Dir", mode);
        settingsFile().WriteString("AnaLine", "Width", "3");
        QPointer<TMDIChild> window = openImage(40, 24);
        ASSERT_TRUE(window);
        QPointer<TAnaLineForm> form = openLine();
        ASSERT_TRUE(form);

        runCommand("Rotate90Item");
        const QPoint inside(form->Image1->width() / 3, form->Image1->height() / 2);
        sendMouse(form->Image1, QEvent::MouseButtonPress, inside, Qt::LeftButton);
        sendMouse(form->Image1, QEvent::MouseMove, inside + QPoint(5, 5), Qt::LeftButton);
        sendMouse(form->Image1, QEvent::MouseButtonRelease, inside, Qt::NoButton);
        settle();
        ASSERT_TRUE(form) << "the window stays open";
        setActiveImageWindow(window);
        TAnaLineForm *fresh = openLine();
        ASSERT_NE(fresh, nullptr);
        const Shown after = shownBy(*form);
        const Shown expected = shownBy(*fresh);
        EXPECT_TRUE(after.picture == expected.picture) << "the picture shown is the turned one";
        EXPECT_EQ(after.profile.size(), expected.profile.size());
        window->close();
        settle();
    }
}

// Memory runs short as the pictures change: a Line window that cannot render the changed picture
// cannot show it beside its profile. It closes and says why, as when it cannot size its averaged
// picture, rather than show the picture from before the change (squeezed into the turned
// picture's frame) beside a profile of the changed values. Its box comes once it has closed: a
// box opened over it would be freed with it.
TEST_F(InPlaceChangesTest, ALineWindowWithoutMemoryToShowTheChangedPictureClosesAndSaysWhy)
{
    struct Case
    {
        const char *name;
        const char *command;
    };
    const Case cases[] = {
        {"Rotate 90 of a picture wider than high", "Rotate90Item"},
        {"Invert Value", "Invers1"},
    };
    // Values of 4 MiB, a large block of their own: the render's copy of the picture asks for one
    // as large again.
    TestImage image;
    image.cols = 1024;
    image.rows = 512;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [window, following] = openFollowed(image, TAnaLineForm::RowMode);
        ASSERT_TRUE(window);
        ASSERT_TRUE(following);
        ModalBoxes boxes;
        int boxesOverTheLineWindow = 0;
        boxes.comesUp = [&] { boxesOverTheLineWindow += following && following->isVisible(); };

        runCommand(c.command);
        {
            // Room to make again what the window keeps of the picture, none for a copy of it.
            const MemoryLimit shortMemory(3 << 20);
            settle();
            EXPECT_GT(shortMemory.refusals(), 0);
        }
        EXPECT_EQ(boxes.texts(), QStringList {"Can't get memory!"});
        EXPECT_EQ(boxesOverTheLineWindow, 0);
        EXPECT_FALSE(following) << "closed, not showing the picture from before the change";
        ASSERT_TRUE(window);
        window->close();
        settle();
    }
}

// The case of the report: a scan, Analyse > Line, then Invert from the tool bar; a line placed
// afterwards with the mouse profiles the inverted values, and the window shows the inverted
// picture.
TEST_F(InPlaceChangesTest, ALinePlacedAfterInvertProfilesTheInvertedValues)
{
    settingsFile().WriteInteger("AnaLine", "Dir", TAnaLineForm::RowMode);
    settingsFile().WriteString("AnaLine", "Width", "1");
    TMDIChild *window = openImage(32, 24);
    ASSERT_NE(window, nullptr);
    mainForm().ViewAdvancedSymbolsItem->trigger();
    mainForm().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainForm()));
    QTest::mouseClick(mainForm().LineButton2, Qt::LeftButton);
    settle();
    QPointer<TAnaLineForm> form
        = qobject_cast<TAnaLineForm *>(registry().lastInstance("AnaLineForm"));
    ASSERT_TRUE(form);
    const QImage shownBefore = form->pictureImage();

    QTest::mouseClick(mainForm().InvertButton, Qt::LeftButton);
    settle();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->pictureImage() == shownBefore);

    form->activateWindow();
    // Display row 12 of 24: data row 11.
    const QPoint at(form->Image1->width() / 3, form->Image1->height() / 2);
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(form->RowPos, 12);
    const TSXMPicture &picture = *window->Pictures[0][0];
    ASSERT_EQ(form->profile().ProfileCount, picture.XPixel);
    for (int col = 0; col < picture.XPixel; ++col)
        EXPECT_EQ(form->profile().Profile[size_t(col)], -TestImage::frameValue(0, 0, col, 11))
            << col;
}

// A series take-over waits for no averaging pass of a Line window on the same frames: it is
// refused, and the frames the pass reads stay as they are.
TEST_F(InPlaceChangesTest, ASeriesTakeOverIsRefusedWhileALineWindowAveragesTheFrames)
{
    settingsFile().WriteInteger("AnaLine", "Dir", TAnaLineForm::RowMode);
    settingsFile().WriteString("AnaLine", "Number", "12");
    TMDIChild *window = openImage(32, 24, 3);
    ASSERT_NE(window, nullptr);
    auto *filter = openTool<TFilterForm>("LowPassItem", "FilterForm");
    ASSERT_NE(filter, nullptr);
    QTest::mouseClick(filter->Button4, Qt::LeftButton);
    setActiveImageWindow(window);
    TAnaLineForm *line = openLine();
    ASSERT_NE(line, nullptr);
    const double before = window->Pictures[0][1]->Rows[3][4];

    int steps = 0;
    LongOperation::installStatusBar({[&](const QString &, int64_t, int64_t) {
                                         if (steps++ == 0)
                                             QTest::mouseClick(filter->Button3, Qt::LeftButton);
                                     },
                                     [] {}});
    line->Edit1->setText("5");
    QTest::keyClick(line->Edit1, Qt::Key_Return);
    LongOperation::installStatusBar({});
    settle();
    ASSERT_GT(steps, 0) << "the pass reported its progress";
    EXPECT_EQ(dialogs.texts(),
              QStringList {"This window is in use by a running operation. Cancel it first."});
    EXPECT_EQ(window->Pictures[0][1]->Rows[3][4], before);
    EXPECT_EQ(line->BandWidth, 5);
}

// A command or tool that wrote pictures in place tells the user in a box when its work stopped
// part-way or when the image window's redraw failed (a palette that cannot be loaded). A box
// handles events: shown before the write is announced, it lets followers read pictures changed
// behind their backs; shown by the announcing handler, it runs the followers' work inside it, and
// a close answered there frees the window under the handler. Every such box comes once the
// change is announced and the handler has returned, with its text as before.
TEST_F(InPlaceChangesTest, BoxesAboutAnInPlaceChangeComeOnceTheHandlerHasAnnouncedItAndReturned)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingPalette = folder.filePath("missing.pal");
    const QString paletteMessage
        = QStringLiteral("The palette %1 does not exist!").arg(missingPalette);
    // Both get the window that writes the pictures (null for a command).
    using Inject = std::function<void(TMDIChild &, QWidget *)>;
    using Act = std::function<void(InPlaceChangesTest &, QWidget *)>;
    // Every render from now on loads the palette named in the settings, which is not there.
    const Inject paletteMissing = [&](TMDIChild &, QWidget *) {
        settingsFile().WriteString("PaletteWindow", "Palette", missingPalette);
    };
    // The second frame was left without data by a resize that failed: the work stops there, after
    // writing the first.
    const Inject frameWithoutDataAndPaletteMissing = [&](TMDIChild &window, QWidget *announcer) {
        (void)window.Pictures[0][1]->SetPictureSize(0, 0);
        paletteMissing(window, announcer);
    };
    const Inject unreadableMaskLine = [](TMDIChild &, QWidget *announcer) {
        static_cast<TFFTFilterForm *>(announcer)->ScriptMemo->setPlainText("x");
    };
    const auto command = [](const char *name) -> Act {
        return [name](InPlaceChangesTest &test, QWidget *) { test.runCommand(name); };
    };
    const Act takeOver
        = [](InPlaceChangesTest &, QWidget *w) { static_cast<TFilterForm *>(w)->Button3->click(); };
    const Announcer fft = [](InPlaceChangesTest &test) -> QWidget * {
        return test.openTool<TFFTFilterForm>("FFTItem", "FFTFilterForm");
    };
    const Act writeBack = [](InPlaceChangesTest &, QWidget *w) {
        static_cast<TFFTFilterForm *>(w)->TakeOverButton->click();
    };
    const TestImage series = seriesOfThree();
    const TestImage drifting = driftingSeries();
    struct Case
    {
        const char *name;
        TestImage image;
        Announcer open; // none for a command
        Inject inject;
        Act announce;
        QStringList texts;
    };
    const Case cases[] = {
        {"Invert", {}, nullptr, paletteMissing, command("Invers1"), {paletteMessage}},
        {"Rotate 90", series, nullptr, paletteMissing, command("Rotate90Item"), {paletteMessage}},
        {"Rescale OK",
         {},
         openRescale,
         paletteMissing,
         [](InPlaceChangesTest &, QWidget *w) { static_cast<TAxesForm *>(w)->BitBtn2->click(); },
         {paletteMessage}},
        {"histogram taken over",
         {},
         filterTool("HistogramItem", false),
         paletteMissing,
         takeOver,
         {paletteMessage}},
        {"histogram taken over by a series",
         series,
         filterTool("HistogramItem", false),
         paletteMissing,
         takeOver,
         {paletteMessage}},
        {"filter taken over by a series",
         series,
         filterTool("LowPassItem", true),
         paletteMissing,
         takeOver,
         {paletteMessage}},
        {"filter taken over by a series stopped at a frame without data",
         series,
         filterTool("LowPassItem", true),
         frameWithoutDataAndPaletteMissing,
         takeOver,
         {paletteMessage, "Can't get memory!"}},
        {"movement corrected",
         drifting,
         filterTool("MoveCorr1", false),
         paletteMissing,
         [](InPlaceChangesTest &, QWidget *w) { static_cast<TFilterForm *>(w)->Button4->click(); },
         {paletteMessage}},
        {"FFT filter written back into a series",
         series,
         fft,
         paletteMissing,
         writeBack,
         {paletteMessage}},
        {"FFT filter written back into a series stopped at a frame without data",
         series,
         fft,
         frameWithoutDataAndPaletteMissing,
         writeBack,
         {paletteMessage, "The picture holds no data."}},
        {"FFT filter written back into a series with a mask line it cannot read",
         series,
         fft,
         unreadableMaskLine,
         writeBack,
         {"An error occured while reading file - 1"}},
    };
    const QString paletteBefore = settingsFile().ReadString("PaletteWindow", "Palette", "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetShownPaletteMessages();
        QPointer<TMDIChild> window = openImage(c.image);
        ASSERT_TRUE(window);
        QPointer<QWidget> announcer = c.open ? c.open(*this) : nullptr;
        ASSERT_TRUE(announcer || !c.open);
        settle();
        TrackedChannel follower;
        follower.follow(&window->Document, 0);
        ModalBoxes boxes;
        int stale = 0;
        int changes = 0;
        int changesInABox = 0;
        int boxesBeforeTheAnnouncement = 0;
        QObject::connect(&follower, &TrackedChannel::picturesStale, &follower, [&] { ++stale; });
        QObject::connect(&follower, &TrackedChannel::picturesChanged, &follower, [&] {
            ++changes;
            changesInABox += boxes.isUp();
        });
        boxes.comesUp = [&] { boxesBeforeTheAnnouncement += stale == 0; };
        // The user closes the window that wrote the pictures (if it is still there) at every box.
        boxes.answer = [&] {
            if (announcer)
                announcer->close();
        };
        c.inject(*window, announcer);

        c.announce(*this, announcer);
        settle();
        EXPECT_EQ(boxes.texts(), c.texts);
        EXPECT_EQ(boxesBeforeTheAnnouncement, 0) << "no box before the change is announced";
        EXPECT_EQ(changesInABox, 0) << "no follower takes the change inside a box";
        EXPECT_EQ(changes, 1) << "the follower takes the change once";
        EXPECT_FALSE(announcer) << "closed by its work or at its box";
        settingsFile().WriteString("PaletteWindow", "Palette", paletteBefore);
        if (window)
            window->close();
        settle();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// A tool that adds its result to the image window as a new channel closes itself afterwards. The
// image window's redraw of the new channel may show a box (its palette cannot be loaded), and a
// close of the tool handled while it is up (a termination signal closes every window) frees the
// tool: the redraw comes once the tool's handler has returned, so it never goes on in a freed
// window.
TEST_F(InPlaceChangesTest, AToolThatAddsAChannelOutlivesABoxOfTheRedrawThatClosesIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingPalette = folder.filePath("missing.pal");
    using Act = std::function<void(QWidget *)>;
    const Act doAndTakeOver = [](QWidget *w) {
        auto *filter = static_cast<TFilterForm *>(w);
        filter->Button4->click();
        filter->Button3->click();
    };
    const auto fft = [](InPlaceChangesTest &test) -> QWidget * {
        auto *form = test.openTool<TFFTFilterForm>("FFTItem", "FFTFilterForm");
        return form && drawLowPassMask(*form) ? form : nullptr;
    };
    // The arithmetic window on the active picture and the window opened before it.
    const auto arithmetic = [](InPlaceChangesTest &test) -> QWidget * {
        TMDIChild *left = activeImageWindow();
        if (!test.openImage(TestImage {}) || !left)
            return nullptr;
        setActiveImageWindow(left);
        return test.openTool<TArithForm>("ArithmeticItem", "ArithForm");
    };
    struct Case
    {
        const char *name;
        Announcer open;
        Act addChannel;
    };
    const Case cases[] = {
        {"filter taken over", filterTool("LowPassItem", false), doAndTakeOver},
        {"FFT filter taken over", fft,
         [](QWidget *w) { static_cast<TFFTFilterForm *>(w)->TakeOverButton->click(); }},
        {"FFT spectrum taken over", fft,
         [](QWidget *w) { static_cast<TFFTFilterForm *>(w)->TakeOverItem->trigger(); }},
        {"arithmetic result used", arithmetic,
         [](QWidget *w) { static_cast<TArithForm *>(w)->UseButton->click(); }},
    };
    const QString paletteBefore = settingsFile().ReadString("PaletteWindow", "Palette", "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetShownPaletteMessages();
        QPointer<TMDIChild> window = openImage(TestImage {});
        ASSERT_TRUE(window);
        QPointer<QWidget> tool = c.open(*this);
        ASSERT_TRUE(tool);
        settle();
        ModalBoxes boxes;
        boxes.answer = [&] {
            if (tool)
                tool->close();
        };
        settingsFile().WriteString("PaletteWindow", "Palette", missingPalette);

        c.addChannel(tool);
        settle();
        const QString paletteMessage
            = QStringLiteral("The palette %1 does not exist!").arg(missingPalette);
        EXPECT_EQ(boxes.texts(), QStringList {paletteMessage});
        EXPECT_FALSE(tool);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->Document.channelCount(), 2);
        settingsFile().WriteString("PaletteWindow", "Palette", paletteBefore);
        TMDIChild::closeAllChildren();
        settle();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// A redraw that cannot load its palette says so in a box, and events are handled while the box is
// up: a close of the image window handled there (a termination signal closes every window) frees
// the window before the redraw has returned. The redraw touches nothing of it after the box.
TEST_F(InPlaceChangesTest, AnImageWindowClosedAtItsRedrawsBoxOutlivesTheRedraw)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingPalette = folder.filePath("missing.pal");
    const QString paletteBefore = settingsFile().ReadString("PaletteWindow", "Palette", "");
    forgetShownPaletteMessages();
    QPointer<TMDIChild> window = openImage(TestImage {});
    ASSERT_TRUE(window);
    settle();
    settingsFile().WriteString("PaletteWindow", "Palette", missingPalette);
    ModalBoxes boxes;
    boxes.answer = [&] {
        if (window)
            window->close();
    };

    window->UpdatePicture();
    settle();
    EXPECT_EQ(boxes.texts(),
              QStringList {QStringLiteral("The palette %1 does not exist!").arg(missingPalette)});
    EXPECT_FALSE(window);
    settingsFile().WriteString("PaletteWindow", "Palette", paletteBefore);
}
