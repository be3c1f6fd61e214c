// A stand-in for the Scilab console in tests: a small /bin/sh program that records its process
// id, its arguments and a copy of the data file (its last argument), then runs the shell lines the
// test gives it, which may write a result into the run folder, fail, hang, or hand the waiting to
// a child as Scilab's launcher does.
#pragma once

#include "../Processes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

inline bool processEnds(qint64 pid)
{
    return endsInAWhile([pid] { return processAlive(pid); });
}
inline bool processGroupEnds(qint64 group)
{
    return endsInAWhile([group] { return processGroupAlive(group); });
}

// The process's temporary folder (TMPDIR) moved to a fresh folder while this lives, so that a test
// sees what a run leaves behind there.
class PrivateTemporaryFolder
{
public:
    PrivateTemporaryFolder() : previous_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~PrivateTemporaryFolder()
    {
        if (previous_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder &) = delete;
    PrivateTemporaryFolder &operator=(const PrivateTemporaryFolder &) = delete;

    QString path() const { return dir_.path(); }
    // What the folder holds, names only.
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

class FakeScilab
{
public:
    // `body` runs after the recording; in it, $RUN is the run folder (the argument before the data
    // file), $DATA the data file and $FAKE the folder of this fake.
    explicit FakeScilab(const QString &body = {})
    {
        const QString script = QStringLiteral("#!/bin/sh\nFAKE='") + folder()
            + QStringLiteral("'\n"
                             "echo $$ > \"$FAKE/launcher.pid\"\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '")
            + argsFile()
            + QStringLiteral("'\n"
                             "for a in \"$@\"; do PREV=\"$RUN_CAND\"; RUN_CAND=\"$a\"; "
                             "done\n"
                             "RUN=\"$PREV\"; DATA=\"$RUN_CAND\"\n"
                             "cp \"$DATA\" '")
            + dataCopy() + QStringLiteral("' 2>/dev/null\n") + body + '\n';
        QFile file(program());
        file.open(QIODevice::WriteOnly);
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A body shaped like Debian's scilab-cli: the launcher script starts the console as its
    // child and waits for it; here the child records its process id and sleeps.
    static QString childWaits(int seconds = 60)
    {
        return QStringLiteral("sh -c 'echo $$ > \"$1\"; exec sleep %1' sh \"$FAKE/child.pid\" &\n"
                              "wait\n")
            .arg(seconds);
    }
    // The same shape with a console that, told to end (SIGTERM), first leaves the mark
    // terminatedMark() as Scilab would clean up, and then ends.
    static QString childMarksTermination(int seconds = 60)
    {
        return childInSubshell(QStringLiteral("trap 'touch \"$FAKE/terminated\"; exit 0' TERM"),
                               seconds);
    }
    // The same shape with a console that ignores SIGTERM.
    static QString childIgnoresTermination(int seconds = 60)
    {
        return childInSubshell(QStringLiteral("trap '' TERM"), seconds);
    }
    QString terminatedMark() const { return dir_.filePath(QStringLiteral("terminated")); }

    QString childPidFile() const { return dir_.filePath(QStringLiteral("child.pid")); }
    // The process id the fake wrote once its console is ready to be stopped, 0 before that: the
    // console's own where it becomes the sleep (childWaits), or, where the console sets its
    // SIGTERM handling (childMarksTermination, childIgnoresTermination), that of the sleep it
    // waits for, not the console's.
    qint64 childPid() const { return pidIn(childPidFile()); }
    // The launcher's process id, which names the run's process group; 0 before it started.
    qint64 launcherPid() const { return pidIn(dir_.filePath(QStringLiteral("launcher.pid"))); }

    QString program() const { return dir_.filePath(QStringLiteral("scilab-cli")); }
    QString argsFile() const { return dir_.filePath(QStringLiteral("args.txt")); }
    QString dataCopy() const { return dir_.filePath(QStringLiteral("data.txt")); }
    QString folder() const { return dir_.path(); }

    // The arguments of the last start, one per entry.
    QStringList arguments() const
    {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QByteArray data() const
    {
        QFile file(dataCopy());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The console as a subshell of the launcher: it sets its signal handling with `trap`, starts
    // a sleep and waits for it, so that a trapped signal is handled at once. It says it is ready
    // (the sleep's process id) only from there, with shell built-ins: a shell that gets a trapped
    // signal while it waits for a command in the foreground may end without running its trap
    // (dash does, now and then, on a busy machine).
    static QString childInSubshell(const QString &trap, int seconds)
    {
        return QStringLiteral("(\n%1\nsleep %2 &\necho $! > \"$FAKE/child.pid\"\nwait\n) &\n"
                              "wait\n")
            .arg(trap)
            .arg(seconds);
    }

    static qint64 pidIn(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

    QTemporaryDir dir_;
};
