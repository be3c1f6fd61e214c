// The Rescale dialog: scan ranges, z range, units and headline of one picture of an image window.
#include "shell/AxesForm.h"

#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/PascalText.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"

#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

QPointer<TAxesForm> AxesForm;

namespace {

constexpr int kHelpContext = 8;

// Min and max of the finite values, computed afresh: ZMin/ZMax may be stale when the palette is
// kept or the values changed since the last render.
bool finiteValueRange(const TSXMPicture &picture, double &low, double &high)
{
    low = std::numeric_limits<double>::infinity();
    high = -low;
    const double *v = picture.values();
    const int64_t count = picture.hasData() ? picture.pixelCount() : 0;
    for (int64_t i = 0; i < count; ++i) {
        if (std::isfinite(v[i])) {
            low = std::min(low, v[i]);
            high = std::max(high, v[i]);
        }
    }
    return low <= high;
}

double valueSpan(const TSXMPicture &picture)
{
    double low = 0;
    double high = 0;
    return finiteValueRange(picture, low, high) ? high - low : 0.0;
}

} // namespace

TAxesForm::TAxesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AxesForm"));
    setWindowTitle(QStringLiteral("Rescale"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    buildControls();
    // A rotation exchanges the ranges, a rescale elsewhere changes them: the open dialog shows
    // the picture as it is now, so that OK does not write back what was there before. Filling
    // the edits handles no events, so it is done at once, before any click can reach OK.
    connect(&channel_, &TrackedChannel::picturesStale, this, [this] {
        if (isVisible())
            FormShow();
    });
}

void TAxesForm::buildControls()
{
    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    const auto numberEdit = [this](const char *name) {
        auto *e = new NumericEdit(this);
        e->setObjectName(QLatin1String(name));
        connect(e, &NumericEdit::enterPressed, this, [this, e] { EditKeyPress(e); });
        return e;
    };
    const auto textEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    Label1 = label("Label1", QStringLiteral("X Axes"));
    Label2 = label("Label2", QStringLiteral("Y Axes"));
    Label3 = label("Label3", QStringLiteral("Z Axes"));
    Label4 = label("Label4", QStringLiteral("Headline"));
    Edit1 = numberEdit("Edit1");
    Edit2 = numberEdit("Edit2");
    Edit3 = numberEdit("Edit3");
    Edit4 = textEdit("Edit4");
    Edit5 = textEdit("Edit5");
    Edit6 = textEdit("Edit6");
    Edit7 = textEdit("Edit7");
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Enter belongs to the number edits; no button may take it.
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(BitBtn1, &QPushButton::clicked, this, &TAxesForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAxesForm::BitBtn2Click);

    // The design rows are 24 pixels apart; a taller Linux font pushes them apart instead of
    // letting edits overlap.
    const int editHeight = std::max(21, Edit1->sizeHint().height());
    const int pitch = std::max(24, editHeight + 3);
    const int labelWidth = std::max(56, Label4->sizeHint().width() + 8);
    const int editX = 8 + labelWidth;
    const int unitX = editX + 121 + 7;
    const QWidget *rowLabels[] = {Label1, Label2, Label3};
    NumericEdit *rowEdits[] = {Edit1, Edit2, Edit3};
    QLineEdit *unitEdits[] = {Edit4, Edit5, Edit6};
    for (int i = 0; i < 3; ++i) {
        const int y = 16 + i * pitch;
        const_cast<QWidget *>(rowLabels[i])->setGeometry(8, y, labelWidth - 4, editHeight);
        rowEdits[i]->setGeometry(editX, y, 121, editHeight);
        unitEdits[i]->setGeometry(unitX, y, 49, editHeight);
    }
    const int headlineY = 16 + 3 * pitch + (96 - 16 - 3 * 24);
    Label4->setGeometry(8, headlineY, labelWidth - 4, editHeight);
    Edit7->setGeometry(editX, headlineY, 121, editHeight);
    const int buttonY = headlineY + editHeight + 19;
    const int buttonHeight = std::max(25, BitBtn1->sizeHint().height());
    BitBtn1->setGeometry(32, buttonY, 75, buttonHeight);
    BitBtn2->setGeometry(144, buttonY, 75, buttonHeight);
    setFixedSize(std::max(254, unitX + 49 + 8), std::max(173, buttonY + buttonHeight + 12));
}

void TAxesForm::bindTo(TMDIChild *window)
{
    window_ = window;
    channel_.follow(window ? &window->Document : nullptr, window ? window->ChannelIndex : -1);
    frame_ = window ? window->FrameIndex : -1;
}

TSXMPicture *TAxesForm::boundPicture() const
{
    // Null once the window, the channel or its pictures are gone or were replaced.
    return channel_.picture(frame_);
}

void TAxesForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TAxesForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // OK, Cancel, Esc and the window's close hide the dialog, and nothing shows it again: every
    // opening makes a new one. Kept, each would hold its memory and its binding to the window
    // for the rest of the session. (A hide by the window system, a minimised desktop, is no end.)
    if (!event->spontaneous())
        deleteLater();
}

void TAxesForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

void TAxesForm::FormActivate()
{
    if (MainForm)
        MainForm->HelpContext = kHelpContext;
}

void TAxesForm::FormShow()
{
    if (!window_)
        bindTo(activeImageWindow());
    const TSXMPicture *p = boundPicture();
    if (!p)
        return;
    Edit1->setText(formatGeneral(p->ScanPara.XScanRange));
    Edit2->setText(formatGeneral(p->ScanPara.YScanRange));
    Edit3->setText(formatGeneral(valueSpan(*p)));
    for (NumericEdit *e : {Edit1, Edit2, Edit3})
        e->setState(NumericEdit::State::Accepted);
    Edit4->setText(p->ScanPara.XPhysUnit);
    Edit5->setText(p->ScanPara.YPhysUnit);
    Edit6->setText(p->ScanPara.PhysUnit);
    Edit7->setText(window_->Headline);
    // A 15-digit range is wider than its edit: show its leading digits, not its tail.
    for (NumericEdit *e : {Edit1, Edit2, Edit3})
        e->setCursorPosition(0);
}

void TAxesForm::EditKeyPress(NumericEdit *edit)
{
    const std::optional<double> value = parseDouble(edit->text());
    if (!value) {
        edit->setState(NumericEdit::State::Invalid);
        return;
    }
    edit->setText(formatGeneral(*value));
    edit->setState(NumericEdit::State::Accepted);
}

void TAxesForm::BitBtn1Click()
{
    hide();
}

bool TAxesForm::readRanges(double &x, double &y, double &z)
{
    double *targets[] = {&x, &y, &z};
    NumericEdit *edits[] = {Edit1, Edit2, Edit3};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> value = parseDouble(edits[i]->text());
        if (!value) {
            edits[i]->setState(NumericEdit::State::Invalid);
            return false;
        }
        *targets[i] = *value;
        edits[i]->setState(NumericEdit::State::Accepted);
    }
    return true;
}

bool TAxesForm::rescaleValues(TSXMPicture &picture, double z)
{
    const double span = valueSpan(picture);
    if (!(std::fabs(z - span) > z / 1000))
        return true;
    if (span == 0 || !std::isfinite(span)) {
        dialogs().messageDlg(QStringLiteral("A flat picture cannot be rescaled in z!"),
                             MsgKind::Information, mbOK);
        return false;
    }
    const double factor = z / span;
    double *v = picture.values();
    const int64_t count = picture.pixelCount();
    for (int64_t i = 0; i < count; ++i)
        v[i] *= factor;
    return true;
}

void TAxesForm::BitBtn2Click()
{
    for (NumericEdit *e : {Edit1, Edit2, Edit3}) {
        if (e->state() == NumericEdit::State::Invalid) {
            dialogs().messageDlg(QStringLiteral("Please confirm all values first!"),
                                 MsgKind::Information, mbOK);
            return;
        }
    }
    double x = 0;
    double y = 0;
    double z = 0;
    if (!readRanges(x, y, z))
        return;
    TSXMPicture *p = boundPicture();
    if (!p) {
        dialogs().messageDlg(QStringLiteral("The picture of this dialog is no longer open!"),
                             MsgKind::Information, mbOK);
        hide();
        return;
    }
    // A running operation may be half-way through this picture; the dialog stays open for OK
    // once it has ended.
    if (window_ && window_->refuseWhileBusy())
        return;
    // The z rescale is the one step that can be refused; it goes first so that a refusal
    // changes nothing.
    if (!rescaleValues(*p, z))
        return;
    p->ScanPara.XScanRange = x;
    p->ScanPara.YScanRange = y;
    p->ScanPara.XPhysUnit = Edit4->text();
    p->ScanPara.YPhysUnit = Edit5->text();
    p->ScanPara.PhysUnit = Edit6->text();
    if (p->ScanPara.XPhysUnit == p->ScanPara.YPhysUnit && x > 0) {
        const double aspect = y / x;
        p->ScanPara.Aspect = std::isfinite(aspect) ? aspect : 1.0;
    }
    window_->Headline = Edit7->text();
    channel_.announcePicturesChanged();
    // A box the redraw may show handles events: it waits until the followers have the change
    // and this handler, which goes on to hide the dialog, has returned.
    window_->UpdatePictureLater();
    hide();
}

TAxesForm *openRescaleDialog(TMDIChild *window)
{
    auto *form = new TAxesForm;
    AxesForm = form;
    if (window)
        form->bindTo(window);
    // A dialog still open when the program ends goes with it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, [form] { delete form; });
    if (MainForm) {
        const QRect main = MainForm->frameGeometry();
        form->move(main.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    form->show();
    // The main window is a small bar, often at a screen edge: centred on it the dialog would
    // start off the screen. Shown, it is held on the screen until its frame is known.
    keepOnScreen(*form);
    return form;
}
