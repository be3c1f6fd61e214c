// Waiting for the window system before looking at a window's place. Under a window manager a
// shown window is framed and placed some time after show(): until then its frame is unknown and
// its reported position is the one asked for (or, while it is being reparented, a passing one).
#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

// True once `window` is exposed and its frame known. Without a window manager nothing frames it
// and its frame is empty; under one, the frame window has its size once it shows the window.
inline bool waitUntilFramed(QWidget &window)
{
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    return QTest::qWaitFor([&window] {
        const QWindow *handle = window.windowHandle();
        if (!handle)
            return false;
        const QMargins margins = handle->frameMargins();
        return margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0
            && margins.bottom() >= 0;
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
