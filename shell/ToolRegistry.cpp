// The table from menu command to tool window through which the shell opens tools it does not
// know: each tool library registers its commands, the shell runs them on the active image window.
#include "shell/ToolRegistry.h"

#include "platform/Dialogs.h"
#include "shell/AboutBox.h"
#include "shell/AxesForm.h"
#include "shell/Childwin.h"
#include "shell/FileCommands.h"
#include "shell/Help.h"
#include "shell/ImageCommands.h"
#include "shell/Main.h"
#include "shell/RenameForm.h"
#include "shell/ViewCommands.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

void ToolRegistry::add(ToolCommand command)
{
    // Copied first: command is moved into the table below, and its name is still needed for the
    // lookup after that.
    const QString name = command.command;
    // Once wired, a name no menu item carries is refused before it is stored.
    if (form_ && !form_->menuAction(name))
        throw std::logic_error("The tool command \"" + name.toStdString()
                               + "\" names no menu item");
    // The help pair is learned only when both parts are given; a zero context or an empty page
    // alone is ignored.
    if (command.helpContext > 0 && !command.helpPage.isEmpty())
        setHelpPage(command.helpContext, command.helpPage);
    auto existing = std::find_if(commands_.begin(), commands_.end(),
                                 [&name](const ToolCommand &c) { return c.command == name; });
    // Replacing in place keeps the first registration's position, so commands() lists each name
    // once, in first-added order.
    if (existing != commands_.end())
        *existing = std::move(command);
    else
        commands_.push_back(std::move(command));
    if (form_) {
        // find(name) gives the stored copy, since command was moved from. wireCommand refreshes
        // the item's needs even for a name wired before, and UpdateMenuItems then applies them.
        wireCommand(*form_, *find(name));
        form_->UpdateMenuItems();
    }
}

void ToolRegistry::wire(TMainForm &form)
{
    // Connections made for another form don't count for this one, so the list of wired names
    // starts over; wiring the same form again connects nothing twice.
    if (form_ != &form)
        wired_.clear();
    form_ = &form;
    for (const ToolCommand &command : commands_)
        wireCommand(form, command);
}

void ToolRegistry::wireCommand(TMainForm &form, const ToolCommand &command)
{
    QAction *action = form.menuAction(command.command);
    if (!action)
        throw std::logic_error("The tool command \"" + command.command.toStdString()
                               + "\" names no menu item");
    // The main window enables the item by its needs (UpdateMenuItems).
    action->setProperty(ToolNeedsProperty, int(command.needs));
    // The needs property is set above even for a name already wired, so a replacement's needs take
    // effect without a second connection.
    if (wired_.contains(command.command))
        return;
    // The handler looks the command up when it runs, so a later registration replaces it.
    const QString name = command.command;
    // Capturing the name rather than a pointer into commands_ keeps the handler valid when the
    // vector grows and moves its entries; with the form as context, the connection ends with the
    // form.
    connectCommand(action, &form, [this, name] { run(name); });
    wired_ << name;
}

const ToolCommand *ToolRegistry::find(const QString &command) const
{
    // Linear search; names are unique because add replaces a duplicate.
    for (const ToolCommand &c : commands_) {
        if (c.command == command)
            return &c;
    }
    return nullptr;
}

bool ToolRegistry::contains(const QString &command) const
{
    return find(command) != nullptr;
}

QStringList ToolRegistry::commands() const
{
    QStringList names;
    for (const ToolCommand &c : commands_)
        names << c.command;
    return names;
}

QWidget *ToolRegistry::lastInstance(const QString &instanceName) const
{
    // A name never stored gives a default QPointer, so the result is null, as it is for a
    // destroyed window.
    return instances_.value(instanceName).data();
}

void ToolRegistry::setLastInstance(const QString &instanceName, QWidget *tool)
{
    // An empty name stores nothing, so commands without an instance name never find a last
    // instance.
    if (!instanceName.isEmpty())
        instances_[instanceName] = tool;
}

QWidget *ToolRegistry::run(const QString &command)
{
    const ToolCommand *entry = find(command);
    if (!entry || !entry->create)
        return nullptr;
    // With an empty instance name, lastInstance is null here and the tool is created anew.
    if (entry->reuseOpenInstance) {
        if (QWidget *open = lastInstance(entry->instanceName)) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    TMDIChild *window = activeImageWindow();
    // NoWindow commands run with a null window; every other need stops here without one.
    if (entry->needs != ToolNeeds::NoWindow && !window)
        return nullptr;
    // The tool reads the picture as shown: a redraw still to come is run first.
    if (window)
        window->drawPendingRedraw();
    // The entry may be replaced while the tool runs its set-up; keep what is needed.
    const QString instanceName = entry->instanceName;
    const auto create = entry->create;
    const auto start = entry->start;
    try {
        // Held in a QPointer, so a window deleted during start makes the returned value null.
        const QPointer<QWidget> tool = create(ToolContext(window));
        if (!tool)
            return nullptr;
        // Stored before start, which may handle events: running the command again meanwhile finds
        // this window.
        setLastInstance(instanceName, tool);
        if (start)
            start(tool);
        return tool.data();
    } catch (const std::bad_alloc &) {
        dialogs().showMessage(QStringLiteral("Can't get memory!"));
    } catch (const std::exception &error) {
        dialogs().showMessage(QString::fromLocal8Bit(error.what()));
    }
    return nullptr;
}

ToolRegistry &toolRegistry()
{
    static ToolRegistry registry;
    return registry;
}

TMDIChild *activeImageWindow()
{
    if (!MainForm)
        return nullptr;
    const int index = MainForm->ActiveIndex;
    // Slots run from 1 to MaxChildren; -1 and 0 both fall below that range.
    if (index < 1 || index > MaxChildren)
        return nullptr;
    return Children[std::size_t(index)];
}

const TSXMPicture *activeImagePicture()
{
    const TMDIChild *window = activeImageWindow();
    return window ? window->Document.currentPicture() : nullptr;
}

QString toolCaption(const QString &prefix, const TMDIChild &window)
{
    return prefix + window.Caption();
}

void adoptToolWindow(QWidget *tool, TMDIChild *window)
{
    // Keeping the existing flags and adding Qt::Window leaves the tool a separate top-level window
    // although it now has a parent, which deletes it along with the image window.
    tool->setParent(window, tool->windowFlags() | Qt::Window);
}

namespace {

// Entries keep the caption unescaped in their data; the shown text has '&' doubled.
QString entryCaption(const QAction *entry)
{
    const QVariant caption = entry->data();
    // Entries without data fall back to their shown text.
    return caption.isValid() ? caption.toString() : entry->text();
}

} // namespace

void connectCommand(QAction *action, QObject *context, std::function<void()> handler)
{
    if (!action)
        return;
    // The handler is moved into the slot; the connection ends when context is destroyed.
    QObject::connect(action, &QAction::triggered, context, [handler = std::move(handler)] {
        try {
            // Only std::exception and its subclasses are caught here; any other thrown type is
            // not.
            handler();
        } catch (const std::bad_alloc &) {
            dialogs().showMessage(QStringLiteral("Can't get memory!"));
        } catch (const std::exception &error) {
            dialogs().showMessage(QString::fromLocal8Bit(error.what()));
        }
    });
}

void WindowEntryClick(QAction *entry)
{
    if (!MainForm || !entry)
        return;
    QString text;
    // The first listed entry whose caption equals the clicked one's decides the caption to look
    // for.
    for (const QAction *item : MainForm->WindowItems) {
        if (item && entryCaption(item) == entryCaption(entry)) {
            text = entryCaption(item);
            break;
        }
    }
    // Bounded by both the child count and MaxChildren; every matching window is brought up, not
    // only the first.
    for (int slot = 1; slot <= MainForm->ChildCount && slot <= MaxChildren; ++slot) {
        TMDIChild *window = Children[std::size_t(slot)];
        if (window && window->Caption() == text) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
}

namespace {

void Scale1Click()
{
    openRescaleDialog(activeImageWindow());
}

void Rename1Click()
{
    openRenameDialog(activeImageWindow());
}

void HelpAboutItemClick()
{
    openAboutBox();
}

} // namespace

void installCommands(TMainForm &form, ToolRegistry &registry)
{
    // Wiring comes first, so a command without a menu item throws before any other handler is
    // connected.
    registry.wire(form);
    installFileCommands(form);
    installViewCommands(form);
    installImageCommands(form);
    connectCommand(form.Scale1, &form, Scale1Click);
    connectCommand(form.Rename1, &form, Rename1Click);
    connectCommand(form.HelpAboutItem, &form, HelpAboutItemClick);
    // Image windows reach the rescale dialog through this static factory.
    TMDIChild::RescaleDialogFactory = [](TMDIChild *window) { openRescaleDialog(window); };
    if (form.WindowItem) {
        QObject::connect(form.WindowItem, &QMenu::triggered, &form, [&form](QAction *entry) {
            // The Window menu also holds other actions; only the listed window entries are
            // handled.
            if (form.WindowItems.contains(entry))
                WindowEntryClick(entry);
        });
    }
    // Run last, so item states reflect the needs properties set while wiring.
    form.UpdateMenuItems();
}
