// The settings file "vovizid.ini" shared by every window: tools read and write their keys through
// settingsFile() without including the main window.
#pragma once

class IniFile;

// The shared settings file. Opened by OpenIniFile (the main window does that when it is created);
// a caller that comes before the main window gets the file in the settings folder.
IniFile &settingsFile();
// (Re)opens the settings file "vovizid.ini" in the settings folder.
void OpenIniFile();
// Closes the settings file; the next settingsFile() opens it again.
void CloseIniFile();
