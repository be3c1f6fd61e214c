// Tests of the shared test main, run on a test program of their own (TestMainSubject.cpp) as a
// user runs one: a stop signal sent to the program's own id or to its group (as Ctrl+C sends it)
// stops every process of the run, and the run ends by that signal; a case that fails early
// leaves nothing queued for the next.
#include "../Processes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the subject may take to reach a point or to end: long, for a busy machine.
constexpr auto Patience = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

// The processes of session `session` still running, as "id (name)".
std::vector<std::string> processesOfSessionNamed(pid_t session)
{
    std::vector<std::string> found;
    for (const QString &id : processesOfSession(session)) {
        QFile name("/proc/" + id + "/comm");
        name.open(QIODevice::ReadOnly);
        found.push_back((id + " (" + name.readAll().trimmed() + ")").toStdString());
    }
    return found;
}

// The subject run with `arguments`, in a session and process group of its own (its id names
// both), with the stop signals acting by default whatever the tests were started with; its
// output read through a pipe. Whatever is left of the session goes when the run is destroyed.
class SubjectRun
{
public:
    explicit SubjectRun(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), TEST_MAIN_SUBJECT);
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            dup2(output[1], STDOUT_FILENO);
            dup2(output[1], STDERR_FILENO);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                std::signal(number, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(output[1]);
        output_ = output[0];
        fcntl(output_, F_SETFL, O_NONBLOCK);
    }

    SubjectRun(const SubjectRun &) = delete;
    SubjectRun &operator=(const SubjectRun &) = delete;

    ~SubjectRun()
    {
        if (pid_ > 0) {
            for (const QString &process : processesOfSession(pid_))
                ::kill(process.toInt(), SIGKILL);
            if (!ended_)
                while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
        }
        if (output_ >= 0)
            close(output_);
    }

    pid_t pid() const { return pid_; }
    const std::string &output() const { return text_; }
    // The wait status, once ended.
    int status() const { return status_; }

    // True once the subject has written `line` as a line of its own.
    bool waitForLine(const std::string &line)
    {
        const auto deadline = Clock::now() + Patience;
        while (!hasLine(line) && Clock::now() < deadline && readFor(50))
            ;
        return hasLine(line);
    }

    // True once the subject has ended.
    bool waitForEnd()
    {
        const auto deadline = Clock::now() + Patience;
        while (!ended_ && Clock::now() < deadline) {
            readFor(50);
            ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        }
        readFor(0);
        return ended_;
    }

    // The processes of the run's session still running once every one of them had the time to
    // end.
    std::vector<std::string> processesLeft() const
    {
        endsInAWhile([this] { return !processesOfSession(pid_).isEmpty(); },
                     std::chrono::milliseconds(Patience).count());
        return processesOfSessionNamed(pid_);
    }

private:
    bool hasLine(const std::string &line) const
    {
        return ("\n" + text_).find("\n" + line + "\n") != std::string::npos;
    }

    // Reads what the subject wrote within `ms`; false once its output is closed.
    bool readFor(int ms)
    {
        pollfd wait {output_, POLLIN, 0};
        if (poll(&wait, 1, ms) <= 0)
            return true;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(output_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, std::size_t(got));
        return got != 0;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
    bool ended_ = false;
    int status_ = 0;
};

std::string describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("ended by ") + strsignal(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

struct StopCase
{
    const char *name;
    const char *cases; // the subject's cases the run selects
    const char *ready; // the line the subject writes once it waits for the signal
    int signalNumber;
    bool toTheGroup; // else to the subject's own id
};

void PrintTo(const StopCase &stop, std::ostream *out)
{
    *out << stop.name;
}

// A waiting case is stopped by the signal's default action; a case that holds the program's
// termination handlers ends its program's loop on the signal, and then the run stops. A run of
// offscreen and X server cases runs each kind in a process of its own, which must go too.
const StopCase stopCases[] = {
    {"AloneWaitingTermToItsId", "Cases.WaitForTheSignal", "waiting", SIGTERM, false},
    {"AloneHoldingTermToItsId", "Cases.HoldTheTerminationSignals", "holding", SIGTERM, false},
    {"AloneHoldingIntToItsGroup", "Cases.HoldTheTerminationSignals", "holding", SIGINT, true},
    {"ApartWaitingTermToItsId", "Cases.WaitForTheSignal:Cases.GLRunsApart", "waiting", SIGTERM,
     false},
    {"ApartWaitingIntToItsGroup", "Cases.WaitForTheSignal:Cases.GLRunsApart", "waiting", SIGINT,
     true},
    {"ApartHoldingHupToItsId", "Cases.HoldTheTerminationSignals:Cases.GLRunsApart", "holding",
     SIGHUP, false},
    {"ApartHoldingTermToItsGroup", "Cases.HoldTheTerminationSignals:Cases.GLRunsApart", "holding",
     SIGTERM, true},
};

class StopSignalTest : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(StopSignalTest, EndsEveryProcessOfTheRunByTheSignal)
{
    const StopCase &stop = GetParam();
    SubjectRun run({std::string("--gtest_filter=") + stop.cases, "--gtest_repeat=1000"});
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.waitForLine(stop.ready)) << run.output();
    ::kill(stop.toTheGroup ? -run.pid() : run.pid(), stop.signalNumber);

    ASSERT_TRUE(run.waitForEnd()) << "the run goes on:\n" << run.output();
    EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == stop.signalNumber)
        << describe(run.status()) << "\n"
        << run.output();
    const std::vector<std::string> left = run.processesLeft();
    EXPECT_TRUE(left.empty()) << "left running:\n" << joined(left) << run.output();
}

// A case that fails before the dialog it answers opens leaves its zero-delay call, which looks
// for the dialog and queues itself again, behind; it must not run on in the next case.
TEST(CaseStartTest, ACaseThatFailsEarlyLeavesNothingQueuedForTheNext)
{
    SubjectRun run({"--gtest_filter=Cases.EndsBeforeItsDialogOpens:"
                    "Cases.FindsNothingQueuedByTheCaseBefore"});
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.waitForEnd()) << run.output();
    EXPECT_NE(run.output().find("[  FAILED  ] Cases.EndsBeforeItsDialogOpens"), std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("[       OK ] Cases.FindsNothingQueuedByTheCaseBefore"),
              std::string::npos)
        << run.output();
}

INSTANTIATE_TEST_SUITE_P(, StopSignalTest, ::testing::ValuesIn(stopCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
