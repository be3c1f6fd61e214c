// The About dialog: program name, version and credits.
#include "shell/AboutBox.h"

#include "shell/Main.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#ifndef VOVIZID_VERSION
// Used only when the application sets no version of its own at run time (see versionText).
#define VOVIZID_VERSION "0.1"
#endif

// A guarded pointer: it turns null by itself once the dialog it holds is deleted.
QPointer<TAboutBox> AboutBox;

namespace {

// The program's mark when the application sets no icon: a small height map in a frame.
QPixmap programIcon()
{
    // An icon set by the application wins and is scaled to the 33 x 33 label.
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        return appIcon.pixmap(33, 33);
    QPixmap pixmap(33, 33);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from dark brown at the lower left to pale yellow at the upper right, under
    // a white profile line.
    QLinearGradient ground(0, 33, 33, 0);
    ground.setColorAt(0, QColor(40, 10, 0));
    ground.setColorAt(0.5, QColor(200, 90, 20));
    ground.setColorAt(1, QColor(255, 240, 180));
    painter.setBrush(ground);
    painter.setPen(QPen(Qt::black, 1));
    // The half-pixel offset puts the 1-pixel frame on whole pixels, so antialiasing does not blur
    // it.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 32, 32), 4, 4);
    painter.setPen(QPen(Qt::white, 1.5));
    QPainterPath profile;
    profile.moveTo(3, 24);
    profile.cubicTo(9, 8, 14, 28, 19, 14);
    profile.cubicTo(23, 5, 27, 20, 30, 10);
    painter.drawPath(profile);
    return pixmap;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // Of fixed size: the customised hints keep the window manager's maximise button away.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(programIcon());
    ProgramIcon->setGeometry(8, 8, 33, 33);

    // Word wrap must be on, or heightForWidth below reports no wrapped height.
    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        return l;
    };
    ProductName = label("ProductName", QStringLiteral("Vovizid"));
    QFont bold = ProductName->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    ProductName->setFont(bold);
    // A placeholder: FormCreate, at the end of the constructor, puts the real version text here.
    Version = label("Version", QStringLiteral("Version"));
    Copyright = label("Copyright",
                      QStringLiteral("Viewer and toolbox for scanning-probe microscope data"));
    Comments = label("Comments",
                     QStringLiteral("Thanks to everyone who measured, tested and reported."));
    // The texts wrap to as many lines as the font needs; the dialog grows below them.
    constexpr int textLeft = 56;
    constexpr int textWidth = 187;
    int y = 8;
    for (QLabel *l : {ProductName, Version, Copyright, Comments}) {
        // Each label gets the height its text needs at 187 pixels, and the next label starts 6
        // pixels lower.
        const int height = l->heightForWidth(textWidth);
        l->setGeometry(textLeft, y, textWidth, height);
        y += height + 6;
    }

    OKbtn = new QPushButton(QStringLiteral("OK"), this);
    OKbtn->setObjectName(QStringLiteral("OKbtn"));
    // The button keeps its design place at y = 136 unless the texts end lower. Its height grows
    // with a taller font.
    OKbtn->setGeometry(72, std::max(136, y + 8), 89, std::max(25, OKbtn->sizeHint().height()));
    connect(OKbtn, &QPushButton::clicked, this, &TAboutBox::OKbtnClick);
    // With the button's bottom at 160, 160 + 18 = 178 < 179, so the height stays 179. With the
    // bottom at 182, it becomes 200.
    setFixedSize(251, std::max(179, OKbtn->geometry().bottom() + 18));
    FormCreate();
}

QString TAboutBox::versionText()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(VOVIZID_VERSION);
    return QStringLiteral("Version ") + version;
}

void TAboutBox::FormCreate()
{
    Version->setText(versionText());
}

void TAboutBox::OKbtnClick()
{
    close();
}

TAboutBox *openAboutBox()
{
    auto *box = new TAboutBox;
    AboutBox = box;
    // Centred on the usable area of the primary screen. Without a screen, the window system places
    // it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    // With the box as context, the connection goes away if the box is deleted first, so it is
    // never deleted twice.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
    box->show();
    return box;
}

void TAboutBox::changeEvent(QEvent *event)
{
    // F1 opens the help page of the window in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && MainForm)
        MainForm->HelpContext = 1;
    QDialog::changeEvent(event);
}
