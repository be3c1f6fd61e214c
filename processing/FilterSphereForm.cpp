// The filter window's sphere mode: the radius as a number in the picture's x unit or as a scroll
// bar in pixels, its drawings, and the switch between lowpass, highpass and the source.
#include "processing/FilterForm.h"

#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "processing/OperationScript.h"
#include "processing/PictureViewWidget.h"
#include "shell/AppSettings.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <cmath>

namespace {

const QString FilterSection = QStringLiteral("Filter");
constexpr int SphereImageHeight = 60;

} // namespace

void TFilterForm::buildSpherePanel()
{
    Panel8 = makeModePanel("Panel8");
    SphereImage = new QLabel(Panel8);
    SphereImage->setObjectName("SphereImage");
    SphereImage->setGeometry(8, 8, 169, SphereImageHeight);
    Label3 = new QLabel(QStringLiteral("Radius of sphere:"), Panel8);
    Label3->setObjectName("Label3");
    Label3->setGeometry(8, 74, 169, 20);
    SphereEdit = new NumericEdit(QStringLiteral("0"), Panel8);
    SphereEdit->setObjectName("Edit1nv");
    SphereEdit->setGeometry(8, 96, 100, 26);
    Label10 = new QLabel(Panel8);
    Label10->setObjectName("Label10");
    Label10->setGeometry(114, 99, 63, 20);
    SphereScrollBar = new QScrollBar(Qt::Horizontal, Panel8);
    SphereScrollBar->setObjectName("SphereScrollBar");
    SphereScrollBar->setGeometry(8, 128, 169, 18);
    const auto radio = [this](const char *name, const QString &text, int top) {
        auto *button = new QRadioButton(text, Panel8);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(8, top, 169, 22);
        connect(button, &QRadioButton::clicked, this, [this, button] { RadioButton10Click(button); });
        return button;
    };
    RadioButton10 = radio("RadioButton10", "Lowpass", 154);
    RadioButton11 = radio("RadioButton11", "Highpass", 176);
    RadioButton12 = radio("RadioButton12", "Original image", 198);
    RadioButton10->setChecked(true);
    ProgressBar1 = new QProgressBar(Panel8);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 226, 169, 16);
    ProgressBar1->setTextVisible(false);
    connect(SphereEdit, &NumericEdit::enterPressed, this, [this] { Edit1KeyPress(); });
    connect(SphereScrollBar, &QScrollBar::valueChanged, this, [this] { SphereScrollBarChange(); });
}

void TFilterForm::SetupSpherePanel()
{
    const TSXMPicture &source = session_.source();
    Label10->setText(source.ScanPara.XPhysUnit);
    SphereScrollBar->blockSignals(true);
    SphereScrollBar->setRange(0, source.XPixel / 4);
    SphereScrollBar->blockSignals(false);
    ProgressBar1->setRange(0, std::max(session_.work().YPixel - 1, 1));
    SphereEdit->setText(settingsFile().ReadString(FilterSection, "Kugel", "0"));
    Edit1KeyPress();
    OldImage->setOverlay([this](QPainter &painter) { drawThumbnailCap(painter); });
}

// Enter in the radius edit: the radius in pixels is limited to a quarter of the picture's width
// (the edit then shows the limited radius), the scroll bar and drawings follow, and a result of
// another radius is no longer switchable.
void TFilterForm::Edit1KeyPress()
{
    const auto radius = parseDouble(SphereEdit->text());
    const TSXMPicture &source = session_.source();
    const double range = source.ScanPara.XScanRange;
    if (!radius || *radius < 0 || !std::isfinite(range) || range <= 0) {
        SphereEdit->setState(NumericEdit::State::Invalid);
        return;
    }
    SphereRadius = *radius;
    const int halfW = source.XPixel / 2;
    double pixels = SphereRadius / range * source.XPixel;
    if (pixels > halfW / 2.0) {
        pixels = halfW / 2;
        SphereRadius = pixels * range / source.XPixel;
        SphereEdit->setText(formatGeneral(SphereRadius));
    }
    SphereRadiusPixels = Round(pixels);
    SphereScrollBar->blockSignals(true);
    SphereScrollBar->setValue(SphereRadiusPixels);
    SphereScrollBar->blockSignals(false);
    DrawSpherePreview();
    ProgressBar1->setValue(0);
    SphereEdit->setState(NumericEdit::State::Accepted);
    settingsFile().WriteString(FilterSection, "Kugel", SphereEdit->text());
}

void TFilterForm::SphereScrollBarChange()
{
    const TSXMPicture &source = session_.source();
    SphereEdit->setText(formatGeneral(SphereScrollBar->value() * source.ScanPara.XScanRange
                                      / std::max(source.XPixel, 1)));
    Edit1KeyPress();
}

// The lower half of the sphere on the thumbnail (centred half a picture width from the top left)
// and, to scale, hanging from the top of SphereImage.
void TFilterForm::DrawSpherePreview()
{
    OldImage->update();
    const int w = SphereImage->width(), h = SphereImage->height();
    QPixmap pixmap(w, h);
    pixmap.fill(palette().color(QPalette::Button));
    const int r = Round(double(w) * SphereRadiusPixels / std::max(OldImage->width(), 1));
    if (r > 0) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::white);
        painter.drawChord(QRectF(w / 2 - r, 4 - r, 2.0 * r, 2.0 * r), 180 * 16, 180 * 16);
    }
    SphereImage->setPixmap(pixmap);
}

void TFilterForm::drawThumbnailCap(QPainter &painter) const
{
    if (Mode != SphereMode || SphereRadiusPixels <= 0)
        return;
    const double halfW = session_.source().XPixel / 2;
    const double r = SphereRadiusPixels;
    painter.setRenderHint(QPainter::Antialiasing);
    // Dashed black on white shows on any palette.
    const double width = std::max(double(session_.source().XPixel) / std::max(OldImage->width(), 1), 1.0) * 2;
    painter.setPen(QPen(Qt::white, width));
    painter.drawArc(QRectF(halfW - r, halfW - r, 2 * r, 2 * r), 180 * 16, 180 * 16);
    painter.setPen(QPen(Qt::black, width, Qt::DashLine));
    painter.drawArc(QRectF(halfW - r, halfW - r, 2 * r, 2 * r), 180 * 16, 180 * 16);
}

// "Original image" shows the source; lowpass and highpass turn into each other without a new
// run (each is the source minus the other), once a run has completed.
void TFilterForm::RadioButton10Click(QRadioButton *button)
{
    if (button == RadioButton12) {
        QImage image;
        TSXMPicture shown;
        if (const EngineResult copied = shown.CopyPicture(session_.source()); !copied) {
            dialogs().messageDlg(copied.message, MsgKind::Information, mbOK);
            return;
        }
        shown.RenderToBitmap(image);
        NewImage->setImage(image);
        return;
    }
    if (ProgressBar1->value() != ProgressBar1->maximum())
        return;
    const bool wantLowpass = button == RadioButton10;
    TSXMPicture &work = session_.work();
    const TSXMPicture &source = session_.source();
    if (wantLowpass != SphereIsLowpass && work.XPixel == source.XPixel
        && work.YPixel == source.YPixel) {
        for (int y = 0; y < work.YPixel; ++y) {
            double *out = work.Rows[size_t(y)];
            const double *in = source.Rows[size_t(y)];
            for (int x = 0; x < work.XPixel; ++x)
                out[x] = in[x] - out[x];
        }
        SphereIsLowpass = wantLowpass;
    }
    renderWork();
}

std::optional<FilterStep> TFilterForm::sphereStepForDo()
{
    if (SphereEdit->state() != NumericEdit::State::Accepted)
        Edit1KeyPress();
    if (SphereEdit->state() != NumericEdit::State::Accepted) {
        dialogs().beep();
        return std::nullopt;
    }
    return sphereStep(SphereRadius, !RadioButton11->isChecked());
}

// After a complete run the result can be switched; the checked button says which one it is.
void TFilterForm::sphereRunEnded(bool completed)
{
    if (!completed)
        return;
    SphereIsLowpass = !RadioButton11->isChecked();
    ProgressBar1->setValue(ProgressBar1->maximum());
    if (RadioButton12->isChecked())
        RadioButton10Click(RadioButton12);
}
