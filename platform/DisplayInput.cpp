// The marks sent to the X server and its answers: a property of a window of the program's own
// changed, and the server's notice of the change, stamped with its clock.
#include "platform/DisplayInput.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <xcb/xcb.h>

// What the server answered to one mark.
struct DisplayMoment::Mark
{
    bool answered = false;
    xcb_timestamp_t time = 0; // the server's clock when it took the mark
    QElapsedTimer sent;
};

namespace {

// A server that has not answered a mark by then is not waited for: what it sends later is
// handled later, as without the mark.
constexpr int AnswerWaitMs = 5000;
// How often a wait for the answer wakes when nothing else comes.
constexpr int WakeMs = 10;

xcb_connection_t *xConnection()
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Takes the marks' answers from the events Qt reads from the server (and keeps them from Qt): a
// window of its own, never shown, whose property changes the server reports to the program
// alone, in the order the marks were sent. One for the process, made on the first mark; the
// server removes its window with the connection.
class MarkPost final : public QAbstractNativeEventFilter
{
public:
    // The post of the application's X connection; null without one.
    static MarkPost *instance()
    {
        static MarkPost *post = nullptr;
        xcb_connection_t *connection = xConnection();
        if (!connection)
            return nullptr;
        if (!post || post->connection_ != connection) {
            auto *made = new MarkPost(connection);
            if (made->window_ == XCB_WINDOW_NONE || made->property_ == XCB_ATOM_NONE) {
                delete made;
                return nullptr;
            }
            post = made;
            QCoreApplication::instance()->installNativeEventFilter(post);
        }
        return post;
    }

    std::shared_ptr<DisplayMoment::Mark> send()
    {
        auto mark = std::make_shared<DisplayMoment::Mark>();
        mark->sent.start();
        const uint32_t serial = ++sent_;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, property_,
                            XCB_ATOM_INTEGER, 32, 1, &serial);
        xcb_flush(connection_);
        waiting_.push_back(mark);
        return mark;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notice = static_cast<const xcb_property_notify_event_t *>(message);
        if (notice->window != window_ || notice->atom != property_)
            return false;
        // The oldest mark still waiting is the one answered.
        if (!waiting_.empty()) {
            if (const std::shared_ptr<DisplayMoment::Mark> mark = waiting_.front().lock()) {
                mark->answered = true;
                mark->time = notice->time;
            }
            waiting_.pop_front();
        }
        return true;
    }

private:
    explicit MarkPost(xcb_connection_t *connection)
        : connection_(connection), property_(atomNamed(connection, "_VOVIZID_MARK"))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen)
            return;
        window_ = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
    }

    xcb_connection_t *connection_;
    xcb_atom_t property_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    uint32_t sent_ = 0;
    std::deque<std::weak_ptr<DisplayMoment::Mark>> waiting_;
};

bool keptTooLong(const DisplayMoment::Mark &mark)
{
    return !mark.answered && mark.sent.hasExpired(AnswerWaitMs);
}

} // namespace

DisplayMoment DisplayMoment::now()
{
    DisplayMoment moment;
    if (MarkPost *post = MarkPost::instance())
        moment.mark_ = post->send();
    return moment;
}

bool DisplayMoment::answered() const
{
    return !mark_ || mark_->answered || keptTooLong(*mark_);
}

bool DisplayMoment::came(quint64 timestamp) const
{
    if (!mark_ || keptTooLong(*mark_))
        return false;
    if (!mark_->answered)
        return true;
    // The server's clock counts milliseconds in 32 bits and wraps.
    return int32_t(uint32_t(timestamp) - mark_->time) <= 0;
}

void handleDisplayInput()
{
    const DisplayMoment moment = DisplayMoment::now();
    {
        QTimer wake;
        wake.start(WakeMs);
        while (!moment.answered())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Input read together with the answer waits in Qt's own queue of window-system events: the
    // sync delivers it.
    if (qGuiApp)
        QGuiApplication::sync();
    else
        QCoreApplication::processEvents();
}
