// Tests of the termination signals: each reaches the GUI thread as `received` and the process
// lives on, whichever thread the system hands the signal to, however many come at once; a
// handler that was there before still hears each; once uninstalled, the signals are the
// system's again.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

struct Received
{
    QList<int> numbers;
    bool offTheGuiThread = false;
};

// Pumps events until `received` has heard something or 20 s have passed.
void waitFor(const Received &received)
{
    const QDeadlineTimer deadline(20000);
    while (received.numbers.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class TerminationSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connection
            = QObject::connect(&termination, &TerminationSignals::received, [this](int number) {
                  received.numbers << number;
                  received.offTheGuiThread = received.offTheGuiThread
                      || QThread::currentThread() != QCoreApplication::instance()->thread();
              });
    }
    void TearDown() override { QObject::disconnect(connection); }

    TerminationSignals &termination = TerminationSignals::install();
    QMetaObject::Connection connection;
    Received received;
};

TEST_F(TerminationSignalsTest, EachSignalArrivesOnTheGuiThread)
{
    EXPECT_EQ(&TerminationSignals::install(), &termination) << "installed twice";
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    EXPECT_FALSE(TerminationSignals::handles(SIGUSR1));
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        // A signal the tests were started with ignored stays ignored.
        if (!TerminationSignals::handles(number))
            continue;
        received = {};
        // From another thread, so that the system may hand the signal to any thread.
        std::thread([number] { ::kill(::getpid(), number); }).join();
        waitFor(received);
        EXPECT_EQ(received.numbers, QList<int> {number}) << "signal " << number;
        EXPECT_FALSE(received.offTheGuiThread) << "signal " << number;
    }
}

// Signals that come faster than the GUI thread reads them (many more than the socket holds) never
// block the process; they wake the GUI thread, which reads them all, so that a later signal wakes
// it again.
TEST_F(TerminationSignalsTest, ABurstOfSignalsNeverBlocks)
{
    for (int i = 0; i < 10000; ++i)
        ::kill(::getpid(), SIGTERM);
    waitFor(received);
    EXPECT_FALSE(received.numbers.isEmpty());
    EXPECT_EQ(received.numbers.value(0), SIGTERM);

    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    received = {};
    ::kill(::getpid(), SIGTERM);
    waitFor(received);
    EXPECT_EQ(received.numbers, QList<int> {SIGTERM});
}

void *handlerOf(int number)
{
    struct sigaction action = {};
    ::sigaction(number, nullptr, &action);
    return reinterpret_cast<void *>(action.sa_handler);
}

// When the loop that heard the signals is over, the handlers the process had come back, and a
// signal that came but was not handled is not taken by the next loop; a new install takes the
// signals over again.
TEST_F(TerminationSignalsTest, UninstallGivesTheSignalsBackAndForgetsTheUnhandledOnes)
{
    TerminationSignals::uninstall();
    std::map<int, void *> before;
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        before[number] = handlerOf(number);
    ASSERT_EQ(&TerminationSignals::install(), &termination);
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    ::kill(::getpid(), SIGTERM); // heard, not handled: no event is handled before the uninstall
    TerminationSignals::uninstall();
    for (const auto &[number, handler] : before) {
        EXPECT_FALSE(TerminationSignals::handles(number)) << "signal " << number;
        EXPECT_EQ(handlerOf(number), handler) << "signal " << number;
    }

    EXPECT_EQ(&TerminationSignals::install(), &termination);
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(received.numbers.isEmpty()) << "the signal before the uninstall came through";
    ::kill(::getpid(), SIGTERM);
    waitFor(received);
    EXPECT_EQ(received.numbers, QList<int> {SIGTERM});
}

// What the handler in place before the install heard.
volatile std::sig_atomic_t heardBefore = 0;
volatile std::sig_atomic_t heardFrom = 0;

void handlerBefore(int number, siginfo_t *info, void *)
{
    heardBefore = number;
    heardFrom = info->si_pid;
}

// Whoever handled a signal before the program took it (the process that runs tests, for one)
// still hears it, with who sent it, while the program turns it into its own end.
TEST_F(TerminationSignalsTest, AHandlerThatWasThereBeforeHearsEachSignal)
{
    TerminationSignals::uninstall();
    struct sigaction before = {}, previous = {};
    before.sa_sigaction = handlerBefore;
    sigemptyset(&before.sa_mask);
    before.sa_flags = SA_SIGINFO;
    ::sigaction(SIGTERM, &before, &previous);
    TerminationSignals::install();
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    heardBefore = 0;

    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    waitFor(received);
    EXPECT_EQ(received.numbers, QList<int> {SIGTERM});
    EXPECT_EQ(heardBefore, SIGTERM);
    EXPECT_EQ(heardFrom, ::getpid());

    TerminationSignals::uninstall();
    EXPECT_EQ(handlerOf(SIGTERM), reinterpret_cast<void *>(handlerBefore));
    ::sigaction(SIGTERM, &previous, nullptr);
}

} // namespace
