// A stand-in for the Scilab console in tests: a small /bin/sh program that records its arguments
// and a copy of the data file (its last argument), then runs the shell lines the test gives it,
// which may write a result into the run folder, fail, or hang.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FakeScilab
{
public:
    // `body` runs after the recording; in it, $RUN is the run folder (the argument before the data
    // file) and $DATA the data file.
    explicit FakeScilab(const QString &body = {})
    {
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '")
            + argsFile() + QStringLiteral("'\n"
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
