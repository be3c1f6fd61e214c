// Tests of the image window: window bookkeeping on close, channels, frames, chart rows, fitting,
// the composed view and the stored options.
#include "shell/Childwin.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/Main.h"

#include "WindowWait.h"

#include <QApplication>
#include <QChartView>
#include <QKeyEvent>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Builds image windows under a fresh main form for each test, fills their channels with known
// values, and drives them through their methods, synthetic mouse and key events and menu actions.
// The tests then check slots, captions, tab texts, composed images and the settings written.
// ChannelSpec describes one channel for the fixture's open(), which creates the channels,
// normalises units and draws. Closed windows are only destroyed when deferred deletes are flushed,
// so the tests flush them before checking what remains. The dialogs member collects the message
// texts shown and hands out the font answers set on it.
struct ChannelSpec
{
    QString name;
    // More than one frame gives the tab a "[k/n]" suffix; one frame leaves the bare channel name.
    int frames = 1;
    int cols = 8;
    int rows = 8;
};

class ChildwinTest : public ::testing::Test
{
protected:
    // A new main form per test, so the child count and the window menu start empty.
    void SetUp() override { main = std::make_unique<TMainForm>(); }
    // Order matters: the children are closed and their deferred deletes flushed while the main
    // form still exists, and only then is the main form destroyed.
    void TearDown() override
    {
        TMDIChild::closeAllChildren();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
    }

    // Opens a window as a reader does: channels created from the last index down, then shown.
    TMDIChild *open(const QString &name, const std::vector<ChannelSpec> &channels = {{"Topo"}})
    {
        // The window is not owned by the test: closing it schedules its deletion, which the tests
        // flush with sendPostedEvents.
        auto *child = new TMDIChild(main.get());
        child->SetWindowName(main->ChildCount, name);
        const int n = int(channels.size());
        // The channel count is set first so that ChannelNames and Pictures have a slot for every
        // index written below.
        child->Document.setChannelCount(n);
        for (int k = 0; k < n; ++k)
            child->ChannelNames[k] = channels[size_t(k)].name;
        for (int k = n - 1; k >= 0; --k) {
            const ChannelSpec &c = channels[size_t(k)];
            // CreateChannel builds the channel at ChannelIndex, so the index is set before each
            // call.
            child->ChannelIndex = k;
            EXPECT_TRUE(child->CreateChannel(c.cols, c.rows, c.frames));
            for (int f = 0; f < c.frames; ++f)
                fill(*child->Pictures[size_t(k)][size_t(f)], k * 100 + f);
        }
        // With 100 nm on both axes, as fill sets, this gives aspect 1.
        child->NormalizeUnits();
        child->ChannelIndex = 0;
        child->FrameIndex = 0;
        // 500 x 400 is the size the fitting test starts from.
        child->resize(500, 400);
        child->UpdatePicture();
        return child;
    }

    // Each value is base + row * columns + column: on 8 x 8 with base 100, row 1, column 2 holds
    // 110, so every pixel of every picture differs.
    static void fill(TSXMPicture &pic, double base)
    {
        for (int r = 0; r < pic.YPixel; ++r)
            for (int c = 0; c < pic.XPixel; ++c)
                pic.Rows[size_t(r)][c] = base + r * pic.XPixel + c;
        pic.ScanPara.XPhysUnit = "nm";
        pic.ScanPara.YPhysUnit = "nm";
        pic.ScanPara.PhysUnit = "nm";
        pic.ScanPara.XScanRange = 100;
        pic.ScanPara.YScanRange = 100;
    }

    // Children is indexed from 1 to MaxChildren; empty slots are skipped, so the list is in slot
    // order, as Case::remaining expects.
    static std::vector<QString> captions()
    {
        std::vector<QString> names;
        for (int i = 1; i <= MaxChildren; ++i)
            if (Children[size_t(i)])
                names.push_back(Children[size_t(i)]->Caption());
        return names;
    }

    // Sent synchronously to the widget itself, with the global position mapped from the local
    // point, so handlers that read either see a consistent click.
    static void press(QWidget *w, Qt::MouseButton button, QPoint p)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    static void key(QWidget *w, int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // Declared before main, so it is destroyed after the main form and its windows.
    ScopedScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> main;
};

} // namespace

// Each case opens its windows, closes one and flushes the delete. It then checks that the slots
// close up, numbers run 1..n again, the menu entries and the active window follow, and the
// position is stored. Example: closing the middle of three leaves A and C with A active at index
// 1.
TEST_F(ChildwinTest, CloseScenarios)
{
    struct Case
    {
        const char *name;
        int windows;
        int close; // 1-based window to close
        std::vector<QString> remaining; // in slot order
        int activeIndex;
        const char *activeName;
    } cases[] = {
        {"close window 1 of 2", 2, 1, {"B"}, 1, "B"},
        {"close the middle of 3", 3, 2, {"A", "C"}, 1, "A"},
        {"close the last of 3", 3, 3, {"A", "B"}, 2, "B"},
        {"close the only window", 1, 1, {}, -1, nullptr},
    };
    const QStringList names = {"A", "B", "C"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.windows; ++i)
            open(names[i]);
        ASSERT_EQ(main->ChildCount, c.windows);
        TMDIChild *closing = Children[size_t(c.close)];
        const QPoint where = closing->pos();
        closing->close();
        // close() only schedules deletion; the bookkeeping is checked after the deferred delete
        // has run.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(captions(), c.remaining);
        EXPECT_EQ(main->ChildCount, int(c.remaining.size()));
        EXPECT_EQ(main->ActiveIndex, c.activeIndex);
        if (c.activeName) {
            ASSERT_NE(main->ActiveChild, nullptr);
            EXPECT_EQ(main->ActiveChild->Caption(), c.activeName);
        } else {
            EXPECT_EQ(main->ActiveChild, nullptr);
        }
        for (int i = 1; i <= main->ChildCount; ++i)
            EXPECT_EQ(Children[size_t(i)]->WindowNumber, i);
        ASSERT_EQ(main->WindowItems.size(), qsizetype(c.remaining.size()));
        for (size_t i = 0; i < c.remaining.size(); ++i)
            EXPECT_EQ(main->WindowItems[qsizetype(i)]->data().toString(), c.remaining[i]);
        // The position goes under the rank the window had among the open ones.
        const QString rank = QString::number(c.windows);
        // With three windows open the keys are TopPos3 and LeftPos3, whichever window was closed.
        EXPECT_EQ(settingsFile().ReadInteger("ChildWindow", "TopPos" + rank, -1), where.y());
        EXPECT_EQ(settingsFile().ReadInteger("ChildWindow", "LeftPos" + rank, -1), where.x());

        // The rest are closed so that the next case starts from zero windows.
        TMDIChild::closeAllChildren();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(main->ChildCount, 0);
        EXPECT_EQ(main->ActiveChild, nullptr);
    }
}

// With MaxChildren windows open, the constructor refuses the next by throwing; the exception text
// and the dialog text are checked separately and differ in case.
TEST_F(ChildwinTest, SeventeenthWindowIsRefused)
{
    for (int i = 0; i < MaxChildren; ++i)
        open(QString::number(i + 1));
    // Cleared so that only the refusal's message is counted.
    dialogs.clear();
    EXPECT_THROW(
        {
            try {
                new TMDIChild(main.get());
            } catch (const ETooManyData &e) {
                EXPECT_STREQ(e.what(), "Too many data!");
                throw;
            }
        },
        ETooManyData);
    EXPECT_EQ(dialogs.texts(), QStringList {"Too many Data!"});
    // The refusal changes nothing: count, last slot and menu entries stay as they were.
    EXPECT_EQ(main->ChildCount, MaxChildren);
    EXPECT_EQ(Children[MaxChildren]->Caption(), "16");
    EXPECT_EQ(main->WindowItems.size(), MaxChildren);
}

TEST_F(ChildwinTest, FirstWindowsPlacedFromSettings)
{
    TMDIChild *first = open("A");
    EXPECT_EQ(first->pos(), QPoint(202, 202));
    TMDIChild *second = open("B");
    EXPECT_EQ(second->pos(), QPoint(204, 204));
}

// Closing a channel shifts the later ones down without copying them: C's picture is the same
// object at index 1 afterwards.
TEST_F(ChildwinTest, ClosingChannels)
{
    TMDIChild *child = open("W", {{"A"}, {"B"}, {"C"}});
    ASSERT_EQ(child->PageControl->count(), 3);
    EXPECT_EQ(child->PageControl->tabText(0), "A");
    TSXMPicture *c = child->Pictures[2][0].get();
    child->CloseChannel(1);
    EXPECT_EQ(child->ChannelNames, (QStringList {"A", "C"}));
    EXPECT_EQ(child->Pictures[1][0].get(), c);
    EXPECT_EQ(child->PageControl->tabText(1), "C");
    child->CloseChannel(7); // out of range: nothing
    EXPECT_EQ(child->PageControl->count(), 2);

    // The tab pop-up closes the tab it was opened on.
    press(child->PageControl, Qt::RightButton, child->PageControl->tabRect(1).center());
    // The pop-up is hidden and its action triggered directly; the right click only has to record
    // which tab it was opened on.
    child->PopupMenuTabs->hide();
    child->CloseTabItem->trigger();
    EXPECT_EQ(child->ChannelNames, QStringList {"A"});

    // Middle clicks close the tab under the cursor; the last one closes the window.
    QPointer<TMDIChild> guard(child);
    press(child->PageControl, Qt::MiddleButton, child->PageControl->tabRect(0).center());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(main->ChildCount, 0);
}

TEST_F(ChildwinTest, FramesStepByWheelAndKeys)
{
    TMDIChild *child = open("S", {{"Topo", 3}});
    auto tab = [&] { return child->PageControl->tabText(0); };
    EXPECT_EQ(tab(), "Topo [1/3]");
    // A delta of 120 is one frame step; three frames wrap both ways, so two more steps from the
    // second frame land on the first.
    child->FormMouseWheel(120);
    EXPECT_EQ(tab(), "Topo [2/3]");
    child->FormMouseWheel(120);
    child->FormMouseWheel(120);
    EXPECT_EQ(tab(), "Topo [1/3]"); // forward past the last frame wraps
    child->FormMouseWheel(-120);
    EXPECT_EQ(tab(), "Topo [3/3]");
    // Touchpad deltas add up to one step.
    for (int i = 0; i < 4; ++i)
        child->FormMouseWheel(30);
    // Four deltas of 30 make one step from the third frame, which wraps to the first (index 0).
    EXPECT_EQ(child->FrameIndex, 0);
    key(child, Qt::Key_PageUp);
    EXPECT_EQ(child->FrameIndex, 1);
    key(child, Qt::Key_Down);
    key(child, Qt::Key_Down);
    EXPECT_EQ(child->FrameIndex, 2);

    // One notch over the image steps once, however the event travels.
    QWheelEvent notch(QPointF(5, 5), child->Image3->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(child->Image3, &notch);
    // From frame index 2 one step wraps to 0; a second step would have ended on 1.
    EXPECT_EQ(child->FrameIndex, 0);

    // A single-frame window ignores wheel and keys and shows no frame suffix.
    TMDIChild *single = open("One");
    single->FormMouseWheel(120);
    key(single, Qt::Key_Up);
    EXPECT_EQ(single->FrameIndex, 0);
    EXPECT_EQ(single->PageControl->tabText(0), "Topo");
}

TEST_F(ChildwinTest, SpectroscopyChartRows)
{
    // 16 columns by 4 rows: the chart shows one row at a time, 16 points, named "row/rows".
    TMDIChild *child = open("Spec", {{"I(V)", 1, 16, 4}});
    TSXMPicture &pic = *child->Pictures[0][0];
    pic.IsSpectroscopy = 1;
    pic.ScanPara.Aspect = 0.25;
    child->UpdatePicture();
    EXPECT_FALSE(child->Chart1->isHidden());
    EXPECT_EQ(child->Chart1LineSeries1->name(), "1/4");
    EXPECT_EQ(child->Chart1LineSeries1->count(), 16);
    QStringList legends;
    for (int i = 0; i < 4; ++i) {
        // Each step down shows the next row and wraps from 4/4 to 1/4.
        child->ChartToolset1UserDefinedTool1AfterMouseWheelDown();
        legends << child->Chart1LineSeries1->name();
    }
    EXPECT_EQ(legends, (QStringList {"2/4", "3/4", "4/4", "1/4"}));
    // After four steps the chart is back on row 0, so its point 3 is that row's fourth value.
    EXPECT_EQ(child->Chart1LineSeries1->at(3).y(), pic.Rows[0][3]);
    child->ChartToolset1UserDefinedTool1AfterMouseWheelUp();
    EXPECT_EQ(child->Chart1LineSeries1->name(), "4/4");
    // Sized as for aspect 1 whatever the picture's aspect.
    const int tab = child->PageControl->height();
    EXPECT_EQ(child->Image3->height(), child->Image3->width());
    EXPECT_EQ(child->height(), child->width() + tab);
}

// Opening a large scan must not hold a window-sized copy beside the picture's own bitmap: the
// window's image is the picture's bitmap itself, and a spectroscopy channel gets a blank page of
// its size (what saving and printing that window give).
TEST_F(ChildwinTest, WindowImageIsThePicturesOwnBitmap)
{
    for (const bool spectroscopy : {false, true}) {
        SCOPED_TRACE(spectroscopy);
        // Created without open() so that the image can be seen empty before the first draw.
        auto *child = new TMDIChild(main.get());
        child->Document.setChannelCount(1);
        child->ChannelIndex = 0;
        ASSERT_TRUE(child->CreateChannel(24, 6, 1));
        EXPECT_TRUE(child->Image1().isNull());
        TSXMPicture &pic = *child->Pictures[0][0];
        fill(pic, 0);
        pic.IsSpectroscopy = spectroscopy ? 1 : 0;
        child->FrameIndex = 0;
        child->UpdatePicture();
        ASSERT_EQ(child->Image1().size(), QSize(24, 6));
        if (spectroscopy) {
            QImage white(24, 6, QImage::Format_RGB888);
            white.fill(Qt::white);
            EXPECT_EQ(child->Image1(), white);
        } else {
            // Equal data pointers show the window image shares the picture's bitmap; std::as_const
            // keeps constBits from being called on a non-const image, which could detach it.
            EXPECT_EQ(child->Image1().constBits(), std::as_const(pic.Bitmap).constBits());
        }
    }
}

TEST_F(ChildwinTest, FittingIsIdempotentAndSurvivesDamagedAspects)
{
    // Set before opening, so the new window starts with the z scale item checked.
    settingsFile().WriteBool("Scale", "zScaleOn", true);
    TMDIChild *child = open("F");
    ASSERT_TRUE(child->zscalingItem->isChecked());
    const int tab = child->PageControl->height();
    child->FitWindowToImage(500, 0);
    EXPECT_EQ(child->height(), 400 + tab);
    EXPECT_EQ(child->width(), 500);
    // Returns false when the window already has the fitted size.
    EXPECT_FALSE(child->FitWindowToImage(500, 0));

    TSXMPicture &pic = *child->Pictures[0][0];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative and non-finite aspects leave the window at the height of aspect 1.
    for (double aspect : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(aspect);
        pic.ScanPara.Aspect = aspect;
        child->UpdatePicture();
        EXPECT_EQ(child->height(), 400 + tab);
    }
    // A huge aspect is clamped to the available screen height and still composes an image.
    pic.ScanPara.Aspect = 1e9;
    child->UpdatePicture();
    EXPECT_LE(child->height(), child->screen()->availableGeometry().height());
    EXPECT_FALSE(child->Image3->image().isNull());
}

TEST_F(ChildwinTest, TallPictureKeepsItsAspectAndTheWindowStaysOnTheScreen)
{
    // A stored position far below the screen, then a picture much taller than the screen: as
    // after rotating a wide scan.
    settingsFile().WriteInteger("ChildWindow", "TopPos1", 5000);
    settingsFile().WriteInteger("ChildWindow", "LeftPos1", -3000);
    TMDIChild *child = open("T");
    // Frame geometry is only meaningful once the window manager has framed the window.
    ASSERT_TRUE(waitUntilFramed(*child));
    const QRect screen = child->screen()->availableGeometry();
    EXPECT_TRUE_EVENTUALLY(screen.contains(child->frameGeometry()));
    TSXMPicture &pic = *child->Pictures[0][0];
    pic.ScanPara.Aspect = 2.5;
    child->UpdatePicture();
    // Aspect 2.5 makes the image taller than wide, so the width shrinks below 500 to keep the
    // height on screen.
    EXPECT_LT(child->width(), 500);
    EXPECT_NEAR(child->Image3->height(), 2.5 * child->Image3->width(), 1.0);
    (void)QTest::qWaitFor([&] { return screen.contains(child->frameGeometry()); });
    EXPECT_TRUE(screen.contains(child->frameGeometry()))
        << child->x() << "," << child->y() << " " << child->width() << "x" << child->height();
    // Fitting again changes nothing.
    EXPECT_FALSE(child->FitWindowToImage(child->width(), child->height()));
}

TEST_F(ChildwinTest, ResizingByTheUserRecomposesAtTheFittedSize)
{
    TMDIChild *child = open("R");
    // Shown so that resizing goes through real resize events, delivered by processEvents.
    child->show();
    const int tab = child->PageControl->height();
    // The window manager hands over a new width with some height; the window refits its height
    // and the view is composed for the new size, whether or not a further resize event follows.
    for (const QSize asked : {QSize(700, 300), QSize(300, 900), QSize(450, 450)}) {
        SCOPED_TRACE(asked.width());
        child->resize(asked);
        QApplication::processEvents();
        // With aspect 1 the height follows the width: width + tab, whatever height was asked for.
        EXPECT_EQ(child->size(), QSize(asked.width(), asked.width() + tab));
        EXPECT_EQ(child->Image3->image().size(), QSize(asked.width(), asked.width()));
    }
}

TEST_F(ChildwinTest, HandEditedFontsFallBackToTheMainWindowFont)
{
    // An empty name, a negative size and an oversized size are all replaced by the fallback, so
    // label and z bar end with the same positive size.
    settingsFile().WriteString("FontLabel", "Name", "");
    settingsFile().WriteString("FontLabel", "Size", "-5");
    settingsFile().WriteString("FontZBar", "Size", "100000");
    TMDIChild *child = open("G");
    EXPECT_EQ(child->LabelFont.Name, main->font().family());
    EXPECT_EQ(child->LabelFont.Size, child->ZBarFont.Size);
    EXPECT_GT(child->LabelFont.Size, 0);
    // Removed so that later tests read the default fonts.
    settingsFile().EraseSection("FontLabel");
    settingsFile().EraseSection("FontZBar");
}

TEST_F(ChildwinTest, ZBarShowsThePaletteAndItsTexts)
{
    settingsFile().WriteBool("Scale", "zScaleOn", true);
    // With 0-max on, the fixed range -2..3 is shown as 0..5, its span from 0.
    settingsFile().WriteBool("Scale", "zScale0max", true);
    TMDIChild *child = open("Z");
    TSXMPicture &pic = *child->Pictures[0][0];
    // Distinct colours, so each bar pixel names its palette entry.
    for (int i = 0; i < 256; ++i)
        pic.LogPalette[i] = PaletteEntry {uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) % 256), 1};
    // KeepPalette and FixedRange make the drawing use the palette and range set here.
    pic.KeepPalette = 1;
    pic.FixedRange = true;
    pic.ZLow = -2;
    pic.ZHigh = 3;
    child->UpdatePicture();
    EXPECT_EQ(child->ZBarLowText, "0");
    EXPECT_EQ(child->ZBarHighText, "5");

    const QImage shown = child->Image3->image();
    const ImageLayout::Box bar = ImageLayout::zBarBox(shown.width(), shown.height(), 0);
    const int x = bar.left + bar.width / 2;
    int previous = 256;
    // The bar's first and last rows are skipped; inside, entries fall from top to bottom. With a
    // bar 256 rows high, the first row checked (top + 1) expects 255 - 1.5 = 253.5, within 1.5.
    for (int y = bar.top + 1; y < bar.bottom() - 1; ++y) {
        const QColor c = shown.pixelColor(x, y);
        const int entry = c.red();
        ASSERT_EQ(c, QColor(entry, 255 - entry, (entry * 7) % 256)) << "row " << y;
        const double expected = 255 - (y - bar.top + 0.5) * 256.0 / bar.height;
        EXPECT_NEAR(entry, expected, 1.5) << "row " << y;
        EXPECT_LE(entry, previous);
        previous = entry;
    }

    // Switching 0-max off shows the true range and stores the option as false.
    child->minmax1Click(child->minmax1);
    EXPECT_EQ(child->ZBarLowText, "-2");
    EXPECT_EQ(child->ZBarHighText, "3");
    EXPECT_FALSE(settingsFile().ReadBool("Scale", "zScale0max", true));
}

TEST_F(ChildwinTest, CompositionOptions)
{
    TMDIChild *child = open("C");
    TSXMPicture &pic = *child->Pictures[0][0];
    const QImage plain = child->Image3->image();
    ASSERT_FALSE(plain.isNull());
    // The metafile export is as wide as the shown image.
    EXPECT_EQ(child->Metafile().GetWidth(), child->Image3->width());

    child->Headline = "Headline";
    child->UpdatePicture();
    const int textHeight = QFontMetrics(child->HeadlineFont.font()).height();
    // The headline band is the text height plus about 20 pixels.
    EXPECT_NEAR(child->HeadlineHeight, textHeight + 20, 2);
    // The window grows by the band at once, so the whole image stays visible.
    EXPECT_EQ(child->Image3->height(),
              child->HeadlineHeight + std::lround(child->Image3->width() * pic.ScanPara.Aspect));

    // Choosing labels stores it and clears the "none" option of the same group.
    child->XYScalingLabelItemClick();
    EXPECT_TRUE(settingsFile().ReadBool("Scale", "XYLabelOn", false));
    EXPECT_FALSE(settingsFile().ReadBool("Scale", "XYNone", true));
    const QImage labelled = child->Image3->image();

    // Ranges that give no bar draw the image without it, and never hang.
    for (double range : {std::numeric_limits<double>::infinity(), 0.0, -5.0,
                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(range);
        pic.ScanPara.XScanRange = range;
        child->UpdatePicture();
        // Each bad range drops the scale bar, so the image differs from the labelled one;
        // finishing the loop shows no range hangs the drawing.
        EXPECT_NE(child->Image3->image(), labelled);
    }
    child->XYScalingAxis1Click();
    EXPECT_TRUE(settingsFile().ReadBool("Scale", "XYAxis", false));
    EXPECT_FALSE(child->Image3->image().isNull());

    // The stored options come back in the next window; the one set last wins a group.
    settingsFile().WriteBool("Scale", "XYNone", true);
    TMDIChild *next = open("D");
    EXPECT_TRUE(next->XYScalingAxis1->isChecked());
    EXPECT_FALSE(next->XYScalingLabelItem->isChecked());
    EXPECT_FALSE(next->XYScalingnoItem->isChecked());
}

TEST_F(ChildwinTest, PictureWithoutDataIsNotDrawn)
{
    TMDIChild *child = open("E");
    const QImage before = child->Image3->image();
    TSXMPicture &pic = *child->Pictures[0][0];
    // A picture of 0 columns holds rows without values: nothing to render, nothing to read.
    pic.SetPictureSize(0, 5);
    ASSERT_EQ(pic.XPixel, 0);
    child->UpdatePicture();
    EXPECT_EQ(child->Image3->image(), before);
    dialogs.clear();
}

TEST_F(ChildwinTest, NamesAreShownLiterally)
{
    TMDIChild *child = open("a&b [*].txt", {{"I&V"}});
    EXPECT_EQ(child->Caption(), "a&b [*].txt");
    QAction *entry = main->WindowItems[0];
    // Menu and tab texts double the ampersand, which Qt would otherwise take as a shortcut mark;
    // the entry's data keeps the name as given.
    EXPECT_EQ(entry->text(), "a&&b [*].txt");
    EXPECT_EQ(entry->data().toString(), "a&b [*].txt");
    EXPECT_EQ(child->PageControl->tabText(0), "I&&V");
    // What the window system is given, after Qt has read its "[*]" marks.
    child->winId();
    ASSERT_NE(child->windowHandle(), nullptr);
    EXPECT_EQ(child->windowHandle()->title(), "a&b [*].txt");
    child->SetWindowName(child->WindowNumber, "[*][*] x");
    EXPECT_EQ(child->windowHandle()->title(), "[*][*] x");
}

TEST_F(ChildwinTest, ActivationChecksTheWindowEntry)
{
    TMDIChild *a = open("A");
    TMDIChild *b = open("B");
    // Window menu entries are in slot order; triggering the first activates A, whose ActiveIndex
    // is 1-based.
    main->WindowItems[0]->trigger();
    EXPECT_EQ(main->ActiveChild, a);
    EXPECT_EQ(main->ActiveIndex, 1);
    // Activation checks only its own window's menu entry and unchecks the others.
    a->FormActivate();
    EXPECT_EQ(main->ActiveChild, a);
    EXPECT_TRUE(main->WindowItems[0]->isChecked());
    EXPECT_FALSE(main->WindowItems[1]->isChecked());
    b->FormActivate();
    EXPECT_EQ(main->ActiveIndex, 2);
    EXPECT_FALSE(main->WindowItems[0]->isChecked());
    EXPECT_TRUE(main->WindowItems[1]->isChecked());
}

TEST_F(ChildwinTest, ResultChannelGetsTheLastTab)
{
    TMDIChild *child = open("R", {{"A"}, {"B"}});
    ImageDocument::Frames frames;
    frames.push_back(std::make_unique<TSXMPicture>());
    ASSERT_TRUE(frames.back()->SetPictureSize(8, 8));
    fill(*frames.back(), 7);
    // The new channel gets the next index and becomes the current tab, and CurrentRows points at
    // its first frame's rows.
    EXPECT_EQ(child->AddChannel("Slope of A & B", std::move(frames)), 2);
    EXPECT_EQ(child->PageControl->count(), 3);
    EXPECT_EQ(child->PageControl->tabText(2), "Slope of A && B");
    EXPECT_EQ(child->PageControl->currentIndex(), 2);
    EXPECT_EQ(child->CurrentRows, &child->Pictures[2][0]->Rows);

    // A channel put into the document directly still gets its tab on the next redraw.
    child->Document.appendChannel("Direct");
    ImageDocument::Frames direct;
    direct.push_back(std::make_unique<TSXMPicture>());
    child->Document.setFrames(3, std::move(direct));
    ASSERT_TRUE(child->Pictures[3][0]->SetPictureSize(8, 8));
    child->UpdatePicture();
    EXPECT_EQ(child->PageControl->count(), 4);
    EXPECT_EQ(child->PageControl->tabText(3), "Direct");
}

TEST_F(ChildwinTest, TabChangeStoresTheTab)
{
    TMDIChild *child = open("T", {{"A"}, {"B", 2}});
    // Changing the tab selects that channel from frame 0 and stores one flag per tab: true for the
    // tab shown, false for the other.
    child->PageControl->setCurrentIndex(1);
    EXPECT_EQ(child->ChannelIndex, 1);
    EXPECT_EQ(child->FrameIndex, 0);
    EXPECT_FALSE(settingsFile().ReadBool("TabIndex", "0", true));
    EXPECT_TRUE(settingsFile().ReadBool("TabIndex", "1", false));
    EXPECT_EQ(child->PageControl->tabText(1), "B [1/2]");
}

TEST_F(ChildwinTest, ScanInfoAndImageSwitch)
{
    TMDIChild *child = open("I");
    child->Document.ScanInfoLines = QStringList {"XScanRange : 100", "YScanRange : 100"};
    // Scan info and image are exclusive: checking one hides the other's widget.
    child->ScanInfoItem->trigger();
    EXPECT_TRUE(child->ScanInfoItem->isChecked());
    EXPECT_FALSE(child->ImageItem->isChecked());
    EXPECT_TRUE(child->Image3->isHidden());
    EXPECT_FALSE(child->ScanInfoMemo->isHidden());
    EXPECT_EQ(child->ScanInfoMemo->toPlainText(), "XScanRange : 100\nYScanRange : 100");
    child->ImageItem->trigger();
    EXPECT_FALSE(child->Image3->isHidden());
    EXPECT_TRUE(child->ScanInfoMemo->isHidden());
}

TEST_F(ChildwinTest, NormalizeUnitsSetsAspect)
{
    struct Case
    {
        const char *x, *y;
        double xr, yr, aspect;
        const char *xOut;
    } cases[] = {
        {"\"nm\"", "nm", 100, 50, 0.5, "nm"},
        {"nm", "µm", 100, 50, 1, "nm"},
        {"  nm  ", "nm", 0, 50, 1, "nm"},
    };
    TMDIChild *child = open("N");
    TSXMPicture &pic = *child->Pictures[0][0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        pic.ScanPara.XPhysUnit = c.x;
        pic.ScanPara.YPhysUnit = c.y;
        pic.ScanPara.XScanRange = c.xr;
        pic.ScanPara.YScanRange = c.yr;
        child->NormalizeUnits();
        EXPECT_EQ(pic.ScanPara.Aspect, c.aspect);
        EXPECT_EQ(pic.ScanPara.XPhysUnit, c.xOut);
    }
}

TEST_F(ChildwinTest, FontItemsAskThemselvesWhenTheMainCommandIsOff)
{
    settingsFile().EraseSection("FontZBar");
    TMDIChild *child = open("F");
    child->ZBarFont.Color = QColor(10, 20, 30);
    // With the main font command off, the item opens its own font dialog, answered here by the
    // scripted font.
    main->FontItem->setEnabled(false);
    QFont chosen("DejaVu Serif");
    chosen.setPointSize(15);
    dialogs.fontAnswers = {chosen};
    child->FontzBar1->trigger();
    EXPECT_EQ(child->ZBarFont.Name, "DejaVu Serif");
    EXPECT_EQ(child->ZBarFont.Size, 15);
    EXPECT_EQ(child->ZBarFont.Color, QColor(10, 20, 30));
    EXPECT_EQ(settingsFile().ReadString("FontZBar", "Name", ""), "DejaVu Serif");
    EXPECT_EQ(settingsFile().ReadInteger("FontZBar", "Size", 0), 15);
    // A font chosen without a colour keeps the old colour; it is stored as red | green << 8 | blue
    // << 16, here 10 + 5120 + 1966080.
    EXPECT_EQ(settingsFile().ReadInteger("FontZBar", "Color", 0), 10 | 20 << 8 | 30 << 16);

    // A colour chosen with the font is the font's colour.
    dialogs.fontAnswers = {FontChoice {chosen, QColor(200, 0, 7)}};
    child->FontzBar1->trigger();
    EXPECT_EQ(child->ZBarFont.Color, QColor(200, 0, 7));
    EXPECT_EQ(settingsFile().ReadInteger("FontZBar", "Color", 0), 200 | 7 << 16);

    // Cancelled: the font and its settings stay.
    child->FontzBar1->trigger();
    EXPECT_EQ(child->ZBarFont.Name, "DejaVu Serif");
    EXPECT_EQ(child->ZBarFont.Color, QColor(200, 0, 7));
    EXPECT_EQ(settingsFile().ReadInteger("FontZBar", "Size", 0), 15);
    settingsFile().EraseSection("FontZBar");
}
