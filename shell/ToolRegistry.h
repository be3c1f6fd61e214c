// The table from menu command to tool window through which the shell opens tools it does not
// know: each tool library registers its commands, the shell runs them on the active image window.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class TMDIChild;
class TSXMPicture;

struct ToolCommand
{
    // objectName of the menu item that runs the command ("SlopeItem").
    QString command;
    // The last-instance reference the command overwrites ("FilterForm"); empty for commands that
    // keep none (zoom, movie maker, spectroscopy).
    QString instanceName;
    // Whether the command needs an active image window (all but a few do nothing without one).
    bool needsImageWindow = true;
    // While the last instance exists it is only brought to the front (3-D view, camera).
    bool reuseOpenInstance = false;
    // Creates the tool window (owned by `window`, which is null for commands that need none),
    // sets it up and captions it, in the order its tool prescribes. Returns the window, or null
    // when the set-up refused.
    std::function<QWidget *(TMDIChild *window)> create;
};

class ToolRegistry
{
public:
    // Adds a command; a second registration of the same command replaces the first.
    void add(ToolCommand command);
    bool contains(const QString &command) const;
    QStringList commands() const;

    // Runs a command the common way: nothing without the image window it needs; a reusable open
    // instance is raised; else the tool is created and stored as the last instance. Exceptions of
    // the tool are reported and end the command. Returns the tool window or null.
    QWidget *run(const QString &command);

    // The last instance stored under `instanceName`; null once that window is destroyed.
    QWidget *lastInstance(const QString &instanceName) const;
    void setLastInstance(const QString &instanceName, QWidget *tool);

private:
    const ToolCommand *find(const QString &command) const;

    std::vector<ToolCommand> commands_;
    QHash<QString, QPointer<QWidget>> instances_;
};

// The program's registry, filled by the tool libraries' register functions in main.cpp.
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
// by main.cpp after the tool libraries have registered their commands.
class TMainForm;
void installCommands(TMainForm &form, ToolRegistry &registry);

// The Window-menu entry handler: shows and raises every open image window whose caption equals
// the caption of the first entry captioned like the clicked one.
void WindowEntryClick(QAction *entry);
