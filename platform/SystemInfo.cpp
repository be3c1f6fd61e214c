// The settings folder, the physical-memory query and the processors this process may use.
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFileInfo>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace SystemInfo {

namespace {

QString chosenSettingsFolder()
{
    const QString overridden = qEnvironmentVariable("VOVIZID_CONFIG_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and must be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        ? xdg
        : QDir(QDir::homePath()).filePath(".config");
    return QDir::cleanPath(base + "/Quelnor/Vovizid");
}

// The folder holds the file that names programs other tools run, so other users must not be
// able to read or change it: it is created private.
void createPrivateFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString settingsFolder()
{
    const QString folder = chosenSettingsFolder();
    createPrivateFolder(folder);
    return folder;
}

QString settingsFilePath()
{
    return settingsFolder() + "/vovizid.ini";
}

quint64 physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

int usableProcessorCount()
{
    // Starting a thread per processor of the machine when the process may run on fewer makes
    // the threads take turns on the same cores, which is slower than one band.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return count;
    }
    // The set does not fit a cpu_set_t (over 1024 processors) or the query is not allowed.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace SystemInfo
