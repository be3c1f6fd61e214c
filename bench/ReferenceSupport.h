// What the benchmarks that time a numpy reference share: best-of-five timing and running the
// reference scripts kept beside them.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

// The shortest of five runs of `step` in milliseconds: the run least disturbed by other work.
template<typename Step> double bestMilliseconds(Step &&step)
{
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> took
            = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Runs the script `name` of the bench folder with the system Python and returns what it printed,
// trimmed; nothing, with the reason printed, when it failed.
inline std::optional<QByteArray> runReferenceScript(const QString &name,
                                                    const QStringList &arguments)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + u'/' + name;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList {script} + arguments);
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::printf("reference: numpy run failed: %s\n", python.readAllStandardError().constData());
        return std::nullopt;
    }
    return python.readAllStandardOutput().trimmed();
}
