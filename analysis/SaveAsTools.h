// The Save As dialog the analysis windows share: it starts in [Save] Path and proposes a name.
#pragma once

#include <QString>

// Asks for a file name to save under, proposing `proposedName` in the folder [Save] Path (the
// program's folder when unset). `suffix` is added by the dialog to a name without one, so its
// overwrite question sees the name written. `filterIndex` goes in and comes back as the filter
// the user ended on. Empty when the dialog was cancelled.
QString askSaveAsName(const QString &proposedName, const QString &filter, const QString &suffix,
                      int &filterIndex);
