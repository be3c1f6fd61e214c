// The program-wide settings file that the data core reads.
#include "data/Settings.h"

namespace {
IniFile *installedSettings = nullptr;
}

IniFile *settings()
{
    return installedSettings;
}

void setSettings(IniFile *file)
{
    installedSettings = file;
}
