// Where a window with a stored position lands: the pull onto the screen as plain arithmetic, and
// the frame position a window placed before its first show keeps when it is shown. The windows
// are looked at once the window manager, where one runs, has framed them.
#include "shell/ScreenPlacement.h"

#include "WindowWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

TEST(ScreenPlacement, StoredPositionsArePulledIntoTheArea)
{
    // A 1600 x 1170 area below a 30-pixel top panel.
    const QRect area(0, 30, 1600, 1170);
    const QSize frame(402, 322);
    struct Case
    {
        const char *name;
        QPoint wanted;
        QSize size;
        QPoint placed;
    };
    const Case cases[] = {
        {"inside stays", {200, 300}, frame, {200, 300}},
        {"first start at the corner goes below the panel", {0, 0}, frame, {0, 30}},
        {"title bar above the edge comes down", {-1, -20}, frame, {0, 30}},
        {"right edge", {1500, 300}, frame, {1198, 300}},
        {"bottom edge", {300, 1100}, frame, {300, 878}},
        {"far off on a removed screen", {-5000, 99999}, frame, {0, 878}},
        {"exactly fitting at the far corner", {1198, 878}, frame, {1198, 878}},
        {"larger than the area keeps its title bar in", {300, 300}, {2000, 1500}, {0, 30}},
        {"second screen to the right comes back", {2000, 40}, frame, {1198, 40}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clampedInto(c.wanted, c.size, area), c.placed) << c.name;
}

TEST(ScreenPlacementUnderAWindowManager, AWindowPlacedBeforeItsFirstShowKeepsItsFramePositionWhenResized)
{
    // The main window and image windows are resized after their native window is created and
    // before they are shown; the place asked for must survive that.
    QWidget window;
    window.resize(300, 200);
    placeFrameAt(window, QPoint(120, 140));
    window.winId();
    window.resize(360, 240);
    window.show();
    ASSERT_TRUE(waitUntilFramed(window));
    EXPECT_EQ_EVENTUALLY(window.pos(), QPoint(120, 140));
    // A stored position beyond the screen is pulled onto it.
    QWidget far;
    far.resize(300, 200);
    placeFrameAt(far, QPoint(-4000, -3000));
    far.show();
    ASSERT_TRUE(waitUntilFramed(far));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ_EVENTUALLY(far.pos(), screen.topLeft());
}

TEST(ScreenPlacementUnderAWindowManager, AWindowThatGrowsBeforeItsFirstShowIsPulledOntoTheScreenAgain)
{
    // A tool placed at a stored position by the screen's right edge, then laid out for its
    // picture at twice the width before it is shown: its frame, borders included, ends at the
    // screen's right edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget tool;
    tool.resize(screen.width() / 4, 100);
    placeFrameAt(tool, QPoint(50000, screen.top() + 10));
    tool.resize(screen.width() / 2, 100);
    tool.show();
    ASSERT_TRUE(waitUntilFramed(tool));
    EXPECT_EQ_EVENTUALLY(tool.frameGeometry().right(), screen.right());
    EXPECT_TRUE(screen.contains(tool.frameGeometry()));
}
