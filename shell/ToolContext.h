// What a tool gets of the program: handed to every tool's create function (ToolCommand::create)
// and kept by the tool as long as it needs it. Through it a tool reaches the image windows, the
// main window's status text, help context, menus and closing, and the settings, without knowing
// the main window.
//
// Marking an image window busy while work reads or writes its pictures is LongOperation's
// (platform/LongOperation.h): `operation.useWindow(context.imageWindow())`. Following the
// pictures of a window is the document's (data/ImageDocument.h, TrackedChannel).
#pragma once

#include <QPointer>
#include <QString>

class IniFile;
class ImageDocument;
class QMimeData;
class QWidget;
class TMDIChild;

// A small value: copies are cheap, and every call looks at the program as it is at that moment
// (a window closed meanwhile gives null). An image window it hands out has run a redraw still to
// come (TMDIChild::drawPendingRedraw), so its pictures are read as shown.
class ToolContext
{
public:
    // The context of a command run on `imageWindow` (null for commands that need none).
    explicit ToolContext(TMDIChild *imageWindow = nullptr);

    // The image window the command was run on; null for commands without one and once that
    // window is closed.
    TMDIChild *imageWindow() const;
    // The document of imageWindow(), or null.
    ImageDocument *document() const;
    // The active image window now, or null.
    TMDIChild *activeImageWindow() const;
    // The open image window numbered `number` (its WindowNumber, 1..16), or null.
    TMDIChild *imageWindowNumbered(int number) const;
    // The image window whose picture is dragged in `mime` (a drag from an image window carries
    // its number); null for other drags and for a number that names no open window.
    TMDIChild *draggedImageWindow(const QMimeData *mime) const;
    // How many image windows are open.
    int imageWindowCount() const;

    // The main window: the owner of tools that belong to no image window. Null without one.
    QWidget *mainWindow() const;
    // The text of the main window's status bar (its loading and progress panel).
    void setStatusText(const QString &text) const;
    // The help topic that F1 opens (a ToolWindow sets its own whenever it comes to the front).
    void setHelpContext(int context) const;
    int helpContext() const;
    // Enables and disables the menu items again after a tool changed what they depend on (a new
    // channel, a picture that became a spectroscopy picture).
    void updateMenus() const;
    // Closes `tool` when the main window closes, before the main window writes its settings.
    void closeWithMainWindow(QWidget *tool) const;
    // True once the main window has begun to close: the program is ending, and nobody may be
    // there to read a message.
    bool programEnding() const;
    // The shared settings file "vovizid.ini".
    IniFile &settings() const;

private:
    QPointer<TMDIChild> imageWindow_;
};
