// The shared settings file: one IniFile for the program, also handed to the data library.
#include "shell/AppSettings.h"

#include "data/Settings.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"

#include <memory>

namespace {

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
    setSettings(nullptr);
    iniFileSlot() = std::make_unique<IniFile>(SystemInfo::settingsFilePath());
    setSettings(iniFileSlot().get());
}

void CloseIniFile()
{
    setSettings(nullptr);
    iniFileSlot().reset();
}
