// Shared test main: chooses the window system each case runs on, gives each run private settings
// and cache folders, creates the application object the code under test expects, and starts every
// case from the same program state.
//
// A test must give the same result on any machine: on a busy one, under a desktop with its
// window manager and its own Qt settings, with other test programs running at once. So nothing
// of the caller's display is used, and the display a case gets follows from its name alone,
// however the program is started (by ctest, one case at a time, or by hand):
// - most cases run on Qt's offscreen platform, where focus, the clipboard and window placement
//   belong to the process alone;
// - cases with "GL" in their name need OpenGL, and cases with "RealInput" in their name send
//   their input through the display server (xdotool, tests/RealInput.h): both get an X server of
//   their own (Xvfb) that no other program shares and no window manager frames;
// - cases with "WindowManager" in their name check what the program does under a window manager
//   and get an X server of their own with openbox running on it.
// A run that selects cases of several kinds runs each kind in a process of its own.
//
// A run stops when told, as any program would: SIGTERM, SIGINT or SIGHUP sent to the test
// program's own process or to its group (Ctrl+C) stops the cases' process too, and the run then
// ends by that signal. A case that holds the program's own termination handlers takes the signal
// as its program's end; the run stops once that case has ended.
#include "platform/Dialogs.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef VOVIZID_TEST_WIDGETS
#include "platform/LongOperation.h"
#include "shell/ToolRegistry.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

class IniFile;

// State kept by the program's higher layers, put back after each case by the programs that link
// them. A test program links only the libraries its cases use, and a layer it does not link has
// no state to put back: these are declared weak, and are null in a program that lacks them.
[[gnu::weak]] void CloseIniFile(); // shell: the settings object
[[gnu::weak]] void setSettings(IniFile *file); // data: the settings its readers see
[[gnu::weak]] void forgetShownPaletteMessages(); // data: palette messages given once a run
#ifdef VOVIZID_TEST_WIDGETS
[[gnu::weak]] ToolRegistry &toolRegistry(); // shell: the commands the tools registered
#endif

namespace {

// How long a helper program (the X server, the window manager) may take to come up: a machine
// that is very busy starts them slowly.
constexpr int HelperStartMs = 60000;

// What a case runs on, by its name.
enum class CaseDisplay { Offscreen, PrivateX, PrivateXWithWindowManager };

CaseDisplay displayFor(const std::string &caseName)
{
    if (caseName.find("WindowManager") != std::string::npos)
        return CaseDisplay::PrivateXWithWindowManager;
    if (caseName.find("GL") != std::string::npos || caseName.find("RealInput") != std::string::npos)
        return CaseDisplay::PrivateX;
    return CaseDisplay::Offscreen;
}

// The signals that stop a run: `kill`, Ctrl+C, a closed terminal.
constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool isStopSignal(int number)
{
    return std::find(std::begin(StopSignals), std::end(StopSignals), number)
        != std::end(StopSignals);
}

using StopHandler = void (*)(int, siginfo_t *, void *);

bool isInPlace(int number, StopHandler handler)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == handler;
}

// Takes the stop signals, except one the run was started with ignored (nohup ignores SIGHUP).
void takeStopSignals(StopHandler handler)
{
    for (const int number : StopSignals) {
        struct sigaction current = {};
        ::sigaction(number, nullptr, &current);
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

// Ends the process by `number` as its default action does, so that whoever started the run sees
// by what it was stopped.
[[noreturn]] void endBy(int number)
{
    std::fflush(nullptr);
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(number);
    std::_Exit(128 + number);
}

// In the process that runs the cases. A case that holds the program's termination handlers
// (TerminationSignals) turns a stop signal into its program's end, and the run would go on with
// the next case; the handlers call this one, which was in place before them, for each signal.
// A signal from outside the process is then kept, and the run stops once the case has ended
// (stopIfToldDuringTheCase). The signals a case sends its own process are its own business.
// Between such cases a stop signal ends the process at once, as by default.
volatile std::sig_atomic_t stopAfterTheCase = 0;

void onStopSignalInTheCases(int number, siginfo_t *info, void *)
{
    if (isInPlace(number, onStopSignalInTheCases)) {
        // Delivered once the handler returns, with the default action.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    const bool sentByThisProcess = info->si_code <= 0 && info->si_pid == ::getpid();
    if (!sentByThisProcess)
        stopAfterTheCase = number;
}

// In the process that runs cases apart (runApart): a stop signal is passed on to the cases'
// process, and the run stops once that has ended.
volatile std::sig_atomic_t casesProcess = 0;
volatile std::sig_atomic_t stopSignal = 0;

void passStopSignalToTheCases(int number, siginfo_t *, void *)
{
    stopSignal = number;
    if (casesProcess > 0)
        ::kill(casesProcess, number);
}

// In a child about to run a helper program: it ends with the test program, however that ends,
// and sits in a process group of its own, so that a signal a test sends to its own group does
// not reach it. Its output would hold the test's output open after the test has ended.
void detachHelper(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

void endHelper(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    pid = -1;
}

// An Xvfb server started for this process, optionally with openbox managing its windows; both
// end with the process (also when it dies).
class PrivateXServer
{
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    ~PrivateXServer()
    {
        // The window manager first: without its server it would only complain.
        endHelper(windowManager_);
        endHelper(server_);
    }

    // Starts the server and returns its display name (":N"); empty when it cannot be started.
    std::string start()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return {};
        const pid_t parent = getpid();
        server_ = fork();
        if (server_ == 0)
            runServer(ready[1], parent);
        close(ready[1]);
        std::string display = server_ > 0 ? readDisplayNumber(ready[0]) : std::string();
        close(ready[0]);
        return display.empty() ? display : ":" + display;
    }

    // Starts openbox on the server, whose name is in DISPLAY; true once it manages windows.
    // openbox runs its start-up command when it has taken the screen: the command signals this
    // process, which waits for that signal or for openbox to end.
    bool startWindowManager()
    {
        sigset_t started, before;
        sigemptyset(&started);
        sigaddset(&started, SIGUSR1);
        sigprocmask(SIG_BLOCK, &started, &before);
        const pid_t parent = getpid();
        windowManager_ = fork();
        if (windowManager_ == 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            detachHelper(parent);
            const std::string signalParent = "sh -c 'kill -USR1 " + std::to_string(parent) + "'";
            execlp("openbox", "openbox", "--sm-disable", "--startup", signalParent.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        const bool running = windowManager_ > 0 && waitForSignal(started, windowManager_);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return running;
    }

private:
    // In the child: the server writes its display number to `readyFd` once it takes clients.
    [[noreturn]] static void runServer(int readyFd, pid_t parent)
    {
        detachHelper(parent);
        const int fd = dup(readyFd); // without close-on-exec
        const std::string fdText = std::to_string(fd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1600x1200x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }

    // The display number the server writes, or empty when it ends or stays silent too long.
    static std::string readDisplayNumber(int fd)
    {
        std::string number;
        pollfd wait {fd, POLLIN, 0};
        while (poll(&wait, 1, HelperStartMs) > 0) {
            char c = 0;
            const ssize_t got = read(fd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            number += c;
        }
        return number;
    }

    // True when one of the blocked signals `wanted` arrives before `helper` ends or time runs out.
    static bool waitForSignal(const sigset_t &wanted, pid_t helper)
    {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(HelperStartMs);
        const timespec step {0, 50 * 1000 * 1000};
        while (std::chrono::steady_clock::now() < deadline) {
            if (sigtimedwait(&wanted, nullptr, &step) >= 0)
                return true;
            if (waitpid(helper, nullptr, WNOHANG) == helper)
                return false;
        }
        return false;
    }

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

// Settings of the caller's desktop that change how Qt draws and sizes windows.
void forgetDesktopSettings()
{
    for (const char *name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
          "QT_USE_PHYSICAL_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
          "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY",
          "SESSION_MANAGER"})
        qunsetenv(name);
}

// The user's configuration, caches and data stay out of the run, and what Qt, Mesa, fontconfig
// or openbox keep (shader caches among them) goes into `root`, removed with the run. The
// folders are made private to the user, as Qt wants its runtime folder. The program's own
// settings folder is each case's own (CaseStart).
void usePrivateUserFolders(const QString &root)
{
    const struct
    {
        const char *variable;
        const char *folder;
    } folders[] = {{"XDG_CONFIG_HOME", "xdg-config"},
                   {"XDG_CACHE_HOME", "xdg-cache"},
                   {"XDG_DATA_HOME", "xdg-data"},
                   {"XDG_STATE_HOME", "xdg-state"},
                   {"XDG_RUNTIME_DIR", "xdg-runtime"}};
    for (const auto &f : folders) {
        const QString path = QDir(root).filePath(QString::fromLatin1(f.folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(f.variable, path.toLocal8Bit());
    }
}

// Sets the platform for `display`; false (with a message) when its display cannot be had.
bool chooseWindowSystem(CaseDisplay display, PrivateXServer &server)
{
    if (display == CaseDisplay::Offscreen) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No X connection for OpenGL either: what a test sees does not depend on a display.
        qunsetenv("DISPLAY");
        return true;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    const std::string name = server.start();
    if (name.empty()) {
        std::fprintf(stderr,
                     "These tests need an X server of their own, and Xvfb could not be "
                     "started (scripts/install-deps installs it).\n");
        return false;
    }
    qputenv("DISPLAY", name.c_str());
    if (display == CaseDisplay::PrivateXWithWindowManager && !server.startWindowManager()) {
        std::fprintf(stderr,
                     "These tests need a window manager on their X server, and openbox "
                     "could not be started (scripts/install-deps installs it).\n");
        return false;
    }
    return true;
}

// True when `name` ("Suite.Case") is selected by GoogleTest's filter: positive patterns, then
// after a '-' negative ones, separated by ':', with '*' and '?' as wildcards.
bool filterSelects(const std::string &filter, const std::string &name)
{
    const auto anyMatches = [&name](const std::string &patterns) {
        std::size_t start = 0;
        while (start <= patterns.size()) {
            const std::size_t end = std::min(patterns.find(':', start), patterns.size());
            const std::string pattern = patterns.substr(start, end - start);
            if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
                return true;
            start = end + 1;
        }
        return false;
    };
    const std::size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const std::string negative
        = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    return (positive.empty() || anyMatches(positive)) && !anyMatches(negative);
}

// The selected cases by the display they need.
std::map<CaseDisplay, std::vector<std::string>> selectedCasesByDisplay()
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    std::map<CaseDisplay, std::vector<std::string>> cases;
    const testing::UnitTest &tests = *testing::UnitTest::GetInstance();
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const testing::TestSuite &suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const std::string suiteName = suite.name(), caseName = suite.GetTestInfo(t)->name();
            const std::string name = suiteName + "." + caseName;
            const bool disabled
                = suiteName.rfind("DISABLED_", 0) == 0 || caseName.rfind("DISABLED_", 0) == 0;
            if ((disabledToo || !disabled) && filterSelects(filter, name))
                cases[displayFor(name)].push_back(name);
        }
    }
    return cases;
}

// In the cases' process runApart starts, before it runs this program: the stop signals act by
// default, and the process ends with `parent` (a parent killed outright cannot pass a signal on).
void followParent(pid_t parent, const sigset_t &mask)
{
    for (const int number : StopSignals)
        if (isInPlace(number, passStopSignalToTheCases))
            std::signal(number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent ended before the line above.
    if (getppid() != parent)
        _exit(1);
}

// Runs this program again with `arguments` (its own, as it was started) on `cases` only; its
// exit status. When a stop signal came, or stopped the cases' process, stopSignal holds it.
int runApart(std::vector<std::string> arguments, const std::vector<std::string> &cases)
{
    std::string filter = "--gtest_filter=";
    for (const std::string &name : cases)
        filter += name + ":";
    // The last filter given is the one that holds.
    arguments.push_back(filter);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // Held until the child's id is known, so that no signal misses it.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int number : StopSignals)
        sigaddset(&stops, number);
    sigprocmask(SIG_BLOCK, &stops, &before);
    if (stopSignal != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return 1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        followParent(parent, before);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    casesProcess = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child < 0)
        return 1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    casesProcess = 0;
    // The cases' process was stopped by a signal sent to it alone: so is the run.
    if (WIFSIGNALED(status) && isStopSignal(WTERMSIG(status)) && stopSignal == 0)
        stopSignal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs the cases of each display in a process of its own (runApart), one kind after the other;
// the highest exit status. A stop signal ends the process by that signal.
int runEachDisplayApart(const std::vector<std::string> &arguments,
                        const std::map<CaseDisplay, std::vector<std::string>> &cases)
{
    takeStopSignals(passStopSignalToTheCases);
    int status = 0;
    for (const auto &[kind, names] : cases) {
        status = std::max(status, runApart(arguments, names));
        if (stopSignal != 0)
            endBy(stopSignal);
    }
    return status;
}

#ifdef VOVIZID_TEST_WIDGETS
// Windows a case left open; they are named on the error output and go. A case must end with no
// window left: a window that stays would change the cases after it.
bool closeWindowsLeftOpen(const testing::TestInfo &info)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (windows.isEmpty())
        return false;
    std::string names;
    std::vector<QPointer<QWidget>> left;
    for (QWidget *window : windows) {
        names += std::string(" ") + window->metaObject()->className();
        left.emplace_back(window);
    }
    std::fprintf(stderr, "%s.%s left windows open:%s\n", info.test_suite_name(), info.name(),
                 names.c_str());
    for (const QPointer<QWidget> &window : left)
        delete window.data();
    return true;
}
#endif

// Each case is a run of the program of its own, and the cases of a program share one process.
// What a run keeps for the life of the process would reach the cases after it, and only when they
// run after it: a case would pass alone and fail shuffled or repeated. So every case starts as
// the process did: with a settings folder of its own that nothing has made yet and no settings
// object open, the termination signals handled as the process was started, no dialogs installed
// and nothing recorded by the stand-in, nothing queued for the event loop and no quit waiting for
// work to end, no status-bar plug, no tool command registered, no palette message given yet, and
// the application's name as it was. A case that leaves windows open fails the run.
class CaseStart : public testing::EmptyTestEventListener
{
public:
    explicit CaseStart(const QString &root)
        : root_(root), applicationName_(QCoreApplication::applicationName())
    { }
    bool anyWindowLeft() const { return anyWindowLeft_; }

private:
    void OnTestStart(const testing::TestInfo &) override
    {
        settingsFolder_ = QDir(root_).filePath(QStringLiteral("settings-%1").arg(++cases_));
        qputenv("VOVIZID_CONFIG_DIR", settingsFolder_.toLocal8Bit());
    }

    void OnTestEnd([[maybe_unused]] const testing::TestInfo &info) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef VOVIZID_TEST_WIDGETS
        anyWindowLeft_ = closeWindowsLeftOpen(info) || anyWindowLeft_;
#endif
        endTheRun();
        stopIfToldDuringTheCase(info);
    }

    void endTheRun()
    {
        // Calls and boxes queued on the application belong to the run that queued them, and so
        // does a quit posted for its loop. So do zero-delay calls made without an object: Qt
        // posts them to the main thread's object.
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
        QCoreApplication::removePostedEvents(QCoreApplication::instance()->thread());
#ifdef VOVIZID_TEST_WIDGETS
        LongOperation::forgetWhatWaitsForNoWork();
        LongOperation::installStatusBar({});
        if (toolRegistry)
            toolRegistry() = ToolRegistry();
#endif
        // Before the settings' last write, which may report a failure: dialogs the case
        // installed may be gone.
        Dialogs::install(nullptr);
        if (CloseIniFile)
            CloseIniFile();
        if (setSettings)
            setSettings(nullptr);
        QDir(settingsFolder_).removeRecursively();
        if (auto *standIn = dynamic_cast<ScriptedDialogs *>(&Dialogs::instance()))
            standIn->clear();
        TerminationSignals::uninstall();
        if (forgetShownPaletteMessages)
            forgetShownPaletteMessages();
        QCoreApplication::setApplicationName(applicationName_);
    }

    // A stop signal that came while the case held the program's termination handlers ends the
    // process now, by that signal; the run's folders go first.
    void stopIfToldDuringTheCase(const testing::TestInfo &info)
    {
        const int number = stopAfterTheCase;
        if (number == 0)
            return;
        std::fprintf(stderr, "%s.%s %s; the run stops on the signal that came during it (%s).\n",
                     info.test_suite_name(), info.name(),
                     info.result()->Passed() ? "passed" : "failed", strsignal(number));
        QDir(root_).removeRecursively();
        endBy(number);
    }

    const QString root_;
    const QString applicationName_;
    QString settingsFolder_;
    int cases_ = 0;
    bool anyWindowLeft_ = false;
};

// Runs the selected cases, each from the same start (CaseStart), in the run's folder `root`;
// failed also when a case left windows open.
int runCases(const QString &root)
{
    auto *caseStart = new CaseStart(root); // owned by GoogleTest from here on
    testing::UnitTest::GetInstance()->listeners().Append(caseStart);
    const int status = RUN_ALL_TESTS();
    return status != 0 ? status : caseStart->anyWindowLeft() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    forgetDesktopSettings();
    const std::vector<std::string> arguments(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    CaseDisplay display = CaseDisplay::Offscreen;
    if (!GTEST_FLAG_GET(list_tests)) {
        const auto cases = selectedCasesByDisplay();
        if (cases.size() > 1)
            return runEachDisplayApart(arguments, cases);
        if (!cases.empty())
            display = cases.begin()->first;
    }
    takeStopSignals(onStopSignalInTheCases);
    QTemporaryDir userFolders;
    usePrivateUserFolders(userFolders.path());
    PrivateXServer server;
    if (!chooseWindowSystem(display, server))
        return 1;
    TestApplication app(argc, argv);
    return runCases(userFolders.path());
}
