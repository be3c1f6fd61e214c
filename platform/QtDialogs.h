// The Dialogs seam implemented with Qt's message boxes and standard dialogs.
#pragma once

#include "platform/Dialogs.h"

class QWidget;

class QtDialogs : public Dialogs
{
public:
    // Dialogs are parented to the active window, else to `fallbackParent`.
    explicit QtDialogs(QWidget *fallbackParent = nullptr);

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

private:
    QWidget *parent() const;
    QWidget *fallbackParent_;
};
