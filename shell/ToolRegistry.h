// The table from menu command to tool window through which the shell opens tools it does not
// know: each tool library registers its commands, the shell runs them on the active image window.
#pragma once

#include "shell/ToolContext.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class TMDIChild;
class TMainForm;
class TSXMPicture;

// What a command needs before its menu item is enabled. Every need but NoWindow includes an
// active image window; the frame and spectroscopy needs look at its current channel and picture.
enum class ToolNeeds {
    NoWindow,            // always available (the live camera)
    ImageWindow,         // an active image window
    SeveralFrames,       // ... whose current channel holds more than one frame (movie, movement)
    SingleFrame,         // ... whose current channel holds one frame (arithmetic)
    SpectroscopyPicture, // ... whose current picture is a spectroscopy picture
    TwoWindows,          // an active image window and at least one other open
};

// The property of a tool command's menu item that holds its ToolNeeds (as int).
inline constexpr char ToolNeedsProperty[] = "toolNeeds";

// A tool's menu command, filled with designated initialisers (every member has a default, so any
// may be left out):
//     registry.add({.command = "SlopeItem", .instanceName = "FilterForm", .helpContext = 18,
//                   .helpPage = "filter.html",
//                   .create = [](const ToolContext &context) { ... }});
struct ToolCommand
{
    // objectName of the menu item that runs the command ("SlopeItem"); a name that no menu item
    // carries makes installCommands throw.
    QString command {};
    // The last-instance reference the command overwrites ("FilterForm"); empty for commands that
    // keep none (zoom, movie maker, spectroscopy).
    QString instanceName {};
    // When the menu item is enabled. A tool button runs its command whatever the item's state;
    // the command then still does nothing without an active image window (unless NoWindow).
    ToolNeeds needs = ToolNeeds::ImageWindow;
    // While the last instance exists it is only brought to the front (3-D view, camera).
    bool reuseOpenInstance = false;
    // The help context the tool window sets when activated and the page of share/help it opens
    // (F1); both given, the help table learns the pair when the command is added.
    int helpContext = 0;
    QString helpPage {};
    // Creates the tool window (usually owned by context.imageWindow(), which is null for commands
    // that need none), sets it up and captions it, in the order its tool prescribes. Returns the
    // window, or null when the set-up refused. The window is stored only once this returns: a
    // set-up that handles events belongs in `start`.
    std::function<QWidget *(const ToolContext &context)> create {};
    // The rest of the set-up, where events are handled (a wait for a device, an opening that
    // takes a while); it gets the window `create` returned once that window is stored as the last
    // instance, so that the command run again meanwhile finds it (and only brings it up, with
    // reuseOpenInstance). The window may be gone when it returns. Empty: `create` does it all.
    std::function<void(QWidget *tool)> start {};
};

class ToolRegistry
{
public:
    // Adds a command; a second registration of the same command replaces the first. A command
    // added after installCommands wired this registry is wired at once (its menu item is then
    // checked the same way) and the menus are updated.
    void add(ToolCommand command);
    const ToolCommand *find(const QString &command) const;
    bool contains(const QString &command) const;
    QStringList commands() const;

    // Runs a command the common way: nothing without the image window it needs; a reusable open
    // instance is raised; else the tool is created, stored as the last instance and started.
    // Exceptions of the tool are reported and end the command. Returns the tool window or null
    // (also when it went while it started).
    QWidget *run(const QString &command);

    // The last instance stored under `instanceName`; null once that window is destroyed.
    QWidget *lastInstance(const QString &instanceName) const;
    void setLastInstance(const QString &instanceName, QWidget *tool);

    // Connects every command to its menu item of `form` and marks the item with its needs
    // (installCommands calls it); throws std::logic_error for a command that names no item.
    void wire(TMainForm &form);

private:
    void wireCommand(TMainForm &form, const ToolCommand &command);

    std::vector<ToolCommand> commands_;
    QPointer<TMainForm> form_;
    QStringList wired_;
    QHash<QString, QPointer<QWidget>> instances_;
};

// The program's registry, filled by the tool libraries' register functions (app/Program.cpp).
ToolRegistry &toolRegistry();

// The image window in slot ActiveIndex of Children, or null (no main window, -1, empty slot).
TMDIChild *activeImageWindow();

// The picture the active image window shows, or null (no active window, no picture).
const TSXMPicture *activeImagePicture();

// A tool caption: prefix + the window's caption.
QString toolCaption(const QString &prefix, const TMDIChild &window);

// Makes `tool` a top-level window owned by `window`, so that it closes with the image window.
void adoptToolWindow(QWidget *tool, TMDIChild *window);

// Connects a menu item to a command handler (nothing for a null item). An exception that the
// handler lets through is reported and ends the command; it never reaches Qt's event loop.
void connectCommand(QAction *action, QObject *context, std::function<void()> handler);

// Connects every menu item whose code exists (registered tools, file, view and image commands,
// the small dialogs, the Window-menu entries) to it; items without code stay disabled. Called once
// by app/Program.cpp after the tool libraries have registered their commands; throws
// std::logic_error when a registered command names no menu item.
void installCommands(TMainForm &form, ToolRegistry &registry);

// The Window-menu entry handler: shows and raises every open image window whose caption equals
// the caption of the first entry captioned like the clicked one.
void WindowEntryClick(QAction *entry);
