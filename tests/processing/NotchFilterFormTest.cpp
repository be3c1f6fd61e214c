// The notch filter window driven as a user would: set-up on a picture with a disturbance, the
// peak and bandwidth controls, the Scilab location, runs against a fake Scilab, the chart views,
// the curve file and closing.
#include "FakeScilab.h"
#include "PostedInput.h"
#include "TestUtil.h"
#include "shell/ToolTestFixture.h"

#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/TerminationSignals.h"
#include "processing/NotchFilterForm.h"
#include "shell/AppSettings.h"

#include <QApplication>
#include <QChartView>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <csignal>
#include <unistd.h>

namespace {

// Bins 5 Hz apart for 512 columns: a 40 Hz line (index 8) and a stronger 300 Hz disturbance
// (index 60).
constexpr double LineRate = 5.0 / (2 * 1.09);

double disturbedLine(int, int, int col, int row)
{
    const double phase = 2 * std::numbers::pi * col / 512.0;
    return std::sin(8 * phase) + 2 * std::sin(60 * phase) + 0.1 * row;
}

class NotchFilterFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerNotchFilterTool(registry); }

    TNotchFilterForm *openNotch(double lineRate = LineRate, int cols = 512)
    {
        TestImage image;
        image.cols = cols;
        image.rows = 64;
        image.value = disturbedLine;
        TMDIChild *window = openImage(image);
        if (!window)
            return nullptr;
        window->Document.currentPicture()->ScanPara.Speed = lineRate;
        registry().run("Notch1");
        return qobject_cast<TNotchFilterForm *>(registry().lastInstance("NotchFilterForm"));
    }

    void useScilab(const FakeScilab &fake)
    {
        settingsFile().WriteString("Notch", "sciLabPath", fake.program());
    }

    static void settle()
    {
        for (int round = 0; round < 2; ++round) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

TEST_F(NotchFilterFormTest, CommandNeedsTheNotchSetting)
{
    openImage(32, 24);
    EXPECT_FALSE(mainForm().Notch1->isEnabled());
}

// Set-up: caption and size, the spectrum in the chart, the peak at 300 Hz in the edit with its
// scroll bar spanning 100 .. 500, the bandwidth scroll bar up to the last bin.
TEST_F(NotchFilterFormTest, SetUpFindsThePeakAndItsWidth)
{
    FakeScilab fake;
    useScilab(fake);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Notch Filter of scan");
    EXPECT_EQ(form->size(), QSize(992, 769));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(form->Chart1LineSeries1->count(), 256);
    EXPECT_EQ(form->Chart1LineSeries2->count(), 0);
    EXPECT_NEAR(form->Chart1LineSeries1->at(60).y(), std::log10(form->Spectrum.Amplitudes[60] + 1),
                1e-12);
    EXPECT_EQ(form->PeakIndex, 60);
    EXPECT_EQ(form->FreqPeakEdit->text(), "300");
    EXPECT_EQ(form->FreqPeakScrollBar->minimum(), 100);
    EXPECT_EQ(form->FreqPeakScrollBar->maximum(), 500);
    EXPECT_EQ(form->FreqPeakScrollBar->value(), 300);
    EXPECT_EQ(form->BandWidthScrollBar->maximum(), 1275);
    EXPECT_EQ(form->BandwidthEdit->text(), QString::number(form->Bandwidth));
    EXPECT_GT(form->Bandwidth, 0);
    EXPECT_FALSE(form->SciLabPathEdit->isVisible());
    EXPECT_TRUE(form->StartFreqFilter->isEnabled());
    EXPECT_FALSE(form->Image1->shown().isNull());
}

TEST_F(NotchFilterFormTest, EditsAndScrollBarsFollowEachOther)
{
    FakeScilab fake;
    useScilab(fake);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    form->BandwidthEdit->setText("12,5");
    EXPECT_EQ(dialogs.texts(), QStringList {"Please write a float number."});
    form->BandwidthEdit->setText("12.5");
    EXPECT_EQ(form->BandWidthScrollBar->value(), 12);
    EXPECT_EQ(form->BandwidthEdit->text(), "12.5");
    form->FreqPeakScrollBar->setValue(250);
    EXPECT_EQ(form->FreqPeakEdit->text(), "250");
    form->FreqPeakEdit->setText("");
    EXPECT_EQ(form->FreqPeakScrollBar->value(), 250);
    EXPECT_EQ(dialogs.texts().size(), 1);
}

// No line rate (or one beyond any frequency axis) or too few columns: the window opens on the
// picture with a message, and neither run can start.
TEST_F(NotchFilterFormTest, PicturesWithoutASpectrumDisableTheRuns)
{
    const std::pair<double, int> cases[]
        = {{0.0, 512}, {LineRate, 3}, {std::numeric_limits<double>::max(), 512}, {1e-320, 512}};
    for (const auto &[rate, cols] : cases) {
        dialogs.clear();
        TNotchFilterForm *form = openNotch(rate, cols);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join('|').toStdString();
        EXPECT_FALSE(form->StartFreqFilter->isEnabled());
        EXPECT_FALSE(form->StartTimeFilter->isEnabled());
        EXPECT_TRUE(form->RefusalLabel->isVisibleTo(form));
        EXPECT_EQ(form->Chart1LineSeries1->count(), 0);
        form->close();
        settle();
    }
}

TEST_F(NotchFilterFormTest, MissingScilabShowsTheLocationControls)
{
    settingsFile().WriteString("Notch", "sciLabPath", "/nonexistent/scilab-cli");
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->SciLabPathEdit->isVisibleTo(form));
    EXPECT_TRUE(form->SearchSciLabButton->isVisibleTo(form));
    EXPECT_EQ(form->SciLabPathEdit->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(dialogs.texts().isEmpty());

    form->StartFreqFilter->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"Please chose the directory to scilab-cli"});

    FakeScilab fake;
    dialogs.openAnswers.push_back({fake.program()});
    form->SearchSciLabButton->click();
    EXPECT_EQ(form->SciLabPath, fake.program());
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "scilab-cli");
    form->close();
    EXPECT_EQ(settingsFile().ReadString("Notch", "sciLabPath", ""), fake.program());
}

// A frequency run draws both result curves (log10 y and log10 y2; a zero y2 gives no point),
// keeps the filtered amplitudes, and a save then writes three columns and stores the folder.
TEST_F(NotchFilterFormTest, FrequencyRunDrawsTheResultAndSavesThreeColumns)
{
    FakeScilab fake("awk -F '\\t' '{y2 = NR == 61 ? 0 : ($2 + 0) / 2; "
                    "printf \"%s\\t%.17g\\t%.17g\\n\", $1 + 0, $2 + 0, y2}' \"$DATA\" "
                    "> \"$RUN/FunctPoints.txt\"");
    useScilab(fake);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    form->TimeRadioButton->setChecked(true);
    form->FreqPeakEdit->setText("300.5");
    form->BandwidthEdit->setText("20");
    form->StartFreqFilter->click();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(form->FreqRadioButton->isChecked());
    EXPECT_EQ(fake.arguments().mid(7, 4), (QStringList {"512", QString::number(LineRate, 'g', 15),
                                                        "20", "300.5"}));
    EXPECT_EQ(form->Chart1LineSeries1->count(), 256);
    EXPECT_EQ(form->Chart1LineSeries2->count(), 255);
    ASSERT_EQ(form->FilteredAmplitudes.size(), 256u);
    EXPECT_EQ(form->FilteredAmplitudes[60], 0);
    EXPECT_NEAR(form->Chart1LineSeries2->at(8).y(),
                std::log10(form->Spectrum.Amplitudes[8] / 2), 1e-9);

    QTemporaryDir folder;
    const QString path = folder.filePath("curve.dat");
    dialogs.saveAnswers.push_back(path);
    form->SaveCurveItemClick();
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "Notch Filter of scan");
    const QList<QByteArray> lines = readFile(path).split('\n');
    ASSERT_EQ(lines.size(), 257);
    EXPECT_EQ(lines[60].split('\t').size(), 3);
    EXPECT_TRUE(lines[60].startsWith(" 3.00000000000000E+002\t"));
    EXPECT_EQ(settingsFile().ReadString("Notch", "Path", ""), folder.path() + '/');

    // Back to the frequency view from the time view: the spectrum alone.
    form->TimeRadioButton->setChecked(true);
    form->FreqRadioButton->setChecked(true);
    EXPECT_EQ(form->Chart1LineSeries2->count(), 0);
    EXPECT_EQ(form->Chart1LineSeries1->count(), 256);
}

TEST_F(NotchFilterFormTest, TimeRunDrawsTheFilteredSignalAndSavesItsColumns)
{
    FakeScilab fake("awk -F '\\t' '{printf \"%.17g\\n\", ($2 + 0) / 4}' \"$DATA\" "
                    "> \"$RUN/FunctPoints_3.txt\"; echo 99 >> \"$RUN/FunctPoints_3.txt\"");
    useScilab(fake);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    form->StartTimeFilter->click();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(form->TimeRadioButton->isChecked());
    EXPECT_EQ(form->LeftAxis->titleText(), "Ampl");
    EXPECT_EQ(form->BottomAxis->titleText(), "Time (s)");
    EXPECT_EQ(fake.arguments().size(), 10);
    ASSERT_EQ(form->FilteredSignal.size(), 512u); // the extra line is left out
    EXPECT_EQ(form->Chart1LineSeries2->count(), 512);
    EXPECT_NEAR(form->FilteredSignal[5], form->Spectrum.TimeSignal[5] / 4, 1e-9);

    QTemporaryDir folder;
    dialogs.saveAnswers.push_back(folder.filePath("time.dat"));
    form->SaveCurveItemClick();
    EXPECT_EQ(dialogs.texts(), QStringList {});
    const QList<QByteArray> lines = readFile(folder.filePath("time.dat")).split('\n');
    ASSERT_EQ(lines.size(), 513);
    EXPECT_EQ(lines[1].split('\t').size(), 3);
}

// Failures: the message of the run, and the chart as the rule for each says.
TEST_F(NotchFilterFormTest, RunFailuresSayWhatWentWrong)
{
    FakeScilab silent;
    useScilab(silent);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    form->StartFreqFilter->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "File not found!");
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(form->Chart1LineSeries1->count(), 256);

    dialogs.clear();
    form->StartTimeFilter->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"File not found!"});
    EXPECT_EQ(form->Chart1LineSeries1->count(), 0);
    EXPECT_EQ(form->Chart1LineSeries2->count(), 0);

    dialogs.clear();
    form->BandwidthEdit->setText("");
    form->StartFreqFilter->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"Some of the given arguments seem to be wrong."});

    FakeScilab broken("printf '1\\t2\\t3\\n4\\t5\\n' > \"$RUN/FunctPoints.txt\"");
    form->SciLabPath = broken.program();
    form->BandwidthEdit->setText("20");
    dialogs.clear();
    form->StartFreqFilter->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"An error occured while reading file - 2"});
    EXPECT_EQ(form->Chart1LineSeries1->count(), 1);

    FakeScilab failing("echo 'Undefined variable: q'; exit 1");
    form->SciLabPath = failing.program();
    dialogs.clear();
    form->StartTimeFilter->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Could not execute Scilab."));
    EXPECT_TRUE(dialogs.texts()[0].contains("Undefined variable: q"));
}

TEST_F(NotchFilterFormTest, ReadOutFollowsTheMouseInEachView)
{
    FakeScilab fake;
    useScilab(fake);
    TNotchFilterForm *form = openNotch();
    ASSERT_NE(form, nullptr);
    QWidget *viewport = form->Chart1->viewport();
    const auto moveTo = [viewport](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    moveTo({viewport->width() / 2, 20});
    const QString frequency = form->StatusBar1->currentMessage();
    EXPECT_TRUE(frequency.startsWith("Frequency: ")) << frequency.toStdString();
    const double value = frequency.mid(11).toDouble();
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 1280);
    form->TimeRadioButton->setChecked(true);
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
    moveTo({5, 5});
    EXPECT_TRUE(form->StatusBar1->currentMessage().startsWith("Time: "));
}

// Cancel during a run, by the button or by Esc, stops Scilab (its launcher and the child that does
// the work) and keeps the window with its spectrum; Cancel after the run closes the window.
TEST_F(NotchFilterFormTest, CancelDuringARunStopsScilabAndKeepsTheWindow)
{
    struct Case
    {
        const char *name;
        std::function<void(TNotchFilterForm *)> press;
    };
    const Case cases[] = {
        {"Cancel button",
         [](TNotchFilterForm *form) { QTest::mouseClick(form->CancelButton, Qt::LeftButton); }},
        {"Esc", [](TNotchFilterForm *form) { QTest::keyClick(form, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        FakeScilab fake(FakeScilab::childWaits());
        useScilab(fake);
        QPointer<TNotchFilterForm> form = openNotch();
        ASSERT_TRUE(form);
        QApplication::setActiveWindow(form);
        const QDeadlineTimer patience(30000);
        QTimer pressWhenScilabRuns;
        QObject::connect(&pressWhenScilabRuns, &QTimer::timeout, [&] {
            if (form && (fake.childPid() > 0 || patience.hasExpired())) {
                pressWhenScilabRuns.stop();
                c.press(form);
            }
        });
        pressWhenScilabRuns.start(10);
        form->StartFreqFilter->click();
        settle();
        ASSERT_TRUE(form) << c.name << ": the window closed";
        EXPECT_TRUE(form->isVisible()) << c.name;
        EXPECT_TRUE(form->StartFreqFilter->isEnabled()) << c.name;
        EXPECT_EQ(dialogs.texts(), QStringList {}) << c.name;
        EXPECT_EQ(form->Chart1LineSeries1->count(), 256) << c.name;
        const qint64 child = fake.childPid();
        ASSERT_GT(child, 0) << c.name;
        EXPECT_TRUE(processEnds(child)) << c.name << ": Scilab " << child << " still runs";

        form->CancelButton->click();
        settle();
        EXPECT_TRUE(form.isNull()) << c.name;
    }
}

// A Cancel clicked right after Start, while Scilab runs, and handled only once Scilab has ended
// (Scilab ended before the run next looked at Cancel): the run stops before its result is read,
// the chart keeps the spectrum alone, and the click, which belonged to the run, does not close the
// window once the run is over. Both clicks are posted as the window system delivers them.
TEST_F(NotchFilterFormTest, ACancelSeenOnlyAfterScilabEndedStopsTheRunAndKeepsTheWindow)
{
    FakeScilab fake("printf '1\\t2\\t3\\n' > \"$RUN/FunctPoints.txt\"");
    useScilab(fake);
    QPointer<TNotchFilterForm> form = openNotch();
    ASSERT_TRUE(form);
    form->FreqPeakEdit->setText("300.5");
    form->BandwidthEdit->setText("20");
    postClick(form->StartFreqFilter);
    postClick(form->CancelButton);
    settle();
    ASSERT_TRUE(form) << "the click closed the window after the run";
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Chart1LineSeries1->count(), 256);
    EXPECT_EQ(form->Chart1LineSeries2->count(), 0) << "no result was taken";
    EXPECT_TRUE(form->FilteredAmplitudes.empty());
    EXPECT_TRUE(form->StartFreqFilter->isEnabled());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

// A termination signal (`kill`, a logout) during a run takes the program's own way out, as File >
// Exit does: the run's whole process group ends, its folder goes, every window closes with its
// settings written and the event loop ends. A second signal while that road runs (a logout sends
// more than one) changes nothing.
TEST_F(NotchFilterFormTest, TerminationSignalDuringARunEndsTheProgramByItsQuitRoad)
{
    FakeScilab fake(FakeScilab::childWaits());
    PrivateTemporaryFolder temporary;
    useScilab(fake);
    QPointer<TNotchFilterForm> form = openNotch();
    ASSERT_TRUE(form);
    QPointer<QWidget> image = form->parentWidget();
    endProgramWithMainWindow(mainForm());
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    mainForm().show();
    ASSERT_EQ(settingsFile().ReadString("NotchWindow", "TopPos", ""), "");
    ASSERT_EQ(settingsFile().ReadString("MainForm", "Top", ""), "");
    QObject::connect(&mainForm(), &TMainForm::closing, [] { ::kill(::getpid(), SIGTERM); });

    QStringList duringTheRun;
    QTimer signalWhenScilabRuns;
    QObject::connect(&signalWhenScilabRuns, &QTimer::timeout, [&] {
        if (fake.childPid() > 0) {
            signalWhenScilabRuns.stop();
            duringTheRun = temporary.entries();
            ::kill(::getpid(), SIGTERM);
        }
    });
    signalWhenScilabRuns.start(10);
    QTimer::singleShot(0, form, [form] { form->StartFreqFilter->click(); });
    EXPECT_EQ(runApplicationUntilItEnds(), 0) << "the event loop did not end";
    settle();

    ASSERT_EQ(duringTheRun.size(), 1) << duringTheRun.join(' ').toStdString();
    EXPECT_TRUE(duringTheRun[0].startsWith("vovizid-notch-"));
    EXPECT_TRUE(temporary.entries().isEmpty()) << temporary.entries().join(' ').toStdString();
    ASSERT_GT(fake.launcherPid(), 0);
    EXPECT_TRUE(processGroupEnds(fake.launcherPid())) << "Scilab's group outlives the program";
    EXPECT_FALSE(mainForm().isVisible());
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(dialogs.texts(), QStringList {});
    EXPECT_NE(settingsFile().ReadString("NotchWindow", "TopPos", ""), "");
    EXPECT_NE(settingsFile().ReadString("MainForm", "Top", ""), "");
}

// Closing deletes the window and stores its position and Scilab's location.
TEST_F(NotchFilterFormTest, CloseDeletesTheWindowAndStoresItsSettings)
{
    FakeScilab fake;
    useScilab(fake);
    QPointer<TNotchFilterForm> form = openNotch();
    ASSERT_TRUE(form);
    form->move(230, 180);
    form->CancelButton->click();
    settle();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(settingsFile().ReadString("Notch", "sciLabPath", ""), fake.program());
    EXPECT_NE(settingsFile().ReadString("NotchWindow", "TopPos", ""), "");
}

} // namespace
