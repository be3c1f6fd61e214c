// The filter window's bad-pixel editor: a pipette picks the value of a good pixel, the pen writes
// it into the pixels the pointer passes over, and the wheel zooms the preview about the pointer.
#include "processing/FilterForm.h"

#include "platform/PascalText.h"
#include "data/Picture.h"
#include "processing/PictureViewWidget.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr int WheelStep = 120; // angle delta of one notch of a usual wheel

QColor colorOfPixel(uint32_t rgb)
{
    return QColor(int(rgb & 0xff), int((rgb >> 8) & 0xff), int((rgb >> 16) & 0xff));
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                        const QString &hint, int x)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(true);
    button->setGeometry(x, 10, 70, 28);
    return button;
}

} // namespace

// The picked value starts as the value of data pixel (0, 0). Checking the pipette and then calling
// its click handler unchecks the pen and sets the cursor. The zoom is reset without drawing,
// because the view is drawn once the window shows its pictures.
void TFilterForm::SetupBadPixelPanel()
{
    AspectGroupBox->hide();
    PipetteSpeedBtn = toolButton(Panel7, "PipetteSpeedBtn", "Pipette", "Pick Color", 10);
    PenSpeedBtn = toolButton(Panel7, "PenSpeedBtn", "Pen", "Draw", 86);
    ColorImage = new QLabel(Panel7);
    ColorImage->setObjectName("ColorImage");
    ColorImage->setGeometry(10, 48, 25, 25);
    ColorImage->setAutoFillBackground(true);
    ColorImage->setFrameShape(QFrame::Box);
    PickedValueLabel = new QLabel(Panel7);
    PickedValueLabel->setObjectName("PickedValueLabel");
    PickedValueLabel->setGeometry(42, 48, 138, 25);
    auto *hint = new QLabel(QStringLiteral("Wheel: zoom at the pointer.\nRight click: Reset Zoom."),
                            Panel7);
    hint->setGeometry(10, 82, 170, 40);
    connect(PipetteSpeedBtn, &QToolButton::clicked, this, &TFilterForm::PipetteSpeedBtnClick);
    connect(PenSpeedBtn, &QToolButton::clicked, this, &TFilterForm::PenSpeedBtnClick);

    ZoomZeroItem = new QAction(QStringLiteral("Reset Zoom"), NewImage);
    ZoomZeroItem->setObjectName("ZoomZeroItem");
    connect(ZoomZeroItem, &QAction::triggered, this, [this] { ZoomZeroItemClick(); });
    NewImage->addAction(ZoomZeroItem);
    NewImage->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Lets eventFilter see the preview's mouse and wheel events before the view handles them.
    NewImage->installEventFilter(this);

    const TSXMPicture &work = session_.work();
    PickedValue = work.Rows[0][0];
    PickedColor = work.PixelColor(0, 0);
    PipetteSpeedBtn->setChecked(true);
    PipetteSpeedBtnClick();
    showPickedColor();
    ZoomZeroItemClick(false);
}

bool TFilterForm::eventFilter(QObject *watched, QEvent *event)
{
    // Outside the bad-pixel mode, or while a run is busy, the preview's events go on to the base
    // handling untouched.
    if (watched != NewImage || Mode != BadPixelMode || Busy)
        return ToolWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        NewImageMouseDownBadPixel(mouse->button(), mouse->position());
        // Only a left press is consumed; any other button's press goes on to the view.
        return mouse->button() == Qt::LeftButton;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        NewImageMouseMoveBadPixel(mouse->buttons(), mouse->position());
        return true;
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        NewImageMouseWheel(wheel->angleDelta().y(), wheel->position());
        return true;
    }
    default:
        return ToolWindow::eventFilter(watched, event);
    }
}

// A left click with the pipette checked picks that pixel's value and switches to the pen. With the
// pen checked, the click paints the pixel under the pointer.
void TFilterForm::NewImageMouseDownBadPixel(Qt::MouseButton button, QPointF pos)
{
    if (button != Qt::LeftButton)
        return;
    if (PipetteSpeedBtn->isChecked()) {
        const TSXMPicture &work = session_.work();
        pickPixel(pipetteCell(Zoom, work.XPixel, work.YPixel, pos.x(), pos.y(),
                              NewImage->width(), NewImage->height()));
        // setChecked does not emit clicked, so the handler is called by hand to check the pen and
        // change the cursor.
        PipetteSpeedBtn->setChecked(false);
        PipetteSpeedBtnClick();
        return;
    }
    NewImageMouseMoveBadPixel(Qt::LeftButton, pos); // a click paints one pixel
}

void TFilterForm::NewImageMouseMoveBadPixel(Qt::MouseButtons buttons, QPointF pos)
{
    // Paints only while the left button is held and the pen, not the pipette, is the active tool.
    if (!(buttons & Qt::LeftButton) || PipetteSpeedBtn->isChecked())
        return;
    const TSXMPicture &work = session_.work();
    paintPixel(penCell(Zoom, work.XPixel, work.YPixel, pos.x(), pos.y(), NewImage->width(),
                       NewImage->height()));
}

// One zoom step per 120 units of delta: a fine-grained wheel or touchpad collects its small
// deltas, a fast spin gives several steps.
void TFilterForm::NewImageMouseWheel(int angleDelta, QPointF pos)
{
    // Deltas add up across events. Three events of 40 reach 120 and give one zoom-in step; one
    // event of 360 gives three steps; -120 gives one step out. What is left over keeps its sign
    // for the next event.
    wheelRemainder_ += angleDelta;
    const TSXMPicture &work = session_.work();
    bool changed = false;
    while (std::abs(wheelRemainder_) >= WheelStep) {
        const bool in = wheelRemainder_ > 0;
        wheelRemainder_ += in ? -WheelStep : WheelStep;
        changed |= wheelViewZoom(Zoom, work.XPixel, work.YPixel, in, pos.x(), pos.y(),
                                 NewImage->width(), NewImage->height());
    }
    // The view is drawn once after all the steps, and only if some step moved the zoom.
    if (changed)
        drawZoomedView();
}

void TFilterForm::PipetteSpeedBtnClick()
{
    // The two buttons stay opposite. A click on the checked pipette unchecks it, so the pen
    // becomes checked.
    PenSpeedBtn->setChecked(!PipetteSpeedBtn->isChecked());
    updateBadPixelCursor();
}

void TFilterForm::PenSpeedBtnClick()
{
    PipetteSpeedBtn->setChecked(!PenSpeedBtn->isChecked());
    updateBadPixelCursor();
}

void TFilterForm::ZoomZeroItemClick(bool redraw)
{
    const TSXMPicture &work = session_.work();
    Zoom = resetViewZoom(work.XPixel, work.YPixel);
    // Clearing the leftover delta keeps a partial spin from before the reset from adding to the
    // fresh zoom.
    wheelRemainder_ = 0;
    if (redraw)
        drawZoomedView();
}

void TFilterForm::updateBadPixelCursor()
{
    NewImage->setCursor(PipetteSpeedBtn->isChecked() ? Qt::CrossCursor : Qt::PointingHandCursor);
}

void TFilterForm::pickPixel(QPoint cell)
{
    const TSXMPicture &work = session_.work();
    // The cell's y is the data row and its x the column, as the pictures are addressed
    // value[row][column].
    PickedValue = work.Rows[size_t(cell.y())][cell.x()];
    PickedColor = work.PixelColor(cell.x(), cell.y());
    showPickedColor();
}

void TFilterForm::showPickedColor()
{
    QPalette palette = ColorImage->palette();
    palette.setColor(QPalette::Window, colorOfPixel(PickedColor));
    ColorImage->setPalette(palette);
    PickedValueLabel->setText(formatGeneral(PickedValue) + u' ' + session_.work().ScanPara.PhysUnit);
}

// A value inside the picture's range that replaces one strictly inside it leaves range and
// palette as they are: only that pixel is coloured and drawn again. Otherwise the whole picture
// is rendered anew, since every colour may change.
void TFilterForm::paintPixel(QPoint cell)
{
    TSXMPicture &work = session_.work();
    // The old value is kept before the write, so it can be compared with the range the picture had
    // before the change.
    double &value = work.Rows[size_t(cell.y())][cell.x()];
    const double old = value;
    value = PickedValue;
    // With nothing rendered yet, the whole view is drawn. Example: ZMin 0, ZMax 10. Replacing 5 by
    // 7 redraws one pixel, but replacing 10 (the maximum) may lower the range, so everything is
    // rendered again.
    const bool rangeKept = !renderedWork_.isNull() && PickedValue >= work.ZMin
                           && PickedValue <= work.ZMax && old > work.ZMin && old < work.ZMax;
    if (!rangeKept) {
        drawZoomedView();
        return;
    }
    // Bitmap rows run top down while data row 0 is the bottom line. With YPixel 100, data row 0 is
    // bitmap row 99.
    renderedWork_.setPixelColor(cell.x(), work.YPixel - 1 - cell.y(),
                                colorOfPixel(work.PixelColor(cell.x(), cell.y())));
    drawZoomedPixel(cell);
}

// The view's bitmap has the picture's size; the rendered picture is stretched into the zoom's
// rectangle on black.
void TFilterForm::drawZoomedView()
{
    TSXMPicture &work = session_.work();
    // Keeps renderedWork_ up to date, so paintPixel can later patch single pixels into it.
    work.RenderToBitmap(renderedWork_);
    QImage view(work.XPixel, work.YPixel, QImage::Format_RGB32);
    view.fill(Qt::black);
    {
        // The painter is scoped so that it has finished with the image before the image is handed
        // to the view.
        QPainter painter(&view);
        painter.drawImage(QRect(Zoom.DrawX, Zoom.DrawY, Zoom.ZoomedWidth, Zoom.ZoomedHeight),
                          renderedWork_);
    }
    NewImage->setImage(view);
}

void TFilterForm::drawZoomedPixel(QPoint cell)
{
    const TSXMPicture &work = session_.work();
    QImage view = NewImage->image();
    // sx and sy are the view pixels per data pixel. With XPixel 100, ZoomedWidth 400 and DrawX 0,
    // cell x 10 gives sx 4 and a rectangle from 39, 7 wide. That is the cell plus a margin for the
    // truncation and the edges of the stretched drawing.
    const double sx = double(Zoom.ZoomedWidth) / work.XPixel;
    const double sy = double(Zoom.ZoomedHeight) / work.YPixel;
    const int displayRow = work.YPixel - 1 - cell.y();
    const QRect changed(int(Zoom.DrawX + cell.x() * sx) - 1, int(Zoom.DrawY + displayRow * sy) - 1,
                        int(sx) + 3, int(sy) + 3);
    {
        QPainter painter(&view);
        // The clip limits the repaint to the changed rectangle; the rest of the current view image
        // stays as it was.
        painter.setClipRect(changed);
        painter.drawImage(QRect(Zoom.DrawX, Zoom.DrawY, Zoom.ZoomedWidth, Zoom.ZoomedHeight),
                          renderedWork_);
    }
    NewImage->setImage(view);
}
