// The pieces the line-profile window's files share: its colours, its pen and pixel helpers, and
// the small views it is built of (picture, chart, clickable label, grid cell marks).
#pragma once

#include "analysis/AnaLineForm.h"
#include "platform/Rounding.h"
#include "shell/Childwin.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <functional>

namespace AnaLine {

inline const QColor Blue(0, 0, 255);
inline const QColor Lime(0, 255, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Grey(128, 128, 128);

// Nearest integer of a computed pixel position; far-off values are limited before rounding so
// that a pointer outside the window never becomes an out-of-range integer.
inline int px(double v)
{
    return static_cast<int>(roundHalfEven(std::clamp(std::isfinite(v) ? v : 0.0, -1e8, 1e8)));
}

inline QPen linePen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::FlatCap, Qt::MiterJoin);
}

// A picture of the window (Image1, Image3): shows its bitmap 1:1 and hands mouse, drops and the
// context menu to the form.
class PictureView : public QWidget
{
public:
    PictureView(TAnaLineForm *form, bool second) : QWidget(form), form_(form), second_(second)
    {
        setAcceptDrops(second);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    QImage *bitmap = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (bitmap && !bitmap->isNull())
            painter.drawImage(rect(), *bitmap);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image1MouseDown(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            form_->Image1MouseMove(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image1MouseUp(event->position().toPoint());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        form_->PopupMenuPicture->popup(event->globalPos());
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (second_ && event->mimeData()->hasFormat(ImageWindowMimeType))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        TMDIChild *window = form_->context().draggedImageWindow(event->mimeData());
        event->acceptProposedAction();
        form_->DropSecondPicture(window);
    }

private:
    TAnaLineForm *form_;
    bool second_;
};

// The profile chart (Image2).
class ChartView : public QWidget
{
public:
    explicit ChartView(TAnaLineForm *form) : QWidget(form), form_(form) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(QPoint(0, 0), form_->chartImage_);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image2MouseDown(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            form_->Image2MouseMove(event->position().toPoint());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        form_->PopupMenuCrosssection->popup(event->globalPos());
    }

private:
    TAnaLineForm *form_;
};

// A label that reports clicks (the chart labels open the calibration editor).
class ClickLabel : public QLabel
{
public:
    ClickLabel(int number, QWidget *parent) : QLabel(parent), number_(number) { }
    std::function<void(int)> clicked;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked(number_);
    }

private:
    int number_;
};

// Cell marks of the measurement grid and the editor hooks that remember a cell's old value and
// validate the typed one.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(TAnaLineForm *form) : QStyledItemDelegate(form), form_(form) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != 1 || index.row() > 5)
            return;
        const int cursor = index.row() / 3;
        const QColor color = cursor == 0 ? Red : Lime;
        const int x = option.rect.right() - 10;
        const int y = option.rect.top() + 9;
        painter->save();
        if (form_->Cursors[cursor].Placed) {
            painter->setPen(linePen(color, 2));
            painter->drawLine(x, y - 4, x, y + 3);
            painter->drawLine(x - 4, y, x + 3, y);
        } else {
            painter->fillRect(QRect(x - 3, y - 3, 6, 6), color);
        }
        painter->restore();
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        form_->StringGrid1SelectEditor(index.row(), index.column());
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // Leaves `editor` as a click elsewhere does: its text is handed over, then it closes.
    void finishEditing(QWidget *editor)
    {
        emit commitData(editor);
        emit closeEditor(editor);
    }
    // The editor hands its text over however it is left (Enter, Tab, an arrow key, a click
    // elsewhere); a changed text is then validated, while the editor still exists.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        const QString before = index.data().toString();
        QStyledItemDelegate::setModelData(editor, model, index);
        if (index.data().toString() != before)
            form_->StringGrid1ValidateEntry(index.row(), index.column());
    }

private:
    TAnaLineForm *form_;
};

} // namespace AnaLine