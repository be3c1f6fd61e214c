// The notch filter's Scilab runs: exchange files, the Scilab process and the result parsers.
#include "processing/NotchScilab.h"

#include "platform/PascalText.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString CouldNotExecute = QStringLiteral("Could not execute Scilab.");
const QString FileNotFound = QStringLiteral("File not found!");
// Lines of Scilab's output shown with a failure.
constexpr int OutputTailLines = 12;
// A frequency result line is read up to this many characters.
constexpr int ResultLineLimit = 255;
// How long a stopped run's processes get to end by themselves before they are killed. The window
// waits meanwhile; Scilab itself ends at once on SIGTERM.
constexpr int StopGraceMs = 1500;
constexpr int GroupPollMs = 10;

QString lastLines(const QByteArray &output)
{
    QStringList lines = QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    if (lines.size() > OutputTailLines)
        lines = lines.mid(lines.size() - OutputTailLines);
    return lines.join('\n');
}

EngineResult scilabFailure(const QString &reason, const QByteArray &output)
{
    QString text = CouldNotExecute + '\n' + reason;
    const QString tail = lastLines(output);
    if (!tail.isEmpty())
        text += QStringLiteral("\n\nScilab's last output:\n") + tail;
    return EngineResult::failure(text);
}

void prepareProcess(QProcess &process, const ScilabCall &call, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("SCIHOME"), home);
    // Scilab keeps a temporary folder of its own (SCI_TMP_<pid>_...) that it removes only when it
    // ends normally: inside the run folder it goes with the run, however the run ends.
    environment.insert(QStringLiteral("TMPDIR"), call.folder);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(call.folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(call.program);
    process.setArguments(QStringList {QStringLiteral("-nb"), QStringLiteral("-quit"),
                                      QStringLiteral("-scihome"), home, QStringLiteral("-f"),
                                      call.script, QStringLiteral("-args")}
                         + call.arguments);
    // scilab-cli is a launcher script that runs the console as its child: the run gets a process
    // group of its own, so that stopping it reaches every process it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

// The state letter and process group of the process whose /proc entry is `pid` ('\0' when it is
// gone). Plain system calls: the whole table is read every few milliseconds while a run stops.
std::pair<char, pid_t> stateAndGroup(const char *pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {'\0', 0};
    char text[512];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0)
        return {'\0', 0};
    text[length] = '\0';
    // "pid (name) state parent group ...": the name may hold blanks and parentheses.
    const char *nameEnd = std::strrchr(text, ')');
    char state = '\0';
    long parent = 0, group = 0;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %ld %ld", &state, &parent, &group) != 3)
        return {'\0', 0};
    return {state, pid_t(group)};
}

// True while a process of `group` has not ended. Processes that have ended but wait to be reaped
// do not count: when the launcher ends together with its console, the console is reaped by the
// system, sometimes only a second later, and there is nothing left of it to stop.
bool groupAlive(pid_t group)
{
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    DIR *processes = ::opendir("/proc");
    // Without /proc the system's answer holds.
    if (!processes)
        return true;
    bool alive = false;
    while (const dirent *entry = ::readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const auto [state, processGroup] = stateAndGroup(entry->d_name);
        if (processGroup == group && state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    ::closedir(processes);
    return alive;
}

// Waits up to `graceMs` for the launcher and every other process of its group to end; reaps the
// launcher when it ends. The group keeps its id while any member lives, even once the launcher
// is gone, so the id names nothing else meanwhile.
void waitForGroupEnd(QProcess &process, pid_t group, int graceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < graceMs) {
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(GroupPollMs);
        else if (groupAlive(group))
            QThread::msleep(GroupPollMs);
        else
            return;
    }
}

// Stops a run that is still going: every process of its group (the launcher and the console it
// started) is asked to end, so that each can clean up after itself; what is left after a moment
// is killed. The launcher is not reaped before it is waited for, so its id names the group.
void stopProcess(QProcess &process, QByteArray &output)
{
    const pid_t group = pid_t(process.processId());
    if (process.state() != QProcess::NotRunning && group > 0) {
        ::kill(-group, SIGTERM);
        waitForGroupEnd(process, group, StopGraceMs);
        if (groupAlive(group))
            ::kill(-group, SIGKILL);
    }
    process.kill();
    process.waitForFinished(5000);
    output += process.readAll();
}

// The run folder: fresh, private to the user, removed when the run ends.
struct RunFolder
{
    QTemporaryDir dir {QDir::tempPath() + QStringLiteral("/vovizid-notch-XXXXXX")};
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

NotchRunOutcome failed(const QString &message, NotchMessageKind kind = NotchMessageKind::Plain)
{
    NotchRunOutcome outcome;
    outcome.message = message;
    outcome.kind = kind;
    return outcome;
}

// Runs `script` on the data file in `folder` and reads the result file's lines into `lines`.
NotchRunOutcome runScript(const NotchRunSetup &setup, const RunFolder &folder, const char *script,
                          const QStringList &arguments, const char *resultName,
                          QStringList &lines, Progress &progress)
{
    ScilabCall call {setup.scilabPath, QDir(setup.scriptFolder).filePath(QLatin1String(script)),
                     arguments, folder.dir.path(), setup.timeoutMs};
    const EngineResult result = runScilab(call, progress);
    if (result.cancelled) {
        NotchRunOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    if (!result)
        return failed(result.message);
    QFile file(folder.file(resultName));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return failed(FileNotFound, NotchMessageKind::ErrorDialog);
    lines = resultLines(file.readAll());
    NotchRunOutcome outcome;
    outcome.ran = true;
    return outcome;
}

} // namespace

QString defaultScilabPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("scilab-cli"));
}

bool scilabLocationAccepted(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString scilabScriptFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("VOVIZID_SCILAB_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList candidates {programFolder + "/../share/vovizid/scilab",
                                  programFolder + "/share/scilab",
                                  QStringLiteral(VOVIZID_SHARE_DIR "/scilab")};
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return candidates.back();
}

QString missingScriptMessage(const QString &scriptName)
{
    return QStringLiteral("Please make sure the Scilab-Script \"%1\" is in\r"
                          "the sub-directory \"share/scilab\" of this program.")
        .arg(scriptName);
}

bool writeExchangeFile(const QString &path, const std::vector<double> &x,
                       const std::vector<double> &y)
{
    if (x.size() != y.size())
        return false;
    QByteArray text;
    for (std::size_t i = 0; i < x.size(); ++i)
        text += (formatGeneral(x[i]) + '\t' + formatGeneral(y[i]) + "\r\n").toLatin1();
    // Scilab would read a cut file as a shorter signal and answer for it.
    return saveWhole(path, text);
}

QStringList resultLines(const QByteArray &text)
{
    QStringList lines;
    const QString all = QString::fromLatin1(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != '\r' && all[i] != '\n')
            continue;
        lines << all.mid(start, i - start);
        if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < all.size())
        lines << all.mid(start);
    return lines;
}

FrequencyResult parseFrequencyResult(const QStringList &lines)
{
    FrequencyResult result;
    const auto stop = [&result](const char *message) {
        result.message = QString::fromLatin1(message);
        return result;
    };
    for (const QString &whole : lines) {
        const QString line = whole.left(ResultLineLimit);
        const qsizetype p1 = line.indexOf('\t');
        if (p1 < 0)
            return stop("An error occured while reading file - 1");
        const std::optional<double> x = parseDouble(QStringView(line).left(p1));
        if (!x)
            return stop("An error occured while casting xPoints to float.");
        const qsizetype p2 = line.indexOf('\t', p1 + 1);
        if (p2 < 0)
            return stop("An error occured while reading file - 2");
        const std::optional<double> y = parseDouble(QStringView(line).mid(p1 + 1, p2 - p1 - 1));
        if (!y)
            return stop("An error occured while casting yPoints to float.");
        const std::optional<double> y2 = parseDouble(QStringView(line).mid(p2 + 1));
        if (!y2)
            return stop("An error occured while casting y2Points to float.");
        result.points.push_back({*x, *y, *y2});
    }
    return result;
}

TimeResult parseTimeResult(const QStringList &lines)
{
    TimeResult result;
    for (const QString &line : lines) {
        const std::optional<double> value = parseDouble(line);
        if (!value) {
            result.message = QStringLiteral("An error occured while casting yPoints to float.");
            return result;
        }
        result.values.push_back(*value);
    }
    return result;
}

EngineResult runScilab(const ScilabCall &call, Progress &progress)
{
    const QString home = QDir(call.folder).filePath(QStringLiteral("scihome"));
    if (!QDir().mkpath(home))
        return scilabFailure(QStringLiteral("The folder %1 cannot be made.").arg(home), {});
    QProcess process;
    prepareProcess(process, call, home);
    process.start();
    if (!process.waitForStarted())
        return scilabFailure(
            QStringLiteral("%1 cannot be started: %2").arg(call.program, process.errorString()),
            {});
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(50)) {
        output += process.readAll();
        if (process.state() == QProcess::NotRunning)
            break;
        progress.step(clock.elapsed(), call.timeoutMs);
        if (progress.cancelled()) {
            stopProcess(process, output);
            return EngineResult::stopped();
        }
        if (clock.elapsed() > call.timeoutMs) {
            stopProcess(process, output);
            return scilabFailure(QStringLiteral("Scilab did not end within %1 s and was stopped.")
                                     .arg(call.timeoutMs / 1000.0),
                                 output);
        }
    }
    output += process.readAll();
    // Scilab has ended; a Cancel made while it ran, not yet seen, still stops before its result is
    // read and shown.
    if (progress.cancelledAtLastLook())
        return EngineResult::stopped();
    if (process.exitStatus() != QProcess::NormalExit)
        return scilabFailure(QStringLiteral("Scilab crashed."), output);
    if (process.exitCode() != 0)
        return scilabFailure(QStringLiteral("Scilab ended with exit code %1.")
                                 .arg(process.exitCode()),
                             output);
    return EngineResult::success();
}

NotchRunOutcome runFrequencyFilter(const NotchRunSetup &setup, const FrequencyRun &run,
                                   const std::vector<double> &Frequencies,
                                   const std::vector<double> &Amplitudes, FrequencyResult &result,
                                   Progress &progress)
{
    result = {};
    RunFolder folder;
    const QString data = folder.file(NotchFrequencyData);
    if (!folder.dir.isValid() || !writeExchangeFile(data, Frequencies, Amplitudes))
        return failed(QStringLiteral("The data file for Scilab cannot be written."));
    const QStringList arguments {QString::number(run.Cols), formatGeneral(run.LineRate),
                                 formatGeneral(run.Bandwidth), formatGeneral(run.NotchFreq),
                                 folder.dir.path(), data};
    QStringList lines;
    NotchRunOutcome outcome = runScript(setup, folder, NotchFrequencyScript, arguments,
                                        NotchFrequencyResult, lines, progress);
    if (!outcome.ran)
        return outcome;
    result = parseFrequencyResult(lines);
    outcome.message = result.message;
    return outcome;
}

NotchRunOutcome runTimeFilter(const NotchRunSetup &setup, int32_t Cols,
                              const std::vector<double> &Times,
                              const std::vector<double> &TimeSignal, TimeResult &result,
                              Progress &progress)
{
    result = {};
    RunFolder folder;
    const QString data = folder.file(NotchTimeData);
    if (!folder.dir.isValid() || !writeExchangeFile(data, Times, TimeSignal))
        return failed(QStringLiteral("The data file for Scilab cannot be written."));
    const QStringList arguments {QString::number(Cols), folder.dir.path(), data};
    QStringList lines;
    NotchRunOutcome outcome = runScript(setup, folder, NotchTimeScript, arguments,
                                        NotchTimeResult, lines, progress);
    if (!outcome.ran)
        return outcome;
    result = parseTimeResult(lines);
    outcome.message = result.message;
    return outcome;
}
