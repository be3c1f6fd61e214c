// Start to picture: the program's own start sequence, timed from the process start to the first
// paint of an image window showing a picture (or of the main window when no file is given), and
// the peak memory (VmHWM) at that moment. Run it with and without a scan: the difference of the
// peaks is what the scan adds. With --write PATH SIDE it writes a SIDE x SIDE Quelnor .int scan
// (header PATH) to open.
#include "app/Program.h"
#include "data/Picture.h"
#include "data/QuelnorWriter.h"
#include "shell/Childwin.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <random>
#include <string>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// Seconds since the process started, to the kernel's clock tick.
double secondsSinceStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Field 22 (start time in clock ticks since boot) counts from the closing parenthesis of the
    // command name, field 2.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - started;
}

// The VmHWM line of the process status, in kB.
long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

void report()
{
    const double wall = secondsSinceStart();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("start to picture %.3f s, cpu user %.3f s, sys %.3f s, VmHWM %ld kB\n", wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), peakKilobytes());
    std::fflush(stdout);
}

// Reports once, after the first paint of a shown picture (or of the main window without one)
// has been handled, and ends the program.
class FirstPicturePaint : public QObject
{
public:
    explicit FirstPicturePaint(bool withFile) : withFile_(withFile) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_ && isTheAwaitedPaint(watched)) {
            done_ = true;
            QTimer::singleShot(0, [] {
                report();
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool isTheAwaitedPaint(QObject *watched) const
    {
        if (!withFile_)
            return watched->inherits("TMainForm");
        const auto *view = qobject_cast<TImageView *>(watched);
        return view && !view->image().isNull();
    }

    bool withFile_;
    bool done_ = false;
};

int writeScan(const QString &path, int side)
{
    TSXMPicture picture;
    if (!picture.SetPictureSize(side, side))
        return 1;
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            picture.Rows[size_t(r)][c] = 0.01 * r - 0.02 * c + noise(random);
    picture.ScanPara.XScanRange = side;
    picture.ScanPara.YScanRange = side;
    picture.ScanPara.Speed = 1;
    const WriteResult result = SaveQuelnorFile(picture, QStringLiteral("Topography"), {}, path,
                                               QuelnorIntKind);
    std::printf("%s\n", result.ok ? "written" : qPrintable(result.message));
    return result.ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::string(argv[1]) == "--write") {
        QApplication app(argc, argv);
        return writeScan(QString::fromLocal8Bit(argv[2]), std::stoi(argv[3]));
    }
    QApplication app(argc, argv);
    FirstPicturePaint watcher(argc > 1);
    app.installEventFilter(&watcher);
    return runProgram(app);
}
