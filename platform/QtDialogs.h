// The Dialogs seam implemented with Qt's message boxes and standard dialogs.
#pragma once

#include "platform/Dialogs.h"

#include <memory>

class QWidget;

class QtDialogs : public Dialogs
{
public:
    // Messages and dialogs open over the window that asked (see asker()). `fallbackParent` is the
    // main window, a bar at the screen's edge that serves the other windows: a box opens over it
    // only when the program shows no other window.
    explicit QtDialogs(QWidget *fallbackParent = nullptr);
    ~QtDialogs() override;

    void showMessage(const QString &text) override;
    unsigned messageDlg(const QString &text, MsgKind kind, unsigned buttons) override;
    unsigned messageBox(const QString &text, const QString &caption, MsgKind kind,
                        unsigned buttons) override;
    void beep() override;
    QStringList openFileNames(FileDialogRequest &request, bool multiple) override;
    QString saveFileName(FileDialogRequest &request) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    std::optional<QColor> chooseColor(const QColor &initial) override;
    std::optional<FontChoice> chooseFont(const QFont &initial, const QColor &initialColor) override;
    bool choosePrinter(QPrinter &printer) override;

private:
    class RecentWindows;
    class Asking;

    // The window a message or dialog shown now belongs to: an open modal dialog, else the
    // program's window other than the main window that was activated or shown last and is still
    // on the screen. The active window alone does not tell: under a window manager no window is
    // active for a moment after a message box closes, a window just shown is not active yet, and
    // a command of the main window's menu works on the window used before.
    QWidget *asker() const;

    std::unique_ptr<RecentWindows> recent_;
    QWidget *fallbackParent_;
};
