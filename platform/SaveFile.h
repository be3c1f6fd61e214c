// Saving a file whole through QSaveFile: the earlier file is replaced only by a complete one.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Puts `file` in the place of the file it replaces when every byte written to it reached the
// disk. False otherwise: the earlier file stays, and the unfinished one goes when `file` is
// destroyed; errorString() tells why. QSaveFile::commit() alone renames the file also when the
// bytes it still buffers cannot be written then (a full disk), leaving a cut file under the name.
inline bool commitWhole(QSaveFile &file)
{
    return file.flush() && file.commit();
}

// Saves `bytes` as `fileName`, replacing an earlier file only once every byte is on the disk.
// False otherwise, with the earlier file as it was and, when `reason` is given, why in it.
inline bool saveWhole(const QString &fileName, const QByteArray &bytes, QString *reason = nullptr)
{
    QSaveFile file(fileName);
    const bool saved
        = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && commitWhole(file);
    if (!saved && reason)
        *reason = file.errorString();
    return saved;
}
