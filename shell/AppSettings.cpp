// The shared settings file: one IniFile for the program, also handed to the data library.
#include "shell/AppSettings.h"

#include "data/NumberText.h"
#include "data/Settings.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <memory>

namespace {

// Settings are written when control returns to the event loop and at exit, where no command
// is left to report a failure: the user is told here, once until a write succeeds again.
void reportUnwrittenSettings(const QString &fileName)
{
    // Past the application's end there is no one to tell.
    if (!QCoreApplication::instance())
        return;
    dialogs().messageDlg(fileName + " can't be written!", MsgKind::Error, mbOK);
}

// A settings file that is there but cannot be read is left as it is for the whole run: the user
// hears why, once the program runs and can show it.
void reportUnreadableSettings(const QString &fileName, const QString &why)
{
    informLater(fileName + " can't be read (" + why
                + "). The program runs with its default settings and leaves the file as it is.");
}

// The per-user settings folder; the program's own folder only on a system that has none.
QString settingsFilePath()
{
    if (IsWindows7OrLater())
        return SystemInfo::settingsFilePath();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vovizid.ini");
}

std::unique_ptr<IniFile> &iniFileSlot()
{
    static std::unique_ptr<IniFile> file;
    return file;
}

} // namespace

IniFile &settingsFile()
{
    if (!iniFileSlot())
        OpenIniFile();
    return *iniFileSlot();
}

void OpenIniFile()
{
    // What the file open until now holds and has not written yet is written before the file is
    // read again, or the new one would start from what is on the disk and lose it.
    const bool toldUnreadable = iniFileSlot() && !iniFileSlot()->whyUnreadable().isEmpty();
    CloseIniFile();
    iniFileSlot() = std::make_unique<IniFile>(settingsFilePath());
    iniFileSlot()->setWriteFailureHandler(reportUnwrittenSettings);
    setSettings(iniFileSlot().get());
    const QString whyUnreadable = iniFileSlot()->whyUnreadable();
    if (!whyUnreadable.isEmpty() && !toldUnreadable)
        reportUnreadableSettings(iniFileSlot()->FileName(), whyUnreadable);
}

void CloseIniFile()
{
    setSettings(nullptr);
    iniFileSlot().reset();
}
