// Helpers shared by the tests: temporary folders, files written from bytes, outside checkers.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Runs the application's event loop until something ends it (a quit, the program's end) and
// returns its status; 1 when a minute passed without an end, so that a case that never ends still
// fails. A case that lets the program end runs it here: an end asked for while no application loop
// runs would stay behind and end every event loop of the cases after it at once.
inline int runApplicationUntilItEnds()
{
    QTimer giveUp;
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(60000);
    const int status = QCoreApplication::exec();
    // The program ends after its loop; a test goes on. A quit posted for the loop that has ended
    // (closing the last window posts one) would otherwise end every event loop run after it.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    return status;
}

// Writes `bytes` to `path`, creating or replacing the file.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A temporary folder whose path holds no '.', whatever the temporary folder (TMPDIR) is called:
// the program's save commands read a '.' anywhere in a chosen path as the start of an extension,
// so a test of a name typed without one needs such a folder. Not valid when no such folder can
// be made (the test then fails on it).
class DotFreeTemporaryDir
{
public:
    DotFreeTemporaryDir()
    {
        for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp"),
                                    QStringLiteral("/var/tmp"), QDir::currentPath()}) {
            if (base.contains('.'))
                continue;
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vovizid-XXXXXX"));
            if (dir->isValid()) {
                dir_ = std::move(dir);
                return;
            }
        }
    }
    bool isValid() const { return dir_ != nullptr; }
    QString path() const { return dir_ ? dir_->path() : QString(); }
    QString filePath(const QString &name) const { return dir_ ? dir_->filePath(name) : QString(); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// --- outside checkers ---------------------------------------------------------------------------
// Tests whose name holds "Interop" compare our output with independent programs (numpy, scipy,
// ImageMagick, admesh, poppler, emf2svg). Each skips with a reason when its checker is missing;
// scripts/install-deps installs them all.

// True when the outside program `name` is on the PATH (or, given as a path, executable).
inline bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

#define SKIP_WITHOUT_PROGRAM(name)                                                                 \
    do {                                                                                           \
        if (!haveProgram(name))                                                                    \
            GTEST_SKIP() << "needs " << (name) << " (scripts/install-deps installs it)";           \
    } while (0)

// What a checker run gave.
struct CheckerRun
{
    bool finished = false; // ended by itself within the time limit
    int exitCode = -1; // -1 when it did not exit normally
    QByteArray output; // standard output, trimmed
    std::string errors; // standard error, for failure messages
};

// Runs `program` with `arguments` (no shell), `input` on its standard input, a minute at most.
inline CheckerRun runChecker(const QString &program, const QStringList &arguments,
                             const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (process.waitForStarted(60000)) {
        process.write(input);
        process.closeWriteChannel();
    }
    CheckerRun run;
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (run.finished)
        run.exitCode = process.exitCode();
    else
        process.kill();
    run.output = process.readAllStandardOutput().trimmed();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

// The system Python, not whatever python3 comes first on the PATH: the Debian packages of numpy
// and scipy are the references.
inline constexpr char SystemPython[] = "/usr/bin/python3";

// Runs the Python `script` with `arguments` (sys.argv[1:]) and `input` under the system Python.
inline CheckerRun runSystemPython(const QString &script, const QStringList &arguments = {},
                                  const QByteArray &input = {})
{
    return runChecker(SystemPython, QStringList {"-c", script} + arguments, input);
}

// True when the system Python can import `module`.
inline bool systemPythonHas(const QString &module)
{
    return runSystemPython("import " + module).exitCode == 0;
}

// Interop tests skip with a reason when the system Python lacks the Debian `package`'s module.
#define SKIP_WITHOUT_PYTHON_MODULE(module, package)                                                \
    do {                                                                                           \
        if (!systemPythonHas(module))                                                              \
            GTEST_SKIP() << "needs " << SystemPython << " with " << (package)                      \
                         << " (scripts/install-deps installs it)";                                 \
    } while (0)
