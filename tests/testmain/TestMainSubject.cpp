// The cases the tests of the test main run (TestMainTest.cpp), each picked by name: cases that
// wait to be stopped, and a pair where the first leaves a call queued for the second. Some of
// them fail or wait on purpose; they are not tests of the program.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// How long a case waits for the signal that should stop it, should none come.
constexpr int WaitMs = 120000;

// Tells the test that the case is where it should be signalled.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

TEST(Cases, WaitForTheSignal)
{
    say("waiting");
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
    ADD_FAILURE() << "no signal stopped the case";
}

// Takes the signal the way the program does: its termination handlers turn it into the end of
// the program's event loop.
TEST(Cases, HoldTheTerminationSignals)
{
    QEventLoop loop;
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &loop,
                     [&loop](int number) { loop.exit(number); });
    QTimer::singleShot(WaitMs, &loop, [&loop] { loop.exit(0); });
    say("holding");
    EXPECT_NE(loop.exec(), 0) << "no signal ended the loop";
}

// Selected beside an offscreen case, it makes the run's cases go to processes of their own.
TEST(Cases, GLRunsApart) { }

int lookedForTheDialog = 0;

// Looks for a dialog on each turn of the event loop, as tests that answer one do; a zero-delay
// call made without an object.
void lookForTheDialog()
{
    QTimer::singleShot(0, [] {
        ++lookedForTheDialog;
        lookForTheDialog();
    });
}

TEST(Cases, EndsBeforeItsDialogOpens)
{
    lookForTheDialog();
    ADD_FAILURE() << "failed before its dialog opened, as meant";
}

TEST(Cases, FindsNothingQueuedByTheCaseBefore)
{
    const int before = lookedForTheDialog;
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(lookedForTheDialog, before) << "the case before still looks for its dialog";
}

} // namespace
