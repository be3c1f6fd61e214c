// Helpers shared by the tests: temporary folders, files written from bytes, outside checkers.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// True when the outside program `name` is on the PATH; interop tests skip with a reason otherwise.
inline bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

#define SKIP_WITHOUT_PROGRAM(name)                                                                 \
    do {                                                                                           \
        if (!haveProgram(name))                                                                    \
            GTEST_SKIP() << "needs " << (name) << " (scripts/install-deps installs it)";           \
    } while (0)
