// The program's run as main runs it: the termination signals are the program's only while its
// main window's event loop runs.
#include "app/Program.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <unistd.h>

namespace {

void *handlerOf(int number)
{
    struct sigaction action = {};
    ::sigaction(number, nullptr, &action);
    return reinterpret_cast<void *>(action.sa_handler);
}

std::map<int, void *> terminationHandlers()
{
    std::map<int, void *> handlers;
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        handlers[number] = handlerOf(number);
    return handlers;
}

// A signal ends the run by the program's own road, closing its main window. Past the loop nothing
// would turn a signal into that close any more: the handlers the process had are back, so that a
// signal during the rest of the end (a clean-up at exit that hangs) still ends the process.
TEST(ProgramTest, TerminationSignalsAreTheProgramsOnlyWhileItsMainWindowRuns)
{
    const std::map<int, void *> before = terminationHandlers();
    for (const auto &[number, handler] : before)
        ASSERT_FALSE(TerminationSignals::handles(number))
            << "signal " << number << " taken before the run";
    bool handledDuringTheRun = false;
    QTimer::singleShot(0, [&handledDuringTheRun] {
        handledDuringTheRun = TerminationSignals::handles(SIGTERM);
        ::kill(::getpid(), SIGTERM);
    });
    // Should the signal not end the run, the case still ends, failed.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(60000);

    EXPECT_EQ(runProgram(*qApp), 0) << "the signal did not end the run";
    EXPECT_TRUE(handledDuringTheRun);
    for (const auto &[number, handler] : before) {
        EXPECT_FALSE(TerminationSignals::handles(number)) << "signal " << number;
        EXPECT_EQ(handlerOf(number), handler) << "signal " << number;
    }
}

} // namespace
