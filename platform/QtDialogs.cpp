// Messages, beeps and the standard dialogs shown with Qt's own dialog classes.
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Our buttons and Qt's, in the order the buttons appear.
const std::pair<MsgButton, QMessageBox::StandardButton> buttonPairs[] = {
    {mbYes, QMessageBox::Yes},       {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
};

QMessageBox::StandardButtons qtButtons(unsigned buttons)
{
    QMessageBox::StandardButtons result;
    for (const auto &[ours, qt] : buttonPairs) {
        if (buttons & ours)
            result |= qt;
    }
    return result ? result : QMessageBox::Ok;
}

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
    return QApplication::applicationName();
}

unsigned runMessageBox(QWidget *parent, const QString &text, const QString &caption, MsgKind kind,
                       unsigned buttons)
{
    QMessageBox box(iconOf(kind), caption, text, qtButtons(buttons), parent);
    box.exec();
    // Closing the box presses its escape button (Cancel, else No), as Qt chooses it.
    QAbstractButton *clicked = box.clickedButton();
    return clicked ? ourButton(box.standardButton(clicked)) : mbCancel;
}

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
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(
            filters.value(std::clamp<int>(request.filterIndex, 0, int(filters.size()) - 1)));
    }
}

void rememberChoice(const QFileDialog &dialog, FileDialogRequest &request)
{
    request.filterIndex
        = std::max<int>(0, int(filtersOf(request).indexOf(dialog.selectedNameFilter())));
    request.folder = dialog.directory().absolutePath();
}

} // namespace

QtDialogs::QtDialogs(QWidget *fallbackParent) : fallbackParent_(fallbackParent) { }

QWidget *QtDialogs::parent() const
{
    QWidget *active = QApplication::activeWindow();
    return active ? active : fallbackParent_;
}

void QtDialogs::showMessage(const QString &text)
{
    runMessageBox(parent(), text, QApplication::applicationName(), MsgKind::Plain, mbOK);
}

unsigned QtDialogs::messageDlg(const QString &text, MsgKind kind, unsigned buttons)
{
    return runMessageBox(parent(), text, captionOf(kind), kind, buttons);
}

unsigned QtDialogs::messageBox(const QString &text, const QString &caption, MsgKind kind,
                               unsigned buttons)
{
    return runMessageBox(parent(), text, caption, kind, buttons);
}

void QtDialogs::beep()
{
    QApplication::beep();
}

QStringList QtDialogs::openFileNames(FileDialogRequest &request, bool multiple)
{
    QFileDialog dialog(parent());
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    rememberChoice(dialog, request);
    return dialog.selectedFiles();
}

QString QtDialogs::saveFileName(FileDialogRequest &request)
{
    QFileDialog dialog(parent());
    prepareFileDialog(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A default suffix follows the type chosen in the dialog (its first "*.ext"; a type without
    // one keeps the caller's), so that "Picture (*.bmp)" names a .bmp and the overwrite question
    // sees the name that will be written.
    auto followType = [&dialog, fallback = request.defaultSuffix](const QString &filter) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        const QRegularExpressionMatch found = pattern.match(filter);
        dialog.setDefaultSuffix(found.hasMatch() ? found.captured(1) : fallback);
    };
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.defaultSuffix.isEmpty()) {
        followType(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followType);
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    rememberChoice(dialog, request);
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::existingFolder(const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent(), caption, folder);
}

std::optional<QColor> QtDialogs::chooseColor(const QColor &initial)
{
    const QColor chosen = QColorDialog::getColor(initial, parent());
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

namespace {

void showColourOn(QPushButton &button, const QColor &color)
{
    QPixmap swatch(24, 14);
    swatch.fill(color);
    button.setIcon(QIcon(swatch));
}

} // namespace

std::optional<FontChoice> QtDialogs::chooseFont(const QFont &initial, const QColor &initialColor)
{
    // The platform's font dialog has no colour: it is shown inside a dialog of ours with a
    // colour button beside OK and Cancel.
    QDialog dialog(parent());
    dialog.setObjectName("FontChoiceDialog");
    dialog.setWindowTitle("Font");
    auto *fonts = new QFontDialog(initial, &dialog);
    fonts->setObjectName("FontChoiceFonts");
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons);
    QColor color = initialColor.isValid() ? initialColor : QColor(Qt::black);
    auto *colorButton = new QPushButton("Colour...", &dialog);
    colorButton->setObjectName("FontChoiceColour");
    showColourOn(*colorButton, color);
    QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
        const QColor picked = QColorDialog::getColor(color, &dialog, "Colour");
        if (picked.isValid()) {
            color = picked;
            showColourOn(*colorButton, color);
        }
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->addButton(colorButton, QDialogButtonBox::ActionRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addWidget(buttons);
    fonts->show();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FontChoice {fonts->currentFont(), color};
}

bool QtDialogs::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent());
    return dialog.exec() == QDialog::Accepted;
}
