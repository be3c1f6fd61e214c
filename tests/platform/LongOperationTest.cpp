// Tests of the long-operation helper: controls disabled but Cancel, Cancel and close as Cancel,
// busy windows closed only after the operation unwound, status-bar progress and the event pump,
// changes held back until the work has ended, and input through the display server during the
// work.
#include "platform/LongOperation.h"
#include "RealInput.h"
#include "WindowWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A tool window: an edit, a disabled check box, and Cancel inside a group beside another button.
struct TestForm
{
    TestForm()
    {
        window->setAttribute(Qt::WA_DeleteOnClose);
        edit = new QLineEdit(window);
        fixedOff = new QCheckBox(window);
        fixedOff->setEnabled(false);
        auto *group = new QGroupBox(window);
        cancel = new QPushButton("Cancel", group);
        other = new QPushButton("Do", group);
        window->show();
    }
    ~TestForm() { delete window.data(); }

    QPointer<QWidget> window = new QWidget;
    QLineEdit *edit;
    QCheckBox *fixedOff;
    QPushButton *cancel;
    QPushButton *other;
};

// Lets queued calls (the deferred closes) run.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(LongOperation, DisablesEveryControlButCancelAndRestoresThem)
{
    TestForm tool;
    {
        LongOperation operation(tool.window, tool.cancel);
        EXPECT_FALSE(tool.edit->isEnabled());
        EXPECT_FALSE(tool.other->isEnabled());
        EXPECT_TRUE(tool.cancel->isEnabled());
        EXPECT_FALSE(operation.cancelled());
        tool.cancel->click();
        EXPECT_TRUE(operation.cancelled());
    }
    EXPECT_TRUE(tool.edit->isEnabled());
    EXPECT_TRUE(tool.other->isEnabled());
    // A control that was off before stays off.
    EXPECT_FALSE(tool.fixedOff->isEnabled());
}

TEST(LongOperation, ClosingABusyWindowCancelsAndClosesItAfterTheOperationUnwound)
{
    // Each road to a close while the work runs: the tool window's own close box, and the close
    // of the image window the work uses (or of the image window owning the tool window).
    enum class Road { ToolWindowClosed, UsedWindowClosed, OwnerOfToolClosed };
    for (Road road : {Road::ToolWindowClosed, Road::UsedWindowClosed, Road::OwnerOfToolClosed}) {
        SCOPED_TRACE(int(road));
        QPointer<QWidget> image = new QWidget;
        image->setAttribute(Qt::WA_DeleteOnClose);
        image->show();
        TestForm tool;
        if (road == Road::OwnerOfToolClosed)
            tool.window->setParent(image, Qt::Window);
        QPointer<QWidget> closing
            = road == Road::ToolWindowClosed ? tool.window.data() : image.data();
        {
            LongOperation operation(tool.window, tool.cancel);
            if (road == Road::UsedWindowClosed)
                operation.useWindow(image);
            EXPECT_TRUE(LongOperation::isBusy(closing));
            if (road == Road::ToolWindowClosed) {
                EXPECT_FALSE(tool.window->close());
            } else {
                EXPECT_TRUE(LongOperation::closeWhenDone(closing));
            }
            settle();
            EXPECT_TRUE(operation.cancelled());
            ASSERT_FALSE(closing.isNull());
            EXPECT_TRUE(closing->isVisible());
        }
        EXPECT_FALSE(LongOperation::isBusy(closing));
        settle();
        EXPECT_TRUE(closing.isNull());
        delete image.data();
    }
}

TEST(LongOperation, AWindowNoOperationUsesIsNotBusy)
{
    QWidget idle;
    TestForm tool;
    LongOperation operation(tool.window);
    EXPECT_FALSE(LongOperation::isBusy(&idle));
    EXPECT_FALSE(LongOperation::closeWhenDone(&idle));
    EXPECT_FALSE(operation.cancelled());
}

TEST(LongOperation, ReportsToTheStatusBarAndPumpsEventsAtItsInterval)
{
    QStringList shown;
    bool cleared = false;
    LongOperation::installStatusBar(
        {[&](const QString &text, int64_t done, int64_t total) {
             shown << QStringLiteral("%1 %2/%3").arg(text).arg(done).arg(total);
         },
         [&] { cleared = true; }});
    bool pumped = false;
    {
        LongOperation operation(nullptr, nullptr, "reading");
        QMetaObject::invokeMethod(
            qApp, [&] { pumped = true; }, Qt::QueuedConnection);
        QThread::msleep(LongOperation::PumpIntervalMs + 10);
        operation.step(3, 8);
        EXPECT_TRUE(pumped);
        // Out-of-range counts are clamped; a zero total shows nothing.
        operation.step(12, 8);
        operation.step(0, 0);
    }
    LongOperation::installStatusBar({});
    EXPECT_EQ(shown, QStringList({"reading 3/8", "reading 8/8"}));
    EXPECT_TRUE(cleared);
}

// A window hears of changes while its work runs: each is held back, however many come, and taken
// once after the work; a window closed meanwhile takes none.
TEST(LongOperation, ChangesDuringTheWorkAreTakenOnceAfterIt)
{
    for (const bool closedMeanwhile : {false, true}) {
        SCOPED_TRACE(closedMeanwhile ? "window closed during the work" : "window open");
        auto window = std::make_unique<QObject>();
        RetryWhenIdle retry;
        bool working = true;
        int taken = 0;
        std::function<void()> takeChange = [&] {
            if (!retry.postpone(working, window.get(), takeChange))
                ++taken;
        };
        for (int change = 0; change < 3; ++change)
            takeChange();
        QTest::qWait(3 * LongOperation::PumpIntervalMs);
        EXPECT_EQ(taken, 0) << "nothing is taken while the work runs";
        if (closedMeanwhile)
            window.reset();
        working = false;
        if (!closedMeanwhile)
            EXPECT_EQ_EVENTUALLY(taken, 1);
        QTest::qWait(3 * LongOperation::PumpIntervalMs);
        EXPECT_EQ(taken, closedMeanwhile ? 0 : 1);
    }
}

// A quit while work runs: every operation is cancelled, one started after the quit while the
// others still run starts cancelled, and what follows the quit runs from the event loop only once
// the last operation has ended and the window it held has closed.
TEST(LongOperation, CancelAllThenWaitsForTheLastOperationAndTheClosesItPutOff)
{
    QStringList happened;
    QPointer<QWidget> image = new QWidget;
    image->setAttribute(Qt::WA_DeleteOnClose);
    image->show();
    QObject context;
    {
        LongOperation outer(nullptr);
        outer.useWindow(image);
        EXPECT_TRUE(LongOperation::closeWhenDone(image));
        {
            LongOperation inner(nullptr);
            LongOperation::cancelAllThen(&context, [&] {
                happened << (image && image->isVisible() ? "then, window open" : "then");
            });
            EXPECT_TRUE(outer.cancelled());
            EXPECT_TRUE(inner.cancelled());
            LongOperation startedLater(nullptr);
            EXPECT_TRUE(startedLater.cancelled());
        }
        settle();
        EXPECT_TRUE(happened.isEmpty()) << "an operation still runs";
    }
    EXPECT_TRUE(happened.isEmpty()) << "only from the event loop";
    settle();
    EXPECT_EQ(happened, QStringList({"then"}));
    EXPECT_TRUE(image.isNull());

    // With no work running it follows at once from the event loop; afterwards work starts as
    // usual, and nothing is called for a context that is gone.
    happened.clear();
    LongOperation::cancelAllThen(&context, [&] { happened << "then"; });
    EXPECT_TRUE(happened.isEmpty()) << "only from the event loop";
    {
        auto gone = std::make_unique<QObject>();
        LongOperation::cancelAllThen(gone.get(), [&] { happened << "gone"; });
    }
    settle();
    EXPECT_EQ(happened, QStringList({"then"}));
    LongOperation afterwards(nullptr);
    EXPECT_FALSE(afterwards.cancelled());
}

namespace {

// A tool window as the display shows it: Cancel stops the work running on it, and closes it when
// none runs; Esc clicks Cancel.
struct IdleClosingWindow
{
    IdleClosingWindow()
    {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setGeometry(100, 100, 300, 120);
        cancel->setGeometry(100, 40, 100, 40);
        QObject::connect(cancel, &QPushButton::clicked, window, [this] {
            if (!LongOperation::isBusy(window))
                window->close();
        });
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        QObject::connect(escape, &QShortcut::activated, cancel, &QAbstractButton::click);
        window->show();
    }
    ~IdleClosingWindow() { delete window.data(); }

    QPointer<QWidget> window = new QWidget;
    QPushButton *cancel = new QPushButton("Cancel", window);
};

using SendInput = bool (*)();

// Input sent through the display server before the work's last look or after it (either may be
// null), and whether the look is to find the work cancelled.
struct InputMoment
{
    const char *name;
    SendInput beforeLook;
    SendInput afterLook;
    bool cancels;
};

// Runs an operation on `form`'s window with the input of `moment`; true when the look found the
// work cancelled.
bool cancelledByInput(IdleClosingWindow &form, const InputMoment &moment)
{
    LongOperation operation(form.window, form.cancel);
    if (moment.beforeLook) {
        EXPECT_TRUE(moment.beforeLook());
    }
    const bool cancelled = operation.cancelledAtLastLook();
    if (moment.afterLook) {
        EXPECT_TRUE(moment.afterLook());
    }
    return cancelled;
}

// Counts the repeats of a key held down that reach the program, whatever is done with them then.
class KeyRepeats : public QObject
{
public:
    KeyRepeats() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType() && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++count;
        return false;
    }
};

} // namespace

// Input through the display server while the work keeps the program from taking in events, as a
// user's click comes while a long step runs. A click or a press on Cancel that the server had
// before the work's last look cancels the work, also when its release (the pointer moved a little
// meanwhile) comes after the work; one that came after that look, before the work's end, is too
// late to stop it but belongs to it all the same. None acts on the idle window, where Cancel
// closes the window; a click there afterwards does.
TEST(LongOperation, RealInputOfTheWorksTimeNeverActsOnTheIdleWindow)
{
    IdleClosingWindow form;
    ASSERT_TRUE(RealInput::pointAt(*form.window, *form.cancel));

    const InputMoment moments[] = {
        {"a click before the last look", RealInput::click, nullptr, true},
        {"a press before the last look, released after the work", RealInput::press, nullptr, true},
        {"a click after the last look", nullptr, RealInput::click, false},
        {"a press after the last look, released after the work", nullptr, RealInput::press, false},
    };
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.name);
        EXPECT_EQ(cancelledByInput(form, moment), moment.cancels);
        if (moment.beforeLook == RealInput::press || moment.afterLook == RealInput::press) {
            EXPECT_TRUE(RealInput::waitUntilPressed());
            EXPECT_FALSE(form.cancel->isDown());
            ASSERT_TRUE(RealInput::nudge());
            EXPECT_TRUE(RealInput::releaseTakenPress());
        }
        settle();
        ASSERT_FALSE(form.window.isNull()) << "the input closed the idle window";
        EXPECT_TRUE(form.window->isVisible());
    }
    ASSERT_TRUE(RealInput::click());
    EXPECT_TRUE_EVENTUALLY(form.window.isNull());
}

// The same for Esc, which clicks Cancel (the tool windows' shortcut): typed before the work's last
// look it cancels, typed after it it is too late but the work's all the same, and held down across
// the end its repeats never act on the idle window. Esc typed afterwards closes the window.
TEST(LongOperation, RealInputKeysOfTheWorksTimeNeverActOnTheIdleWindow)
{
    IdleClosingWindow form;
    ASSERT_TRUE(RealInput::pointAt(*form.window, *form.cancel));
    ASSERT_TRUE(activate(*form.window));

    const SendInput typeEsc = [] { return RealInput::key("Escape"); };
    const SendInput holdEsc = [] { return RealInput::keyDown("Escape"); };
    const InputMoment moments[] = {
        {"Esc before the last look", typeEsc, nullptr, true},
        {"Esc after the last look", nullptr, typeEsc, false},
        {"Esc held down from before the last look", holdEsc, nullptr, true},
    };
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.name);
        EXPECT_EQ(cancelledByInput(form, moment), moment.cancels);
        if (moment.beforeLook == holdEsc) {
            KeyRepeats repeats;
            // The server repeats a key held down, after a while and then quickly.
            EXPECT_TRUE(QTest::qWaitFor([&repeats] { return repeats.count >= 3; }, 10000));
            EXPECT_TRUE(RealInput::keyUp("Escape"));
        }
        settle();
        ASSERT_FALSE(form.window.isNull()) << "the input closed the idle window";
        EXPECT_TRUE(form.window->isVisible());
    }
    ASSERT_TRUE(RealInput::key("Escape"));
    EXPECT_TRUE_EVENTUALLY(form.window.isNull());
}
