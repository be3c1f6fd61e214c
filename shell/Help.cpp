// The help window and the table of help contexts.
#include "shell/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <map>

namespace {

// Contexts the shell's own windows set when they are activated, grouped by the page that
// explains them; the tools add theirs.
std::map<int, QString> &contextPages()
{
    static std::map<int, QString> table = {
        {0, "index.html"},
        {1, "image-window.html"},
        {8, "rescale.html"},
        {31, "roughness.html"},
    };
    return table;
}

QString existingFolder(const QStringList &candidates)
{
    for (const QString &folder : candidates)
        if (QFileInfo(QDir(folder).filePath("index.html")).isFile())
            return QDir(folder).absolutePath();
    return {};
}

} // namespace

QString helpPageForContext(int context)
{
    const auto it = contextPages().find(context);
    return it != contextPages().end() ? it->second : QStringLiteral("index.html");
}

void setHelpPage(int context, const QString &page)
{
    contextPages()[context] = page;
}

QString helpFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("VOVIZID_HELP_DIR");
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList candidates;
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    candidates << programFolder + "/../share/vovizid/help" << programFolder + "/share/help"
               << QStringLiteral(VOVIZID_SHARE_DIR "/help");
    return existingFolder(candidates);
}

void showHelp(int context)
{
    static QPointer<QTextBrowser> browser;
    if (!browser) {
        browser = new QTextBrowser;
        browser->setObjectName("HelpWindow");
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->setWindowTitle("Vovizid Help");
        browser->setOpenExternalLinks(false);
        browser->resize(720, 560);
    }
    const QString folder = helpFolder();
    const QString page = QDir(folder).filePath(helpPageForContext(context));
    if (folder.isEmpty() || !QFileInfo(page).isFile())
        browser->setHtml("<p>The manual is not installed.</p>");
    else {
        browser->setSearchPaths({folder});
        browser->setSource(QUrl::fromLocalFile(page));
    }
    browser->show();
    browser->raise();
}
