// File names as the dialogs and the settings use them: the folder of a file, as [..] Path keys
// store it, and a name without its extension, as the save dialogs propose it.
#pragma once

#include <QString>

// The absolute folder of `fileName` with its trailing separator ("/data/" for "/data/scan.dat";
// the root stays "/").
QString folderOf(const QString &fileName);

// The file name without its extension: from the last dot of the name on (a dot in a folder name
// does not count); a name without dot stays.
QString withoutExtension(const QString &fileName);
