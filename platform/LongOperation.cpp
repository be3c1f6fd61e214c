// The long-operation helper: event pump, status-bar progress, disabled controls, Cancel, and the
// busy marks that keep image windows from being freed under running work.
#include "platform/LongOperation.h"

#include "platform/DisplayInput.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

std::vector<LongOperation *> &liveOperations()
{
    static std::vector<LongOperation *> operations;
    return operations;
}

// Windows whose close waits for the operations that use them to end.
std::vector<QPointer<QWidget>> &closesAfterUnwinding()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

// What waits for every operation to have ended (a quit), with the object it belongs to.
struct AfterAllWork
{
    QPointer<QObject> context;
    std::function<void()> then;
};

std::vector<AfterAllWork> &waitingForNoWork()
{
    static std::vector<AfterAllWork> waiting;
    return waiting;
}

void cancelLiveOperations()
{
    for (LongOperation *operation : liveOperations())
        operation->cancel();
}

// Runs from the event loop: the handlers of the ended operations have returned by then. Work
// started meanwhile is cancelled and waited for in turn.
void runWhatWaitsForNoWork()
{
    if (!liveOperations().empty()) {
        cancelLiveOperations();
        return;
    }
    const std::vector<AfterAllWork> waiting = std::exchange(waitingForNoWork(), {});
    for (const AfterAllWork &entry : waiting)
        if (entry.context)
            entry.then();
}

void queueWhatWaitsForNoWork()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), runWhatWaitsForNoWork,
                              Qt::QueuedConnection);
}

LongOperation::StatusBar &statusBarPlug()
{
    static LongOperation::StatusBar plug;
    return plug;
}

bool contains(const std::vector<QPointer<QWidget>> &list, const QWidget *widget)
{
    return std::any_of(list.begin(), list.end(),
                       [widget](const QPointer<QWidget> &p) { return p.data() == widget; });
}

// `ancestor` or one of its owned windows, through parents across window boundaries (a tool
// window is a top-level window parented to its image window).
bool isOrOwns(const QWidget *ancestor, const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Labels and progress bars only show; they stay as they are, so the progress does not grey out.
bool isDisplayOnly(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QProgressBar *>(widget);
}

bool holdsDisplay(const QWidget *widget)
{
    return !widget->findChildren<QProgressBar *>().isEmpty()
        || !widget->findChildren<QLabel *>().isEmpty();
}

void queueClose(QWidget *window)
{
    // Queued with the window as context: a window deleted meanwhile gets no call.
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
}

} // namespace

// Turns a close of the operation's window into Cancel followed by a close after unwinding.
class LongOperation::CloseGuard : public QObject
{
public:
    explicit CloseGuard(LongOperation &operation) : operation_(operation) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == operation_.window_) {
            operation_.cancel();
            QPointer<QWidget> window = operation_.window_;
            if (!contains(closesAfterUnwinding(), window))
                closesAfterUnwinding().push_back(window);
            event->ignore();
            return true;
        }
        return false;
    }

private:
    LongOperation &operation_;
};

// Keeps input of an operation's time from acting on its window once the operation has ended and
// the window is idle, where Cancel (and Esc, which clicks it) closes the window:
// - a click or a key that reached the display server before the end, and that the program takes
//   in only afterwards, is dropped whole (press and release) before the window hands it on;
// - a press of a mouse button or a key made in the window while the operation lived is the
//   work's too: once it has ended, the rest of that press (moves with the button held, the
//   repeats of a key held down, the release) is dropped, so it cannot complete a click or repeat
//   a shortcut. The display server sends each repeat of a held key as a release and a press with
//   one stamp, and the window system marks the two as a repeat only when it has read both by the
//   time it hands on the release; a busy program may not have, so the stamps decide here.
class LongOperation::InputGuard : public QObject
{
public:
    // The guard of the application, made when first asked for.
    static InputGuard &instance()
    {
        static QPointer<InputGuard> guard;
        if (!guard) {
            guard = new InputGuard(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(guard);
        }
        return *guard;
    }

    // `operation` ends now: the display's input until now, and the presses made in its window
    // while it lived, are its work's.
    void operationEnded(const LongOperation *operation)
    {
        for (std::vector<Press> *held : {&buttons_, &keys_})
            for (Press &press : *held)
                if (press.operation == operation)
                    press.operation = nullptr;
        QWindow *window = topLevelWindow(operation);
        if (!window)
            return;
        ends_.erase(std::remove_if(
                        ends_.begin(), ends_.end(),
                        [window](const End &end) { return !end.window || end.window == window; }),
                    ends_.end());
        ends_.push_back({window, DisplayMoment::now()});
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return mouseOfEndedWork(watched, *static_cast<const QMouseEvent *>(event));
        // A key comes to its window first, and before a shortcut is tried on it, as a
        // ShortcutOverride with the same stamp: that one, accepted, keeps the shortcut from
        // acting on the key.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (!watched->isWindowType()
                || !keyOfEndedWork(static_cast<QWindow *>(watched),
                                   *static_cast<const QKeyEvent *>(event)))
                return false;
            event->accept();
            return true;
        default:
            return false;
        }
    }

private:
    struct Press
    {
        int input; // a mouse button or a key
        const LongOperation *operation; // null once the operation has ended
        // For a key of ended work: the stamp of its last release, which is a repeat's when a
        // press with the same stamp follows.
        std::optional<quint64> releasedAt = {};
    };
    struct End
    {
        QPointer<QWindow> window;
        DisplayMoment moment;
    };

    explicit InputGuard(QObject *parent) : QObject(parent) { }

    // The window object of the operation's window, through which the display's input comes.
    static QWindow *topLevelWindow(const LongOperation *operation)
    {
        return operation->window_ ? operation->window_->window()->windowHandle() : nullptr;
    }

    bool mouseOfEndedWork(QObject *watched, const QMouseEvent &mouse)
    {
        if (watched->isWindowType())
            return mouse.type() != QEvent::MouseMove
                && cameBeforeTheEnd(static_cast<QWindow *>(watched), mouse.timestamp());
        if (!watched->isWidgetType())
            return false;
        switch (mouse.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            pressed(buttons_, mouse.button(), operationOn(static_cast<QWidget *>(watched)));
            return false;
        case QEvent::MouseButtonRelease:
            return released(buttons_, mouse.button());
        default:
            return std::any_of(buttons_.begin(), buttons_.end(), [&mouse](const Press &p) {
                return !p.operation && mouse.buttons().testFlag(Qt::MouseButton(p.input));
            });
        }
    }

    bool keyOfEndedWork(QWindow *window, const QKeyEvent &key)
    {
        if (cameBeforeTheEnd(window, key.timestamp()))
            return true;
        if (key.isAutoRepeat())
            return heldFromEndedWork(keys_, key.key());
        if (key.type() == QEvent::KeyRelease)
            return keyReleased(key);
        if (repeatOfEndedWork(key))
            return true;
        pressed(keys_, key.key(), operationOn(window));
        return false;
    }

    // A release the window system did not mark as a repeat: true when it belongs to a key of ended
    // work, which is then remembered until a press with another stamp shows that it was let go.
    bool keyReleased(const QKeyEvent &key)
    {
        const auto held = std::find_if(keys_.begin(), keys_.end(), [&key](const Press &p) {
            return p.input == key.key() && !p.operation;
        });
        if (held == keys_.end()) {
            forget(keys_, key.key());
            return false;
        }
        held->releasedAt = key.timestamp();
        return true;
    }

    // A press (or the shortcut check before it) with the stamp of the last release of a key of
    // ended work: a repeat of that key, held down all along.
    bool repeatOfEndedWork(const QKeyEvent &key) const
    {
        return std::any_of(keys_.begin(), keys_.end(), [&key](const Press &p) {
            return p.input == key.key() && !p.operation && p.releasedAt == key.timestamp();
        });
    }

    // The live operation whose window is or owns `widget`; null for none.
    static const LongOperation *operationOn(const QWidget *widget)
    {
        for (const LongOperation *operation : liveOperations())
            if (operation->window_ && isOrOwns(operation->window_, widget))
                return operation;
        return nullptr;
    }
    static const LongOperation *operationOn(const QWindow *window)
    {
        for (const LongOperation *operation : liveOperations())
            if (topLevelWindow(operation) == window)
                return operation;
        return nullptr;
    }

    // True when input stamped `timestamp` for `window` came before the end of the last operation
    // on it, and none runs on it now.
    bool cameBeforeTheEnd(const QWindow *window, quint64 timestamp) const
    {
        const auto end = std::find_if(ends_.begin(), ends_.end(),
                                      [window](const End &e) { return e.window == window; });
        return end != ends_.end() && end->moment.came(timestamp) && !operationOn(window);
    }

    // A new press of `input` (the release of an earlier one may never have come): the work's
    // when `operation` runs.
    static void pressed(std::vector<Press> &held, int input, const LongOperation *operation)
    {
        forget(held, input);
        if (operation)
            held.push_back({input, operation});
    }

    // True when the release ends a press of ended work.
    static bool released(std::vector<Press> &held, int input)
    {
        const bool ended = heldFromEndedWork(held, input);
        forget(held, input);
        return ended;
    }

    static bool heldFromEndedWork(const std::vector<Press> &held, int input)
    {
        return std::any_of(held.begin(), held.end(),
                           [input](const Press &p) { return p.input == input && !p.operation; });
    }

    static void forget(std::vector<Press> &held, int input)
    {
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [input](const Press &p) { return p.input == input; }),
                   held.end());
    }

    std::vector<Press> buttons_;
    std::vector<Press> keys_;
    std::vector<End> ends_; // of the last operation on each window
};

LongOperation::LongOperation(QWidget *window, QAbstractButton *cancelButton,
                             const QString &statusText)
    : window_(window),
      cancelButton_(cancelButton),
      statusText_(statusText),
      cancelled_(!waitingForNoWork().empty()),
      closeGuard_(std::make_unique<CloseGuard>(*this))
{
    liveOperations().push_back(this);
    InputGuard::instance();
    sincePump_.start();
    if (window) {
        window->installEventFilter(closeGuard_.get());
        disableControls(window, cancelButton);
    }
    if (cancelButton)
        QObject::connect(cancelButton, &QAbstractButton::clicked, closeGuard_.get(),
                         [this] { cancel(); });
}

LongOperation::~LongOperation()
{
    InputGuard::instance().operationEnded(this);
    // A press on Cancel whose release is dropped: the button shows it is up.
    if (cancelButton_ && cancelButton_->isDown())
        cancelButton_->setDown(false);
    auto &live = liveOperations();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    restoreControls();
    if (window_)
        window_->removeEventFilter(closeGuard_.get());
    if (statusBarPlug().clear)
        statusBarPlug().clear();
    releaseWindows();
    if (live.empty() && !waitingForNoWork().empty())
        queueWhatWaitsForNoWork();
}

void LongOperation::step(int64_t done, int64_t total)
{
    if (statusBarPlug().show && total > 0) {
        done = std::clamp<int64_t>(done, 0, total);
        const QString text = statusText_.contains(QLatin1String("%1"))
            ? statusText_.arg(done).arg(total)
            : statusText_;
        statusBarPlug().show(text, done, total);
    }
    if (sincePump_.elapsed() >= PumpIntervalMs)
        pumpEvents();
}

bool LongOperation::cancelledAtLastLook()
{
    handleDisplayInput();
    sincePump_.restart();
    // A press on Cancel is a Cancel the user has begun: its release may come after the work.
    if (cancelButton_ && cancelButton_->isDown())
        cancel();
    return cancelled_;
}

void LongOperation::pumpEvents()
{
    QCoreApplication::processEvents();
    sincePump_.restart();
}

void LongOperation::useWindow(QWidget *imageWindow)
{
    if (imageWindow && !contains(used_, imageWindow))
        used_.emplace_back(imageWindow);
}

void LongOperation::releaseWindow(QWidget *imageWindow)
{
    used_.erase(std::remove_if(used_.begin(), used_.end(),
                               [imageWindow](const QPointer<QWidget> &p) {
                                   return !p || p.data() == imageWindow;
                               }),
                used_.end());
    releaseWindows();
}

bool LongOperation::isBusy(const QWidget *window)
{
    if (!window)
        return false;
    for (const LongOperation *operation : liveOperations()) {
        if (contains(operation->used_, window) || isOrOwns(window, operation->window_))
            return true;
    }
    return false;
}

bool LongOperation::closeWhenDone(QWidget *window)
{
    if (!isBusy(window))
        return false;
    for (LongOperation *operation : liveOperations()) {
        if (contains(operation->used_, window) || isOrOwns(window, operation->window_))
            operation->cancel();
    }
    if (!contains(closesAfterUnwinding(), window))
        closesAfterUnwinding().emplace_back(window);
    return true;
}

void LongOperation::cancelAllThen(QObject *context, std::function<void()> then)
{
    waitingForNoWork().push_back({context, std::move(then)});
    cancelLiveOperations();
    if (liveOperations().empty())
        queueWhatWaitsForNoWork();
}

void LongOperation::forgetWhatWaitsForNoWork()
{
    waitingForNoWork().clear();
}

void LongOperation::installStatusBar(StatusBar statusBar)
{
    statusBarPlug() = std::move(statusBar);
}

void LongOperation::disableControls(QWidget *widget, QAbstractButton *keep)
{
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child == keep || isDisplayOnly(child))
            continue;
        if ((keep && child->isAncestorOf(keep)) || holdsDisplay(child)) {
            disableControls(child, keep);
        } else if (!child->testAttribute(Qt::WA_Disabled)) {
            child->setEnabled(false);
            disabled_.emplace_back(child);
        }
    }
}

void LongOperation::restoreControls()
{
    for (const QPointer<QWidget> &control : disabled_)
        if (control)
            control->setEnabled(true);
    disabled_.clear();
}

// Windows whose close was put off close now, unless another operation still needs them.
void LongOperation::releaseWindows()
{
    auto &pending = closesAfterUnwinding();
    std::vector<QPointer<QWidget>> ready;
    for (auto it = pending.begin(); it != pending.end();) {
        if (!*it) {
            it = pending.erase(it);
        } else if (!isBusy(*it)
                   && !std::any_of(
                       liveOperations().begin(), liveOperations().end(),
                       [&](const LongOperation *operation) { return operation->window_ == *it; })) {
            ready.push_back(*it);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    for (const QPointer<QWidget> &window : ready)
        queueClose(window);
}

bool RetryWhenIdle::postpone(bool busy, QObject *context, std::function<void()> retry)
{
    if (!busy)
        return false;
    if (!pending_) {
        const auto retryOnce = [this, retry = std::move(retry)] {
            pending_ = false;
            retry();
        };
        QTimer::singleShot(LongOperation::PumpIntervalMs, context, retryOnce);
    }
    pending_ = true;
    return true;
}
