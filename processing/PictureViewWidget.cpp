// The stretched picture view of the tool windows.
#include "processing/PictureViewWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Round half to even of a ratio; the view's size is never 0 when the pointer is in it.
int scaledCoordinate(int pictureSize, int position, int viewSize)
{
    // A zero or negative view size gives 0 instead of dividing by zero.
    if (viewSize <= 0)
        return 0;
    // nearbyint under the default rounding mode sends halves to even. With a 100-pixel picture in
    // a 200-pixel view, position 1 gives 0.5 → 0 and position 3 gives 1.5 → 2.
    return int(std::nearbyint(double(pictureSize) * position / viewSize));
}

} // namespace

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    // Tracking makes moved fire even while no button is held.
    setMouseTracking(true);
    // paintEvent covers the whole rectangle with the fill or the image, so Qt need not erase
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

QPoint PictureView::pictureCell(QPoint pos) const
{
    return {scaledCoordinate(image_.width(), pos.x(), width()),
            scaledCoordinate(image_.height(), pos.y(), height())};
}

void PictureView::setOverlay(std::function<void(QPainter &)> overlay)
{
    overlay_ = std::move(overlay);
    update();
}

void PictureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // No picture: the opaque attribute means nothing else clears the view, so it is filled here.
    if (image_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(rect(), image_);
    if (overlay_) {
        // A 100-pixel-wide picture in a 300-pixel view gives an x scale of 3, so the overlay draws
        // in picture pixels.
        painter.scale(double(width()) / image_.width(), double(height()) / image_.height());
        overlay_(painter);
    }
}

void PictureView::mousePressEvent(QMouseEvent *event)
{
    emit pressed(event->button(), pictureCell(event->position().toPoint()), event->buttons());
}

void PictureView::mouseMoveEvent(QMouseEvent *event)
{
    emit moved(pictureCell(event->position().toPoint()), event->buttons());
}

void PictureView::mouseReleaseEvent(QMouseEvent *event)
{
    emit released(event->button(), pictureCell(event->position().toPoint()), event->buttons());
}
