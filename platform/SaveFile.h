// Saving a file whole through QSaveFile: the earlier file is replaced only by a complete one.
#pragma once

#include <QSaveFile>

// Puts `file` in the place of the file it replaces when every byte written to it reached the
// disk. False otherwise: the earlier file stays, and the unfinished one goes when `file` is
// destroyed; errorString() tells why. QSaveFile::commit() alone renames the file also when the
// bytes it still buffers cannot be written then (a full disk), leaving a cut file under the name.
inline bool commitWhole(QSaveFile &file)
{
    return file.flush() && file.commit();
}
