// A stand-in for the Scilab console in tests: a small /bin/sh program that records its arguments
// and a copy of the data file (its last argument), then runs the shell lines the test gives it,
// which may write a result into the run folder, fail, hang, or hand the waiting to a child as
// Scilab's launcher does.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// True while process `pid` exists and has not ended (a zombie has ended).
inline bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 || nameEnd + 2 >= text.size() || text[nameEnd + 2] != 'Z';
}

// Gives a killed process a while to go; false when it is still there after that.
inline bool processEnds(qint64 pid)
{
    const QDeadlineTimer deadline(20000);
    while (processAlive(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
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
    QString childPidFile() const { return dir_.filePath(QStringLiteral("child.pid")); }
    // The child's process id, 0 while it has not written it.
    qint64 childPid() const
    {
        QFile file(childPidFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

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
    QTemporaryDir dir_;
};
