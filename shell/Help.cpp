// The help window and the table of help contexts.
#include "shell/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <vector>

namespace {

// Contexts the shell's own windows set when they are activated, grouped by the page that
// explains them; the tools add theirs.
std::map<int, QString> &contextPages()
{
    // One table is built on the first call. setHelpPage changes this same table afterwards.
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
    // The first candidate holding an index.html wins, so the order of the list sets the priority.
    // When none qualifies, the result is empty.
    for (const QString &folder : candidates)
        if (QFileInfo(QDir(folder).filePath("index.html")).isFile())
            return QDir(folder).absolutePath();
    return {};
}

} // namespace

QString helpPageForContext(int context)
{
    const auto it = contextPages().find(context);
    // Contexts not in the table open index.html.
    return it != contextPages().end() ? it->second : QStringLiteral("index.html");
}

void setHelpPage(int context, const QString &page)
{
    // operator[] inserts or overwrites, so a later registration for the same context replaces the
    // earlier page.
    contextPages()[context] = page;
}

QString helpFolder()
{
    // Nothing is cached: each call checks the disk again, so a manual installed while the program
    // runs is found on the next request.
    const QString fromEnvironment = qEnvironmentVariable("VOVIZID_HELP_DIR");
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList candidates;
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    // Candidates in order: the environment folder, ../share/vovizid/help beside the program,
    // share/help beside the program, then the compiled-in share directory.
    candidates << programFolder + "/../share/vovizid/help" << programFolder + "/share/help"
               << QStringLiteral(VOVIZID_SHARE_DIR "/help");
    return existingFolder(candidates);
}

namespace {

// The help window: Back, Forward and Contents above the page. "contents.html" is made when it
// is asked for, from the titles of every page in the folder, so that it lists each page a tool
// adds without anyone keeping a list.
class HelpBrowser final : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Only HTML requests whose file name is the contents page are answered here, whatever
        // their folder. The page is rebuilt on each request, so pages added to the folder show up
        // the next time.
        if (type == QTextDocument::HtmlResource && name.fileName() == ContentsPage)
            return helpContentsHtml(helpFolder());
        return QTextBrowser::loadResource(type, name);
    }
};

QWidget *createHelpWindow(HelpBrowser *&browser)
{
    auto *window = new QWidget;
    window->setObjectName("HelpWindow");
    // Closing deletes the window and its browser. The QPointers in showHelp then become null, and
    // the next call builds a new window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Vovizid Help");
    auto *back = new QPushButton("Back", window);
    back->setObjectName("HelpBackButton");
    auto *forward = new QPushButton("Forward", window);
    forward->setObjectName("HelpForwardButton");
    auto *contents = new QPushButton("Contents", window);
    contents->setObjectName("HelpContentsButton");
    browser = new HelpBrowser(window);
    browser->setObjectName("HelpBrowser");
    // Links to other sites are not handed to the system; they are followed inside the browser.
    browser->setOpenExternalLinks(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(contents);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(buttons);
    layout->addWidget(browser);

    // The buttons start disabled because there is no history yet. The two Available signals then
    // keep them in step with it.
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    QObject::connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    // The relative contents URL goes through loadResource, which builds the page.
    QObject::connect(contents, &QPushButton::clicked, browser,
                     [browser] { browser->setSource(QUrl(ContentsPage)); });
    // The window answers for the page it shows, as the browser does.
    QObject::connect(browser, &QTextBrowser::sourceChanged, window,
                     [window](const QUrl &url) { window->setProperty("source", url); });
    window->resize(720, 560);
    return window;
}

// The text of the <title> of an HTML page, or its file name when it has none.
QString pageTitle(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo(path).fileName();
    // Only the first 4096 bytes are searched, so a title placed later gives the file name instead.
    const QString text = QString::fromUtf8(file.read(4096));
    const qsizetype open = text.indexOf("<title>", 0, Qt::CaseInsensitive);
    // Both tags are searched from the start. A missing tag, or a closing tag before the opening
    // one, gives the file name. The 7 is the length of "<title>".
    const qsizetype close = text.indexOf("</title>", 0, Qt::CaseInsensitive);
    if (open < 0 || close < open)
        return QFileInfo(path).fileName();
    return text.mid(open + 7, close - open - 7).trimmed();
}

} // namespace

QString helpContentsHtml(const QString &folder)
{
    struct Entry
    {
        QString title;
        QString file;
    };
    std::vector<Entry> entries;
    const QStringList files = QDir(folder).entryList({"*.html"}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // The contents page is skipped so it never lists itself, even when a file of that name
        // exists in the folder.
        if (file != ContentsPage)
            entries.push_back({pageTitle(QDir(folder).filePath(file)), file});
    }
    // Entries are sorted by title in the user's locale. std::sort is not stable, so pages with
    // equal titles may appear in any order.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return QString::localeAwareCompare(a.title, b.title) < 0;
    });
    QString html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Contents</title>"
                   "</head><body><h1>Contents</h1><ul>";
    for (const Entry &entry : entries)
        html += "<li><a href=\"" + entry.file.toHtmlEscaped() + "\">" + entry.title.toHtmlEscaped()
            + "</a></li>";
    return html + "</ul></body></html>";
}

void showHelp(int context)
{
    // These statics keep a single help window across calls. The QPointers are cleared when
    // WA_DeleteOnClose deletes the window.
    static QPointer<QWidget> window;
    static QPointer<HelpBrowser> browser;
    if (!window) {
        HelpBrowser *created = nullptr;
        window = createHelpWindow(created);
        browser = created;
    }
    const QString folder = helpFolder();
    const QString page = QDir(folder).filePath(helpPageForContext(context));
    // A missing folder or page is shown as text in the window. The search paths are then left as
    // they were.
    if (folder.isEmpty() || !QFileInfo(page).isFile()) {
        browser->setHtml("<p>The manual is not installed.</p>");
    } else {
        // The search paths let relative links inside the manual resolve against the help folder.
        browser->setSearchPaths({folder});
        browser->setSource(QUrl::fromLocalFile(page));
    }
    window->show();
    window->raise();
}
