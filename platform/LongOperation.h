// The one helper through which a window runs long work on the GUI thread: it pumps events at most
// every ~50 ms, shows the progress in the main window's status bar, disables every control of the
// window except Cancel, counts a close of the window as Cancel, and marks the image windows the
// work reads or writes as busy, so that closing one of them never frees data under the work.
//
// Use:
//     LongOperation operation(this, CancelButton, QStringLiteral("filtering"));
//     operation.useWindow(imageWindow);            // the window whose pictures are read/written
//     EngineResult result = someEngine(input, output, operation);
//     if (operation.cancelledAtLastLook())     // before the result is taken
//         result = EngineResult::stopped();
//     // after the call: the window may have been asked to close; check QPointers before use.
//
// The engine sees only Progress (platform/Progress.h). An image window's close handler asks
// isBusy() and hands the close to closeWhenDone(): the operation is cancelled and the window
// closes once the operation has unwound.
//
// The work's time lasts until the operation ends. Input the display server had before the last
// look is handled as the work's: a click on Cancel, or a press on it not yet released, cancels.
// A click or a key that reached the server later, but before the end, is dropped when the program
// takes it in, and so is the rest of a press of a button or a key made in the window while the
// work ran (its release, the repeats of a key held down): none of it acts on the idle window.
// Whatever follows the result (drawing it) belongs inside the operation's life.
#pragma once

#include "platform/Progress.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class LongOperation final : public Progress
{
public:
    // `window` is the window running the work (its controls are disabled while the operation
    // lives, labels and progress bars excepted; its close becomes Cancel); `cancelButton` stays
    // enabled and cancels; `statusText` is shown in the status bar with the progress, "%1" and
    // "%2" in it replaced by the steps done and their total. Each may be null/empty.
    explicit LongOperation(QWidget *window, QAbstractButton *cancelButton = nullptr,
                           const QString &statusText = {});
    ~LongOperation() override;
    LongOperation(const LongOperation &) = delete;
    LongOperation &operator=(const LongOperation &) = delete;

    // Reports progress and processes pending events when ~50 ms have passed since the last time.
    void step(int64_t done, int64_t total) override;
    bool cancelled() const override { return cancelled_; }
    // Handles the input the display server has sent (platform/DisplayInput.h), then answers
    // cancelled(), counting a press on Cancel not yet released as Cancel. While this operation
    // lives a click on its Cancel button (or Esc, or a close of its window) is its Cancel;
    // handled after it, the same click would act on the idle window, which closes on Cancel.
    bool cancelledAtLastLook() override;
    void cancel() { cancelled_ = true; }
    // Processes pending events now, however short the time since the last pump.
    void pumpEvents();

    // Marks `imageWindow` busy while this operation lives, or until releaseWindow.
    void useWindow(QWidget *imageWindow);
    // The work is done with `imageWindow`: a close put off meanwhile goes ahead.
    void releaseWindow(QWidget *imageWindow);
    // True while any live operation uses `window`.
    static bool isBusy(const QWidget *window);
    // For the close handler of a busy window: cancels every operation using it and closes it
    // once the last of them has ended. Returns false (nothing done) when the window is not busy,
    // true when the caller must ignore this close.
    static bool closeWhenDone(QWidget *window);

    // For a quit: cancels every live operation, and every one started until `then` runs (it
    // starts cancelled), and calls `then` from the event loop once no operation is left, after
    // the closes put off for them. Nothing is called once `context` is gone.
    static void cancelAllThen(QObject *context, std::function<void()> then);
    // Forgets what waits for the end of all work without calling it, for a process that runs the
    // program more than once (the test cases): work started afterwards is no longer cancelled.
    static void forgetWhatWaitsForNoWork();

    // The status-bar plug the main window installs at start: `show` gets the text and the
    // progress (total > 0), `clear` empties the bar when the operation ends. Without a plug the
    // progress is shown nowhere.
    struct StatusBar
    {
        std::function<void(const QString &text, int64_t done, int64_t total)> show;
        std::function<void()> clear;
    };
    static void installStatusBar(StatusBar statusBar);

    // Milliseconds between two event pumps.
    static constexpr int PumpIntervalMs = 50;

private:
    class CloseGuard;
    class InputGuard;

    void disableControls(QWidget *widget, QAbstractButton *keep);
    void restoreControls();
    void releaseWindows();

    QPointer<QWidget> window_;
    QPointer<QAbstractButton> cancelButton_;
    QString statusText_;
    bool cancelled_ = false;
    QElapsedTimer sincePump_;
    std::vector<QPointer<QWidget>> disabled_;
    std::vector<QPointer<QWidget>> used_;
    std::unique_ptr<CloseGuard> closeGuard_;
};

// A change that reaches a window while its long work runs is taken once the work has ended. The
// change's handler first asks postpone(): while `busy` it schedules one later call of `retry`,
// however often it is asked, and answers true; the retry asks again, so the change waits out the
// whole run.
class RetryWhenIdle
{
public:
    bool postpone(bool busy, QObject *context, std::function<void()> retry);

private:
    bool pending_ = false;
};
