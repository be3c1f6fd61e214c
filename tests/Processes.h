// What a test sees of other processes through /proc: whether a process, a process group or a
// session still has something running, and a while for them to end.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// The fields of /proc/<pid>/stat after the command name (state first), empty when the process is
// gone.
inline QList<QByteArray> processStat(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray> {} : text.mid(nameEnd + 2).split(' ');
}

// True while process `pid` exists and has not ended (a zombie has ended).
inline bool processAlive(qint64 pid)
{
    const QList<QByteArray> fields = processStat(QString::number(pid));
    return !fields.isEmpty() && fields[0] != "Z";
}

// The ids of the processes, not ended, whose stat field `field` (after the name: 2 the process
// group, 3 the session) is `value`.
inline QStringList processesWhose(int field, qint64 value)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        const QList<QByteArray> fields = processStat(entry);
        if (fields.size() > field && fields[0] != "Z" && fields[field].toLongLong() == value)
            found << entry;
    }
    return found;
}

// True while a process of process group `group` exists and has not ended.
inline bool processGroupAlive(qint64 group)
{
    return !processesWhose(2, group).isEmpty();
}

// The processes of session `session` still running.
inline QStringList processesOfSession(qint64 session)
{
    return processesWhose(3, session);
}

// Gives a stopped process (or group) `ms` to go; false when it is still there after that.
inline bool endsInAWhile(const std::function<bool()> &alive, int ms = 20000)
{
    const QDeadlineTimer deadline(ms);
    while (alive()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}
