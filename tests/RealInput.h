// Input sent through the display server, as a user's hand sends it: the pointer moved onto a
// widget, a mouse button pressed and released by the X server's test extension (xdotool). For
// cases with "RealInput" in their name, which run on an X server of their own (test_main.cpp).
//
// Each call returns once the server has the input: xdotool ends its connection with a round
// trip. The program handles it whenever it next takes in events, as it would a user's. The
// calls that run xdotool may be made from any thread (a hook of work running on another one).
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace RealInput {

// Runs xdotool with `arguments` on the display in DISPLAY; true when it succeeded.
inline bool xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The middle of `widget` on the screen, where a user aims. GUI thread only.
inline QPoint middleOf(const QWidget &widget)
{
    return widget.mapToGlobal(widget.rect().center());
}

// Moves the pointer to `at` on the screen and waits until the server has it there. GUI thread
// only.
inline bool moveTo(QPoint at)
{
    // xdotool waits for the pointer to move, in vain where it is there already (a case run again
    // in one process points at the same place).
    if (QCursor::pos() == at)
        return true;
    return xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
}

// The left button.
inline bool press()
{
    return xdotool({"mousedown", "1"});
}
inline bool release()
{
    return xdotool({"mouseup", "1"});
}
inline bool click()
{
    return xdotool({"click", "1"});
}
// The pointer moved by a pixel, as a hand holding a button moves it.
inline bool nudge()
{
    return xdotool({"mousemove_relative", "--sync", "1", "0"});
}

// A key by its X name ("Escape"), pressed and released, or pressed or released alone.
inline bool key(const std::string &name)
{
    return xdotool({"key", name});
}
inline bool keyDown(const std::string &name)
{
    return xdotool({"keydown", name});
}
inline bool keyUp(const std::string &name)
{
    return xdotool({"keyup", name});
}

// Brings `window` to the front of the others (no window manager stacks them) and points at the
// middle of `area` (in `widget`'s coordinates: an item of a menu or of a bar) of `widget` in it.
// GUI thread only.
inline bool pointAt(QWidget &window, const QWidget &widget, const QRect &area)
{
    window.raise();
    return QTest::qWaitForWindowExposed(&window) && moveTo(widget.mapToGlobal(area.center()));
}

// Brings `window` to the front of the others and points at `widget` in it. GUI thread only.
inline bool pointAt(QWidget &window, const QWidget &widget)
{
    return pointAt(window, widget, widget.rect());
}

// Waits until the program has taken in a press of the left button.
inline bool waitUntilPressed()
{
    return QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; });
}

// Waits until the program has taken in the release of every mouse button.
inline bool waitUntilReleased()
{
    return QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; });
}

// Releases the left button, whose press the program has taken in already, and waits until it
// has taken in the release. False when the press was not taken in (the button is released all
// the same).
inline bool releaseTakenPress()
{
    const bool taken = QGuiApplication::mouseButtons() == Qt::LeftButton;
    return release() && waitUntilReleased() && taken;
}

} // namespace RealInput
