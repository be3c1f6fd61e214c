// The installed Dialogs implementation and the scripted test double.
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <functional>

namespace {

// Answers OK and cancels every dialog until the application installs its own implementation,
// so that code running before that (or in a command-line test) never blocks.
ScriptedDialogs &fallbackDialogs()
{
    // A function-local static, built on the first call to instance() that finds nothing installed,
    // and kept until the program exits.
    static ScriptedDialogs fallback;
    return fallback;
}

// Null means nothing is installed, so instance() falls back to the scripted default; atomic so
// install and instance can swap and read the pointer from different threads.
std::atomic<Dialogs *> installedDialogs {nullptr};

template<typename T> std::optional<T> popFront(std::deque<T> &queue)
{
    // An empty queue gives nullopt, so each caller picks its own default with value_or.
    if (queue.empty())
        return std::nullopt;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

// Queued on the application: the box needs no window of the caller's, which may be gone by then.
void showLater(const QString &text, std::function<void()> show)
{
    // An empty text posts nothing at all.
    if (text.isEmpty())
        return;
    // The functor is posted to the application object's event loop and runs after the current
    // handler returns, not here.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(show), Qt::QueuedConnection);
}

} // namespace

Dialogs &Dialogs::instance()
{
    Dialogs *current = installedDialogs.load();
    return current ? *current : fallbackDialogs();
}

Dialogs *Dialogs::install(Dialogs *dialogs)
{
    // Returns the previous implementation so a guard such as ScopedScriptedDialogs can put it
    // back.
    return installedDialogs.exchange(dialogs);
}

QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Shown &entry : shown)
        result << entry.text;
    return result;
}

void ScriptedDialogs::clear()
{
    shown.clear();
    beeps = 0;
    fileRequests.clear();
    answers.clear();
    openAnswers.clear();
    saveAnswers.clear();
    folderAnswers.clear();
    colorAnswers.clear();
    fontAnswers.clear();
    printAnswers.clear();
}

void ScriptedDialogs::showMessage(const QString &text)
{
    shown.push_back({text, QString(), MsgKind::Plain, mbOK});
}

unsigned ScriptedDialogs::messageDlg(const QString &text, MsgKind kind, unsigned buttons)
{
    shown.push_back({text, QString(), kind, buttons});
    // Each message uses up one queued answer, whatever buttons were offered; with none left it
    // answers mbOK.
    return popFront(answers).value_or(mbOK);
}

unsigned ScriptedDialogs::messageBox(const QString &text, const QString &caption, MsgKind kind,
                                     unsigned buttons)
{
    shown.push_back({text, caption, kind, buttons});
    return popFront(answers).value_or(mbOK);
}

void ScriptedDialogs::beep()
{
    ++beeps;
}

QStringList ScriptedDialogs::openFileNames(FileDialogRequest &request, bool multiple)
{
    fileRequests.push_back(request);
    QStringList names = popFront(openAnswers).value_or(QStringList());
    // A single-file dialog keeps only the first scripted name, e.g. {"a", "b"} becomes {"a"}.
    if (!multiple && names.size() > 1)
        names = names.mid(0, 1);
    return names;
}

QString ScriptedDialogs::saveFileName(FileDialogRequest &request)
{
    fileRequests.push_back(request);
    return popFront(saveAnswers).value_or(QString());
}

QString ScriptedDialogs::existingFolder(const QString &caption, const QString &folder)
{
    // Folder choices are recorded like file requests, with only the caption and folder set.
    FileDialogRequest request;
    request.caption = caption;
    request.folder = folder;
    fileRequests.push_back(request);
    return popFront(folderAnswers).value_or(QString());
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor &)
{
    return popFront(colorAnswers);
}

std::optional<FontChoice> ScriptedDialogs::chooseFont(const QFont &, const QColor &initialColor)
{
    std::optional<FontChoice> choice = popFront(fontAnswers);
    // A queued answer with an invalid colour takes the initial colour, as FontChoice documents.
    if (choice && !choice->color.isValid())
        choice->color = initialColor;
    return choice;
}

bool ScriptedDialogs::choosePrinter(QPrinter &)
{
    // With no queued answer the print dialog counts as cancelled.
    return popFront(printAnswers).value_or(false);
}

void showMessageLater(const QString &text)
{
    // The text is captured by value because the box runs later; dialogs() is looked up only then.
    showLater(text, [text] { dialogs().showMessage(text); });
}

void informLater(const QString &text)
{
    showLater(text, [text] { dialogs().messageDlg(text, MsgKind::Information, mbOK); });
}
