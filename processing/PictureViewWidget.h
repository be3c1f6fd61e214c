// A picture view shared by the tool windows: the bitmap stretched over the widget, pointer
// positions turned into picture columns and display rows, and an overlay drawn on top.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>

class QPainter;

class PictureView : public QWidget
{
    Q_OBJECT

public:
    explicit PictureView(QWidget *parent = nullptr);

    // Shows `image` (a shared copy) stretched to the view's size.
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }

    // The picture column and display row under the view position `pos`: Round(picture width ×
    // X / view width) and Round(picture height × Y / view height), halves to even. Not limited
    // to the picture: the last view column of an enlarged picture gives the picture width.
    QPoint pictureCell(QPoint pos) const;

    // Drawn over the picture after it, with the painter scaled so that one unit is one picture
    // pixel (display rows downwards). Empty: nothing drawn.
    void setOverlay(std::function<void(QPainter &)> overlay);

signals:
    void pressed(Qt::MouseButton button, QPoint cell, Qt::MouseButtons buttons);
    void moved(QPoint cell, Qt::MouseButtons buttons);
    void released(Qt::MouseButton button, QPoint cell, Qt::MouseButtons buttons);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage image_;
    std::function<void(QPainter &)> overlay_;
};
