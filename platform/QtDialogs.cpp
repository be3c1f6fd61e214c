// Messages, beeps and the standard dialogs shown with Qt's own dialog classes.
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Our buttons and Qt's, in the order the buttons appear.
const std::pair<MsgButton, QMessageBox::StandardButton> buttonPairs[] = {
    {mbYes, QMessageBox::Yes},       {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
};

// Turns our button flags into Qt's by the table above; an empty set becomes Ok so the box always
// has a button to close with. For example mbYes | mbNo gives Yes | No, and 0 gives Ok.
QMessageBox::StandardButtons qtButtons(unsigned buttons)
{
    QMessageBox::StandardButtons result;
    for (const auto &[ours, qt] : buttonPairs) {
        if (buttons & ours)
            result |= qt;
    }
    return result ? result : QMessageBox::Ok;
}

// Reverse lookup of the table; a Qt button the table lacks comes back as mbCancel.
unsigned ourButton(QMessageBox::StandardButton pressed)
{
    for (const auto &[ours, qt] : buttonPairs) {
        if (qt == pressed)
            return ours;
    }
    return mbCancel;
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    case MsgKind::Plain:
        break;
    }
    // Plain, and any value the switch does not list, shows no icon.
    return QMessageBox::NoIcon;
}

// The captions message dialogs of each kind carry.
QString captionOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information:
        return QStringLiteral("Information");
    case MsgKind::Warning:
        return QStringLiteral("Warning");
    case MsgKind::Error:
        return QStringLiteral("Error");
    case MsgKind::Confirmation:
        return QStringLiteral("Confirm");
    case MsgKind::Plain:
        break;
    }
    // A plain message is captioned with the application's name.
    return QApplication::applicationName();
}

// Blocks in exec() until the box closes; the box lives on this stack frame and is gone when the
// function returns, leaving only our flag for the pressed button.
unsigned runMessageBox(QWidget *parent, const QString &text, const QString &caption, MsgKind kind,
                       unsigned buttons)
{
    QMessageBox box(iconOf(kind), caption, text, qtButtons(buttons), parent);
    box.exec();
    // Closing the box presses its escape button (Cancel, else No), as Qt chooses it.
    QAbstractButton *clicked = box.clickedButton();
    // No clicked button counts as Cancel.
    return clicked ? ourButton(box.standardButton(clicked)) : mbCancel;
}

// Splits the Qt-style filter string on ";;" and drops empty pieces, so "A (*.a);;;;B (*.b)" yields
// two filters.
QStringList filtersOf(const FileDialogRequest &request)
{
    return request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
}

// Sets up the parts every file dialog shares and selects the requested filter.
void prepareFileDialog(QFileDialog &dialog, const FileDialogRequest &request)
{
    dialog.setWindowTitle(request.caption);
    dialog.setDirectory(request.folder);
    const QStringList filters = filtersOf(request);
    // The emptiness check guards the clamp below: with no filters its upper bound would be -1,
    // below its lower bound.
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index out of range picks the nearest end: 5 with two filters selects the second, -1
        // the first.
        dialog.selectNameFilter(
            filters.value(std::clamp<int>(request.filterIndex, 0, int(filters.size()) - 1)));
    }
}

void rememberChoice(const QFileDialog &dialog, FileDialogRequest &request)
{
    // indexOf gives -1 for a filter not in the list, which std::max turns into 0. The folder is
    // written back too, so the next request opens where the user left off.
    request.filterIndex
        = std::max<int>(0, int(filtersOf(request).indexOf(dialog.selectedNameFilter())));
    request.folder = dialog.directory().absolutePath();
}

} // namespace

// The program's windows, the one activated or shown last first.
class QtDialogs::RecentWindows : public QObject
{
public:
    // Filters every event of the application so each Show and WindowActivate is seen. Without a
    // QApplication nothing is tracked. The window already active is seeded as the most recent.
    RecentWindows()
    {
        if (qApp)
            qApp->installEventFilter(this);
        if (QWidget *active = QApplication::activeWindow())
            bringToFront(active);
    }

    QWidget *latestOnScreen(const QWidget *except) const
    {
        // The list runs newest first. Deleted windows read as null and are skipped, as is `except`
        // (the main window).
        for (const QPointer<QWidget> &window : windows_) {
            if (window && window != except && window->isVisible() && !window->isMinimized())
                return window;
        }
        return nullptr;
    }

    void bringToFront(QWidget *window)
    {
        // Dropping dead entries and any earlier entry of this window first keeps each live window
        // in the list once.
        std::erase_if(windows_, [window](const QPointer<QWidget> &known) {
            return !known || known == window;
        });
        windows_.insert(windows_.begin(), window);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::WindowActivate) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && canAsk(*widget))
                bringToFront(widget);
        }
        // Returning false lets every event reach its target unchanged; the filter only watches.
        return false;
    }

private:
    // Menus, tool tips and the like belong to a window; they ask nothing themselves.
    static bool canAsk(const QWidget &window)
    {
        const Qt::WindowType type = window.windowType();
        return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
            && type != Qt::Desktop && !window.testAttribute(Qt::WA_DontShowOnScreen);
    }

    // QPointer entries turn null when their window is deleted, instead of dangling.
    std::vector<QPointer<QWidget>> windows_;
};

QtDialogs::QtDialogs(QWidget *fallbackParent)
    : recent_(std::make_unique<RecentWindows>()), fallbackParent_(fallbackParent)
{ }

QtDialogs::~QtDialogs() = default;

// The window a dialog opens over stays the asker of the next one, whatever window the platform
// activated when the dialog closed (a window manager may give the focus to another window first).
class QtDialogs::Asking
{
public:
    // The asker is taken when the dialog is about to open. The destructor puts it back in front
    // after the dialog closes, so the next asker() finds it whatever window got the focus
    // meanwhile. Each method declares Asking before its dialog, so the dialog is destroyed first.
    explicit Asking(const QtDialogs &dialogs) : window(dialogs.asker()), recent_(*dialogs.recent_)
    { }
    ~Asking()
    {
        if (window)
            recent_.bringToFront(window);
    }
    Asking(const Asking &) = delete;
    Asking &operator=(const Asking &) = delete;

    // If the asking window is deleted while the dialog runs, this reads null and the destructor
    // leaves the list alone.
    const QPointer<QWidget> window;

private:
    RecentWindows &recent_;
};

QWidget *QtDialogs::asker() const
{
    // A box asked for while a modal dialog is open goes over that dialog.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // The main window is the menu bar of the window the user works in: its commands' messages
    // belong over that window.
    if (QWidget *recent = recent_->latestOnScreen(fallbackParent_))
        return recent;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    // May be null, and then the box has no parent.
    return fallbackParent_;
}

void QtDialogs::showMessage(const QString &text)
{
    const Asking asking(*this);
    runMessageBox(asking.window, text, QApplication::applicationName(), MsgKind::Plain, mbOK);
}

unsigned QtDialogs::messageDlg(const QString &text, MsgKind kind, unsigned buttons)
{
    const Asking asking(*this);
    return runMessageBox(asking.window, text, captionOf(kind), kind, buttons);
}

unsigned QtDialogs::messageBox(const QString &text, const QString &caption, MsgKind kind,
                               unsigned buttons)
{
    const Asking asking(*this);
    return runMessageBox(asking.window, text, caption, kind, buttons);
}

void QtDialogs::beep()
{
    // Opens no window, so no Asking is needed.
    QApplication::beep();
}

QStringList QtDialogs::openFileNames(FileDialogRequest &request, bool multiple)
{
    const Asking asking(*this);
    QFileDialog dialog(asking.window);
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // On cancel the list is empty and `request` keeps its folder and filter.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    rememberChoice(dialog, request);
    return dialog.selectedFiles();
}

QString QtDialogs::saveFileName(FileDialogRequest &request)
{
    const Asking asking(*this);
    QFileDialog dialog(asking.window);
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A default suffix follows the type chosen in the dialog (its first "*.ext"; a type without
    // one keeps the caller's), so that "Picture (*.bmp)" names a .bmp and the overwrite question
    // sees the name that will be written.
    auto followType = [&dialog, fallback = request.defaultSuffix](const QString &filter) {
        // Compiled once and shared by every call. "Picture (*.bmp)" yields "bmp"; "All files (*)"
        // has no match and keeps the caller's suffix.
        static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        const QRegularExpressionMatch found = pattern.match(filter);
        dialog.setDefaultSuffix(found.hasMatch() ? found.captured(1) : fallback);
    };
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Only a caller-given suffix makes the suffix follow the type: it is set for the filter
    // selected now and again on each change. The connection's context is the dialog, so it ends
    // with it.
    if (!request.defaultSuffix.isEmpty()) {
        followType(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followType);
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // An accepted dialog with no selected file is treated as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    rememberChoice(dialog, request);
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::existingFolder(const QString &caption, const QString &folder)
{
    const Asking asking(*this);
    return QFileDialog::getExistingDirectory(asking.window, caption, folder);
}

std::optional<QColor> QtDialogs::chooseColor(const QColor &initial)
{
    const Asking asking(*this);
    const QColor chosen = QColorDialog::getColor(initial, asking.window);
    // getColor returns an invalid colour when the user cancels, which becomes nullopt.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

namespace {

void showColourOn(QPushButton &button, const QColor &color)
{
    // A 24 by 14 swatch filled with the colour serves as the button's icon.
    QPixmap swatch(24, 14);
    swatch.fill(color);
    button.setIcon(QIcon(swatch));
}

} // namespace

std::optional<FontChoice> QtDialogs::chooseFont(const QFont &initial, const QColor &initialColor)
{
    // The platform's font dialog has no colour: it is shown inside a dialog of ours with a
    // colour button beside OK and Cancel.
    const Asking asking(*this);
    QDialog dialog(asking.window);
    dialog.setObjectName("FontChoiceDialog");
    dialog.setWindowTitle("Font");
    // Owned by the outer dialog and deleted with it. Widget flags embed it in the layout instead
    // of a window of its own, and NoButtons leaves OK and Cancel to the outer button box.
    auto *fonts = new QFontDialog(initial, &dialog);
    fonts->setObjectName("FontChoiceFonts");
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons);
    // An invalid initial colour starts as black.
    QColor color = initialColor.isValid() ? initialColor : QColor(Qt::black);
    auto *colorButton = new QPushButton("Colour...", &dialog);
    colorButton->setObjectName("FontChoiceColour");
    showColourOn(*colorButton, color);
    // The lambda holds `color` and `colorButton` by reference, which holds because exec() runs
    // inside this function. Cancelling the colour picker keeps the previous colour.
    QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
        const QColor picked = QColorDialog::getColor(color, &dialog, "Colour");
        if (picked.isValid()) {
            color = picked;
            showColourOn(*colorButton, color);
        }
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // In ActionRole the colour button does not accept or reject the dialog.
    buttons->addButton(colorButton, QDialogButtonBox::ActionRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addWidget(buttons);
    fonts->show();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Cancelling the outer dialog drops a colour picked meanwhile as well.
    return FontChoice {fonts->currentFont(), color};
}

bool QtDialogs::choosePrinter(QPrinter &printer)
{
    const Asking asking(*this);
    // The print dialog edits `printer`'s settings in place; true only when the user accepts.
    QPrintDialog dialog(&printer, asking.window);
    return dialog.exec() == QDialog::Accepted;
}
