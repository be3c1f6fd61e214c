// Tests of the shell commands driven through the main window's menu items: tool dispatch, the
// Window menu, Duplicate/Invert/Rotate/Mirror/Roughness, Rescale, Rename, About, the file and view
// commands.
#include "data/ImportASCIIForm.h"
#include "shell/AboutBox.h"
#include "shell/AxesForm.h"
#include "shell/Childwin.h"
#include "shell/FileCommands.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/RenameForm.h"
#include "shell/ToolRegistry.h"
#include "shell/ViewCommands.h"

#include "TestUtil.h"
#include "WindowWait.h"
#include "data/NumericEdit.h"
#include "data/Palette.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace {

// The scripted dialogs plus the two answers the plain double cannot give: the filter chosen in a
// save dialog and a printer that prints into a PDF file.
class CommandDialogs : public ScopedScriptedDialogs
{
public:
    // Queue of filter indexes, one consumed by each save dialog. Once it is empty the request goes
    // on with the filterIndex the program set itself, so a check of that index then shows what the
    // program proposed, not a scripted choice.
    std::deque<int> filterAnswers;
    // Empty means the printer dialog is cancelled: choosePrinter returns false and the printer is
    // left untouched.
    QString pdfFile;

    // The chosen filter is written into the request before the base class answers, so the recorded
    // request and the program both see the format alongside the scripted file name.
    QString saveFileName(FileDialogRequest &request) override
    {
        if (!filterAnswers.empty()) {
            request.filterIndex = filterAnswers.front();
            filterAnswers.pop_front();
        }
        return ScriptedDialogs::saveFileName(request);
    }
    // A non-empty pdfFile turns the printer into a PDF writer, so print tests can check a real
    // file without a printing device.
    bool choosePrinter(QPrinter &printer) override
    {
        if (pdfFile.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
        return true;
    }
};

// Each case gets a fresh main window, tool registry, scripted dialogs and temporary folder.
class CommandsTest : public ::testing::Test
{
protected:
    // Cases that register tools must do so before the main window takes the registry, so they
    // reset main and call startMain again.
    void SetUp() override { startMain(); }
    // A main window wired as app/Program.cpp wires it.
    void startMain()
    {
        // Replacing main destroys any earlier main window first, which lets a case rebuild the
        // window after closing it.
        main = std::make_unique<TMainForm>();
        // The registry's commands are bound to the main window's actions first;
        // finishCommandWiring then completes the wiring on top of them.
        installCommands(*main, registry);
        main->finishCommandWiring();
    }
    // The order matters: image windows close and their deferred deletions run while the main
    // window still exists, then the main window goes, then the dialogs owned by the application.
    void TearDown() override
    {
        TMDIChild::closeAllChildren();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
        freeApplicationOwnedDialogs();
    }

    // Rescale, rename and about dialogs belong to the application and stay, shown or hidden,
    // until the program ends. Each case is a run of the program of its own, so they end with it.
    static void freeApplicationOwnedDialogs()
    {
        // Only rescale, rename and about dialogs are deleted; any other top-level widget is left
        // alone.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<TAxesForm *>(window) || qobject_cast<TRenameForm *>(window)
                || qobject_cast<TAboutBox *>(window))
                delete window;
    }

    // A window as a reader makes it: channels from the last down, values base + index.
    TMDIChild *open(const QString &name, std::vector<int> frames = {1}, int cols = 3, int rows = 2)
    {
        // The child is parented to the main window, and ChildCount gives the number SetWindowName
        // uses.
        auto *child = new TMDIChild(main.get());
        child->SetWindowName(main->ChildCount, name);
        const int n = int(frames.size());
        // The channel count is set before any CreateChannel call, so every channel slot exists
        // when it is filled.
        child->Document.setChannelCount(n);
        for (int k = 0; k < n; ++k)
            child->ChannelNames[k] = QStringLiteral("Channel %1").arg(k);
        // Worked values: channel 0, frame 2, pixel 0 holds 0 + 20 + 0 + 1 = 21; channel 1, frame
        // 3, pixel 5 holds 100 + 30 + 5 + 1 = 136. With 3 by 2 pixels, channel 0 frame 0 reads
        // 1..6 row by row.
        for (int k = n - 1; k >= 0; --k) {
            child->ChannelIndex = k;
            EXPECT_TRUE(child->CreateChannel(cols, rows, frames[std::size_t(k)]));
            for (int f = 0; f < frames[std::size_t(k)]; ++f) {
                TSXMPicture &p = *child->Pictures[std::size_t(k)][std::size_t(f)];
                for (int i = 0; i < cols * rows; ++i)
                    p.values()[i] = k * 100 + f * 10 + i + 1;
                // Equal x and y units with ranges 100 and 50 give the aspect 50 / 100 = 0.5.
                // Rescale and rotation tests start from these numbers.
                p.ScanPara.XPhysUnit = "nm";
                p.ScanPara.YPhysUnit = "nm";
                p.ScanPara.PhysUnit = "pA";
                p.ScanPara.XScanRange = 100;
                p.ScanPara.YScanRange = 50;
                p.ScanPara.Aspect = 0.5;
            }
        }
        child->Document.ScanInfoLines = {"line one", "line two"};
        // Commands act on the current channel and frame, so both are reset to the first after the
        // loop left ChannelIndex at 0.
        child->ChannelIndex = 0;
        child->FrameIndex = 0;
        child->resize(400, 300);
        child->UpdatePicture();
        // Makes the new window the target of the menu commands, as main->ActiveChild.
        setActiveImageWindow(child);
        return child;
    }

    // An ASSERT inside this helper returns only from the helper; the calling case goes on but is
    // marked failed. A disabled action would trigger silently, so its enabled state is checked and
    // named first.
    void trigger(QAction *action)
    {
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }

    // Copies the pixel buffer so that pictures can be compared whole with EXPECT_EQ.
    static std::vector<double> valuesOf(const TSXMPicture &p)
    {
        return {p.values(), p.values() + p.pixelCount()};
    }

    // Only a key press is sent, with no release, and sendEvent delivers it at once.
    static void key(QWidget *w, int code, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }

    // Sends one key press per character, with the character as the event text, as typing would.
    static void type(QWidget *w, const QString &text)
    {
        for (QChar c : text)
            key(w, c.unicode(), QString(c));
    }

    // Declared first, so it is destroyed last, after the main window and the registry.
    CommandDialogs dialogs;
    ToolRegistry registry;
    std::unique_ptr<TMainForm> main;
    // A unique folder for written files, removed with the fixture.
    QTemporaryDir dir;
};

// A stand-in tool window that records which window it was made for.
QWidget *makeTool(TMDIChild *window, const QString &prefix)
{
    // adoptToolWindow ties the tool to its image window, which is why the tool later closes with
    // that window.
    auto *tool = new QWidget;
    adoptToolWindow(tool, window);
    // The caption joins the prefix and the window's name, e.g. "Slope of scan".
    tool->setWindowTitle(toolCaption(prefix, *window));
    tool->show();
    return tool;
}

} // namespace

// Covers three tool kinds: one that is made anew each time, one with no instance name, and one
// reused while open.
TEST_F(CommandsTest, ToolCommandsFollowTheCommonPattern)
{
    // Registered before installCommands, as app/Program.cpp does; a fresh main window takes them.
    main.reset();
    // FilterForm tools are made anew on each trigger because reuseOpenInstance is not set.
    registry.add({.command = "SlopeItem",
                  .instanceName = "FilterForm",
                  .create = [](const ToolContext &context) {
                      return makeTool(context.imageWindow(), "Slope of ");
                  }});
    // Zoom1 has no instance name, so making it leaves the stored FilterForm instance as it was.
    registry.add({.command = "Zoom1", .create = [](const ToolContext &context) {
                      return makeTool(context.imageWindow(), "Zoom of ");
                  }});
    // Counts how often the reused tool is actually made.
    int views = 0;
    registry.add({.command = "View3D",
                  .instanceName = "Form3DSetting",
                  .reuseOpenInstance = true,
                  .create = [&views](const ToolContext &context) {
                      ++views;
                      return makeTool(context.imageWindow(), "3D-View ");
                  }});
    // Rebuilds the main window so that the registrations above are taken.
    startMain();

    // Without an image window nothing is created.
    main->SlopeItem->trigger();
    EXPECT_EQ(registry.lastInstance("FilterForm"), nullptr);
    // A command no tool registered stays disabled.
    EXPECT_FALSE(main->FFTItem->isEnabled());

    TMDIChild *window = open("scan");
    trigger(main->SlopeItem);
    QWidget *first = registry.lastInstance("FilterForm");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Slope of scan");
    // A second trigger makes a second FilterForm instead of raising the first one.
    trigger(main->SlopeItem);
    QWidget *second = registry.lastInstance("FilterForm");
    EXPECT_NE(second, first);
    trigger(main->Zoom1);
    EXPECT_EQ(registry.lastInstance("FilterForm"), second);

    trigger(main->View3D);
    TMDIChild *other = open("other");
    // With another window active, the reused tool is still the one made for "scan": views stays 1
    // and the caption keeps the first window's name.
    trigger(main->View3D);
    EXPECT_EQ(views, 1);
    EXPECT_EQ(registry.lastInstance("Form3DSetting")->windowTitle(), "3D-View scan");

    // Tools close with the image window that owns them.
    QPointer<QWidget> owned = first;
    // The deferred deletions must run before the QPointer can turn null.
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owned.isNull());
    // Once its window is gone, the registry no longer returns the reused tool.
    EXPECT_EQ(registry.lastInstance("Form3DSetting"), nullptr);
    other->close();
}

// A tool whose start handles events (a wait for a device): the user's second click on its menu
// item, handled then, finds the window being started. A reused tool is brought up, not made
// twice; another tool is made anew.
TEST_F(CommandsTest, ACommandRunWhileItsToolStartsFindsThatTool)
{
    // The same scenario runs with reuse on and with reuse off; each pass closes its window at the
    // end so it leaves no tool behind.
    for (const bool reused : {true, false}) {
        SCOPED_TRACE(reused ? "reused" : "made anew");
        int created = 0;
        int started = 0;
        registry.add({.command = "View3D",
                      .instanceName = "Form3DSetting",
                      .reuseOpenInstance = reused,
                      .create =
                          [&created](const ToolContext &context) {
                              ++created;
                              return makeTool(context.imageWindow(), "3D-View ");
                          },
                      .start =
                          [this, &started](QWidget *) {
                              // Only the first start re-enters: it queues a second trigger of the
                              // same command and handles events, so that trigger runs while the
                              // first tool is still starting. Later starts return at once to end
                              // the recursion.
                              if (++started > 1)
                                  return;
                              QMetaObject::invokeMethod(main->View3D, &QAction::trigger,
                                                        Qt::QueuedConnection);
                              QApplication::processEvents();
                          }});
        TMDIChild *window = open("scan");
        trigger(main->View3D);
        // With reuse the second command finds the tool being started (1 made); without reuse it
        // makes another (2 made).
        EXPECT_EQ(created, reused ? 1 : 2);
        // Each tool made is started exactly once; a reused tool that is only brought up is not
        // started again.
        EXPECT_EQ(started, created);
        QWidget *tool = registry.lastInstance("Form3DSetting");
        ASSERT_TRUE(tool);
        EXPECT_TRUE(tool->isVisible());
        // Closing the window drops its tools, so the next pass begins with no stored instance.
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CommandsTest, WindowEntryRaisesEveryWindowOfThatCaption)
{
    TMDIChild *a = open("same");
    TMDIChild *b = open("same");
    TMDIChild *c = open("different");
    // Hidden windows show whether the Window entry really shows them again.
    for (TMDIChild *w : {a, b, c})
        w->hide();
    // Emits the menu's triggered signal with a's own entry, as a click on that entry would.
    emit main->WindowItem->triggered(a->windowMenuEntry());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    // Only windows with the same caption come up; c keeps its hidden state.
    EXPECT_FALSE(c->isVisible());
}

TEST_F(CommandsTest, InvertRotateAndMirrorChangeEveryFrameOfTheChannel)
{
    // One channel with three frames, holding 1..6, 11..16 and 21..26.
    TMDIChild *w = open("scan", {3});
    for (auto &frame : w->Pictures[0]) {
        frame->ZLow = 1;
        frame->ZHigh = 3;
        frame->FixedRange = true;
    }
    // Inverting negates every frame, not just the current one: frame 0 becomes -1..-6 and frame 2
    // becomes -21..-26.
    trigger(main->Invers1);
    EXPECT_EQ(valuesOf(*w->Pictures[0][0]), (std::vector<double> {-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(valuesOf(*w->Pictures[0][2]), (std::vector<double> {-21, -22, -23, -24, -25, -26}));
    for (auto &frame : w->Pictures[0]) {
        // A fixed z range is inverted along with the values: [1, 3] becomes [-3, -1].
        EXPECT_EQ(frame->ZLow, -3);
        EXPECT_EQ(frame->ZHigh, -1);
    }
    // A second inversion restores the values, shown here on the middle frame.
    trigger(main->Invers1);
    EXPECT_EQ(valuesOf(*w->Pictures[0][1]), (std::vector<double> {11, 12, 13, 14, 15, 16}));

    // Rotation swaps the pixel counts (3 by 2 becomes 2 by 3) and the ranges, so the x range
    // becomes the former y range of 50 and the aspect turns from 0.5 into 2.
    trigger(main->Rotate90Item);
    for (auto &frame : w->Pictures[0]) {
        EXPECT_EQ(frame->XPixel, 2);
        EXPECT_EQ(frame->YPixel, 3);
        EXPECT_EQ(frame->ScanPara.XScanRange, 50);
        EXPECT_EQ(frame->ScanPara.Aspect, 2);
    }
    // Trace on frame 2, with rows [21 22 23] and [24 25 26]: the last column becomes the first
    // row, giving rows [23 26], [22 25], [21 24].
    EXPECT_EQ(valuesOf(*w->Pictures[0][2]), (std::vector<double> {23, 26, 22, 25, 21, 24}));
    // A 270-degree rotation undoes the 90-degree one.
    trigger(main->Rotate270Item);
    EXPECT_EQ(valuesOf(*w->Pictures[0][2]), (std::vector<double> {21, 22, 23, 24, 25, 26}));
    // The vertical mirror swaps the rows: [4 5 6] [1 2 3].
    trigger(main->MirrorVItem);
    EXPECT_EQ(valuesOf(*w->Pictures[0][0]), (std::vector<double> {4, 5, 6, 1, 2, 3}));
    // The horizontal mirror then reverses each row, giving 6 down to 1.
    trigger(main->MirrorHItem);
    EXPECT_EQ(valuesOf(*w->Pictures[0][0]), (std::vector<double> {6, 5, 4, 3, 2, 1}));
}

TEST_F(CommandsTest, DuplicateCopiesChannelsFramesAndCaption)
{
    // Two channels, the second with five frames, so the copy has to keep unequal frame counts.
    TMDIChild *source = open("source.txt", {1, 5});
    renameImageWindow(*source, "Renamed source");
    // The copy does not take this flag; it reads 0 in the copy below.
    source->Pictures[1][3]->IsSpectroscopy = 1;
    trigger(main->Duplicate1);
    // The copy becomes a second window and the active one.
    ASSERT_EQ(main->ChildCount, 2);
    TMDIChild *copy = main->ActiveChild;
    ASSERT_NE(copy, source);
    // The copy takes the caption as renamed, while FileName still holds the name it was read from.
    EXPECT_EQ(copy->Caption(), "Renamed source");
    EXPECT_EQ(copy->windowMenuEntry()->data().toString(), "Renamed source");
    EXPECT_EQ(copy->FileName, "source.txt");
    ASSERT_EQ(copy->Document.channelCount(), 2);
    EXPECT_EQ(copy->Document.frameCount(0), 1);
    EXPECT_EQ(copy->Document.frameCount(1), 5);
    // Duplicating leaves the source's frames as they were.
    EXPECT_EQ(source->Document.frameCount(1), 5);
    EXPECT_EQ(copy->ChannelNames, source->ChannelNames);
    EXPECT_EQ(valuesOf(*copy->Pictures[1][3]), valuesOf(*source->Pictures[1][3]));
    EXPECT_EQ(copy->Pictures[1][3]->ScanPara, source->Pictures[1][3]->ScanPara);
    EXPECT_EQ(copy->Pictures[1][3]->IsSpectroscopy, 0);
    EXPECT_EQ(copy->Document.ScanInfoLines, source->Document.ScanInfoLines);
    // Showing the scan information of the copy proves its lines were copied into the view as well
    // as into the document.
    copy->ScanInfoItemClick();
    EXPECT_EQ(copy->ScanInfoMemo->toPlainText(), "line one\nline two");
}

TEST_F(CommandsTest, DuplicateOfTheSeventeenthWindowLeavesNothingBehind)
{
    // Fills every window slot, so no further window can be made.
    for (int i = 0; i < MaxChildren; ++i)
        open(QStringLiteral("w%1").arg(i));
    // The refused duplicate shows a message and leaves the count at MaxChildren.
    trigger(main->Duplicate1);
    EXPECT_EQ(main->ChildCount, MaxChildren);
    EXPECT_TRUE(dialogs.texts().contains("Too many Data!"));
}

TEST_F(CommandsTest, RoughnessReportsMeanAndDeviation)
{
    // A 2 by 2 picture is used, so the numbers can be worked by hand.
    TMDIChild *w = open("scan", {1}, 2, 2);
    for (int i = 0; i < 4; ++i)
        w->Pictures[0][0]->values()[i] = i + 1;
    w->Pictures[0][0]->ScanPara.PhysUnit = "nm";
    // Mean of 1, 2, 3 and 4 is 2.5; the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25 = 5,
    // and 5 / 4 gives SD = sqrt(1.25) = 1.118033989. The division is by n, not n - 1 (which would
    // give about 1.29).
    trigger(main->Roughness1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Mean = 2.5 nm\nSD = 1.118033989 nm");
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Information);
    // The report leaves the main window's HelpContext at 0.
    EXPECT_EQ(main->HelpContext, 0);
}

TEST_F(CommandsTest, RescaleEditsTurnSilverWhiteAndRed)
{
    open("scan");
    // Opens the rescale dialog for the active window; AxesForm then points to it.
    trigger(main->Scale1);
    TAxesForm *form = AxesForm;
    ASSERT_TRUE(form);
    // Edit1 shows the x range; Edit3 shows the z span of the values, 6 - 1 = 5.
    EXPECT_EQ(form->Edit1->text(), "100");
    EXPECT_EQ(form->Edit3->text(), "5");
    EXPECT_EQ(form->Edit3->cursorPosition(), 0);
    form->Edit1->setFocus();
    form->Edit1->clear();
    // A comma is not taken as the decimal separator: the edit stays in Typing until Return, then
    // turns Invalid.
    type(form->Edit1, "12,5");
    EXPECT_EQ(form->Edit1->state(), NumericEdit::State::Typing);
    key(form->Edit1, Qt::Key_Return);
    EXPECT_EQ(form->Edit1->state(), NumericEdit::State::Invalid);
    // OK is refused while any edit is unconfirmed, and the refusal is the only message.
    form->BitBtn2->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"Please confirm all values first!"});
    // A value with a point is accepted on Return and shown without the trailing zero.
    form->Edit1->setText("12.50");
    key(form->Edit1, Qt::Key_Return);
    EXPECT_EQ(form->Edit1->state(), NumericEdit::State::Accepted);
    EXPECT_EQ(form->Edit1->text(), "12.5");
    // Escape sent to the form hides it.
    key(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(CommandsTest, RescaleAppliesRangesAspectAndZ)
{
    // Edits 1 to 5 hold the x range, y range, z span, x unit and y unit; Edit7 holds the headline.
    struct Case
    {
        const char *name;
        QString x, y, z, xUnit, yUnit;
        double aspect;
        double firstValue;
    } cases[] = {
        {"same units", "100", "50", "5", "nm", "nm", 0.5, 1},
        {"units differ by case", "100", "25", "5", "nm", "NM", 0.5, 1},
        {"z within a thousandth", "100", "100", "5.004", "nm", "nm", 1, 1},
        {"z halved", "100", "100", "2.5", "nm", "nm", 1, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild *w = open("scan");
        trigger(main->Scale1);
        TAxesForm *form = AxesForm;
        form->Edit1->setText(c.x);
        form->Edit2->setText(c.y);
        form->Edit3->setText(c.z);
        form->Edit4->setText(c.xUnit);
        form->Edit5->setText(c.yUnit);
        form->Edit7->setText("New headline");
        // After OK the dialog is hidden; each pass closes its window so the next one opens on a
        // fresh picture.
        form->BitBtn2->click();
        const TSXMPicture &p = *w->Pictures[0][0];
        EXPECT_EQ(p.ScanPara.YScanRange, parseDouble(c.y).value());
        EXPECT_EQ(p.ScanPara.YPhysUnit, c.yUnit);
        EXPECT_DOUBLE_EQ(p.ScanPara.Aspect, c.aspect);
        EXPECT_DOUBLE_EQ(p.Rows[0][0], c.firstValue);
        EXPECT_EQ(w->Headline, "New headline");
        EXPECT_FALSE(form->isVisible());
        w->close();
    }
    // None of the four cases produced a message.
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// Every opening makes a new dialog, and nothing shows a hidden one again: OK, Cancel and Esc free
// it (with its binding to the window), while a dialog still shown stays.
TEST_F(CommandsTest, RescaleDialogsAreFreedOnceHidden)
{
    // Counts the rescale dialogs that still exist as top-level widgets, whether shown or hidden.
    const auto dialogsAlive = [] {
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<TAxesForm *>(w) ? 1 : 0;
        return count;
    };
    TMDIChild *w = open("scan");
    const std::pair<const char *, std::function<void(TAxesForm &)>> ends[] = {
        {"OK", [](TAxesForm &form) { form.BitBtn2->click(); }},
        {"Cancel", [](TAxesForm &form) { form.BitBtn1->click(); }},
        {"Esc", [](TAxesForm &form) { key(&form, Qt::Key_Escape); }},
    };
    for (const auto &[name, end] : ends) {
        trigger(main->Scale1);
        QPointer<TAxesForm> form = AxesForm;
        ASSERT_TRUE(form) << name;
        // Each way of ending is followed by running the deferred deletions, after which the dialog
        // must be gone.
        end(*form);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << name;
        EXPECT_EQ(dialogsAlive(), 0) << name;
    }
    // OK with the shown values unchanged writes the same x range back.
    EXPECT_EQ(w->Pictures[0][0]->ScanPara.XScanRange, 100) << "OK wrote back what it showed";

    // A second opening while the first dialog is still shown makes a second dialog, and both stay.
    trigger(main->Scale1);
    trigger(main->Scale1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogsAlive(), 2) << "shown dialogs stay";
    ASSERT_TRUE(AxesForm);
    // Cancelling one frees only that one.
    AxesForm->BitBtn1->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogsAlive(), 1);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(CommandsTest, RescaleRefusesFlatPicturesAndClosedWindows)
{
    TMDIChild *w = open("flat");
    // All six values equal 2, so the z span is 0.
    std::fill(w->Pictures[0][0]->values(), w->Pictures[0][0]->values() + 6, 2.0);
    trigger(main->Scale1);
    TAxesForm *form = AxesForm;
    EXPECT_EQ(form->Edit3->text(), "0");
    form->Edit3->setText("4");
    form->Edit1->setText("77");
    // Asking for a z span of 4 on a flat picture is refused as a whole: the x range of 77 is not
    // applied either, and the dialog stays open.
    form->BitBtn2->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"A flat picture cannot be rescaled in z!"});
    EXPECT_EQ(w->Pictures[0][0]->Rows[0][0], 2);
    EXPECT_EQ(w->Pictures[0][0]->ScanPara.XScanRange, 100);
    EXPECT_TRUE(form->isVisible());

    // Rescale opened on one window keeps acting on it, and refuses once it is closed.
    open("other");
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Putting z back to 0 keeps the flat-picture check from firing before the closed-window check.
    form->Edit3->setText("0");
    form->BitBtn2->click();
    EXPECT_EQ(dialogs.texts().last(), "The picture of this dialog is no longer open!");
    EXPECT_FALSE(form->isVisible());
    // The active window, "other", keeps its x range of 100.
    EXPECT_EQ(main->ActiveChild->Pictures[0][0]->ScanPara.XScanRange, 100);
}

TEST_F(CommandsTest, RescaleRefusesOnceItsChannelIsGone)
{
    // Two channels, so closing one moves the other into its slot.
    TMDIChild *w = open("scan", {1, 1});
    w->ChannelIndex = 0;
    trigger(main->Scale1);
    TAxesForm *form = AxesForm;
    // Closing channel 0 moves channel 1 into its slot; the dialog must not edit that one.
    w->CloseChannel(0);
    form->Edit1->setText("7");
    form->BitBtn2->click();
    EXPECT_EQ(dialogs.texts(), QStringList {"The picture of this dialog is no longer open!"});
    // The picture now in slot 0, formerly channel 1, keeps its x range of 100.
    EXPECT_EQ(w->Pictures[0][0]->ScanPara.XScanRange, 100);
}

// The dialog stays open while other commands change its picture: it shows the ranges as they
// are now, and OK writes those back, not what was there when it opened.
TEST_F(CommandsTest, AnOpenRescaleDialogShowsThePictureAsARotationLeftIt)
{
    TMDIChild *w = open("scan");
    trigger(main->Scale1);
    TAxesForm *form = AxesForm;
    ASSERT_TRUE(form);
    // Waits until the dialog is really shown before the rotation changes the picture under it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->Edit1->text(), "100");
    EXPECT_EQ(form->Edit2->text(), "50");

    // The open dialog follows the rotation: the x and y fields swap to 50 and 100.
    trigger(main->Rotate90Item);
    EXPECT_EQ(form->Edit1->text(), "50");
    EXPECT_EQ(form->Edit2->text(), "100");
    // OK then writes the rotated ranges back unchanged: X 50, Y 100.
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    const TSXMPicture &p = *w->Pictures[0][0];
    EXPECT_EQ(p.XPixel, 2);
    EXPECT_EQ(p.ScanPara.XScanRange, 50);
    EXPECT_EQ(p.ScanPara.YScanRange, 100);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(CommandsTest, RenameChangesCaptionAndWindowEntryOnly)
{
    TMDIChild *w = open("scan.txt");
    trigger(main->Rename1);
    TRenameForm *form = RenameForm;
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Edit1->text(), "scan.txt");
    // The ampersand must come through as typed, both in the caption and in the Window entry's
    // data.
    form->Edit1->setText("A & B");
    // Return in the edit accepts and hides the dialog.
    key(form->Edit1, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(w->Caption(), "A & B");
    EXPECT_EQ(w->windowMenuEntry()->data().toString(), "A & B");
    // Renaming changes only the caption and the Window entry; FileName keeps the name the data
    // came from.
    EXPECT_EQ(w->FileName, "scan.txt");
    EXPECT_EQ(dialogs.beeps, 0);

    // The Window-menu entry still finds the renamed window.
    w->hide();
    // Showing the window again through its entry proves the entry still matches the new caption.
    emit main->WindowItem->triggered(w->windowMenuEntry());
    EXPECT_TRUE(w->isVisible());

    // Escape hides without renaming; a closed window is not renamed.
    trigger(main->Rename1);
    form = RenameForm;
    form->Edit1->setText("other");
    // Escape sent to the form hides it and leaves the caption as it was.
    key(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(w->Caption(), "A & B");
    trigger(main->Rename1);
    form = RenameForm;
    // The window is closed under the open dialog; the button click then only hides the dialog.
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form->BitBtn1->click();
    EXPECT_FALSE(form->isVisible());
    // Destroying a dialog stores where it was.
    form->move(33, 44);
    delete form;
    EXPECT_EQ(settingsFile().ReadInteger("RenameWindow", "TopPos", -1), 44);
    EXPECT_EQ(settingsFile().ReadInteger("RenameWindow", "LeftPos", -1), 33);
}

TEST_F(CommandsTest, RenamePositionComesFromTheSettings)
{
    TRenameForm fresh;
    // With no stored position the dialog opens at 200, 200.
    EXPECT_EQ(fresh.pos(), QPoint(200, 200));
    // Stored values are read when the dialog is made: left 80 and top 120 give the point (80,
    // 120).
    settingsFile().WriteInteger("RenameWindow", "TopPos", 120);
    settingsFile().WriteInteger("RenameWindow", "LeftPos", 80);
    TRenameForm stored;
    EXPECT_EQ(stored.pos(), QPoint(80, 120));
    // A hand-edited or foreign position is pulled onto the screen.
    settingsFile().WriteInteger("RenameWindow", "TopPos", -50000);
    settingsFile().WriteInteger("RenameWindow", "LeftPos", 70000);
    TRenameForm faraway;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(faraway.frameGeometry())) << faraway.x() << "," << faraway.y();
}

TEST_F(CommandsTest, RescaleOpensOnTheScreenWhereverTheMainWindowIs)
{
    // Centred on the small main window at the top edge, the dialog would start above the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Tries the top-left corner and a point 50 by 20 inside the bottom-right corner, the two
    // places where centring would push the dialog off-screen.
    for (const QPoint corner : {screen.topLeft(), screen.bottomRight() - QPoint(50, 20)}) {
        main->move(corner);
        trigger(main->Scale1);
        ASSERT_TRUE(AxesForm);
        // The frame geometry is only known once the dialog is framed; the wait after it lets the
        // window system place it, and a timeout is left for the EXPECT to report with the numbers.
        ASSERT_TRUE(waitUntilFramed(*AxesForm));
        (void)QTest::qWaitFor([&] { return screen.contains(AxesForm->frameGeometry()); });
        EXPECT_TRUE(screen.contains(AxesForm->frameGeometry()))
            << AxesForm->x() << "," << AxesForm->y() << " " << AxesForm->width() << "x"
            << AxesForm->height() << " main " << main->x() << "," << main->y() << " screen "
            << screen.width() << "x" << screen.height();
        // Cancel frees this dialog before the next corner opens another.
        AxesForm->BitBtn1->click();
    }
}

TEST_F(CommandsTest, AboutShowsTheVersion)
{
    trigger(main->HelpAboutItem);
    TAboutBox *box = AboutBox;
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "About");
    // Only the fixed prefix of the version text is checked.
    EXPECT_TRUE(box->Version->text().startsWith("Version "));
    box->OKbtn->click();
    EXPECT_FALSE(box->isVisible());
}

TEST_F(CommandsTest, ExportWritesTheChosenFormatAndRemembersTheFolder)
{
    open("scan");
    // The typed extension is StL, but filter 0 is the ASCII table.
    const QString ascii = dir.filePath("out.StL");
    dialogs.saveAnswers = {ascii};
    dialogs.filterAnswers = {0};
    trigger(main->FileExportItem);
    // The ASCII filter writes the table whatever extension was typed.
    EXPECT_EQ(readFile(ascii), QByteArray("1\t2\t3\r\n4\t5\t6\r\n"));
    // The folder is remembered with a trailing slash.
    EXPECT_EQ(settingsFile().ReadString("File", "ExportPath", ""), dir.path() + "/");
    EXPECT_EQ(dialogs.fileRequests.back().caption, "Export file as");

    // Filter 1 writes .StL and filter 2 writes .mat, replacing the typed .dat.
    dialogs.saveAnswers = {dir.filePath("surface.dat"), dir.filePath("matrix.dat")};
    dialogs.filterAnswers = {1, 2};
    trigger(main->FileExportItem);
    trigger(main->FileExportItem);
    EXPECT_TRUE(QFile::exists(dir.filePath("surface.StL")));
    EXPECT_TRUE(QFile::exists(dir.filePath("matrix.mat")));
    // The next export dialog starts in the remembered folder.
    EXPECT_EQ(dialogs.fileRequests.back().folder, dir.path() + "/");

    // A failed write is reported; cancelling writes nothing and keeps the folder.
    dialogs.saveAnswers = {"/nonexistent-folder/x.dat"};
    dialogs.filterAnswers = {0};
    trigger(main->FileExportItem);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("/nonexistent-folder/x.dat"));
    // With no scripted answer left, this dialog is cancelled; the folder stored from the failed
    // try stays.
    trigger(main->FileExportItem);
    EXPECT_EQ(settingsFile().ReadString("File", "ExportPath", ""), "/nonexistent-folder/");
}

TEST_F(CommandsTest, SaveAndExportAskAboutTheFileTheyReallyWrite)
{
    open("scan");
    // A name typed without extension gets the one of the chosen format.
    dialogs.saveAnswers = {dir.filePath("table"), dir.filePath("picture")};
    dialogs.filterAnswers = {0, 0};
    trigger(main->FileExportItem);
    trigger(main->FileSaveAsItem);
    EXPECT_EQ(readFile(dir.filePath("table.dat")), QByteArray("1\t2\t3\r\n4\t5\t6\r\n"));
    EXPECT_FALSE(QImage(dir.filePath("picture.bmp")).isNull());
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // The dialog asked about surface.dat; the STL export writes surface.StL, which exists.
    writeFile(dir.filePath("surface.StL"), "keep");
    struct Case
    {
        QAction *command;
        int filter;
        const char *typed;
        const char *written;
    };
    // Export with filter 1 turns surface.dat into surface.StL; Save As with filter 3 turns
    // surface.StL into surface.jpeg.
    const Case cases[] = {
        {main->FileExportItem, 1, "surface.dat", "surface.StL"},
        {main->FileSaveAsItem, 3, "surface.StL", "surface.jpeg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        writeFile(dir.filePath(c.written), "keep");
        // Clears the recorded messages, so the single question below is this case's own.
        dialogs.clear();
        dialogs.saveAnswers = {dir.filePath(c.typed)};
        dialogs.filterAnswers = {c.filter};
        // No keeps the existing file untouched, and exactly one question is asked.
        dialogs.answers = {mbNo};
        trigger(c.command);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text,
                  QString(c.written) + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(readFile(dir.filePath(c.written)), QByteArray("keep"));
        dialogs.saveAnswers = {dir.filePath(c.typed)};
        dialogs.filterAnswers = {c.filter};
        // Yes replaces the file the question named.
        dialogs.answers = {mbYes};
        trigger(c.command);
        EXPECT_NE(readFile(dir.filePath(c.written)), QByteArray("keep"));
    }
}

TEST_F(CommandsTest, SaveAsNamesAndFormats)
{
    // The name has two dots; the dialog proposes it with only the last extension removed,
    // "data.2010".
    TMDIChild *w = open(dir.filePath("data.2010.txt"));
    settingsFile().WriteString("Save", "Path", dir.path() + "/");
    dialogs.saveAnswers = {dir.filePath("scan.jpg")};
    // Filter 3 writes JPEG under .jpeg, so the typed scan.jpg is never created.
    dialogs.filterAnswers = {3};
    trigger(main->FileSaveAsItem);
    EXPECT_EQ(dialogs.fileRequests.back().fileName, dir.filePath("data.2010"));
    // The dialog starts in the folder the data came from.
    EXPECT_EQ(dialogs.fileRequests.back().folder, dir.path() + "/");
    // This index is the scripted answer written into the request above.
    EXPECT_EQ(dialogs.fileRequests.back().filterIndex, 3);
    EXPECT_TRUE(QFile::exists(dir.filePath("scan.jpeg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("scan.jpg")));

    // The dialog keeps the last filter during the run (scan.jpeg, written above, is replaced).
    dialogs.saveAnswers = {dir.filePath("scan.bmp")};
    // scan.bmp under filter 3 becomes scan.jpeg, which now exists, so the replace question is
    // answered Yes.
    dialogs.answers = {mbYes};
    trigger(main->FileSaveAsItem);
    // No filter answer was scripted this time, so this index is the one the program proposed: it
    // kept filter 3.
    EXPECT_EQ(dialogs.fileRequests.back().filterIndex, 3);
    dialogs.clear();
    dialogs.saveAnswers = {dir.filePath("quelnor.bmp")};
    // Filter 1 writes two files, a .txt and a .sin, under the typed base name.
    dialogs.filterAnswers = {1};
    trigger(main->FileSaveAsItem);
    EXPECT_TRUE(QFile::exists(dir.filePath("quelnor.txt")));
    EXPECT_TRUE(QFile::exists(dir.filePath("quelnor.sin")));
    dialogs.saveAnswers = {dir.filePath("picture.bmp")};
    dialogs.filterAnswers = {0};
    // Filter 0 writes a BMP of the same size as the window's shown image.
    trigger(main->FileSaveAsItem);
    const QImage saved(dir.filePath("picture.bmp"));
    EXPECT_EQ(saved.size(), w->Image1().size());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    // An unwritable folder is reported with the full path.
    dialogs.saveAnswers = {"/nonexistent-folder/picture.bmp"};
    dialogs.filterAnswers = {0};
    trigger(main->FileSaveAsItem);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("/nonexistent-folder/picture.bmp"));
}

TEST_F(CommandsTest, CopyPutsTheViewOrTheScanInformationOnTheClipboard)
{
    TMDIChild *w = open("scan");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copying the picture view puts EMF, SVG and a raster image on the clipboard together.
    trigger(main->CopyItem);
    const QMimeData *data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat("image/x-emf"));
    EXPECT_TRUE(data->hasFormat("image/svg+xml"));
    EXPECT_TRUE(data->hasImage());

    // With the scan information shown, Copy puts its lines on the clipboard as text and no image.
    w->ScanInfoItemClick();
    trigger(main->CopyItem);
    EXPECT_EQ(clipboard->text(), "line one\nline two");
    EXPECT_FALSE(clipboard->mimeData()->hasImage());
}

TEST_F(CommandsTest, CloseAllClosesEveryWindowAndDisablesTheCommands)
{
    open("a");
    open("b");
    open("c");
    // The deferred deletions must run before the window count drops to 0.
    trigger(main->CloseAllItem);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->ChildCount, 0);
    // With no window left, the window commands are disabled.
    EXPECT_FALSE(main->FileCloseItem->isEnabled());
    EXPECT_FALSE(main->FileSaveAsItem->isEnabled());
    open("d");
    // File Close closes the active, and here only, window.
    trigger(main->FileCloseItem);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->ChildCount, 0);
}

TEST_F(CommandsTest, SymbolModesFixTheSizeAndAreStored)
{
    // The main window must be shown for the panels' isVisible checks to mean anything.
    main->show();
    struct Case
    {
        QAction *item;
        SymbolMode mode;
        bool standard, advanced;
    } cases[] = {
        {main->ViewNoSymbolsItem, SymbolMode::None, false, false},
        {main->ViewAdvancedSymbolsItem, SymbolMode::Advanced, false, true},
        {main->ViewStandardSymbolsItem, SymbolMode::Standard, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        trigger(c.item);
        // The three modes act as one group: exactly one is checked after each trigger.
        EXPECT_TRUE(c.item->isChecked());
        EXPECT_EQ(main->ViewNoSymbolsItem->isChecked() + main->ViewStandardSymbolsItem->isChecked()
                      + main->ViewAdvancedSymbolsItem->isChecked(),
                  1);
        EXPECT_EQ(main->SpeedPanel->isVisible(), c.standard);
        EXPECT_EQ(main->AdvSpeedPanel->isVisible(), c.advanced);
        // Each mode gives the main window a fixed size, and the mode is stored as its integer
        // value.
        EXPECT_EQ(main->size(), symbolModeSize(*main, c.mode));
        EXPECT_EQ(settingsFile().ReadInteger("MainForm", "Symbols", -1), int(c.mode));
        // Every button of the shown bar lies inside the window, the last one included.
        for (QToolButton *last : {main->HelpButton, main->HelpButton2}) {
            if (last->isVisibleTo(main.get())) {
                EXPECT_LE(last->mapTo(main.get(), QPoint(last->width(), 0)).x(), main->width());
            }
        }
    }
    // Standard with no window disables its data buttons, with a window enables them.
    EXPECT_FALSE(main->SaveBtn->isEnabled());
    open("scan");
    // Picking Standard again after opening a window enables the data buttons.
    trigger(main->ViewStandardSymbolsItem);
    EXPECT_TRUE(main->SaveBtn->isEnabled());
}

TEST_F(CommandsTest, FontCommandsWriteTheirSectionAndChangeOnlyTheActiveWindow)
{
    TMDIChild *older = open("older");
    TMDIChild *active = open("active");
    QFont chosen("DejaVu Serif");
    chosen.setPointSize(17);
    // One font answer only; the second font command below gets none and counts as cancelled.
    dialogs.fontAnswers = {chosen};
    trigger(main->FontItem);
    EXPECT_EQ(settingsFile().ReadString("FontzBar", "Name", ""), "DejaVu Serif");
    EXPECT_EQ(settingsFile().ReadInteger("FontZBar", "Size", 0), 17);
    // Only the active window takes the new font; the older window keeps its own.
    EXPECT_EQ(active->ZBarFont.Name, "DejaVu Serif");
    EXPECT_NE(older->ZBarFont.Name, "DejaVu Serif");
    // Cancelled: nothing written.
    trigger(main->FontHead);
    // A cancelled choice does not even create its section.
    EXPECT_FALSE(settingsFile().SectionExists("FontHeadline"));
}

TEST_F(CommandsTest, RefreshReloadsThePaletteOfTheCurrentPicture)
{
    TMDIChild *w = open("scan");
    TSXMPicture &pic = *w->Pictures[0][0];
    // A kept palette makes UpdatePicture leave both the palette and the z range as they were.
    pic.KeepPalette = 1;
    // Meanwhile the palette setting changed and the values moved: a kept palette and range
    // ignore both until Refresh.
    settingsFile().WriteString("PaletteWindow", "Palette", "Gray");
    // The values become 100 + 10 * row + column, so for 3 by 2 pixels they run from 100 to 112.
    for (int r = 0; r < pic.YPixel; ++r)
        for (int c = 0; c < pic.XPixel; ++c)
            pic.Rows[r][c] = 100 + 10 * r + c;
    w->UpdatePicture();
    // Before Refresh the palette is still not Gray, and ZMax still reflects the old values, which
    // lay below 100.
    EXPECT_NE(pic.PaletteName, "Gray");
    EXPECT_LT(pic.ZMax, 100);

    // Refresh clears KeepPalette, loads the stored Gray palette and recomputes the range: ZMin 100
    // and ZMax 100 + 10 + 2 = 112.
    trigger(main->Refresh1);
    EXPECT_EQ(pic.KeepPalette, 0);
    EXPECT_EQ(pic.PaletteName, "Gray");
    TLogPalette gray;
    MakeGrayPalette(gray);
    EXPECT_EQ(pic.LogPalette.entries, gray.entries);
    EXPECT_EQ(pic.ZMin, 100);
    EXPECT_EQ(pic.ZMax, 100 + 10 * (pic.YPixel - 1) + pic.XPixel - 1);
}

TEST_F(CommandsTest, PrintScalesThePictureIntoThePage)
{
    // A 40 by 30 picture prints into the PDF file set on the scripted printer dialog.
    open("scan", {1}, 40, 30);
    dialogs.pdfFile = dir.filePath("print.pdf");
    trigger(main->Print1);
    EXPECT_GT(QFileInfo(dialogs.pdfFile).size(), 0);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(CommandsTest, PrintRefusalIsReported)
{
    // printImage is called directly on a PDF printer aimed at an unwritable folder.
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName("/nonexistent-folder/print.pdf");
    QImage image(4, 4, QImage::Format_RGB888);
    image.fill(Qt::red);
    // The failure returns false and is shown as a single error message.
    EXPECT_FALSE(printImage(printer, image, "title"));
    EXPECT_EQ(dialogs.texts(), QStringList {"Printing Error"});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
}

// Adds nothing to CommandsTest; only the suite name of the interop cases differs.
class CommandsInteropTest : public CommandsTest
{
};

TEST_F(CommandsInteropTest, SavedPicturesReadByImageMagick)
{
    // The case is skipped when ImageMagick's identify program is not available.
    SKIP_WITHOUT_PROGRAM("identify");
    open("scan", {1}, 7, 5);
    // Filter 0 writes a.bmp; filter 3 turns b.jpg into b.jpeg.
    dialogs.saveAnswers = {dir.filePath("a.bmp"), dir.filePath("b.jpg")};
    dialogs.filterAnswers = {0, 3};
    trigger(main->FileSaveAsItem);
    trigger(main->FileSaveAsItem);
    for (const QString &name : {QString("a.bmp"), QString("b.jpeg")}) {
        // The "%m %w %h" format makes identify print the format, the width and the height.
        const CheckerRun identify
            = runChecker("identify", {"-format", "%m %w %h", dir.filePath(name)});
        ASSERT_TRUE(identify.finished);
        const QString out = QString::fromLatin1(identify.output);
        // The reported size must match the shown image of the active window, and the format must
        // match the file's type.
        EXPECT_TRUE(out.endsWith(QString(" %1 %2")
                                     .arg(main->ActiveChild->Image1().width())
                                     .arg(main->ActiveChild->Image1().height())))
            << out.toStdString();
        EXPECT_TRUE(out.startsWith(name.endsWith("bmp") ? "BMP" : "JPEG")) << out.toStdString();
    }
}

TEST_F(CommandsInteropTest, PrintedPdfHoldsThePicture)
{
    // The case is skipped when pdfimages is not available.
    SKIP_WITHOUT_PROGRAM("pdfimages");
    open("scan", {1}, 40, 30);
    dialogs.pdfFile = dir.filePath("print.pdf");
    trigger(main->Print1);
    const CheckerRun pdfimages = runChecker("pdfimages", {"-list", dialogs.pdfFile});
    ASSERT_TRUE(pdfimages.finished);
    // pdfimages -list prints a header, a rule, and then one line per image, with the width in
    // field 3 and the height in field 4.
    const QStringList lines = QString::fromLatin1(pdfimages.output).split('\n', Qt::SkipEmptyParts);
    // Header, rule, one image of the picture's pixel size.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    const QStringList fields = lines[2].simplified().split(' ');
    EXPECT_EQ(fields[3].toInt(), main->ActiveChild->Image1().width());
    EXPECT_EQ(fields[4].toInt(), main->ActiveChild->Image1().height());
}

TEST_F(CommandsTest, ImportAsciiOpensANewActiveWindow)
{
    // Import opens the import dialog, reachable through ImportASCIIForm.
    trigger(main->ImportItem);
    QPointer<TImportASCIIForm> form = ImportASCIIForm;
    ASSERT_TRUE(form);
    const QString path = dir.filePath("heights.txt");
    writeFile(path, "1\t2\t3\r\n4\t5\t6\r\n");
    // The dialog reads the file first; OK then builds the window, and the dialog deletes itself
    // later.
    ASSERT_TRUE(form->openFile(path));
    form->OKBtn->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    ASSERT_EQ(main->ChildCount, 1);
    TMDIChild *window = main->ActiveChild;
    ASSERT_TRUE(window);
    // The caption is the file name, while the channel is named after it without the extension.
    EXPECT_EQ(window->Caption(), "heights.txt");
    EXPECT_EQ(window->ChannelNames, QStringList {"heights"});
    EXPECT_EQ(valuesOf(*window->Pictures[0][0]), (std::vector<double> {1, 2, 3, 4, 5, 6}));
    // The second scan-information line holds the header written for imported data.
    EXPECT_EQ(window->Document.ScanInfoLines.value(1), ";QUELNOR Parameterfile");
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    // A failed import leaves no window behind.
    trigger(main->ImportItem);
    writeFile(path, "1\t2\r\nx\t4\r\n");
    ASSERT_TRUE(ImportASCIIForm->openFile(path));
    ImportASCIIForm->OKBtn->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->ChildCount, 1);
    EXPECT_EQ(dialogs.texts(), QStringList {"\"x\" is no valid Integer!"});
    // The dialog stays open after the refusal, so it is closed here.
    ImportASCIIForm->close();
}

namespace {

// The program's import window, with a hook that runs once the import is under way.
class HookedImportWindow : public AsciiImportWindow
{
public:
    // Passes every call through to the program's real window; it only adds a hook on progress.
    HookedImportWindow(AsciiImportWindow &real, std::function<void()> hook)
        : real_(real), hook_(std::move(hook))
    {
    }
    ImageDocument *document() override { return real_.document(); }
    QWidget *widget() override { return real_.widget(); }
    // The hook runs once, when progress first reaches 30 percent. std::exchange empties hook_
    // before the call, so progress reported from inside the hook cannot run it again.
    void setProgress(int percent) override
    {
        real_.setProgress(percent);
        if (percent >= 30 && hook_)
            std::exchange(hook_, nullptr)();
    }

private:
    AsciiImportWindow &real_;
    std::function<void()> hook_;
};

} // namespace

TEST_F(CommandsTest, ClosingTheImportsWindowStopsTheImportBeforeItsPicturesGo)
{
    // Every road that closes the image window the import is filling (window 2, beside an open
    // window 1), taken while it reads; then the windows left open.
    struct Road
    {
        const char *name;
        std::function<void(TMainForm &)> closeIt;
        int windowsLeft;
    };
    // The first and third ways close both windows; closing window 2 by its close box leaves window
    // 1.
    const Road roads[] = {
        {"Close All", [](TMainForm &m) { m.CloseAllItem->trigger(); }, 0},
        {"its close box", [](TMainForm &) { Children[2]->close(); }, 1},
        {"closing the main window", [](TMainForm &m) { m.close(); }, 0},
    };
    // A table of 60 rows of four values each.
    QByteArray table;
    for (int r = 0; r < 60; ++r)
        table += "1\t2\t3\t4\r\n";
    const QString path = dir.filePath("long.txt");
    writeFile(path, table);
    // Keeps the program's opener so the replacement can call it and it can be put back at the end.
    const AsciiImportWindowOpener programOpener = TImportASCIIForm::WindowOpener;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Each way needs a fresh main window, since one of them closes it.
        startMain();
        open("other");
        bool hooked = false;
        // The replacement opener lets the program open its real window but hands the fill a hooked
        // one, so the close happens mid-read.
        TImportASCIIForm::WindowOpener
            = [&](const QString &name, const QString &channel, const AsciiImportFill &fill) {
                  return programOpener(name, channel, [&](AsciiImportWindow &real) {
                      HookedImportWindow window(real, [&] {
                          hooked = true;
                          // This ASSERT returns only from the hook, after which the close does not
                          // run and hooked still reads true.
                          ASSERT_EQ(main->ChildCount, 2);
                          road.closeIt(*main);
                      });
                      return fill(window);
                  });
              };
        trigger(main->ImportItem);
        QPointer<TImportASCIIForm> form = ImportASCIIForm;
        ASSERT_TRUE(form->openFile(path));
        form->OKBtn->click();
        // Handles the events the close posted before the deferred deletions run.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(hooked);
        EXPECT_EQ(main->ChildCount, road.windowsLeft);
        // Every slot of Children other than the windows left must be empty; no pictures of the
        // closed window remain.
        EXPECT_EQ(std::count(Children.begin(), Children.end(), nullptr),
                  std::ptrdiff_t(Children.size()) - road.windowsLeft);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        // The dialog may already be deleted, so it is closed only while the QPointer still holds
        // it.
        if (form)
            form->close();
        TMDIChild::closeAllChildren();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Puts back the program's opener for later cases.
    TImportASCIIForm::WindowOpener = programOpener;
}

// A running operation reads and writes the window's pictures between its pauses for events: a
// change made in such a pause would be lost or half-taken, so it is refused.
TEST_F(CommandsTest, AWindowInUseRefusesChangesThatWouldFreeItsPictures)
{
    TMDIChild *window = open("scan", {1, 1});
    trigger(main->Scale1);
    TAxesForm *rescale = AxesForm;
    const std::vector<double> before = valuesOf(*window->Pictures[0][0]);
    {
        // While the operation lives and uses this window, the window counts as in use.
        LongOperation operation(nullptr);
        operation.useWindow(window);
        // Inverting, closing a channel and rescaling are each refused with a message, giving three
        // texts; values, range and channel count stay.
        trigger(main->Invers1);
        window->CloseChannel(1);
        rescale->Edit3->setText("1000");
        rescale->Edit1->setText("7");
        rescale->BitBtn2->click();
        EXPECT_EQ(valuesOf(*window->Pictures[0][0]), before);
        EXPECT_EQ(window->Pictures[0][0]->ScanPara.XScanRange, 100);
        EXPECT_EQ(window->Document.channelCount(), 2);
        EXPECT_EQ(dialogs.texts().size(), 3);
        // The refused rescale keeps its dialog open.
        EXPECT_TRUE(rescale->isVisible());
    }
    // Once the operation ends, the same command works.
    trigger(main->Invers1);
    EXPECT_NE(valuesOf(*window->Pictures[0][0]), before);
}

TEST_F(CommandsTest, DoubleClickOnTheImageOpensRescaleForThatWindow)
{
    TMDIChild *first = open("first");
    open("second");
    // The double click opens rescale for the clicked window, not for the active second window.
    first->Image3DblClick();
    ASSERT_TRUE(AxesForm);
    EXPECT_EQ(AxesForm->boundWindow(), first);
    EXPECT_TRUE(AxesForm->isVisible());
}

TEST_F(CommandsTest, AToolThatThrowsIsReportedAndStoresNoInstance)
{
    registry.add({.command = "LowPassItem",
                  .instanceName = "FilterForm",
                  .create = [](const ToolContext &) -> QWidget * {
                      throw std::runtime_error("broken tool");
                  }});
    open("scan");
    // run reports the exception's text as a message and returns nullptr; nothing is stored under
    // FilterForm.
    EXPECT_EQ(registry.run("LowPassItem"), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList {"broken tool"});
    EXPECT_EQ(registry.lastInstance("FilterForm"), nullptr);
}
