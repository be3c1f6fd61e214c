// Tests of the filter tool window driven as a user drives it: each mode opens with its panel,
// Do / Undo / Take Over of a kernel, a series take-over cancelled halfway, the crop under each
// aspect rule, the image window closed while a take-over runs, and the movement correction of a
// drifting series, completed and cancelled.
#include "processing/FilterForm.h"

#include "PostedInput.h"
#include "RealInput.h"
#include "RemadePictures.h"
#include "WindowWait.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "processing/Distortion.h"
#include "processing/Filter.h"
#include "processing/Level.h"
#include "processing/MovementCorrection.h"
#include "processing/PictureViewWidget.h"
#include "processing/SphereFilter.h"
#include "shell/AppSettings.h"
#include "shell/ToolTestFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

std::vector<double> frameValues(const TSXMPicture &picture)
{
    return std::vector<double>(picture.values(), picture.values() + picture.pixelCount());
}

class FilterFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerFilterTool(registry); }

    TFilterForm *open(const QString &command)
    {
        auto *form = qobject_cast<TFilterForm *>(runCommand(command));
        EXPECT_NE(form, nullptr) << command.toStdString();
        return form;
    }

    // A mouse event on the preview at view position `pos`.
    static void sendMouse(PictureView *view, QEvent::Type type, QPoint pos,
                          Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button =
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), view->mapToGlobal(QPointF(pos)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    static void pressEnter(QWidget *edit)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
    }

    // Drags on a view from picture cell `from` to `to` with `button`.
    static void drag(PictureView *view, QPoint from, QPoint to, Qt::MouseButton button)
    {
        const auto send = [view](QEvent::Type type, QPoint cell, Qt::MouseButton b,
                                 Qt::MouseButtons held) {
            const QPointF pos((cell.x() + 0.25) * view->width() / view->image().width(),
                              (cell.y() + 0.25) * view->height() / view->image().height());
            QMouseEvent event(type, pos, view->mapToGlobal(pos), b, held, Qt::NoModifier);
            QApplication::sendEvent(view, &event);
        };
        send(QEvent::MouseButtonPress, from, button, button);
        send(QEvent::MouseMove, to, Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }

    // Lets queued closes and deferred deletions happen, as the event loop would.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The view position that shows picture column `col` and display row `row`.
    static QPoint viewPosition(const PictureView *view, int col, int row)
    {
        return {int(std::lround((col + 0.25) * view->width() / view->image().width())),
                int(std::lround((row + 0.25) * view->height() / view->image().height()))};
    }
};

TEST_F(FilterFormTest, EachCommandOpensItsModeWithPanelCaptionAndHelp)
{
    struct Case { const char *command; const char *panel; const char *caption; int help; };
    const Case cases[] = {
        {"LowPassItem", "Panel3", "Simple Filter of ", 10},
        {"NoiseItem", "Panel2", "Bad points removal of ", 21},
        {"HistogramItem", "Panel4", "Histogram of ", 13},
        {"SlopeItem", "Panel6", "Slope of ", 18},
        {"Zoom1", "Panel7", "Zoom of ", 9},
        {"Median1", "Panel7", "Median-Filter ", 12},
        {"MeanFilter1", "Panel7", "Mean-Filter ", 11},
        {"DistortionItem", "Panel7", "Distortion ", 14},
        {"Sphere1", "Panel8", "Sphere-Filter ", 15},
    };
    TMDIChild *window = openImage(40, 30);
    for (const Case &c : cases) {
        TFilterForm *form = open(c.command);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), c.caption + window->Caption()) << c.command;
        EXPECT_EQ(form->helpContext(), c.help) << c.command;
        auto *panel = form->findChild<QWidget *>(c.panel);
        ASSERT_NE(panel, nullptr) << c.command;
        EXPECT_TRUE(panel->isVisible()) << c.command;
        EXPECT_EQ(panel->width(), 185) << c.command;
        EXPECT_TRUE(form->Button4->isEnabled()) << c.command;
        EXPECT_EQ(form->NewImage->image().width(), 40) << c.command;
        form->Button2->click();
        settle();
    }
    EXPECT_EQ(window->Document.channelCount(), 1) << "Cancel adds nothing";
}

TEST_F(FilterFormTest, KernelDoUndoAndTakeOverAddAChannel)
{
    TMDIChild *window = openImage(20, 16);
    const TSXMPicture &source = *window->Pictures[0][0];
    TFilterForm *form = open("LowPassItem");
    ASSERT_NE(form, nullptr);
    form->ComboBox1->setCurrentIndex(5); // "Laplace 2"
    EXPECT_EQ(form->Mode, 5);
    form->Button4->click();
    form->Button4->click();
    EXPECT_EQ(form->ScriptMemo->toPlainText(), "5\n5");
    form->Button1->click(); // Undo
    EXPECT_TRUE(form->ScriptMemo->toPlainText().isEmpty());
    EXPECT_EQ(form->session().work().Rows[3][4], source.Rows[3][4]);

    form->Button4->click();
    auto expected = std::make_unique<TSXMPicture>();
    ASSERT_TRUE(expected->CopyPicture(source));
    ASSERT_TRUE(SimpleFilter(*expected, 5));
    QPointer<TFilterForm> alive(form);
    form->Button3->click(); // Take Over
    settle();
    EXPECT_TRUE(alive.isNull()) << "Take Over closes the tool";
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->ChannelNames[1], "Simple Filter of Topo");
    EXPECT_EQ(window->ChannelIndex, 1);
    const TSXMPicture &result = *window->Pictures[1][0];
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 20; ++c)
            ASSERT_EQ(result.Rows[size_t(r)][c], expected->Rows[size_t(r)][c]) << c << "," << r;
    EXPECT_EQ(window->Pictures[0][0]->Rows[3][4], source.Rows[3][4]) << "source untouched";
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "ComboBox1", -1), 5);
}

TEST_F(FilterFormTest, StoredSettingsOutsideTheirListsAreClamped)
{
    settingsFile().WriteInteger("Filter", "ComboBox1", 99);
    openImage(10, 10);
    TFilterForm *kernel = open("LowPassItem");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->ComboBox1->currentIndex(), 0);
    kernel->close();
}

// The spike threshold is read at Do: text that is no number counts as 0, a negative number is a
// threshold like any other (every pixel differs from its neighbours by more); the number is
// written back, recorded and stored.
TEST_F(FilterFormTest, SpikeThresholdTextIsReadAsANumberOrZero)
{
    struct Case
    {
        QString typed;
        QString shown;
        bool changesFlatPixels;
    };
    const Case cases[]
        = {{"2,5", "2.5", false}, {"abc", "0", false}, {"", "0", false}, {"-3", "-3", true}};
    // Rows of row² with one spike of 1000: any threshold below the spike's height removes it.
    // Within a row the values are equal, so only a negative threshold replaces such a pixel (by
    // the mean of its neighbours, which differs from it).
    TestImage image;
    image.cols = 12;
    image.rows = 10;
    image.value = [](int, int, int col, int row) {
        return col == 5 && row == 4 ? 1000.0 : double(row * row);
    };
    openImage(image);
    for (const Case &c : cases) {
        const QString name = "\"" + c.typed + "\"";
        TFilterForm *noise = open("NoiseItem");
        ASSERT_NE(noise, nullptr);
        noise->Edit2->setText(c.typed);
        noise->Button4->click();
        EXPECT_EQ(noise->Edit2->text(), c.shown) << name.toStdString();
        EXPECT_NE(noise->Edit2->state(), NumericEdit::State::Invalid) << name.toStdString();
        EXPECT_EQ(noise->ScriptMemo->toPlainText(), c.shown) << name.toStdString();
        const TSXMPicture &work = noise->session().work();
        EXPECT_LT(work.Rows[4][5], 1000.0) << name.toStdString() << ": the spike is removed";
        EXPECT_EQ(work.Rows[1][1] != 1.0, c.changesFlatPixels) << name.toStdString();
        noise->close();
        EXPECT_EQ(settingsFile().ReadString("Filter", "Edit2", {}), c.shown) << name.toStdString();
    }
}

// The coefficients are read in order at Do: a text that is no number turns its edit red and stops
// the correction, the edits before it are stored as typed (a comma is a decimal separator).
TEST_F(FilterFormTest, DistortionReadsItsCoefficientsInTurnAndTakesOver)
{
    settingsFile().WriteString("Filter", "DistortionCY", "0.1");
    TMDIChild *window = openImage(24, 18);
    const TSXMPicture &source = *window->Pictures[0][0];
    TFilterForm *form = open("DistortionItem");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Edit1nv->text(), "0");
    EXPECT_EQ(form->EditCY->text(), "0.1");
    const auto isRed = [](const QLineEdit *edit) {
        return edit->palette().color(QPalette::Base) == QColor(Qt::red);
    };

    form->Edit1nv->setText("0,05");
    form->EditDX->setText("abc");
    form->Button4->click();
    EXPECT_TRUE(isRed(form->EditDX));
    EXPECT_FALSE(isRed(form->Edit1nv));
    EXPECT_TRUE(form->ScriptMemo->toPlainText().isEmpty()) << "nothing ran";
    EXPECT_EQ(form->session().work().Rows[5][7], source.Rows[5][7]);
    EXPECT_EQ(settingsFile().ReadString("Filter", "DistortionCX", {}), "0,05");
    EXPECT_EQ(settingsFile().ReadString("Filter", "DistortionDX", "unset"), "unset");

    form->EditDX->setText("-0.02");
    form->Button4->click();
    form->Button4->click(); // reads the source again: no compounding
    EXPECT_FALSE(isRed(form->EditDX));
    EXPECT_EQ(form->ScriptMemo->toPlainText().section('\n', 0, 0), "0.05\t-0.02\t0.1\t0");
    auto expected = std::make_unique<TSXMPicture>();
    ASSERT_TRUE(expected->CopyPicture(source));
    ASSERT_TRUE(CorrectDistortion(source, *expected, {0.05, -0.02, 0.1, 0}).ok);
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 24; ++c)
            ASSERT_EQ(form->session().work().Rows[size_t(r)][c], expected->Rows[size_t(r)][c]);

    form->Button3->click(); // Take Over
    settle();
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->ChannelNames[1], "Distortion of Topo");
    EXPECT_EQ(window->Pictures[1][0]->Rows[9][11], expected->Rows[9][11]);
}

// The coefficient edits are read only by Do: typing, Enter included, changes neither their colour
// (a red edit stays red until the next Do) nor what Do reads.
TEST_F(FilterFormTest, DistortionEditsKeepTheirColourWhileTyped)
{
    openImage(24, 18);
    TFilterForm *form = open("DistortionItem");
    ASSERT_NE(form, nullptr);
    const auto base = [](const QLineEdit *edit) { return edit->palette().color(QPalette::Base); };
    const QColor white = base(form->EditCY);

    form->EditCY->selectAll();
    QTest::keyClicks(form->EditCY, "0.1");
    QTest::keyClick(form->EditCY, Qt::Key_Return);
    EXPECT_EQ(base(form->EditCY), white);
    EXPECT_TRUE(form->ScriptMemo->toPlainText().isEmpty());

    form->EditDX->selectAll();
    QTest::keyClicks(form->EditDX, "x");
    form->Button4->click();
    ASSERT_EQ(base(form->EditDX), QColor(Qt::red));
    QTest::keyClick(form->EditDX, Qt::Key_Backspace);
    QTest::keyClicks(form->EditDX, "0");
    EXPECT_EQ(base(form->EditDX), QColor(Qt::red));
    form->Button4->click();
    EXPECT_EQ(base(form->EditDX), white);
    EXPECT_EQ(form->ScriptMemo->toPlainText().section('\n', 0, 0), "0\t0\t0.1\t0");
}

// The pipette picks a pixel and hands over to the pen; the pen paints the pixel under the pointer
// while the left button is held (a right button or a bare move paints nothing); the wheel zooms
// one step per notch; Undo restores the picture and the zoom; Take Over adds the edited picture.
TEST_F(FilterFormTest, BadPixelPipettePenWheelAndUndo)
{
    TMDIChild *window = openImage(10, 8); // value col + 0.5 row
    TFilterForm *form = open("BadPixelsItem");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Remove Bad Pixel of " + window->Caption());
    EXPECT_TRUE(form->PipetteSpeedBtn->isChecked());
    EXPECT_FALSE(form->PenSpeedBtn->isChecked());
    EXPECT_EQ(form->pickedValue(), 0.0) << "row 0, column 0 until a pick";
    // The pen changes the picture itself; Do has nothing to run and beeps.
    ASSERT_TRUE(form->Button4->isEnabled());
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_TRUE(form->ScriptMemo->toPlainText().isEmpty());
    PictureView *view = form->NewImage;
    const double W = view->width(), H = view->height();
    // Screen position of the centre of pixel (col, data row) and of its rounded pipette spot.
    const auto centre = [&](int col, int row) {
        return QPointF((col + 0.5) * W / 10, (7 - row + 0.5) * H / 8);
    };
    const auto send = [view](QEvent::Type type, QPointF pos, Qt::MouseButton button,
                             Qt::MouseButtons held) {
        QMouseEvent event(type, pos, view->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };

    send(QEvent::MouseButtonPress, QPointF(2 * W / 10, 4 * H / 8), Qt::LeftButton,
         Qt::LeftButton);
    EXPECT_EQ(form->pickedValue(), 3.5) << "column 2, data row 3";
    EXPECT_EQ(form->pickedColor(), form->session().work().PixelColor(2, 3));
    EXPECT_TRUE(form->PenSpeedBtn->isChecked());
    EXPECT_FALSE(form->PipetteSpeedBtn->isChecked());
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);

    const TSXMPicture &work = form->session().work();
    send(QEvent::MouseButtonPress, centre(6, 5), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, centre(7, 5), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre(7, 5), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, centre(8, 5), Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, centre(1, 1), Qt::RightButton, Qt::RightButton);
    struct Pixel { int col, row; double value; };
    for (const Pixel p : {Pixel{6, 5, 3.5}, {7, 5, 3.5}, {8, 5, 10.5}, {1, 1, 1.5}, {5, 5, 7.5}})
        EXPECT_EQ(work.Rows[size_t(p.row)][p.col], p.value) << p.col << "," << p.row;
    // Only the painted pixel was drawn again; it shows the colour a full rendering gives it.
    const uint32_t rgb = work.PixelColor(6, 5);
    EXPECT_EQ(view->image().pixelColor(6, 7 - 5),
              QColor(int(rgb & 0xff), int((rgb >> 8) & 0xff), int((rgb >> 16) & 0xff)));

    const auto wheel = [view](int delta, QPointF pos) {
        QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    wheel(60, centre(3, 3));
    EXPECT_EQ(form->viewZoom().ZoomX, 1.0) << "half a notch is no step";
    wheel(60, centre(3, 3));
    EXPECT_DOUBLE_EQ(form->viewZoom().ZoomX, 1.1);
    wheel(-360, centre(3, 3));
    EXPECT_NEAR(form->viewZoom().ZoomX, 1 / 1.1 / 1.1, 1e-12);
    form->ZoomZeroItem->trigger();
    EXPECT_EQ(form->viewZoom().ZoomX, 1.0);
    EXPECT_EQ(form->viewZoom().PanX, 0);

    form->Button1->click(); // Undo
    EXPECT_EQ(form->session().work().Rows[5][6], 8.5);
    send(QEvent::MouseButtonPress, centre(0, 0), Qt::LeftButton, Qt::LeftButton);
    form->Button3->click(); // Take Over
    settle();
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->ChannelNames[1], "Topo 2");
    EXPECT_EQ(window->Pictures[1][0]->Rows[0][0], 3.5);
    EXPECT_EQ(window->Pictures[0][0]->Rows[0][0], 0.0) << "source untouched";
}

// The radius is limited to a quarter of the width in pixels and the scroll bar follows; a comma
// is no decimal separator here. After a complete run Highpass and Lowpass turn into each other
// without a new run (twice Highpass changes the picture once); Original image shows the source.
TEST_F(FilterFormTest, SphereRadiusLimitSwitchAndTakeOver)
{
    TestImage image;
    image.cols = 64;
    image.rows = 40;
    image.xRange = 128; // 2 nm per pixel
    image.value = [](int, int, int col, int row) { return std::sin(col * 0.3) + 0.1 * row; };
    TMDIChild *window = openImage(image);
    const TSXMPicture &source = *window->Pictures[0][0];
    TFilterForm *form = open("Sphere1");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Sphere-Filter " + window->Caption());
    EXPECT_TRUE(form->Panel8->isVisible());
    EXPECT_EQ(form->Label10->text(), "nm");

    form->SphereEdit->setText("100"); // 50 pixels > 64 / 2 / 2
    pressEnter(form->SphereEdit);
    EXPECT_EQ(form->sphereRadiusPixels(), 16);
    EXPECT_EQ(form->SphereEdit->text(), "32");
    EXPECT_EQ(form->SphereScrollBar->value(), 16);
    form->SphereScrollBar->setValue(3);
    EXPECT_EQ(form->SphereEdit->text(), "6");
    EXPECT_EQ(settingsFile().ReadString("Filter", "Kugel", {}), "6");
    form->SphereEdit->setText("1,5");
    pressEnter(form->SphereEdit);
    EXPECT_EQ(form->SphereEdit->state(), NumericEdit::State::Invalid);
    EXPECT_EQ(form->sphereRadius(), 6.0);

    form->SphereEdit->setText("6");
    pressEnter(form->SphereEdit);
    form->RadioButton11->click(); // Highpass before any run: nothing to switch
    form->RadioButton10->click();
    form->Button4->click();
    EXPECT_EQ(form->ProgressBar1->value(), form->ProgressBar1->maximum());
    EXPECT_TRUE(form->sphereIsLowpass());
    auto lowpass = std::make_unique<TSXMPicture>();
    ASSERT_TRUE(lowpass->CopyPicture(source));
    NoProgress progress;
    ASSERT_TRUE(SphereFilter(source, *lowpass, 6, true, progress).ok);
    const TSXMPicture &work = form->session().work();
    EXPECT_EQ(work.Rows[7][9], lowpass->Rows[7][9]);
    form->RadioButton11->click();
    form->RadioButton11->click();
    EXPECT_FALSE(form->sphereIsLowpass());
    EXPECT_EQ(work.Rows[7][9], source.Rows[7][9] - lowpass->Rows[7][9]);
    form->RadioButton10->click();
    EXPECT_NEAR(work.Rows[7][9], lowpass->Rows[7][9], 1e-12);
    form->RadioButton12->click();
    EXPECT_NEAR(work.Rows[7][9], lowpass->Rows[7][9], 1e-12) << "the source is only shown";
    EXPECT_EQ(form->ScriptMemo->toPlainText(), "6\t1");

    form->Button3->click(); // Take Over
    settle();
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->ChannelNames[1], "Kugel of Topo");
}

TEST_F(FilterFormTest, SeriesTakeOverCancelledAtTheThirdFrame)
{
    TMDIChild *window = openImage(12, 10, 5);
    std::vector<std::unique_ptr<TSXMPicture>> before;
    for (const auto &frame : window->Pictures[0]) {
        before.push_back(std::make_unique<TSXMPicture>());
        before.back()->CopyPicture(*frame);
    }
    TFilterForm *form = open("MeanFilter1");
    ASSERT_NE(form, nullptr);
    form->Button4->click();
    // Cancel as the status bar announces the third picture.
    QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, form, [form](const QString &t) {
        if (t == "taking over for: 3 of 5 pictures")
            form->Button2->click();
    });
    form->Button3->click();
    ASSERT_EQ(window->Pictures[0].size(), 5u);
    for (size_t f = 0; f < 5; ++f) {
        auto mean = std::make_unique<TSXMPicture>();
        mean->CopyPicture(*before[f]);
        MeanFilter3x3(*before[f], *mean);
        const TSXMPicture &expected = f < 2 ? *mean : *before[f];
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 12; ++c)
                ASSERT_EQ(window->Pictures[0][f]->Rows[size_t(r)][c], expected.Rows[size_t(r)][c])
                    << "frame " << f << " at " << c << "," << r;
    }
    EXPECT_TRUE(form->isVisible()) << "a cancelled take-over leaves the tool open";
    EXPECT_TRUE(form->Button4->isEnabled());
    EXPECT_EQ(window->Document.channelCount(), 1);

    // Taken over again to the end, every frame is filtered and frame 0 is shown.
    QObject::disconnect(form->StatusBar1, nullptr, form, nullptr);
    QPointer<TFilterForm> alive(form);
    window->FrameIndex = 3;
    form->Button3->click();
    settle();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(window->FrameIndex, 0);
}

TEST_F(FilterFormTest, ClosingTheImageWindowDuringATakeOverCancelsAndUnwinds)
{
    QPointer<TMDIChild> window = openImage(12, 10, 4);
    TFilterForm *form = open("Median1");
    ASSERT_NE(form, nullptr);
    QPointer<TFilterForm> tool(form);
    form->Button4->click();
    QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, form, [window](const QString &t) {
        if (t == "taking over for: 2 of 4 pictures" && window)
            window->close();
    });
    form->Button3->click();
    settle();
    EXPECT_TRUE(window.isNull()) << "the image window closes once the take-over has unwound";
    EXPECT_TRUE(tool.isNull()) << "and its tool with it";
}

TEST_F(FilterFormTest, SeriesTakeOverFollowsItsChannelWhenTabsClose)
{
    TestImage image;
    image.cols = 8;
    image.rows = 6;
    image.frames = 3;
    image.channels = {"A", "B", "C"};
    TMDIChild *window = openImage(image);
    window->ChannelIndex = 2;
    window->FrameIndex = 0;
    TFilterForm *form = open("MeanFilter1");
    ASSERT_NE(form, nullptr);
    form->Button4->click();
    const double untouchedB = window->Pictures[1][1]->Rows[2][3];
    window->CloseChannel(0); // "C" is now channel 1
    form->Button3->click();
    settle();
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->Pictures[0][1]->Rows[2][3], untouchedB) << "B untouched";
    EXPECT_NE(window->Pictures[1][1]->Rows[0][0], TestImage::frameValue(2, 1, 0, 0)) << "C filtered";

    // With its channel gone the take-over refuses and writes nothing.
    window->ChannelIndex = 0;
    TFilterForm *second = open("MeanFilter1");
    ASSERT_NE(second, nullptr);
    second->Button4->click();
    window->CloseChannel(0);
    const double remaining = window->Pictures[0][0]->Rows[0][0];
    second->Button3->click();
    EXPECT_TRUE(dialogs.texts().last().contains("no longer in the image window"));
    EXPECT_EQ(window->Pictures[0][0]->Rows[0][0], remaining);
}

// Take Over and the movement correction write into the channel they were opened on. Pictures
// remade where its old ones stood (a freed picture's memory is the next picture's) are other
// pictures: the tool refuses and leaves them as they are.
TEST_F(FilterFormTest, PicturesRemadeAtTheSameAddressesAreNotTakenForTheSource)
{
    struct Case
    {
        const char *command;
        int frames;
        bool doFirst; // Do, then Take Over; else Do is the run itself
    };
    const Case cases[] = {
        {"MeanFilter1", 3, true}, // the series replay
        {"HistogramItem", 1, true}, // the display range of the source picture
        {"MoveCorr1", 4, false},
    };
    for (const Case &c : cases) {
        TestImage image;
        image.cols = 24;
        image.rows = 20;
        image.frames = c.frames;
        image.channels = {"A", "B"};
        TMDIChild *window = openImage(image);
        window->ChannelIndex = 1;
        window->FrameIndex = 0;
        QPointer<TFilterForm> form = open(c.command);
        ASSERT_FALSE(form.isNull()) << c.command;
        if (c.doFirst)
            form->Button4->click();
        const TSXMPicture *before = window->Pictures[1][0].get();
        remakeChannelInPlace(window->Document, 1, 24, 20, 5);
        ASSERT_EQ(window->Pictures[1][0].get(), before) << "the same address";
        (c.doFirst ? form->Button3 : form->Button4)->click();
        settle();
        ASSERT_FALSE(dialogs.texts().isEmpty()) << c.command;
        EXPECT_TRUE(dialogs.texts().last().contains("no longer in the image window"))
            << c.command << ": " << dialogs.texts().last().toStdString();
        EXPECT_EQ(window->Document.channelCount(), 2) << c.command;
        for (const auto &frame : window->Pictures[1]) {
            EXPECT_FALSE(frame->FixedRange) << c.command;
            EXPECT_EQ(frame->XPixel, 24) << c.command;
            EXPECT_TRUE(std::all_of(frame->values(), frame->values() + frame->pixelCount(),
                                    [](double v) { return v == 5; }))
                << c.command;
        }
        TMDIChild::closeAllChildren();
        settle();
    }
}

TEST_F(FilterFormTest, CropUnderEachAspectRule)
{
    struct Case { const char *radio; int dragCols; int expectedRows; };
    // 64 x 32 pixels of 100 x 75 nm: Keep follows the pixels (h = 32/64 w), 1 : 1 the physical
    // proportions (h = w × 32 / 64 / aspect 0.75).
    const Case cases[] = {{"RadioButton1", 20, 10}, {"RadioButton2", 30, 20},
                          {"RadioButton3", 20, 7}};
    for (const Case &c : cases) {
        TestImage image;
        image.cols = 64;
        image.rows = 32;
        TMDIChild *window = openImage(image);
        window->Pictures[0][0]->ScanPara.Aspect = 0.75;
        TFilterForm *form = open("Zoom1");
        ASSERT_NE(form, nullptr);
        form->findChild<QRadioButton *>(c.radio)->click();
        PictureView *view = form->NewImage;
        sendMouse(view, QEvent::MouseButtonPress, viewPosition(view, 5, 4), Qt::LeftButton);
        sendMouse(view, QEvent::MouseMove, viewPosition(view, 5 + c.dragCols, 4 + 7),
                  Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, viewPosition(view, 5 + c.dragCols, 4 + 7),
                  Qt::NoButton);
        const ZoomRect rect = form->zoomRect();
        EXPECT_EQ(rect.x2 - rect.x1, c.dragCols) << c.radio;
        EXPECT_EQ(rect.y2 - rect.y1, c.expectedRows) << c.radio;
        EXPECT_TRUE(form->StatusBar1->currentMessage().startsWith("X= ")) << c.radio;
        form->Button4->click();
        EXPECT_EQ(form->session().work().XPixel, c.dragCols + 1) << c.radio;
        EXPECT_EQ(form->session().work().YPixel, c.expectedRows + 1) << c.radio;
        form->Button3->click();
        settle();
        ASSERT_EQ(window->Document.channelCount(), 2) << c.radio;
        EXPECT_EQ(window->ChannelNames[1], "Zoom of Topo");
        const TSXMPicture &crop = *window->Pictures[1][0];
        EXPECT_DOUBLE_EQ(crop.ScanPara.XScanRange, 100.0 / 64 * (c.dragCols + 1)) << c.radio;
        window->close();
        settle();
    }
    EXPECT_EQ(settingsFile().ReadInteger("FilterWindow", "AspectRadioItem", -1), 2);
}

// Do shows the cropped picture alone: the outline of the rectangle it was cut to is gone (on a
// flat picture every pixel of the preview then has the one colour of its value).
TEST_F(FilterFormTest, CropPreviewAfterDoHasNoOutline)
{
    TestImage image;
    image.value = [](int, int, int, int) { return 3.0; };
    openImage(image);
    TFilterForm *form = open("Zoom1");
    ASSERT_NE(form, nullptr);
    form->findChild<QRadioButton *>("RadioButton3")->click();
    PictureView *view = form->NewImage;
    const auto colours = [view] {
        const QImage shot = view->grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    QTest::mousePress(view, Qt::LeftButton, {}, viewPosition(view, 4, 3));
    QTest::mouseMove(view, viewPosition(view, 20, 15));
    QTest::mouseRelease(view, Qt::LeftButton, {}, viewPosition(view, 20, 15));
    EXPECT_GT(colours(), 1) << "the outline shows while the rectangle is chosen";
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_EQ(form->session().work().XPixel, 17);
    EXPECT_EQ(colours(), 1);
}

TEST_F(FilterFormTest, HistogramCursorsPercentEditsAndTypedLimits)
{
    // 1000 values 0 .. 999 over 175 bins.
    TestImage image;
    image.cols = 40;
    image.rows = 25;
    image.value = [](int, int, int col, int row) { return double(row * 40 + col); };
    TMDIChild *window = openImage(image);
    TFilterForm *form = open("HistogramItem");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->helpContext(), 13);
    EXPECT_TRUE(form->Panel4->isVisible());
    // Fresh settings: 0.5 % at each end; whole bins count, so the shares shown may be larger.
    EXPECT_EQ(form->StatusBar1->currentMessage(), "Left: 0.5%; Right: 0.5%");
    // Bin 0 holds 0, 1 and 2 (0.3 %), so the left cursor stands one bin further in; bin 174,
    // centred on 993.3 and collecting everything above, holds 991 .. 999 (0.9 %).
    const HistogramCursors opened = form->cursors();
    EXPECT_EQ(opened.LeftCursor, 1);
    EXPECT_EQ(opened.RightCursor, 174);

    // Dragging the left cursor to bin 40 sets the display range's low end and stores the share.
    drag(form->Image3, {2, 10}, {40, 10}, Qt::LeftButton);
    EXPECT_EQ(form->cursors().LeftCursor, 40);
    const TSXMPicture &work = form->session().work();
    EXPECT_DOUBLE_EQ(work.ZLow, form->histogram().HistMin + 40 * form->histogram().BinWidth);
    const double storedLeft = settingsFile().ReadFloat("Filter", "PercentLeft", -1);
    EXPECT_NEAR(storedLeft, 100.0 * (0.5 + 40 * 999.0 / 175) / 1000, 1.0);
    // Dragging it past the right cursor stops it there.
    drag(form->Image3, {40, 10}, {174, 10}, Qt::LeftButton);
    EXPECT_EQ(form->cursors().LeftCursor, form->cursors().RightCursor);

    // A total of 20 % puts about 10 % beyond each cursor.
    form->EditUnusedPercent->setText("20");
    pressEnter(form->EditUnusedPercent);
    EXPECT_EQ(form->EditUnusedPercent->state(), NumericEdit::State::Accepted);
    EXPECT_NEAR(settingsFile().ReadFloat("Filter", "PercentLeft", -1), 10, 0.7);
    EXPECT_NEAR(settingsFile().ReadFloat("Filter", "PercentRight", -1), 10, 0.7);
    form->EditUnusedPercent->setText("lots");
    pressEnter(form->EditUnusedPercent);
    EXPECT_EQ(form->EditUnusedPercent->state(), NumericEdit::State::Invalid);

    // A maximum above the data widens the histogram: the range ends at the typed value.
    form->EditMax->setText("2000");
    pressEnter(form->EditMax);
    EXPECT_EQ(form->cursors().RightCursor, 175);
    EXPECT_DOUBLE_EQ(form->session().work().ZHigh, 2000);
    EXPECT_EQ(settingsFile().ReadFloat("Filter", "PercentRight", -1), 0.0);

    // A minimum above the maximum: the display range is turned round and every pixel counts
    // as cut off. The typed value is kept to the nearest bin, beyond the histogram's end.
    form->EditMin->setText("2500");
    pressEnter(form->EditMin);
    EXPECT_EQ(form->EditMin->state(), NumericEdit::State::Accepted);
    EXPECT_NEAR(form->session().work().ZLow, 2500, form->histogram().BinWidth / 2);
    EXPECT_DOUBLE_EQ(form->session().work().ZHigh, 2000);
    EXPECT_EQ(form->EditUnusedPercent->text(), "100");
    EXPECT_NE(form->EditMin->text(), form->EditMax->text());
    // A limit no cursor can reach is refused like a text that is no number.
    const double zLow = form->session().work().ZLow;
    for (const char *typed : {"1e300", "abc"}) {
        form->EditMin->setText(typed);
        pressEnter(form->EditMin);
        EXPECT_EQ(form->EditMin->state(), NumericEdit::State::Invalid) << typed;
        EXPECT_EQ(form->session().work().ZLow, zLow) << typed;
    }

    form->CopyMemo2Item->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().count("\r\n"), 175);

    // Cancel restores the stored percentages; Take Over of another window fixes the range.
    form->Button2->click();
    settle();
    EXPECT_EQ(settingsFile().ReadFloat("Filter", "PercentLeft", -1), 0.5);
    TFilterForm *again = open("HistogramItem");
    ASSERT_NE(again, nullptr);
    drag(again->Image3, {170, 10}, {100, 10}, Qt::LeftButton);
    const double high = again->session().work().ZHigh;
    again->Button3->click();
    settle();
    EXPECT_EQ(window->Document.channelCount(), 1);
    EXPECT_TRUE(window->Pictures[0][0]->FixedRange);
    EXPECT_DOUBLE_EQ(window->Pictures[0][0]->ZHigh, high);
}

TEST_F(FilterFormTest, LevelWithPointsBrushAndBins)
{
    // A tilted plane: value = 3 + 0.5 col + 0.25 row.
    TestImage image;
    image.cols = 40;
    image.rows = 30;
    image.value = [](int, int, int col, int row) { return 3 + 0.5 * col + 0.25 * row; };
    TMDIChild *window = openImage(image);
    TFilterForm *form = open("SlopeItem");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Panel6->isVisible());
    EXPECT_TRUE(form->BrushPanel->isVisible());
    // Fresh settings: "Points" with "zero order (mean)", which levels nothing.
    EXPECT_EQ(form->ComboSlop->currentIndex(), 0);
    EXPECT_FALSE(form->Image3->isVisible());
    form->Button4->click();
    EXPECT_EQ(dialogs.texts().last(), methodNotSupportedMessage());

    // Three marked points define the plane; its tilt goes, its constant stays.
    form->ComboSlopOrder->setCurrentIndex(FirstOrder);
    for (QPoint cell : {QPoint(2, 3), QPoint(30, 5), QPoint(10, 25)})
        drag(form->NewImage, cell, cell, Qt::LeftButton);
    EXPECT_EQ(form->levelPointCount(), 3);
    form->Button4->click();
    EXPECT_EQ(form->levelPointCount(), 0);
    EXPECT_NEAR(form->session().work().Rows[29][39], 3, 1e-9);
    form->Button4->click();
    EXPECT_EQ(dialogs.texts().last(), notEnoughPointsMessage());

    // Brush: a left stroke selects a disc, and only it.
    form->Button1->click();
    form->ComboSlop->setCurrentIndex(TwoDimMethod);
    EXPECT_TRUE(form->Image3->isVisible());
    form->ScrollBar1->setValue(20);
    drag(form->NewImage, {20, 15}, {20, 15}, Qt::LeftButton);
    const TSXMPicture &work = form->session().work();
    EXPECT_EQ(work.Mask[work.YPixel - 1 - 15][20], 1);
    EXPECT_EQ(work.Mask[0][0], 0);

    // Bins: a selection dragged over the lower half of the histogram replaces the brushed mask.
    drag(form->Image3, {0, 10}, {80, 10}, Qt::LeftButton);
    EXPECT_EQ(form->binColors()[0], 1);
    EXPECT_EQ(form->binColors()[81], 0);
    EXPECT_EQ(work.Mask[0][0], 1) << "the lowest value is selected by bin 0";
    EXPECT_EQ(work.Mask[work.YPixel - 1][work.XPixel - 1], 0);
    form->ComboSlopOrder->setCurrentIndex(FirstOrder);
    form->Button4->click();
    EXPECT_NEAR(form->session().work().Rows[29][39], 3, 1e-9);
    EXPECT_EQ(form->ScriptMemo->toPlainText().section('\t', 0, 2), "1\t1\t2");

    form->Button3->click();
    settle();
    ASSERT_EQ(window->Document.channelCount(), 2);
    EXPECT_EQ(window->ChannelNames[1], "Slope of Topo");
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "ComboSlop", -1), TwoDimMethod);
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "SlopRadius", -1), 20);
}

TEST_F(FilterFormTest, LevelOnASeriesRefusesPointsAndReplaysTheBinsOfItsDo)
{
    TestImage image;
    image.cols = 30;
    image.rows = 20;
    image.frames = 3;
    image.value = [](int, int frame, int col, int row) {
        return frame * 10.0 + 0.5 * col + 0.25 * row;
    };
    settingsFile().WriteInteger("Filter", "ComboSlopOrder", FirstOrder);
    TMDIChild *window = openImage(image);
    TFilterForm *form = open("SlopeItem");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ComboSlop->currentIndex(), TwoDimMethod) << "Points is no method for a series";
    EXPECT_FALSE(form->BrushPanel->isVisible());
    form->ComboSlop->setCurrentIndex(0);
    EXPECT_EQ(dialogs.texts().last(), "This method is not supported for multiple pictures!");
    EXPECT_EQ(form->ComboSlop->currentIndex(), TwoDimMethod);

    drag(form->Image3, {0, 10}, {174, 10}, Qt::LeftButton);
    form->Button4->click();
    form->Button3->click();
    settle();
    for (int f = 0; f < 3; ++f)
        EXPECT_NEAR(window->Pictures[0][size_t(f)]->Rows[19][29], f * 10.0, 1e-9) << f;
}

} // namespace

namespace {

// A noise scene seen through a 24 x 20 window that drifts by a known shift per frame: frame f
// holds scene point (x, y) at (x + shift.x, y + shift.y).
const FrameShift DriftShifts[] = {{0, 0}, {2, 1}, {-3, 2}, {1, -2}};

double driftScene(int col, int row)
{
    const uint32_t h = uint32_t(col + 1000) * 2654435761u ^ uint32_t(row + 1000) * 40503u;
    return double((h ^ (h >> 13)) % 1000) / 100.0;
}

TestImage driftSeries()
{
    TestImage image;
    image.cols = 24;
    image.rows = 20;
    image.frames = 4;
    image.xRange = 240;
    image.yRange = 200;
    image.value = [](int, int frame, int col, int row) {
        return driftScene(col - DriftShifts[frame].x, row - DriftShifts[frame].y);
    };
    return image;
}

} // namespace

TEST_F(FilterFormTest, MovementCorrectionLinesUpTheFramesInPlaceAndCloses)
{
    TMDIChild *single = openImage(16, 16);
    EXPECT_FALSE(mainForm().MoveCorr1->isEnabled()) << "a single frame has nothing to line up";
    (void)single;
    TMDIChild *window = openImage(driftSeries());
    ASSERT_TRUE(mainForm().MoveCorr1->isEnabled());
    std::vector<const TSXMPicture *> objects;
    for (const auto &frame : window->Pictures[0])
        objects.push_back(frame.get());
    QPointer<TFilterForm> form = open("MoveCorr1");
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->windowTitle(), "Movement-Correction " + window->Caption());
    EXPECT_EQ(form->helpContext(), 20);
    EXPECT_TRUE(form->Panel7->isVisible());
    EXPECT_TRUE(form->MovementLabel->isVisible());
    EXPECT_EQ(form->ProgressBar1->parentWidget(), form->Panel7);
    EXPECT_EQ(form->ProgressBar1->maximum(), 4);
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Button3->isEnabled());
    ASSERT_TRUE(form->Button4->isEnabled());

    form->Button4->click();
    settle();
    EXPECT_TRUE(form.isNull()) << "a completed run closes the tool";
    // P = 32; shifts spread 5 columns and 4 rows: a 37 x 37 canvas, frame 0 at (2, 2).
    ASSERT_EQ(window->Pictures[0].size(), 4u);
    for (size_t f = 0; f < 4; ++f) {
        const TSXMPicture &frame = *window->Pictures[0][f];
        EXPECT_EQ(&frame, objects[f]) << "frames keep their objects";
        ASSERT_EQ(frame.XPixel, 37);
        ASSERT_EQ(frame.YPixel, 37);
        EXPECT_DOUBLE_EQ(frame.ScanPara.XScanRange, 240.0 * 37 / 24);
        // Scene point (5, 6) of frame 0 at canvas (2 + 5, 2 + 6) in every frame.
        EXPECT_EQ(frame.Rows[8][7], driftScene(5, 6)) << "frame " << f;
    }
    EXPECT_TRUE(mainForm().statusText().startsWith("Movement corrected in ")) << mainForm().statusText().toStdString();
    EXPECT_TRUE(dialogs.shown.empty());
}

// Cancel while measuring (the bar's first step, 2: the pairs start at frames 1 and 3) or while
// moving (its first step, 1, which measuring never reports): no frame changes and the tool stays
// open.
TEST_F(FilterFormTest, MovementCorrectionCancelledInEitherPhaseChangesNoFrame)
{
    TMDIChild *window = openImage(driftSeries());
    std::vector<std::vector<double>> before;
    for (const auto &frame : window->Pictures[0])
        before.emplace_back(frame->values(), frame->values() + frame->pixelCount());
    for (const int cancelAt : {1, 2}) {
        TFilterForm *form = open("MoveCorr1");
        ASSERT_NE(form, nullptr);
        form->MovementPairsAtOnce = 2;
        QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form,
                         [form, cancelAt](int value) {
                             if (value == cancelAt)
                                 form->Button2->click();
                         });
        form->Button4->click();
        settle();
        EXPECT_TRUE(form->isVisible()) << cancelAt;
        for (size_t f = 0; f < 4; ++f) {
            const TSXMPicture &frame = *window->Pictures[0][f];
            ASSERT_EQ(frame.XPixel, 24) << cancelAt;
            ASSERT_EQ(frame.YPixel, 20) << cancelAt;
            EXPECT_TRUE(std::equal(before[f].begin(), before[f].end(), frame.values()))
                << "frame " << f << ", cancel at " << cancelAt;
        }
        QObject::disconnect(form->ProgressBar1, nullptr, form, nullptr);
        form->Button2->click();
        settle();
    }
}

// A click on Cancel that comes in a phase's last step, after the engine last looked: the phase's
// work is then complete, but no frame may change. The click is posted, as the window system
// delivers it, and either handled by the step's own pause for events (the step is made to last
// past the pause interval) or still waiting in the queue when the phase ends. Two pairs measured
// at once make the bar reach 4 first in the measuring's last step on every machine; the moving
// reaches 4 in its last step, which builds the last frame without looking at Cancel again.
TEST_F(FilterFormTest, MovementCorrectionCancelledInAPhasesLastStepChangesNoFrame)
{
    struct Case
    {
        const char *name;
        const char *phase; // the status text of the phase's steps
        bool stepPausesForEvents;
    };
    const Case cases[] = {
        {"measuring, handled in the step", "getting movement: ", true},
        {"measuring, waiting in the queue", "getting movement: ", false},
        {"moving, handled in the step", "moving picture: ", true},
        {"moving, waiting in the queue", "moving picture: ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild *window = openImage(driftSeries());
        std::vector<std::vector<double>> before;
        for (const auto &frame : window->Pictures[0])
            before.emplace_back(frame->values(), frame->values() + frame->pixelCount());
        QPointer<TFilterForm> form = open("MoveCorr1");
        ASSERT_FALSE(form.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
        form->MovementPairsAtOnce = 2;
        bool posted = false;
        QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form, [&](int value) {
            // The bar moves before the step shows its text: the text is the phase's previous
            // step's, which for the moving's last step is its own phase.
            if (value != 4 || posted || !mainForm().statusText().startsWith(c.phase))
                return;
            posted = true;
            postClick(form->Button2);
            if (c.stepPausesForEvents)
                QTest::qSleep(LongOperation::PumpIntervalMs + 20);
        });
        form->Button4->click();
        settle();
        ASSERT_TRUE(posted);
        ASSERT_FALSE(form.isNull());
        EXPECT_TRUE(form->isVisible()) << "a cancelled run leaves the tool open";
        for (size_t f = 0; f < 4; ++f) {
            const TSXMPicture &frame = *window->Pictures[0][f];
            ASSERT_EQ(frame.XPixel, 24) << f;
            ASSERT_EQ(frame.YPixel, 20) << f;
            EXPECT_TRUE(std::equal(before[f].begin(), before[f].end(), frame.values())) << f;
        }
        EXPECT_FALSE(mainForm().statusText().startsWith("Movement corrected")) << "no run finished";
        EXPECT_EQ(form->ProgressBar1->value(), 0);
        EXPECT_TRUE(form->Button4->isEnabled());
        EXPECT_TRUE(dialogs.shown.empty()) << "a cancel needs no message";

        // As after any Cancel, Do runs again to the end.
        QObject::disconnect(form->ProgressBar1, nullptr, form, nullptr);
        form->Button4->click();
        settle();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(window->Pictures[0][0]->XPixel, 37);
        window->close();
        settle();
    }
}

// A Cancel clicked while a run of the tool goes and handled only once its work is done (it waited
// in the queue past the work's last look, or the work never looks): it stops the run as an earlier
// Cancel would, and, belonging to the run, it does not close the tool once the run is over. The
// click is posted as the window system delivers it: with the click that starts the run, for a
// run that reports no steps, or at the run's last step.
TEST_F(FilterFormTest, ACancelInARunsLastMomentsIsHonouredAndKeepsTheTool)
{
    struct Case
    {
        const char *name;
        const char *command;
        int frames;
        // Starts the run and posts the Cancel click.
        std::function<void(TFilterForm &)> run;
        // What an honoured Cancel left; `before` holds the values of every frame as opened.
        std::function<void(TFilterForm &, TMDIChild &, const std::vector<std::vector<double>> &)>
            check;
    };
    const Case cases[] = {
        {"Do of a kernel, which never looks at Cancel", "MeanFilter1", 1,
         [](TFilterForm &form) {
             postClick(form.Button4);
             postClick(form.Button2);
             settle();
         },
         [&](TFilterForm &form, TMDIChild &, const std::vector<std::vector<double>> &before) {
             EXPECT_EQ(frameValues(form.session().work()), before[0]) << "the Do was not taken";
             EXPECT_TRUE(form.session().scriptLines().isEmpty());
         }},
        {"Do of the sphere, at its last step", "Sphere1", 1,
         [](TFilterForm &form) {
             form.SphereEdit->setText("6");
             pressEnter(form.SphereEdit);
             const int rows = form.session().work().YPixel;
             LongOperation::installStatusBar(
                 {[&form, rows](const QString &, int64_t done, int64_t total) {
                      if (total == rows && done == total)
                          postClick(form.Button2);
                  },
                  [] {}});
             form.Button4->click();
             LongOperation::installStatusBar({});
         },
         [&](TFilterForm &form, TMDIChild &, const std::vector<std::vector<double>> &before) {
             EXPECT_EQ(frameValues(form.session().work()), before[0]) << "the Do was not taken";
         }},
        {"series take-over, at its last frame", "MeanFilter1", 5,
         [](TFilterForm &form) {
             form.Button4->click();
             QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, &form,
                              [&form](const QString &text) {
                                  if (text == "taking over for: 5 of 5 pictures")
                                      postClick(form.Button2);
                              });
             form.Button3->click();
         },
         [](TFilterForm &form, TMDIChild &, const std::vector<std::vector<double>> &) {
             EXPECT_TRUE(
                 form.StatusBar1->currentMessage().endsWith(" of 5 pictures were taken over."))
                 << form.StatusBar1->currentMessage().toStdString();
             EXPECT_TRUE(form.Button4->isEnabled());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image;
        image.frames = c.frames;
        image.value = [](int, int frame, int col, int row) {
            return std::sin(0.3 * col + frame) + 0.1 * row * row;
        };
        QPointer<TMDIChild> window = openImage(image);
        std::vector<std::vector<double>> before;
        for (const auto &frame : window->Pictures[0])
            before.push_back(frameValues(*frame));
        QPointer<TFilterForm> form = open(c.command);
        ASSERT_TRUE(form);
        c.run(*form);
        settle();
        ASSERT_TRUE(form) << "the click closed the tool after the run";
        EXPECT_TRUE(form->isVisible());
        c.check(*form, *window, before);
        EXPECT_TRUE(dialogs.shown.empty()) << "a cancel needs no message";
        window->close();
        settle();
    }
}

// A Do of a kernel, which never looks at Cancel while it runs, and Cancel clicked through the
// display server right after Do, as a user clicks while the step runs; or pressed there and
// released only once the Do is over. The Do is not taken (the work picture stays as it was, the
// script records nothing) and the tool stays open. Cancel on the idle tool closes it.
TEST_F(FilterFormTest, RealInputCancelsAKernelDoAndKeepsTheTool)
{
    TestImage image;
    image.value = [](int, int, int col, int row) { return std::sin(0.3 * col) + 0.1 * row * row; };
    openImage(image);
    QPointer<TFilterForm> form = open("LowPassItem");
    ASSERT_TRUE(form);
    const std::vector<double> before = frameValues(form->session().work());
    ASSERT_TRUE(RealInput::pointAt(*form, *form->Button2));
    const QPoint doAt = RealInput::middleOf(*form->Button4);
    const QPoint cancelAt = RealInput::middleOf(*form->Button2);
    int runsEnded = 0;
    LongOperation::installStatusBar(
        {[](const QString &, int64_t, int64_t) {}, [&runsEnded] { ++runsEnded; }});
    for (const bool pressOnly : {false, true}) {
        SCOPED_TRACE(pressOnly ? "a press released after the Do" : "a click");
        runsEnded = 0;
        ASSERT_TRUE(RealInput::moveTo(doAt) && RealInput::click() && RealInput::moveTo(cancelAt));
        ASSERT_TRUE(pressOnly ? RealInput::press() : RealInput::click());
        ASSERT_TRUE(QTest::qWaitFor([&runsEnded] { return runsEnded > 0; })) << "no Do ran";
        if (pressOnly) {
            EXPECT_TRUE(RealInput::releaseTakenPress()) << "the press was not taken in the Do";
        }
        settle();
        ASSERT_TRUE(form) << "the input closed the tool after the Do";
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(frameValues(form->session().work()) == before) << "the Do was taken";
        EXPECT_TRUE(form->session().scriptLines().isEmpty());
        EXPECT_TRUE(form->Button4->isEnabled());
    }
    LongOperation::installStatusBar({});
    ASSERT_TRUE(RealInput::click());
    EXPECT_TRUE_EVENTUALLY(form.isNull());
}
