// Shared test main: chooses the window system the tests run on, gives each run private settings
// and cache folders, and creates the application object the code under test expects.
//
// A test must give the same result on any machine: on a busy one, under a desktop with its
// window manager and its own Qt settings, with other test programs running at once. So nothing
// of the caller's display is used. Tests run on Qt's offscreen platform, where focus, the
// clipboard and window placement belong to the process alone; tests that need OpenGL (ctest sets
// VOVIZID_TEST_PLATFORM=xcb for them) get an X server of their own, which no other program
// shares and no window manager frames.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VOVIZID_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

namespace {

// An Xvfb server started for this process, ended with it (also when the process dies).
class PrivateXServer
{
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    ~PrivateXServer()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    }

    // Starts the server and returns its display name (":N"); empty when it cannot be started.
    std::string start()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return {};
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0)
            runServer(ready[1], parent);
        close(ready[1]);
        std::string display = pid_ > 0 ? readDisplayNumber(ready[0]) : std::string();
        close(ready[0]);
        return display.empty() ? display : ":" + display;
    }

private:
    // In the child: the server writes its display number to `readyFd` once it takes clients.
    [[noreturn]] static void runServer(int readyFd, pid_t parent)
    {
        // Ends with the test program, however that ends; in a process group of its own, so that
        // a signal a test sends to its own group does not reach it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        setpgid(0, 0);
        // Its output would hold the test's output open after the test has ended.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const int fd = dup(readyFd); // without close-on-exec
        const std::string fdText = std::to_string(fd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1600x1200x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }

    // The display number the server writes, or empty when it ends or stays silent for a minute
    // (a machine that is very busy starts it slowly).
    static std::string readDisplayNumber(int fd)
    {
        std::string number;
        pollfd wait {fd, POLLIN, 0};
        while (poll(&wait, 1, 60000) > 0) {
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

    pid_t pid_ = -1;
};

// Settings of the caller's desktop that change how Qt draws and sizes windows.
void forgetDesktopSettings()
{
    for (const char *name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
          "QT_USE_PHYSICAL_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
          "WAYLAND_DISPLAY"})
        qunsetenv(name);
}

// The user's configuration, caches and data stay out of the run, and what Qt, Mesa or
// fontconfig keep (shader caches among them) goes into `root`, removed with the run. The
// folders are made private to the user, as Qt wants its runtime folder. The program's own
// settings folder is left for the program to make.
void usePrivateUserFolders(const QString &root)
{
    qputenv("VOVIZID_CONFIG_DIR", QDir(root).filePath(QStringLiteral("config")).toLocal8Bit());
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

// Sets the platform the tests run on; false (with a message) when its display cannot be had.
bool chooseWindowSystem(PrivateXServer &server)
{
    forgetDesktopSettings();
    const QByteArray platform = qgetenv("VOVIZID_TEST_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No X connection for OpenGL either: what a test sees does not depend on a display.
        qunsetenv("DISPLAY");
        return true;
    }
    qputenv("QT_QPA_PLATFORM", platform);
    const std::string display = server.start();
    if (display.empty()) {
        std::fprintf(stderr, "These tests need an X server of their own, and Xvfb could not be "
                             "started (scripts/install-deps installs it).\n");
        return false;
    }
    qputenv("DISPLAY", display.c_str());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    PrivateXServer server;
    if (!chooseWindowSystem(server))
        return 1;
    QTemporaryDir userFolders;
    usePrivateUserFolders(userFolders.path());
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
