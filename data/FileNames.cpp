// File names as the dialogs and the settings use them.
#include "data/FileNames.h"

#include <QFileInfo>

QString folderOf(const QString &fileName)
{
    QString folder = QFileInfo(fileName).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// A dot before the last slash belongs to a folder name, so "/a.b/c" comes back whole.
QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < slash)
        return fileName;
    return fileName.left(dot);
}
