// The settings file as the running program keeps it: two programs on one settings folder, each a
// process of its own, and the write at the program's end failing on a full disk.
#include "../FileSizeLimit.h"
#include "../data/LoadTestSupport.h"
#include "RunProgram.h"

#include "app/Program.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"
#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// MRU1 to MRU5 of the settings file as it is on the disk.
QStringList recentFilesOnDisk()
{
    IniFile settings(SystemInfo::settingsFilePath());
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << settings.ReadString("MainForm", "MRU" + QString::number(i), "");
    return files;
}

// True when the process `pid` runs the program and has a handler of its own for `signal` (the
// caught signals of /proc/<pid>/status). Until it has started the program, the process is a copy
// of this test program, whose handlers it has.
bool programCatchesSignal(qint64 pid, int signal)
{
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath()
        != QFileInfo(QStringLiteral(VOVIZID_PROGRAM_PATH)).canonicalFilePath())
        return false;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The program as a user starts it, in a process of its own, on the settings folder of this case.
class OtherProgram
{
public:
    explicit OtherProgram(const QStringList &arguments)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(VOVIZID_PROGRAM_PATH), arguments);
    }
    ~OtherProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // True once the program takes a termination signal as the user's request to end, which it
    // does from its main window on: before, the signal would end the process at once.
    bool waitUntilItTakesTerminationSignals()
    {
        return QTest::qWaitFor(
            [this] { return programCatchesSignal(process_.processId(), SIGTERM); }, 60000);
    }
    // Ends it as a logout does; its status once it has ended by itself, else -1.
    int end()
    {
        process_.terminate();
        if (!process_.waitForFinished(60000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }
    std::string output() { return process_.readAll().toStdString(); }

private:
    QProcess process_;
};

// When the other program ends: before this one makes its change, or after this one has ended.
enum class OtherEnds { First, Last };

std::string caseName(const ::testing::TestParamInfo<OtherEnds> &info)
{
    return info.param == OtherEnds::First ? "OtherEndsFirst" : "OtherEndsLast";
}

// Runs this program while another one runs on the same settings: the other starts with
// `otherArguments` and is waited for until `otherReady`, then ends when `otherEnds` says, either
// before this one makes its `change` or after this one has ended. Both are expected to end well.
void runBesideAnotherProgram(OtherEnds otherEnds, const QStringList &otherArguments,
                             const std::function<bool(OtherProgram &)> &otherReady,
                             const std::function<void()> &change)
{
    std::unique_ptr<OtherProgram> other;
    int otherStatus = -1;
    const int status = runProgramWith([&] {
        other = std::make_unique<OtherProgram>(otherArguments);
        EXPECT_TRUE(otherReady(*other)) << "the other program is not ready:\n" << other->output();
        if (otherEnds == OtherEnds::First)
            otherStatus = other->end();
        change();
        MainForm->FileExitItemClick();
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(other);
    if (otherEnds == OtherEnds::Last)
        otherStatus = other->end();
    EXPECT_EQ(otherStatus, 0) << other->output();
}

class RecentFilesOfTwoPrograms : public ::testing::TestWithParam<OtherEnds>
{
protected:
    // Six one-channel Quelnor sets p1 to p6, which the program opens without asking anything.
    void SetUp() override
    {
        for (int i = 1; i <= 6; ++i) {
            const QString stem = "p" + QString::number(i);
            HeaderSpec header;
            header.blocks = {{stem.toUtf8() + ".int", "Topo", "1", "nm", "0"}};
            files.write(stem + ".int", int32Bytes({1, 2, 3, i}));
            p << files.write(stem + ".txt", newLayoutHeader(header));
        }
    }

    QuelnorFolder files;
    QStringList p;
};

} // namespace

// The settings hold the recent files p1 to p5. This program starts, another one opens p6, then
// this one opens its second recent file, p2. The list the two leave is one list, newest first:
// p2, the other program's p6, then the rest; each file once, however the two end.
TEST_P(RecentFilesOfTwoPrograms, LandAsOneListNewestFirst)
{
    {
        IniFile atStart(SystemInfo::settingsFilePath());
        for (int i = 1; i <= 5; ++i)
            atStart.WriteString("MainForm", "MRU" + QString::number(i), p[i - 1]);
    }
    runBesideAnotherProgram(
        GetParam(), {p[5]},
        [&](OtherProgram &) {
            return QTest::qWaitFor([&] { return recentFilesOnDisk().value(0) == p[5]; }, 60000);
        },
        [&] {
            ASSERT_EQ(MainForm->recentCaption(2), p[1]);
            MainForm->MRUItems[2]->trigger();
        });
    EXPECT_EQ(recentFilesOnDisk(), QStringList({p[1], p[5], p[0], p[2], p[3]}));
}

INSTANTIATE_TEST_SUITE_P(EitherEnd, RecentFilesOfTwoPrograms,
                         ::testing::Values(OtherEnds::First, OtherEnds::Last), caseName);

class MainWindowPlaceOfTwoPrograms : public ::testing::TestWithParam<OtherEnds>
{
};

// The settings hold a main window place left of the screen (a screen that is gone). Both
// programs pull their window onto the screen, to its left edge; then this one's is moved
// elsewhere. The file keeps the place of the program that ended last, whole: never one
// program's left beside the other's top, a place no window had.
TEST_P(MainWindowPlaceOfTwoPrograms, IsThePlaceOfTheLastToEnd)
{
    const QString settingsPath = SystemInfo::settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).path()));
    writeFile(settingsPath, "[MainForm]\nLeft=-5000\nTop=100\n");
    QPoint pulledOn;
    const QPoint moved(300, 250);
    runBesideAnotherProgram(
        GetParam(), {},
        [](OtherProgram &other) { return other.waitUntilItTakesTerminationSignals(); },
        [&] {
            pulledOn = MainForm->pos();
            MainForm->move(moved);
        });
    ASSERT_EQ(pulledOn.y(), 100) << "the window fits the screen's height";
    ASSERT_GT(pulledOn.x(), -5000);
    IniFile onDisk(settingsPath);
    EXPECT_EQ(QPoint(onDisk.ReadInteger("MainForm", "Left", 0),
                     onDisk.ReadInteger("MainForm", "Top", 0)),
              GetParam() == OtherEnds::First ? moved : pulledOn);
}

INSTANTIATE_TEST_SUITE_P(EitherEnd, MainWindowPlaceOfTwoPrograms,
                         ::testing::Values(OtherEnds::First, OtherEnds::Last), caseName);

enum class Answer { OkButton, TerminationSignal };

std::string answerName(const ::testing::TestParamInfo<Answer> &info)
{
    return info.param == Answer::OkButton ? "OkClicked" : "TerminationSignal";
}

class SettingsUnwrittenAtTheEnd : public ::testing::TestWithParam<Answer>
{
};

// The disk is full when the program ends: the settings it writes then (the moved main window)
// cannot be written. The user is told, and the box waits for an answer, by its button or by a
// termination signal (a logout), which answers every open question; the program ends after it,
// with status 1.
TEST_P(SettingsUnwrittenAtTheEnd, AreToldBeforeTheProgramEnds)
{
    const QString settingsPath = SystemInfo::settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).path()));
    // More than the full disk takes: the file cannot be written again whole. It holds what the
    // program writes as it starts, so that the only write is the one at the end.
    const QByteArray onDisk
        = "; " + QByteArray(2000, 'x') + "\n[MainForm]\nLeft=0\nTop=0\nSymbols=1\n";
    writeFile(settingsPath, onDisk);
    QString told;
    QTimer lookForTheBox;
    QObject::connect(&lookForTheBox, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !told.isEmpty())
            return;
        told = box->text();
        if (GetParam() == Answer::OkButton)
            box->button(QMessageBox::Ok)->click();
        else
            ::kill(::getpid(), SIGTERM);
    });
    lookForTheBox.start(10);
    std::optional<FileSizeLimit> fullDisk;
    const int status = runProgramWith([&fullDisk] {
        fullDisk.emplace(1000);
        MainForm->move(MainForm->pos() + QPoint(40, 30));
        MainForm->FileExitItemClick();
    });
    fullDisk.reset();
    EXPECT_EQ(told, settingsPath + " can't be written!");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(readFile(settingsPath) == onDisk);
}

INSTANTIATE_TEST_SUITE_P(EitherAnswer, SettingsUnwrittenAtTheEnd,
                         ::testing::Values(Answer::OkButton, Answer::TerminationSignal),
                         answerName);

// The program ends by the road of its main window alone, with the status that road gives. Here
// its settings file cannot be read (it is too large to be one), so the run's settings are not
// saved: asked to end, the program ends with status 1, and the file is as it was.
TEST(ProgramSettings, RunWhoseSettingsWereNotSavedEndsWithStatus1)
{
    const QString settingsPath = SystemInfo::settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).path()));
    const QByteArray unreadable = "[MainForm]\nLeft=3\n" + QByteArray(16 << 20, ';');
    writeFile(settingsPath, unreadable);
    OtherProgram program({});
    ASSERT_TRUE(program.waitUntilItTakesTerminationSignals()) << program.output();
    EXPECT_EQ(program.end(), 1) << program.output();
    EXPECT_TRUE(readFile(settingsPath) == unreadable);
}
