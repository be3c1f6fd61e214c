// The base of a tool window on an image window.
#include "shell/ToolWindow.h"

#include "platform/IniFile.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QShortcut>

namespace {

const QString TopKey = QStringLiteral("TopPos");
const QString LeftKey = QStringLiteral("LeftPos");

} // namespace

ToolWindow::ToolWindow(TMDIChild *owner, const QString &captionPrefix, int helpContext,
                       const QString &settingsSection)
    : QWidget(nullptr, Qt::Window),
      owner_(owner),
      captionPrefix_(captionPrefix),
      helpContext_(helpContext),
      settingsSection_(settingsSection)
{
    // Closing deletes the window; with an owner, it is also deleted when the image window goes.
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner) {
        adoptToolWindow(this, owner);
        // With this as context, the connection ends if the tool is deleted first; owner_ is
        // cleared before the document frees its pictures.
        connect(&owner->Document, &ImageDocument::aboutToClose, this,
                &ToolWindow::imageWindowClosing);
    }
    // owner_ is already set here, so the owner's caption is included.
    updateCaption();
}

void ToolWindow::setHelpContext(int context)
{
    helpContext_ = context;
    // A window not in front only remembers the context; changeEvent applies it when the window is
    // activated.
    if (isActiveWindow() && MainForm)
        MainForm->HelpContext = context;
}

void ToolWindow::updateCaption()
{
    setWindowTitle(owner_ ? toolCaption(captionPrefix_, *owner_) : captionPrefix_);
}

void ToolWindow::placeFromSettings(const QString &section)
{
    const QString from = section.isEmpty() ? settingsSection_ : section;
    if (from.isEmpty())
        return;
    IniFile &ini = settingsFile();
    // Both keys are required; a section holding only one leaves the window where it is.
    if (!ini.ValueExists(from, TopKey) || !ini.ValueExists(from, LeftKey))
        return;
    const QPoint wanted(ini.ReadInteger(from, LeftKey, 0), ini.ReadInteger(from, TopKey, 0));
    placeFrameAt(*this, wanted);
}

void ToolWindow::placeFromSettings(QPoint unstored)
{
    const IniFile &ini = settingsFile();
    // Each coordinate falls back on its own, so a stored left with no top mixes a stored and an
    // unstored value.
    placeFrameAt(*this,
                 QPoint(ini.ReadInteger(settingsSection_, LeftKey, unstored.x()),
                        ini.ReadInteger(settingsSection_, TopKey, unstored.y())));
}

void ToolWindow::storePosition() const
{
    if (settingsSection_.isEmpty())
        return;
    // Called from closeEvent; a tool destroyed together with its image window gets no close event
    // and stores nothing here.
    storeFramePosition(settingsFile(), settingsSection_, pos(), TopKey, LeftKey);
}

void ToolWindow::imageWindowClosing()
{
    owner_ = nullptr;
}

void ToolWindow::setCancelButton(QAbstractButton *button)
{
    // The shortcut is a child of this window and acts while the window is in front; the button is
    // not owned.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, button, &QAbstractButton::click);
}

void ToolWindow::changeEvent(QEvent *event)
{
    // Only gaining activation sets the help context; losing it leaves the main window's value
    // alone.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && MainForm)
        MainForm->HelpContext = helpContext_;
    QWidget::changeEvent(event);
}

void ToolWindow::closeEvent(QCloseEvent *event)
{
    storePosition();
    QWidget::closeEvent(event);
}
