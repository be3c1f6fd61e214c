// The program's run as main runs it: the termination signals are the program's only while its
// main window's event loop runs.
#include "RunProgram.h"

#include "platform/TerminationSignals.h"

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
    // Should the signal not end the run, the case still ends, failed.
    EXPECT_EQ(runProgramWith([&handledDuringTheRun] {
                  handledDuringTheRun = TerminationSignals::handles(SIGTERM);
                  ::kill(::getpid(), SIGTERM);
              }),
              0)
        << "the signal did not end the run";
    EXPECT_TRUE(handledDuringTheRun);
    for (const auto &[number, handler] : before) {
        EXPECT_FALSE(TerminationSignals::handles(number)) << "signal " << number;
        EXPECT_EQ(handlerOf(number), handler) << "signal " << number;
    }
}

} // namespace
