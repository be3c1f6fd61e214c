// The Save As dialog the analysis windows share.
#include "analysis/SaveAsTools.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"

#include <QCoreApplication>
#include <QDir>

QString askSaveAsName(const QString &proposedName, const QString &filter, const QString &suffix,
                      int &filterIndex)
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save As");
    // The folder comes from [Save] Path in the settings file and defaults to the program's folder
    // with a trailing separator.
    request.folder = settingsFile().ReadString(QStringLiteral("Save"), QStringLiteral("Path"),
                                               QCoreApplication::applicationDirPath()
                                                   + QDir::separator());
    request.fileName = proposedName;
    request.filter = filter;
    request.filterIndex = filterIndex;
    request.defaultSuffix = suffix;
    const QString name = dialogs().saveFileName(request);
    // request.filterIndex is read back after every dialog, cancelled or not, so whatever filter
    // the dialog left there reaches the caller.
    filterIndex = request.filterIndex;
    return name;
}
