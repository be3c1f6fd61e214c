// The settings folder and the physical-memory query.
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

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

} // namespace SystemInfo
