// The Rename dialog: gives an image window a new caption (and its Window-menu entry with it).
#include "shell/RenameForm.h"

#include "platform/IniFile.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ScreenPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QPointer<TRenameForm> RenameForm;

namespace {
const QString Section = QStringLiteral("RenameWindow");
}

TRenameForm::TRenameForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RenameForm"));
    setWindowTitle(QStringLiteral("Rename"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    Label1 = new QLabel(QStringLiteral("Name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    const int editHeight = std::max(21, Edit1->sizeHint().height());
    const int buttonHeight = std::max(25, BitBtn1->sizeHint().height());
    Label1->setGeometry(32, 15, 52, editHeight);
    Edit1->setGeometry(88, 15, 193, editHeight);
    BitBtn1->setGeometry(312, 13, 75, buttonHeight);
    BitBtn2->setGeometry(312, 13 + buttonHeight + 10, 75, buttonHeight);
    setFixedSize(409, std::max(116, 13 + 2 * buttonHeight + 10 + 40));
    connect(Edit1, &QLineEdit::returnPressed, this, &TRenameForm::Edit1KeyPress);
    connect(BitBtn1, &QPushButton::clicked, this, &TRenameForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TRenameForm::BitBtn2Click);
    FormCreate();
}

TRenameForm::~TRenameForm()
{
    FormDestroy();
}

void TRenameForm::FormCreate()
{
    // The stored position is the frame's corner, as x() and y() give it back at the end.
    IniFile &ini = settingsFile();
    const QPoint stored(ini.ReadInteger(Section, QStringLiteral("LeftPos"), 200),
                        ini.ReadInteger(Section, QStringLiteral("TopPos"), 200));
    placeFrameAt(*this, stored);
    setWindowState(Qt::WindowNoState);
}

void TRenameForm::FormDestroy()
{
    storeFramePosition(settingsFile(), Section, pos());
}

void TRenameForm::renameWindow()
{
    // A window closed while the dialog was open has nothing left to rename.
    if (window_)
        renameImageWindow(*window_, Edit1->text());
    hide();
}

void TRenameForm::Edit1KeyPress()
{
    renameWindow();
}

void TRenameForm::BitBtn1Click()
{
    renameWindow();
}

void TRenameForm::BitBtn2Click()
{
    hide();
}

void renameImageWindow(TMDIChild &window, const QString &name)
{
    // SetWindowName updates the caption and the Window-menu entry together; the file name is
    // the one thing renaming must not touch.
    const QString fileName = window.FileName;
    window.SetWindowName(window.WindowNumber, name);
    window.FileName = fileName;
}

TRenameForm *openRenameDialog(TMDIChild *window)
{
    auto *form = new TRenameForm;
    RenameForm = form;
    form->bindTo(window);
    if (window)
        form->Edit1->setText(window->Caption());
    // Dialogs live until the program ends; deleting them then writes the stored position.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, [form] { delete form; });
    form->show();
    keepOnScreen(*form);
    return form;
}

void TRenameForm::changeEvent(QEvent *event)
{
    // F1 opens the help page of the window in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && MainForm)
        MainForm->HelpContext = 1;
    QDialog::changeEvent(event);
}
