// The program-wide settings file that the data core reads (the shell installs it at start-up).
#pragma once

class IniFile;

// The installed settings file, or nullptr before the shell has opened one (every setting then
// reads as its default).
IniFile *settings();

// Installs `file` (not owned); nullptr uninstalls.
void setSettings(IniFile *file);
