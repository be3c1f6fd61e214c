// The FFT filter window driven as a user would: set-up, mouse-drawn masks, settings, the three
// Take Overs and the refusals.
#include "WindowWait.h"
#include "shell/ToolTestFixture.h"

#include "PostedInput.h"
#include "RemadePictures.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "processing/FFTFilterForm.h"
#include "shell/AppSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

class FFTFilterFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerFFTFilterTool(registry); }

    // Opens the filter on the active image window once that window is on the screen and in
    // front, as a user would see it; the filter window is shown and active when it opens.
    TFFTFilterForm *openFilter()
    {
        if (TMDIChild *window = mainForm().ActiveChild) {
            EXPECT_TRUE(waitUntilFramed(*window) && activate(*window));
        }
        runCommand("FFTItem");
        // The window that command opened, if any (its popup menu is a top-level widget too).
        auto *form = qobject_cast<TFFTFilterForm *>(registry().lastInstance("FFTFilterForm"));
        if (form) {
            EXPECT_TRUE(waitUntilFramed(*form) && activate(*form));
        }
        return form;
    }

    // A left-button drag on the spectrum view from `from` to `to`, in the active filter window
    // (the view ignores the mouse of an inactive window). False, with nothing dragged, when the
    // window could not be made the active one.
    [[nodiscard]] static bool drag(QWidget *view, QPoint from, QPoint to)
    {
        if (!activate(*view->window()))
            return false;
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        return true;
    }

    // The filter on the active window with a low-pass circle dragged out from the spectrum's
    // centre; null, after a failure, when either could not be had.
    TFFTFilterForm *openFilterWithLowPassMask()
    {
        TFFTFilterForm *form = openFilter();
        if (!form) {
            ADD_FAILURE() << "no FFT filter opened";
            return nullptr;
        }
        form->CCircleLPButton->setChecked(true);
        QWidget *view = form->Image2;
        if (!drag(view, {view->width() / 2, view->height() / 2},
                  {view->width() / 2 + 10, view->height() / 2})) {
            ADD_FAILURE() << "the mask could not be drawn";
            return nullptr;
        }
        return form;
    }

    // Lets windows closed by the code under test be deleted.
    // Runs what was queued (a close put off until an operation unwound) and then the deletions
    // it caused, twice over since a closed image window deletes its tools in turn.
    static void settle()
    {
        for (int round = 0; round < 2; ++round) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static QStringList scriptOf(TFFTFilterForm *form)
    {
        return form->findChild<QPlainTextEdit *>("ScriptMemo")
            ->toPlainText()
            .split('\n', Qt::SkipEmptyParts);
    }

    static double largestDifference(const TSXMPicture &a, const TSXMPicture &b)
    {
        double worst = 0;
        for (int32_t i = 0; i < a.YPixel; ++i) {
            for (int32_t j = 0; j < a.XPixel; ++j)
                worst = std::max(worst, std::fabs(a.Rows[i][j] - b.Rows[i][j]));
        }
        return worst;
    }
};

TEST_F(FFTFilterFormTest, SingleFrameTakeOverAddsTheFilteredChannel)
{
    TMDIChild *window = openImage(40, 30);
    QPointer<TFFTFilterForm> form = openFilter();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "FFT of " + window->Caption());
    EXPECT_TRUE(form->engine().WorkPicture.IsFourierImage);
    EXPECT_TRUE(form->PreviewImage->isVisible());
    EXPECT_EQ(form->engine().WorkPicture.XPixel, 64);

    form->TakeOverButton->click();
    settle();
    EXPECT_FALSE(form) << "the window closes after Take Over";
    ASSERT_EQ(window->ChannelNames, QStringList({"Topo", "FFT Filter of Topo"}));
    EXPECT_EQ(window->ChannelIndex, 1);
    const TSXMPicture &source = *window->Pictures[0][0];
    const TSXMPicture &result = *window->Pictures[1][0];
    ASSERT_EQ(result.XPixel, 40);
    EXPECT_LT(largestDifference(result, source), 1e-9) << "no mask keeps the picture";
    EXPECT_EQ(result.ScanPara.XScanRange, source.ScanPara.XScanRange);
}

// A drag commits once, records its script line and stores the choices; a release without a drag
// (the second half of a double-click) commits nothing.
TEST_F(FFTFilterFormTest, DraggedMaskCommitsOnceAndIsRecorded)
{
    openImage(64, 64);
    TFFTFilterForm *form = openFilter();
    ASSERT_TRUE(form);
    form->CCircleLPButton->setChecked(true);
    QWidget *view = form->Image2;
    const QPoint centre(view->width() / 2, view->height() / 2);
    ASSERT_TRUE(drag(view, centre, centre + QPoint(view->width() / 8, 0)));
    ASSERT_EQ(scriptOf(form).size(), 1);
    EXPECT_TRUE(scriptOf(form)[0].startsWith("CCircle 0 0 0 0 0 "))
        << scriptOf(form)[0].toStdString();
    EXPECT_EQ(form->currentMask().MaskRadius, 8);
    EXPECT_FALSE(form->maskDirty());

    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(scriptOf(form).size(), 1) << "a release without a drag does not commit";

    const IniFile &ini = settingsFile();
    EXPECT_TRUE(ini.ReadBool("FFT", "CCircleHP", false)) << "keys hold the opposite pass";
    EXPECT_FALSE(ini.ReadBool("FFT", "NCCircleLP", true));

    form->UndoButton->click();
    EXPECT_TRUE(scriptOf(form).isEmpty());
    form->close();
}

TEST_F(FFTFilterFormTest, StoredChoicesAreRestoredAndClamped)
{
    IniFile &ini = settingsFile();
    ini.WriteBool("FFT", "NCCircleLP", false);
    ini.WriteBool("FFT", "CRectHP", true);
    ini.WriteInteger("FFT", "Filter", 2);
    ini.WriteInteger("FFT", "Order", 7);
    ini.WriteInteger("FFT", "Window", 9);
    ini.WriteBool("FFT", "Log", true);
    openImage(32, 32);
    TFFTFilterForm *form = openFilter();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->CRectLPButton->isChecked());
    EXPECT_EQ(form->ComboFilter->currentIndex(), 2);
    EXPECT_EQ(form->ComboOrder->count(), 2);
    EXPECT_EQ(form->ComboOrder->currentIndex(), 1);
    EXPECT_EQ(form->ComboWindow->currentIndex(), 2);
    EXPECT_TRUE(form->LogRadioButton->isChecked());
    form->close();
}

// A hand-edited position far beyond the screen: the window, doubled by its preview after it was
// placed, lies on the screen with its frame.
TEST_F(FFTFilterFormTest, StoredPositionBeyondTheScreenIsPulledOntoIt)
{
    IniFile &ini = settingsFile();
    ini.WriteInteger("FilterWindow", "LeftPos", 50000);
    ini.WriteInteger("FilterWindow", "TopPos", 50000);
    ini.WriteInteger("FilterWindow", "Width", 400);
    openImage(32, 32);
    TFFTFilterForm *form = openFilter();
    ASSERT_TRUE(form);
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_EQ_EVENTUALLY(form->frameGeometry().right(), screen.right());
    EXPECT_EQ_EVENTUALLY(form->frameGeometry().bottom(), screen.bottom());
    EXPECT_LE(form->frameGeometry().width(), screen.width());
    form->close();
}

// With the stored defaults the window, doubled by its preview, would be wider than the screen:
// it is made as wide as the screen with its borders, and comes up at the default height (or as
// high as a small screen needs), whatever the window manager was doing when it was shown.
TEST_F(FFTFilterFormTest, DefaultWindowFitsTheScreenWithItsFrame)
{
    openImage(32, 32);
    TFFTFilterForm *form = openFilter();
    ASSERT_TRUE(form);
    const QRect screen = form->screen()->availableGeometry();
    const QSize frame = form->frameGeometry().size();
    EXPECT_EQ(frame.width(), screen.width());
    if (screen.bottom() + 1 - 200 >= frame.height())
        EXPECT_EQ_EVENTUALLY(form->frameGeometry().topLeft(), QPoint(screen.left(), 200));
    else
        EXPECT_EQ_EVENTUALLY(form->frameGeometry().bottomLeft(), screen.bottomLeft());
    form->close();
}

// Every frame of a series is filtered with the drawn masks and written back into its channel.
TEST_F(FFTFilterFormTest, SeriesTakeOverReplaysTheMasksOnEveryFrame)
{
    TestImage image;
    image.cols = 48;
    image.rows = 32;
    image.frames = 3;
    image.value = [](int, int frame, int col, int row) {
        return std::sin(0.9 * col + frame) + 0.1 * row * frame + 0.01 * col * col;
    };
    TMDIChild *window = openImage(image);
    window->FrameIndex = 1;
    QPointer<TFFTFilterForm> form = openFilter();
    ASSERT_TRUE(form);
    form->CCircleLPButton->setChecked(true);
    QWidget *view = form->Image2;
    const QPoint centre(view->width() / 2, view->height() / 2);
    ASSERT_TRUE(drag(view, centre, centre + QPoint(view->width() / 6, view->height() / 10)));
    const QStringList script = scriptOf(form);
    ASSERT_EQ(script.size(), 1);

    // What each frame must become: the engine on a copy of the frame, the same script replayed.
    std::vector<std::unique_ptr<TSXMPicture>> expected;
    for (int f = 0; f < 3; ++f) {
        FFTFilterEngine engine;
        ASSERT_TRUE(engine.PrepareWorkPicture(*window->Pictures[0][f]));
        ASSERT_TRUE(engine.ToggleSpectrum(form->ComboWindow->currentIndex()));
        ASSERT_EQ(engine.ReplayMaskScript(script), "");
        expected.push_back(std::make_unique<TSXMPicture>());
        ASSERT_TRUE(expected.back()->CopyPicture(engine.ResultPicture));
    }
    form->TakeOverButton->click();
    settle();
    EXPECT_FALSE(form);
    EXPECT_EQ(window->ChannelNames, QStringList({"FFT Filter of Topo"}));
    EXPECT_EQ(window->FrameIndex, 0);
    for (int f = 0; f < 3; ++f)
        EXPECT_LT(largestDifference(*window->Pictures[0][f], *expected[f]), 1e-12) << f;
}

// Cancel during a series stops before the next frame: the frames done keep their new data, the
// channel its name, the window stays open; a second Cancel closes it. Closing the image window
// during the run cancels it too, and both windows go once it has unwound.
TEST_F(FFTFilterFormTest, SeriesTakeOverStopsOnCancelAndOnClosingTheImageWindow)
{
    TMDIChild *window = openImage(16, 16, 3);
    const double untouched = window->Pictures[0][1]->Rows[3][4];
    QPointer<TFFTFilterForm> form = openFilterWithLowPassMask();
    ASSERT_TRUE(form);
    const double firstBefore = window->Pictures[0][0]->Rows[3][4];
    QStatusBar *status = form->StatusBar;
    auto cancelAtSecond
        = QObject::connect(status, &QStatusBar::messageChanged, form, [&form](const QString &text) {
              if (text == "taking over for: 2 of 3 pictures")
                  form->CancelButton->click();
          });
    form->TakeOverButton->click();
    settle();
    ASSERT_TRUE(form) << "the window stays open";
    EXPECT_FALSE(form->running());
    EXPECT_NE(window->Pictures[0][0]->Rows[3][4], firstBefore) << "the first frame was done";
    EXPECT_EQ(window->Pictures[0][1]->Rows[3][4], untouched) << "the second was not";
    EXPECT_EQ(window->ChannelNames, QStringList({"Topo"}));
    QObject::disconnect(cancelAtSecond);
    form->CancelButton->click();
    settle();
    EXPECT_FALSE(form);

    QPointer<TMDIChild> second = openImage(16, 16, 3);
    form = openFilter();
    ASSERT_TRUE(form);
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form,
                     [second](const QString &text) {
                         if (text == "taking over for: 2 of 3 pictures" && second)
                             second->close();
                     });
    form->TakeOverButton->click();
    settle();
    EXPECT_FALSE(second) << "the image window closes once the take-over has unwound";
    EXPECT_FALSE(form) << "and the tool with it";
}

TEST_F(FFTFilterFormTest, SpectrumTakeOverHasReciprocalUnitsAndCannotBeFilteredAgain)
{
    TMDIChild *window = openImage(32, 16);
    QPointer<TFFTFilterForm> form = openFilter();
    ASSERT_TRUE(form);
    form->TakeOverItem->trigger();
    settle();
    EXPECT_FALSE(form);
    ASSERT_EQ(window->ChannelNames.value(1), "FFT of Topo");
    const TSXMPicture &spectrum = *window->Pictures[1][0];
    EXPECT_TRUE(spectrum.IsFourierImage);
    EXPECT_EQ(spectrum.ScanPara.XPhysUnit, "1/nm");
    EXPECT_EQ(spectrum.ScanPara.PhysUnit.left(2), "1/");
    EXPECT_DOUBLE_EQ(spectrum.ScanPara.XScanRange, 32 / 100.0);

    EXPECT_EQ(openFilter(), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList({"Doing inverse FFT impossible"}));
}

// The tool writes into the channel it was set up on, wherever that channel moved; once it is
// gone, the tool closes without writing.
TEST_F(FFTFilterFormTest, TakeOverFollowsItsChannelAndClosesWithIt)
{
    TestImage image;
    image.channels = {"Topo", "Current", "Phase"};
    TMDIChild *window = openImage(image);
    window->ChannelIndex = 1;
    QPointer<TFFTFilterForm> form = openFilter();
    ASSERT_TRUE(form);
    window->CloseChannel(0);
    form->TakeOverButton->click();
    settle();
    EXPECT_FALSE(form);
    EXPECT_EQ(window->ChannelNames, QStringList({"Current", "Phase", "FFT Filter of Current"}));

    window->ChannelIndex = 1;
    form = openFilter();
    ASSERT_TRUE(form);
    window->CloseChannel(1);
    form->TakeOverButton->click();
    settle();
    EXPECT_FALSE(form);
    EXPECT_EQ(window->ChannelNames, QStringList({"Current", "FFT Filter of Current"}))
        << "nothing was written";
}

// Pictures remade where the channel's old ones stood are not the picture the tool was set up on:
// Take Over closes the tool and writes nothing, for a single picture and a series alike.
TEST_F(FFTFilterFormTest, TakeOverIsNotFooledByPicturesRemadeAtTheSameAddresses)
{
    for (const int frames : {1, 3}) {
        TMDIChild *window = openImage(32, 32, frames);
        QPointer<TFFTFilterForm> form = openFilter();
        ASSERT_TRUE(form) << frames;
        const TSXMPicture *before = window->Pictures[0][0].get();
        remakeChannelInPlace(window->Document, 0, 32, 32, 5);
        ASSERT_EQ(window->Pictures[0][0].get(), before) << "the same address";
        form->TakeOverButton->click();
        settle();
        EXPECT_FALSE(form) << frames;
        EXPECT_EQ(window->ChannelNames, QStringList {"Topo"}) << frames;
        for (const auto &frame : window->Pictures[0])
            EXPECT_TRUE(std::all_of(frame->values(), frame->values() + frame->pixelCount(),
                                    [](double v) { return v == 5; }))
                << frames;
    }
}

// Esc is Cancel in both windows: the window closes and the picture gets nothing.
TEST_F(FFTFilterFormTest, EscClosesBothWindowsWithoutTakingOver)
{
    TMDIChild *window = openImage(32, 32);
    for (const int mode : {TFFTFilterForm::FilterMode2D, TFFTFilterForm::FilterModeOneLine}) {
        // The filter is opened on the image window in front, as the menu does.
        ASSERT_TRUE(waitUntilFramed(*window) && activate(*window)) << mode;
        QPointer<TFFTFilterForm> form = TFFTFilterForm::create(window, mode);
        ASSERT_TRUE(form) << mode;
        ASSERT_TRUE(waitUntilFramed(*form) && activate(*form)) << mode;
        QTest::keyClick(form, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(form) << mode;
    }
    EXPECT_EQ(window->ChannelNames, QStringList {"Topo"});
}

TEST_F(FFTFilterFormTest, OneLineModeRemovesTheRepeatedLine)
{
    TestImage image;
    image.cols = 20;
    image.rows = 12;
    image.value = [](int, int, int col, int row) { return std::sin(0.5 * col) * 3 + row; };
    TMDIChild *window = openImage(image);
    QPointer<TFFTFilterForm> form
        = TFFTFilterForm::create(window, TFFTFilterForm::FilterModeOneLine);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "One Line FFT of " + window->Caption());
    EXPECT_FALSE(form->UndoButton->isVisible());
    form->TakeOverButton->click();
    ASSERT_EQ(window->ChannelNames.value(1), "One Line FFT Filter of Topo");
    // Each line is the same profile plus its row number: only the row numbers stay, lifted by
    // the profile's mean.
    double profileMean = 0;
    for (int j = 0; j < 20; ++j)
        profileMean += std::sin(0.5 * j) * 3 / 20;
    const TSXMPicture &result = *window->Pictures[1][0];
    for (int32_t i = 0; i < 12; ++i) {
        for (int32_t j = 0; j < 20; ++j)
            ASSERT_NEAR(result.Rows[i][j], i + profileMean, 1e-9) << i << "," << j;
    }
}

} // namespace

// A Cancel clicked while the last frame of a series is filtered, handled only once the frames are
// done (it waited in the queue past the run's last look at the steps): the take-over stops as after
// an earlier Cancel, with the channel's name kept, and the click, which belonged to the run, does
// not close the window once the run is over. The click is posted as the window system delivers it.
TEST_F(FFTFilterFormTest, ACancelDuringTheLastFrameStopsTheTakeOverAndKeepsTheWindow)
{
    TMDIChild *window = openImage(16, 16, 3);
    const double firstBefore = window->Pictures[0][0]->Rows[3][4];
    QPointer<TFFTFilterForm> form = openFilterWithLowPassMask();
    ASSERT_TRUE(form);
    bool posted = false;
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form,
                     [&form, &posted](const QString &text) {
                         if (text == "taking over for: 3 of 3 pictures") {
                             postClick(form->CancelButton);
                             posted = true;
                         }
                     });
    form->TakeOverButton->click();
    settle();
    ASSERT_TRUE(posted);
    ASSERT_TRUE(form) << "the click closed the window after the run";
    EXPECT_FALSE(form->running());
    EXPECT_NE(window->Pictures[0][0]->Rows[3][4], firstBefore) << "the first frame was done";
    EXPECT_EQ(window->ChannelNames, QStringList({"Topo"}));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    form->close();
    settle();
}
