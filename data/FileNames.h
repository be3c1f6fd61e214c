// File names as the dialogs and the settings use them: a name without its extension, as the save
// dialogs propose it.
#pragma once

#include <QString>

// The file name without its extension: from the last dot of the name on (a dot in a folder name
// does not count); a name without dot stays.
QString withoutExtension(const QString &fileName);
