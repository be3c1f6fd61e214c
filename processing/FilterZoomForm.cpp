// The zoom mode of the filter tool window: the aspect rules, the crop rectangle dragged on the
// preview and its read-out. The crop itself is core code (Crop).
#include "processing/FilterForm.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/PascalText.h"
#include "processing/PictureViewWidget.h"
#include "shell/AppSettings.h"

#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QStatusBar>
#include <cstdlib>

namespace {

// The settings section that keeps the chosen aspect rule. AspectRadioButtonClick reads it and
// writes it back, so the choice carries over to the next time the zoom mode is set up.
const QString WindowSection = QStringLiteral("FilterWindow");

} // namespace

// Each radio button carries its aspect rule in the "tag" property, and AspectRadioButtonClick
// reads that rule back. The group box stays hidden until SetupZoomPanel shows it.
void TFilterForm::buildAspectPanel()
{
    Panel7 = makeModePanel("Panel7");
    AspectGroupBox = new QGroupBox("Aspect Ratio", Panel7);
    AspectGroupBox->setObjectName("AspectGroupBox");
    AspectGroupBox->setGeometry(8, 20, 169, 110);
    AspectGroupBox->hide();
    const auto radio = [this](const char *name, const QString &text, int tag, int y) {
        auto *r = new QRadioButton(text, AspectGroupBox);
        r->setObjectName(QString::fromLatin1(name));
        r->setProperty("tag", tag);
        r->setGeometry(10, y, 150, 24);
        connect(r, &QRadioButton::clicked, this, [this, r] { AspectRadioButtonClick(r); });
        return r;
    };
    RadioButton1 = radio("RadioButton1", "Keep", KeepAspect, 26);
    RadioButton2 = radio("RadioButton2", "1 : 1", SquareAspect, 52);
    RadioButton3 = radio("RadioButton3", "Variable", VariableAspect, 78);
}

void TFilterForm::SetupZoomPanel()
{
    AspectGroupBox->show();
    // `this` is not a radio button, so qobject_cast yields null and the rule comes from the
    // settings file. This restores the stored choice without a click.
    AspectRadioButtonClick(this);
    const double aspect = shownAspect(session_.source());
    // shownAspect is height / width, so its inverse is width : height. For example, an aspect of
    // 0.5 gives the label "Keep (2:1)".
    RadioButton1->setText("Keep (" + formatGeneral(1 / aspect, 4) + ":1)");
    NewImage->setCursor(Qt::CrossCursor);
    connect(NewImage, &PictureView::pressed, this,
            [this](Qt::MouseButton button, QPoint cell) { Image2MouseDownZoom(button, cell); });
    connect(NewImage, &PictureView::moved, this,
            [this](QPoint cell, Qt::MouseButtons buttons) { Image2MouseMoveZoom(cell, buttons); });
    connect(NewImage, &PictureView::released, this,
            [this](Qt::MouseButton, QPoint cell) { Image2MouseUpZoom(cell); });
    NewImage->setOverlay([this](QPainter &painter) { drawZoomRect(painter); });
}

void TFilterForm::AspectRadioButtonClick(QObject *sender)
{
    // Without a clicked button, the stored integer is used, and 0 is the default.
    // aspectRuleFromSetting turns it into a rule, and the checks and the stored value then follow
    // that rule, so exactly one button ends up checked.
    int m = settingsFile().ReadInteger(WindowSection, "AspectRadioItem", 0);
    if (auto *button = qobject_cast<QRadioButton *>(sender))
        m = button->property("tag").toInt();
    AspectMode = aspectRuleFromSetting(m);
    RadioButton1->setChecked(AspectMode == KeepAspect);
    RadioButton2->setChecked(AspectMode == SquareAspect);
    RadioButton3->setChecked(AspectMode == VariableAspect);
    settingsFile().WriteInteger(WindowSection, "AspectRadioItem", AspectMode);
}

void TFilterForm::Image2MouseDownZoom(Qt::MouseButton, QPoint cell)
{
    const TSXMPicture &work = session_.work();
    // A press starts a fresh rectangle at the pressed cell, bounded by the work picture's size.
    // The outline flag stays set after release, so the rectangle stays visible until the next
    // press.
    ZoomRect_ = zoomRectStart(cell.x(), cell.y(), work.XPixel, work.YPixel);
    zoomDragging_ = true;
    zoomOutlineShown_ = true;
    NewImage->update();
}

void TFilterForm::Image2MouseMoveZoom(QPoint cell, Qt::MouseButtons buttons)
{
    // The rectangle is reshaped only while a drag begun by a press is still held with the left
    // button and zoom is the current mode. Any other move only updates the position read-out.
    const bool dragging = zoomDragging_ && (buttons & Qt::LeftButton) && Mode == ZoomMode;
    if (dragging) {
        const TSXMPicture &work = session_.work();
        // The aspect rule and the work picture's shown aspect are passed on, so Keep and 1 : 1 can
        // constrain the dragged corner.
        ZoomRect_ = zoomRectDragged(ZoomRect_, cell.x(), cell.y(), AspectRule(AspectMode),
                                    work.XPixel, work.YPixel, shownAspect(work));
        NewImage->update();
    }
    showZoomReadout(cell, dragging);
}

void TFilterForm::Image2MouseUpZoom(QPoint cell)
{
    // Release ends the drag but keeps ZoomRect_ and its outline, and the read-out drops the range
    // part.
    zoomDragging_ = false;
    showZoomReadout(cell, false);
}

void TFilterForm::showZoomReadout(QPoint cell, bool withRange)
{
    QString text = QStringLiteral("X= %1px Y= %2px").arg(cell.x()).arg(cell.y());
    if (withRange) {
        const TSXMPicture &work = session_.work();
        // The corners can be in either order when dragging up or left, hence abs. The pixel span
        // is then scaled to physical units, for example 64 of 256 pixels with an XScanRange of
        // 1000 gives 250.
        const int w = std::abs(ZoomRect_.x2 - ZoomRect_.x1);
        const int h = std::abs(ZoomRect_.y2 - ZoomRect_.y1);
        const TScanPara &scan = work.ScanPara;
        text += " Range: " + FormatValue(3, w * scan.XScanRange / work.XPixel) + scan.XPhysUnit
                + " * " + FormatValue(3, h * scan.YScanRange / work.YPixel) + scan.YPhysUnit
                + QStringLiteral(" (%1px * %2px)").arg(w).arg(h);
    }
    StatusBar1->showMessage(text);
}

void TFilterForm::drawZoomRect(QPainter &painter) const
{
    // Nothing is drawn before the first press, or while both corners are on the same cell.
    if (!zoomOutlineShown_ || (ZoomRect_.x1 == ZoomRect_.x2 && ZoomRect_.y1 == ZoomRect_.y2))
        return;
    const ZoomRect r = orderedZoomRect(ZoomRect_);
    // Around the pixels that the crop keeps, in two colours so it shows on any palette.
    const QRectF outline(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
    QPen pen(Qt::black, 2);
    // A cosmetic pen stays 2 device pixels wide however much the view scales the picture.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawRect(outline);
    // The dashed white line is drawn over the solid black one, with the same cosmetic width.
    pen.setColor(Qt::white);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(outline);
}
