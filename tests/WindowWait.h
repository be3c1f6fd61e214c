// Waiting for the window system before looking at a window's place. Under a window manager a
// shown window is framed and placed some time after show(): until then its frame is unknown and
// its reported position is the one asked for (or, while it is being reparented, a passing one).
#pragma once

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <xcb/xcb.h>

namespace WindowWaitDetail {

// The window that the property `check` of `window` names; none when it names none or `window`
// is gone.
inline xcb_window_t namedWindow(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t check)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1), &error);
    xcb_window_t named = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32
        && xcb_get_property_value_length(reply) == int(sizeof(xcb_window_t)))
        named = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    std::free(error);
    return named;
}

} // namespace WindowWaitDetail

// True when a window manager runs on the X server the program shows its windows on: it names a
// window of its own on the root window (_NET_SUPPORTING_WM_CHECK), and that window names itself,
// which a name left behind by a window manager that has ended does not. Off X (Qt's offscreen
// platform) nothing manages the windows.
inline bool windowManagerRuns()
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        using WindowWaitDetail::namedWindow;
        const xcb_window_t own = namedWindow(connection, screens.data->root, check);
        if (own != XCB_WINDOW_NONE && namedWindow(connection, own, check) == own)
            return true;
    }
    return false;
}

// True once `window` is exposed and, where a window manager runs, framed: Qt knows the border and
// title bar the window manager put around it. Qt learns them from the window manager's events,
// which need not have come when the window is exposed; until then it gives an empty frame (or,
// while the frame window is still being sized, a negative one). Without a window manager nothing
// frames the window and its frame stays empty: exposure is all there is to wait for. Not for a
// window kept without a frame (Qt::FramelessWindowHint).
inline bool waitUntilFramed(QWidget &window)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    if (!windowManagerRuns())
        return true;
    return QTest::qWaitFor([&window] {
        const QWindow *handle = window.windowHandle();
        if (!handle)
            return false;
        const QMargins margins = handle->frameMargins();
        return !margins.isNull() && margins.left() >= 0 && margins.top() >= 0
            && margins.right() >= 0 && margins.bottom() >= 0;
    });
}

// Brings `window` to the front and waits until it is the active window: what a user's click on
// it does. Other programs (another test on the same display) may take the activation away, so a
// test activates the window right before it drives it.
inline bool activate(QWidget &window)
{
    window.raise();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// GoogleTest checks of what the window system does in its own time: the check is made once it
// holds or after five seconds of waiting, with the event loop running meanwhile. (QTRY_* report
// to QTest's log, which a GoogleTest case does not read.)
#define EXPECT_TRUE_EVENTUALLY(condition)                                                          \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return bool(condition); });                                    \
        EXPECT_TRUE(condition);                                                                    \
    } while (0)
#define EXPECT_EQ_EVENTUALLY(actual, expected)                                                     \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); });                             \
        EXPECT_EQ(actual, expected);                                                               \
    } while (0)
