// The Rename dialog: gives an image window a new caption (and its Window-menu entry with it).
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class TMDIChild;

class TRenameForm : public QDialog
{
    Q_OBJECT

public:
    explicit TRenameForm(QWidget *parent = nullptr);
    ~TRenameForm() override;

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel

    // The window to rename; set by the opener together with Edit1's text.
    void bindTo(TMDIChild *window) { window_ = window; }
    TMDIChild *boundWindow() const { return window_; }

    void FormCreate();
    void FormDestroy();
    void Edit1KeyPress(); // Enter in Edit1
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void changeEvent(QEvent *event) override;

private:
    void renameWindow();

    QPointer<TMDIChild> window_;
};

// The latest Rename dialog.
extern QPointer<TRenameForm> RenameForm;

// Gives `window` the caption `name`: title and Window-menu entry change, the file name stays.
void renameImageWindow(TMDIChild &window, const QString &name);

// Opens a new Rename dialog on `window` with its caption in Edit1 and shows it.
TRenameForm *openRenameDialog(TMDIChild *window);
