// What the benchmark programs share: running the registered benchmarks, best-of-five timing, rounds
// of ours against a reference taken in turns, the threads each side runs on, and handing values to
// the numpy reference scripts kept beside them, reading their timings and results back or keeping
// one running to time its steps in turns with ours.
#pragma once

#include "data/Picture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

// Runs the benchmarks chosen on the command line; false when it holds an option Google Benchmark
// does not know (reported), so that a mistyped filter is not taken for "run everything".
inline bool runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Sizes `picture` to cols x rows of uniform noise in [-1, 1) from a fixed seed.
inline void fillUniformNoise(TSXMPicture &picture, int cols, int rows)
{
    picture.SetPictureSize(cols, rows);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int64_t i = 0; i < picture.pixelCount(); ++i)
        picture.values()[i] = value(random);
}

// Runs `run` once untimed, then times it over the state's iterations: what a caller pays on the
// first run only (tables built, output pages first touched) stays out of the figure.
template<typename Run> void timeAfterFirstRun(benchmark::State &state, Run &&run)
{
    run();
    for (auto _ : state)
        run();
}

// Counts the picture's values as the bytes each iteration processed.
inline void setPictureBytesProcessed(benchmark::State &state, const TSXMPicture &picture)
{
    state.SetBytesProcessed(state.iterations() * picture.pixelCount() * int64_t(sizeof(double)));
}

// The wall-clock milliseconds one run of `step` takes.
template<typename Step> double millisecondsOf(Step &&step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// The shortest of five runs of `step` in milliseconds: the run least disturbed by other work.
template<typename Step> double bestMilliseconds(Step &&step)
{
    double best = 1e300;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, millisecondsOf(step));
    return best;
}

// One figure over rounds of ours and a reference: each side's time of every round, and their
// ratios.
class Rounds
{
public:
    void add(double oursMs, double referenceMs)
    {
        ours_.push_back(oursMs);
        reference_.push_back(referenceMs);
        ratios_.push_back(oursMs / referenceMs);
    }
    bool empty() const { return ratios_.empty(); }
    double oursMedian() const { return median(ours_); }
    double referenceMedian() const { return median(reference_); }
    double ratioMedian() const { return median(ratios_); }
    double ratioLow() const { return *std::min_element(ratios_.begin(), ratios_.end()); }
    double ratioHigh() const { return *std::max_element(ratios_.begin(), ratios_.end()); }
    int count() const { return int(ratios_.size()); }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::vector<double> ours_, reference_, ratios_;
};

// "ours/scipy 0.123 (0.110-0.140 over 5 rounds; ours 1.0 ms, scipy 8.1 ms, medians)", the
// reference named `reference`.
inline void printRatio(const Rounds &rounds, const char *reference)
{
    std::printf("ours/%s %.3f (%.3f-%.3f over %d rounds; ours %.1f ms, %s %.1f ms, medians)",
                reference, rounds.ratioMedian(), rounds.ratioLow(), rounds.ratioHigh(),
                rounds.count(), rounds.oursMedian(), reference, rounds.referenceMedian());
}

// How many threads each side of a comparison runs on.
struct Threads
{
    int ours = 1;
    int reference = 1;
};

inline const char *threadsWord(int count)
{
    return count == 1 ? "thread" : "threads";
}

// "ours 4 threads", or with the reference's name ("FFTW 1 thread"): a Google Benchmark row's label.
inline std::string threadsLabel(int threads, const char *side = "ours")
{
    return std::string(side) + " " + std::to_string(threads) + " " + threadsWord(threads);
}

inline void labelThreads(benchmark::State &state, int threads, const char *side = "ours")
{
    state.SetLabel(threadsLabel(threads, side));
}

// "ours/scipy 0.123 (0.110-0.140 over 5 rounds; ours 1.0 ms on 4 threads, scipy 8.1 ms on 1
// thread, medians)".
inline void printRatio(const Rounds &rounds, const char *reference, Threads threads)
{
    std::printf("ours/%s %.3f (%.3f-%.3f over %d rounds; ours %.1f ms on %d %s, %s %.1f ms on %d "
                "%s, medians)",
                reference, rounds.ratioMedian(), rounds.ratioLow(), rounds.ratioHigh(),
                rounds.count(), rounds.oursMedian(), threads.ours, threadsWord(threads.ours),
                reference, rounds.referenceMedian(), threads.reference,
                threadsWord(threads.reference));
}

// While it lives, the calling thread may run on one processor only, the first of those it was
// allowed; then it gets its set back. The program's passes start a thread per processor the
// caller may use (SystemInfo::usableProcessorCount), so in its scope they run on the calling
// thread alone: ours on one thread, beside a one-thread reference.
class OneProcessorOnly
{
public:
    OneProcessorOnly()
    {
        CPU_ZERO(&allowed_);
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed_))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            narrowed_ = sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
    }
    ~OneProcessorOnly()
    {
        if (narrowed_)
            sched_setaffinity(0, sizeof allowed_, &allowed_);
    }
    OneProcessorOnly(const OneProcessorOnly &) = delete;
    OneProcessorOnly &operator=(const OneProcessorOnly &) = delete;

private:
    cpu_set_t allowed_;
    bool narrowed_ = false;
};

// Prints the transparent huge page mode of the system ("always", "madvise", "never"). Passes
// across rows run several times slower on 4 KiB pages: the program advises its large blocks to
// huge pages, as reference sessions do theirs, and "never" refuses them to both.
inline void printHugePageMode()
{
    QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    const QByteArray modes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const qsizetype open = modes.indexOf('['), close = modes.indexOf(']');
    const QByteArray mode = open >= 0 && close > open ? modes.mid(open + 1, close - open - 1)
                                                      : QByteArrayLiteral("unknown");
    std::printf("transparent huge pages: %s\n", mode.constData());
}

// `rounds` rounds of one timed run of `ours` and one of a reference, taken in turns: ours first in
// even rounds, the reference first in odd ones, so that neither side always meets the machine as
// the other left it (caches, clock speed, a burst of other work). `reference` runs once and returns
// its milliseconds, or nothing when it failed (its reason printed), which ends the rounds.
template<typename Ours, typename Reference>
std::optional<Rounds> alternatingRounds(int rounds, Ours &&ours, Reference &&reference)
{
    Rounds times;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        double oursMs = oursFirst ? millisecondsOf(ours) : 0;
        const std::optional<double> referenceMs = reference();
        if (!referenceMs)
            return std::nullopt;
        if (!oursFirst)
            oursMs = millisecondsOf(ours);
        times.add(oursMs, *referenceMs);
    }
    return times;
}

// Writes `size` bytes to a new file at `path`; false when it could not.
inline bool writeReferenceFile(const QString &path, const char *data, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data, size) == size;
}

// Writes `count` doubles as they lie in memory (little-endian here) for a reference script to read;
// false, with the reason printed, when it could not.
inline bool writeReferenceValues(const QString &path, const double *values, int64_t count)
{
    if (writeReferenceFile(path, reinterpret_cast<const char *>(values),
                           qint64(count) * qint64(sizeof(double))))
        return true;
    std::printf("reference: could not write the values\n");
    return false;
}

// The `count` doubles a reference script wrote to `path`; nothing, with the reason printed, when
// the file does not hold that many.
inline std::optional<std::vector<double>> readReferenceValues(const QString &path, int64_t count)
{
    QFile file(path);
    std::vector<double> values(static_cast<size_t>(count));
    const qint64 size = qint64(count) * qint64(sizeof(double));
    if (file.open(QIODevice::ReadOnly) && file.size() == size
        && file.read(reinterpret_cast<char *>(values.data()), size) == size)
        return values;
    std::printf("reference: could not read %s\n", qPrintable(path));
    return std::nullopt;
}

// The environment of a reference that the bench lines name as running on one thread, in memory
// like ours:
// - numpy's and scipy's linear algebra (OpenBLAS, BLIS, MKL, OpenMP) may otherwise start a thread
//   per processor; scipy.fft is told its workers by the script itself;
// - numpy advises its own large arrays to transparent huge pages, as the program advises its
//   blocks, but not the memory a library takes from malloc. Where the system gives huge pages to
//   advised memory only ("madvise"), that memory comes in 4 KiB pages: scipy.fft's irfft2 keeps
//   its intermediate spectrum there and its passes across the rows take about four times as
//   long, and numpy.histogram's temporaries of every block of values are faulted in anew (about
//   390,000 faults for 4096² values, five times the counting). The ratio would say more about
//   the reference's memory than about its work, so glibc is told to advise its blocks too.
inline QProcessEnvironment referenceEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *threads :
         {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "BLIS_NUM_THREADS", "MKL_NUM_THREADS"})
        environment.insert(QString::fromLatin1(threads), QStringLiteral("1"));
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    const QString hugePages = QStringLiteral("glibc.malloc.hugetlb=1");
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       tunables.isEmpty() ? hugePages : tunables + ':' + hugePages);
    return environment;
}

// Starts the script `name` of the bench folder with the system Python, in the reference's
// environment (referenceEnvironment): every script, run once or kept running, runs as the lines
// name it. -B keeps the scripts' shared module from leaving compiled files in the source tree.
// The folder is named at configure time: __FILE__ may be relative (ccache's base_dir makes it
// so), which fails from any other working folder.
inline void startReferenceScript(QProcess &python, const QString &name,
                                 const QStringList &arguments)
{
    const QString script = QStringLiteral(VOVIZID_BENCH_DIR "/") + name;
    python.setProcessEnvironment(referenceEnvironment());
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList {QStringLiteral("-B"), script} + arguments);
}

// Says that a reference script failed, with what it wrote to its error output.
inline void reportReferenceFailure(QProcess &python)
{
    std::printf("reference: numpy run failed: %s\n", python.readAllStandardError().constData());
}

// Runs the script `name` of the bench folder (see startReferenceScript) and returns what it
// printed, trimmed; nothing, with the reason printed, when it failed.
inline std::optional<QByteArray> runReferenceScript(const QString &name,
                                                    const QStringList &arguments)
{
    QProcess python;
    startReferenceScript(python, name, arguments);
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        reportReferenceFailure(python);
        return std::nullopt;
    }
    return python.readAllStandardOutput().trimmed();
}

// The "name milliseconds" lines a timing script prints, by name; other lines are passed over.
inline std::map<QByteArray, double> referenceTimes(const QByteArray &printed)
{
    std::map<QByteArray, double> times;
    for (const QByteArray &line : printed.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            times[fields[0]] = fields[1].toDouble();
    }
    return times;
}

// Runs a timing script (see runReferenceScript) and reads its "name milliseconds" lines.
inline std::optional<std::map<QByteArray, double>>
runReferenceTimes(const QString &name, const QStringList &arguments)
{
    const std::optional<QByteArray> printed = runReferenceScript(name, arguments);
    if (!printed)
        return std::nullopt;
    return referenceTimes(*printed);
}

// A reference script kept running while its steps are timed one run at a time, in turns with ours
// (see serve in reference_support.py): it reads the values once and has had a first run of every
// step, as ours has, before the first timed one.
class ReferenceSession
{
public:
    ReferenceSession() = default;
    ReferenceSession(const ReferenceSession &) = delete;
    ReferenceSession &operator=(const ReferenceSession &) = delete;
    // The end of its input lets the script end.
    ~ReferenceSession()
    {
        python_.closeWriteChannel();
        python_.waitForFinished(60000);
    }

    // Starts the script `name` of the bench folder (see startReferenceScript) and waits until it
    // is ready; false, with the reason printed, when it failed. The "name value" lines it printed
    // before are in printed().
    bool start(const QString &name, const QStringList &arguments)
    {
        startReferenceScript(python_, name, arguments);
        QByteArray before;
        for (std::optional<QByteArray> line = readLine(); line; line = readLine()) {
            if (*line == "ready") {
                printed_ = referenceTimes(before);
                return true;
            }
            before += *line + '\n';
        }
        return false;
    }

    const std::map<QByteArray, double> &printed() const { return printed_; }

    // One run of the script's step `step`, in milliseconds as the script timed it; nothing, with
    // the reason printed, when the script failed.
    std::optional<double> time(const QByteArray &step)
    {
        python_.write(step + '\n');
        python_.waitForBytesWritten(60000);
        const std::optional<QByteArray> line = readLine();
        if (!line)
            return std::nullopt;
        const QList<QByteArray> fields = line->split(' ');
        if (fields.size() != 2 || fields[0] != step) {
            std::printf("reference: asked for %s, answered %s\n", step.constData(),
                        line->constData());
            return std::nullopt;
        }
        return fields[1].toDouble();
    }

private:
    // The next line the script printed, trimmed; nothing, with the reason printed, when it ended
    // or fell silent for ten minutes first.
    std::optional<QByteArray> readLine()
    {
        while (!python_.canReadLine()) {
            if (!python_.waitForReadyRead(600000)) {
                reportReferenceFailure(python_);
                return std::nullopt;
            }
        }
        return python_.readLine().trimmed();
    }

    QProcess python_;
    std::map<QByteArray, double> printed_;
};
