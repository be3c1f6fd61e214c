// The long-operation helper: event pump, status-bar progress, disabled controls, Cancel, and the
// busy marks that keep image windows from being freed under running work.
#include "platform/LongOperation.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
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

LongOperation::LongOperation(QWidget *window, QAbstractButton *cancelButton,
                             const QString &statusText)
    : window_(window),
      statusText_(statusText),
      cancelled_(!waitingForNoWork().empty()),
      closeGuard_(std::make_unique<CloseGuard>(*this))
{
    liveOperations().push_back(this);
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
    pumpEvents();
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
