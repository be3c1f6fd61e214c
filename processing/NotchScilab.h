// The notch filter's two runs through Scilab: the exchange files, the Scilab console started and
// waited for, and the result files read back. Each run works in a fresh private folder that is
// removed afterwards, so a result file can only come from the run that reads it.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Exchange and script file names.
inline constexpr char NotchFrequencyData[] = "DataPoints.txt";
inline constexpr char NotchTimeData[] = "DataPoints_Time.txt";
inline constexpr char NotchFrequencyResult[] = "FunctPoints.txt";
inline constexpr char NotchTimeResult[] = "FunctPoints_3.txt";
inline constexpr char NotchFrequencyScript[] = "FilterFrequency.sce";
inline constexpr char NotchTimeScript[] = "CorrScanRes_2ndOrd.sce";

// Where Scilab and the scripts are found.
// The program named by [Notch] sciLabPath; empty text means `scilab-cli` found on PATH (empty
// when it is not there).
QString defaultScilabPath();
// True when `path` names an executable regular file.
bool scilabLocationAccepted(const QString &path);
// The folder of our Scilab scripts: $VOVIZID_SCILAB_DIR when set, else share/scilab beside the
// program or in the source tree (the first that exists).
QString scilabScriptFolder();
// The message for a script missing from the script folder.
QString missingScriptMessage(const QString &scriptName);

// Writes `x` TAB `y` lines ended by CR LF, numbers in the general format, whole or not at all.
bool writeExchangeFile(const QString &path, const std::vector<double> &x,
                       const std::vector<double> &y);

// The lines of a result text; CR, LF or CR LF end a line, and a last line needs no end.
QStringList resultLines(const QByteArray &text);

// One line of a frequency result: x TAB y TAB y2.
struct FrequencyPoint
{
    double x = 0;
    double y = 0;
    double y2 = 0;
};

// What a result file gave: the values of the lines read before the first bad one, and the
// message for that line (empty when every line was read).
struct FrequencyResult
{
    std::vector<FrequencyPoint> points;
    QString message;
};
struct TimeResult
{
    std::vector<double> values;
    QString message;
};
FrequencyResult parseFrequencyResult(const QStringList &lines);
TimeResult parseTimeResult(const QStringList &lines);

// How the window shows a run's message.
enum class NotchMessageKind { Plain, ErrorDialog };

// Starting Scilab. `arguments` follow -args; the process runs in `folder` with LC_ALL=C, its
// stdin closed and a private SCIHOME there.
struct ScilabCall
{
    QString program;
    QString script;
    QStringList arguments;
    QString folder;
    int timeoutMs = 300000;
};
// Ok when Scilab ran and ended with exit status 0; otherwise "Could not execute Scilab." with
// the reason and Scilab's last lines of output. Cancel and the time limit end every process of
// the run: it runs in a process group of its own.
EngineResult runScilab(const ScilabCall &call, Progress &progress);

// What both runs share: the program, the script folder and the time limit.
struct NotchRunSetup
{
    QString scilabPath;
    QString scriptFolder;
    int timeoutMs = 300000;
};

struct NotchRunOutcome
{
    bool ran = false;          // Scilab ended well and a result file was there to be read
    bool cancelled = false;
    QString message;           // empty when nothing must be shown
    NotchMessageKind kind = NotchMessageKind::Plain;
};

struct FrequencyRun
{
    int32_t Cols = 0;
    double LineRate = 0;
    double Bandwidth = 0;
    double NotchFreq = 0;
};
// Writes DataPoints.txt, runs FilterFrequency.sce and reads FunctPoints.txt into `result`.
NotchRunOutcome runFrequencyFilter(const NotchRunSetup &setup, const FrequencyRun &run,
                                   const std::vector<double> &Frequencies,
                                   const std::vector<double> &Amplitudes, FrequencyResult &result,
                                   Progress &progress);
// Writes DataPoints_Time.txt, runs CorrScanRes_2ndOrd.sce and reads FunctPoints_3.txt.
NotchRunOutcome runTimeFilter(const NotchRunSetup &setup, int32_t Cols,
                              const std::vector<double> &Times,
                              const std::vector<double> &TimeSignal, TimeResult &result,
                              Progress &progress);
