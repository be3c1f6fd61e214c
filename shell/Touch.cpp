// Touch input for the 3-D view through Qt touch events.
#include "shell/Touch.h"

#include <QEvent>
#include <QInputDevice>
#include <QTouchEvent>
#include <QWidget>

#include "data/NumberText.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>

// Set by InitTouch and DoneTouch; a hook created while it is false accepts no touch events.
bool TouchAvailable = false;
bool TouchActive = false;

namespace {

// Not owned; the 3-D view sets and clears it.
TouchTarget *currentTarget = nullptr;
std::vector<TTouchWindow *> liveWindows;

double distance(QPoint a, QPoint b)
{
    // 64-bit differences keep the squares from overflowing: a difference of 50000 squares to
    // 2.5e9, above the 32-bit int maximum.
    const int64_t dx = int64_t(a.x()) - b.x();
    const int64_t dy = int64_t(a.y()) - b.y();
    return std::sqrt(double(dx * dx + dy * dy));
}

// The batch of a Qt touch event in the hooked window's client coordinates (whole pixels,
// truncated toward zero).
std::vector<TouchInput> inputsOf(const QTouchEvent &event, const QWidget &window)
{
    std::vector<TouchInput> inputs;
    for (const QEventPoint &point : event.points()) {
        // int() truncates toward zero, so a local x of -0.7 becomes 0, as 0.7 does.
        const QPointF local = window.mapFromGlobal(point.globalPosition());
        // Points that moved or stayed put are neither down nor up.
        inputs.push_back({QPoint(int(local.x()), int(local.y())), point.id(),
                          point.state() == QEventPoint::Pressed,
                          point.state() == QEventPoint::Released});
    }
    return inputs;
}

} // namespace

void setTouchTarget(TouchTarget *target)
{
    currentTarget = target;
}

TouchTarget *touchTarget()
{
    return currentTarget;
}

bool InitTouch()
{
    TouchActive = false;
    const auto devices = QInputDevice::devices();
    const bool touchScreen
        = std::any_of(devices.begin(), devices.end(), [](const QInputDevice *device) {
              return device->type() == QInputDevice::DeviceType::TouchScreen;
          });
    // Both a touch screen and the platform check are required; TouchActive is reset on every call.
    TouchAvailable = touchScreen && IsWindows7OrLater();
    return TouchAvailable;
}

void DoneTouch()
{
    TouchAvailable = false;
}

TTouchWindow::TTouchWindow(QWidget *window) : QObject(window), window_(window)
{
    // Registered even when no event filter is installed, so windows() lists every TTouchWindow.
    liveWindows.push_back(this);
    if (!TouchAvailable || !window)
        return;
    window->setAttribute(Qt::WA_AcceptTouchEvents);
    window->installEventFilter(this);
}

TTouchWindow::~TTouchWindow()
{
    std::erase(liveWindows, this);
}

const std::vector<TTouchWindow *> &TTouchWindow::windows()
{
    return liveWindows;
}

bool TTouchWindow::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched != window_ || (type != QEvent::TouchBegin && type != QEvent::TouchUpdate
                               && type != QEvent::TouchEnd && type != QEvent::TouchCancel))
        return false;
    TouchTarget *target = touchTarget();
    // Returning false lets the event go on to the widget as usual.
    if (!target || target->touchPanel() != window_)
        return false; // image windows: the touch passes through
    auto *touch = static_cast<QTouchEvent *>(event);
    if (type == QEvent::TouchCancel)
        CancelTouch(); // the system took the touch back: it carries no points
    else
        HandleTouchInput(inputsOf(*touch, *window_));
    // Taken: Qt would otherwise also make mouse events of it.
    touch->accept();
    return true;
}

void TTouchWindow::HandleTouchInput(const std::vector<TouchInput> &inputs)
{
    TouchTarget *target = touchTarget();
    if (inputs.empty() || !target || target->touchPanel() != window_)
        return;
    // Exactly two points make a pinch; any other count is treated as one finger, using only the
    // first point.
    if (inputs.size() == 2)
        pinch(inputs);
    else
        oneFinger(inputs.front());
}

void TTouchWindow::pinch(const std::vector<TouchInput> &inputs)
{
    const TouchInput &first = inputs[0];
    const TouchInput &second = inputs[1];
    // A new finger starts from its own position, without a jump.
    if (first.id != FirstID) {
        FirstPoint = first.position;
        PinchDistance = distance(FirstPoint, SecondPoint);
    }
    if (second.id != SecondID) {
        SecondPoint = second.position;
        PinchDistance = distance(FirstPoint, SecondPoint);
    }
    FirstID = first.id;
    SecondID = second.id;
    const double d = distance(first.position, second.position);
    // Example: fingers 100 apart in the last batch and 90 now give touchZoom(Round(10)) = 10, a
    // positive delta, while spreading them gives a negative one. The current positions become the
    // next baseline.
    if (d != PinchDistance) {
        touchTarget()->touchZoom(Round(PinchDistance - d));
        FirstPoint = first.position;
        SecondPoint = second.position;
        PinchDistance = d;
    }
    // Forgetting the lifted finger's id makes the finger that replaces it reset the baseline in
    // the next pinch.
    if (first.up || second.up) {
        TouchActive = false;
        if (second.up)
            SecondID = -1;
        else
            FirstID = -1;
    }
}

void TTouchWindow::CancelTouch()
{
    FirstID = -1;
    SecondID = -1;
    // touchEnded reaches only a target whose panel is this window.
    if (TouchTarget *target = touchTarget(); target && target->touchPanel() == window_)
        target->touchEnded();
    TouchActive = false;
}

void TTouchWindow::oneFinger(const TouchInput &input)
{
    TouchTarget *target = touchTarget();
    // A lifted single finger ends the whole gesture and forgets both ids.
    if (input.up) {
        CancelTouch();
        return;
    }
    // TouchActive is false while the view handles this press or move, and becomes true only after
    // it returns.
    TouchActive = false;
    // target is non-null here because HandleTouchInput checked it.
    if (input.down)
        target->touchMouseDown(input.position.x(), input.position.y());
    else
        target->touchMouseMove(input.position.x(), input.position.y());
    TouchActive = true;
}
