// What a tool gets of the program, answered from the main window and its table of image windows.
#include "shell/ToolContext.h"

#include "platform/PascalText.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"

#include <QMimeData>

namespace {

// A window handed to a tool, which reads its picture as shown: a redraw still to come is run
// first.
TMDIChild *drawnForReading(TMDIChild *window)
{
    if (window)
        window->drawPendingRedraw();
    return window;
}

} // namespace

ToolContext::ToolContext(TMDIChild *imageWindow) : imageWindow_(imageWindow) { }

TMDIChild *ToolContext::imageWindow() const
{
    return drawnForReading(imageWindow_.data());
}

ImageDocument *ToolContext::document() const
{
    TMDIChild *window = imageWindow();
    return window ? &window->Document : nullptr;
}

TMDIChild *ToolContext::activeImageWindow() const
{
    return drawnForReading(::activeImageWindow());
}

TMDIChild *ToolContext::imageWindowNumbered(int number) const
{
    if (!MainForm || number < 1 || number > MainForm->ChildCount || number > MaxChildren)
        return nullptr;
    return drawnForReading(Children[std::size_t(number)]);
}

TMDIChild *ToolContext::draggedImageWindow(const QMimeData *mime) const
{
    if (!mime || !mime->hasFormat(ImageWindowMimeType))
        return nullptr;
    // The number is only looked up, never trusted as anything more.
    const std::optional<int64_t> number
        = parseInteger(QString::fromLatin1(mime->data(ImageWindowMimeType)));
    if (!number || *number < 1 || *number > MaxChildren)
        return nullptr;
    return imageWindowNumbered(int(*number));
}

int ToolContext::imageWindowCount() const
{
    return MainForm ? MainForm->ChildCount : 0;
}

QWidget *ToolContext::mainWindow() const
{
    return MainForm;
}

void ToolContext::setStatusText(const QString &text) const
{
    if (MainForm)
        MainForm->setStatusText(text);
}

void ToolContext::setHelpContext(int context) const
{
    if (MainForm)
        MainForm->HelpContext = context;
}

int ToolContext::helpContext() const
{
    return MainForm ? MainForm->HelpContext : 0;
}

void ToolContext::updateMenus() const
{
    if (MainForm)
        MainForm->UpdateMenuItems();
}

void ToolContext::closeWithMainWindow(QWidget *tool) const
{
    if (MainForm && tool)
        QObject::connect(MainForm, &TMainForm::closing, tool, &QWidget::close);
}

bool ToolContext::programEnding() const
{
    return MainForm && MainForm->hasClosed();
}

IniFile &ToolContext::settings() const
{
    return settingsFile();
}
