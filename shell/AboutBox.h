// The About dialog: program name, version and credits.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Copyright = nullptr;
    QLabel *Comments = nullptr;
    QPushButton *OKbtn = nullptr;

    void FormCreate();
    void OKbtnClick();

    // "Version " + the program's version.
    static QString versionText();

protected:
    void changeEvent(QEvent *event) override;
};

// The latest About dialog.
extern QPointer<TAboutBox> AboutBox;

TAboutBox *openAboutBox();
