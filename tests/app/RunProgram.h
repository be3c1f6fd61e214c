// The program run as main runs it, from inside a test.
#pragma once

#include "app/Program.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs the program with `whileRunning` called from its event loop once the main window is there;
// its status, or -1 when it had not ended after a minute.
inline int runProgramWith(std::function<void()> whileRunning)
{
    QTimer::singleShot(0, qApp, std::move(whileRunning));
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    giveUp.start(60000);
    return runProgram(*qApp);
}
