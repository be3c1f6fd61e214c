// The base of a tool window on an image window: caption prefix + the image window's caption, the
// image window held weakly, the help context set when the tool comes to the front, a stored
// position pulled onto the screen, and deletion on close.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class TMDIChild;

class ToolWindow : public QWidget
{
    Q_OBJECT

public:
    // A top-level window owned by `owner` (closed and deleted with it; null for tools that need no
    // image window), captioned `captionPrefix` + the owner's caption. `helpContext` is what F1
    // opens while this window is in front. With a `settingsSection`, the position is stored there
    // ([section] TopPos, LeftPos) when the window closes; placeFromSettings() reads it back.
    ToolWindow(TMDIChild *owner, const QString &captionPrefix, int helpContext,
               const QString &settingsSection = {});

    // The image window the tool works on; null once that window has begun to close.
    TMDIChild *owner() const { return owner_; }
    int helpContext() const { return helpContext_; }
    // For tools whose help page changes with their mode; takes effect at once when in front.
    void setHelpContext(int context);
    // Sets the caption again from the prefix and the owner's current caption.
    void updateCaption();
    // Moves the window to the position stored in [section] TopPos, LeftPos (the section given at
    // construction when empty), clamped onto a screen; nothing when none is stored.
    void placeFromSettings(const QString &section = {});
    // The same for a window that always has a place: a coordinate not stored in the section given
    // at construction is taken from `unstored`.
    void placeFromSettings(QPoint unstored);
    void storePosition() const;
    // Esc presses `button`, the window's Cancel.
    void setCancelButton(QAbstractButton *button);

    // Called when the image window's document announces its end (the window has begun to close),
    // before any picture is freed; the tool window itself is destroyed with the image window
    // later, without a close of its own. A tool that
    // keeps pointers into the pictures lets go of them here, and one that stores settings when
    // it closes stores them here too. The base forgets the owner.
    virtual void imageWindowClosing();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<TMDIChild> owner_;
    QString captionPrefix_;
    int helpContext_ = 0;
    QString settingsSection_;
};
