// Where the program keeps its settings, and the operating-system queries the program needs.
#pragma once

#include <QString>

namespace SystemInfo {

// The settings folder: $VOVIZID_CONFIG_DIR if set, else $XDG_CONFIG_HOME/Quelnor/Vovizid, else
// ~/.config/Quelnor/Vovizid. Created with mode 0700 when missing.
QString settingsFolder();

// settingsFolder() + "/vovizid.ini".
QString settingsFilePath();

// Total physical memory in bytes (0 when unknown).
quint64 physicalMemoryBytes();

// How many threads a pass may keep busy: the processors in this process's affinity set (taskset
// and container CPU sets narrow it), else the machine's processor count; at least 1. Asked anew
// on every call, since the set can change while the program runs.
int usableProcessorCount();

} // namespace SystemInfo
