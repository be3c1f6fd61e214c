// Touch input: one finger turns the 3-D view as a left-button drag, two fingers zoom it by their
// pinch. The shell knows the 3-D view only through the TouchTarget it registers, so no tool
// header is included here. Image windows are hooked as well; their touch input passes through.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <vector>

class QWidget;

// What touch input needs of the 3-D view.
class TouchTarget
{
public:
    virtual ~TouchTarget() = default;
    // The drawing panel: touch acts only on this widget.
    virtual QWidget *touchPanel() const = 0;
    // A left-button press and a move with the left button held, in panel coordinates.
    virtual void touchMouseDown(int x, int y) = 0;
    virtual void touchMouseMove(int x, int y) = 0;
    // Pinch zoom by `delta` (positive moves the view away).
    virtual void touchZoom(double delta) = 0;
    // The one-finger gesture ended: no drag runs any more.
    virtual void touchEnded() = 0;
};

// The open 3-D view, or null; the view sets itself when created and clears itself when closed.
void setTouchTarget(TouchTarget *target);
TouchTarget *touchTarget();

// True when a touch screen is present; then windows may be hooked.
extern bool TouchAvailable;
// A one-finger gesture is being fed to the 3-D view; the view then ignores real mouse input.
extern bool TouchActive;

// Looks for a touch screen; the result is the main window's TouchEnabled.
bool InitTouch();
void DoneTouch();

// One touch point of a batch, in client coordinates of the hooked window.
struct TouchInput
{
    QPoint position;
    int id = 0;
    bool down = false;
    bool up = false;
};

// The touch hook of one window.
class TTouchWindow : public QObject
{
public:
    // Hooks `window` (a child of it, so it goes with the window).
    explicit TTouchWindow(QWidget *window);
    ~TTouchWindow() override;

    QWidget *window() const { return window_; }
    // Translates one batch of touch points (the hook calls it for every touch event).
    void HandleTouchInput(const std::vector<TouchInput> &inputs);
    // Ends the touch as a lifted finger does: no drag runs, real mouse input counts again. For a
    // touch the system takes back (it comes without points).
    void CancelTouch();

    // Every live hook, in creation order.
    static const std::vector<TTouchWindow *> &windows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pinch(const std::vector<TouchInput> &inputs);
    void oneFinger(const TouchInput &input);

    QWidget *window_ = nullptr;
    QPoint FirstPoint;
    QPoint SecondPoint;
    int FirstID = -1;
    int SecondID = -1;
    double PinchDistance = 0;
};
