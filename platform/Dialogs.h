// The one seam for messages, beeps and the standard dialogs. The application installs the Qt
// implementation (QtDialogs); tests install ScriptedDialogs, which records every text and answers
// from a queue. No other code shows a message box or a file dialog itself.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

class QPrinter;

enum class MsgKind { Plain, Information, Warning, Error, Confirmation };

// Buttons of a message dialog, combinable; also the answer of one.
enum MsgButton : unsigned {
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
};

struct FileDialogRequest
{
    QString caption;
    QString folder;           // the folder to start in
    QString fileName;         // proposed name (save dialogs)
    QString filter;           // Qt filter text: "Quelnor (*.txt);;All files (*)"
    int filterIndex = 0;      // 0-based index of the chosen filter, in and out
    QString defaultSuffix;    // added to a typed name without extension (save dialogs)
};

// What the font dialog gives: the font and its colour. A colour left invalid (as a test's
// answer may leave it) means the initial colour.
struct FontChoice
{
    FontChoice(QFont chosenFont = {}, QColor chosenColor = {})
        : font(std::move(chosenFont)), color(std::move(chosenColor))
    { }
    QFont font;
    QColor color;
};

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // ShowMessage: a plain message with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // MessageDlg: a message of a kind with buttons; returns the button pressed (mbCancel when
    // the dialog was closed otherwise).
    virtual unsigned messageDlg(const QString &text, MsgKind kind, unsigned buttons) = 0;
    // Application.MessageBox: caption, text, buttons; kind gives the icon.
    virtual unsigned messageBox(const QString &text, const QString &caption, MsgKind kind,
                                unsigned buttons) = 0;
    // MessageBeep.
    virtual void beep() = 0;

    // Open dialog; empty when cancelled. `multiple` allows several files.
    virtual QStringList openFileNames(FileDialogRequest &request, bool multiple) = 0;
    // Save dialog; empty when cancelled.
    virtual QString saveFileName(FileDialogRequest &request) = 0;
    // Folder choice; empty when cancelled.
    virtual QString existingFolder(const QString &caption, const QString &folder) = 0;
    virtual std::optional<QColor> chooseColor(const QColor &initial) = 0;
    // Font dialog with the font's colour, as the Windows font dialog offered it.
    virtual std::optional<FontChoice> chooseFont(const QFont &initial,
                                                 const QColor &initialColor) = 0;
    // Print dialog on `printer`; false when cancelled.
    virtual bool choosePrinter(QPrinter &printer) = 0;

    // The installed implementation. Before any install, a ScriptedDialogs that answers OK and
    // cancels every file dialog (so that core code never blocks on a missing seam).
    static Dialogs &instance();
    // Installs `dialogs` (not owned) and returns the previous one.
    static Dialogs *install(Dialogs *dialogs);
};

// Short forms used all over the program.
inline Dialogs &dialogs() { return Dialogs::instance(); }

// The same boxes shown from the event loop, once the running handler has returned; nothing for
// an empty text. For a handler that wrote pictures in place: a box handles events, so shown by the
// handler it would run the followers' work inside it, and a close handled there could free the
// handler's window under it.
void showMessageLater(const QString &text);
// As messageDlg(text, MsgKind::Information, mbOK).
void informLater(const QString &text);

// Test double: records what would have been shown and answers from queues. An empty answer queue
// gives the default answer (mbOK for messages, cancel for file, colour, font and print dialogs).
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        MsgKind kind;
        unsigned buttons;
    };

    std::vector<Shown> shown;          // every message, in order
    int beeps = 0;
    std::vector<FileDialogRequest> fileRequests;

    std::deque<unsigned> answers;      // for messageDlg / messageBox
    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<QString> folderAnswers;
    std::deque<QColor> colorAnswers;
    std::deque<FontChoice> fontAnswers;
    std::deque<bool> printAnswers;

    // The texts shown, in order.
    QStringList texts() const;
    void clear();

    void showMessage(const QString &text) override;
    unsigned messageDlg(const QString &text, MsgKind kind, unsigned buttons) override;
    unsigned messageBox(const QString &text, const QString &caption, MsgKind kind,
                        unsigned buttons) override;
    void beep() override;
    QStringList openFileNames(FileDialogRequest &request, bool multiple) override;
    QString saveFileName(FileDialogRequest &request) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    std::optional<QColor> chooseColor(const QColor &initial) override;
    std::optional<FontChoice> chooseFont(const QFont &initial,
                                         const QColor &initialColor) override;
    bool choosePrinter(QPrinter &printer) override;
};

// Installs a ScriptedDialogs for the lifetime of the guard (tests).
class ScopedScriptedDialogs : public ScriptedDialogs
{
public:
    ScopedScriptedDialogs() { previous_ = Dialogs::install(this); }
    ~ScopedScriptedDialogs() override { Dialogs::install(previous_); }

private:
    Dialogs *previous_ = nullptr;
};
