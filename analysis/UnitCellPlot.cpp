// The unit-cell graph's plot.
#include "analysis/UnitCellPlot.h"

#include "data/NumberText.h"
#include "platform/Rounding.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// Crosses of points whose Excluded flag is set are drawn in Marked, the others in Unmarked;
// FitColour is the pen of the fit curve.
const QColor Marked(255, 0, 0);
const QColor Unmarked(0, 0, 255);
const QColor FitColour(0, 128, 0);

// A coordinate as an int: rounded half to even, far-off values pinned well outside any bitmap.
int pixelCoordinate(double v)
{
    // A NaN would pass through std::clamp unchanged and has no int value, so it goes straight to
    // the far-off coordinate.
    if (std::isnan(v))
        return -100000;
    // Clamping before the conversion keeps infinities and huge values inside int range, e.g. +inf
    // becomes 100000; roundHalfEven(2.5) gives 2.
    return int(std::clamp(roundHalfEven(v), -100000.0, 100000.0));
}

double scaleFor(double pixels, double span)
{
    // A zero span, as when every value is 0, gives 1 pixel per unit instead of a division by zero;
    // 200 pixels over a span of 50 give 4.
    return span == 0 ? 1 : pixels / span;
}

void drawAxes(QPainter &painter, const GraphFrame &f)
{
    // axisY is the bitmap row of the x axis; the plot area runs from column left to width - 5 and
    // from row 5 down to axisY.
    const int w = f.width, l = f.left, axisY = f.height - f.bottom;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygon({QPoint(w - 5, axisY), QPoint(l, axisY), QPoint(l, 5)}));
    painter.drawLine(l - 3, 5, l + 4, 5);
    painter.drawLine(l - 3, axisY, l, axisY);
    painter.drawLine(l, axisY + 3, l, axisY);
    painter.drawLine(w - 5, axisY + 3, w - 5, axisY - 4);
    // Nine dots split the x axis into tenths; with width 300 and left 43 the first lies at 25.2 +
    // 43, pixel 68.
    for (int k = 1; k <= 9; ++k) {
        const int x = pixelCoordinate(k * (w - 5 - l) / 10.0 + l);
        painter.drawPoint(x, axisY - 1);
        painter.drawPoint(x, axisY + 1);
    }
}

void drawLabels(QPainter &painter, const GraphFrame &f, const GraphRanges &r)
{
    const QFontMetrics metrics(painter.font());
    const int axisY = f.height - f.bottom;
    auto at = [&](int x, int top, const QString &text) {
        painter.drawText(x, top + metrics.ascent(), text);
    };
    at(2, 5, FormatValue(5, r.yMax));
    const QString minY = FormatValue(5, f.minY);
    // The bottom y label ends 3 pixels left of the y axis, which is why graphFrame sizes the
    // margin for it.
    at(f.left - 3 - metrics.horizontalAdvance(minY), axisY - 12, minY);
    at(f.left + 3, axisY + 3, FormatValue(5, r.xMin));
    const QString maxX = FormatValue(5, r.xMax);
    at(f.width - 5 - metrics.horizontalAdvance(maxX), axisY + 3, maxX);
}

// One vertex per pixel column from the y axis to the right end of the plot area.
void drawFit(QPainter &painter, const GraphFrame &f, const GraphFit &fit)
{
    QPolygon curve;
    curve << graphPixel(f, f.xMin, fit.at(f.xMin));
    // Vertex k lands on pixel column left + k, because scaleX pixels make one graph unit.
    for (int k = 1; k <= f.width - 5 - f.left; ++k) {
        const double x = f.xMin + k / f.scaleX;
        curve << graphPixel(f, x, fit.at(x));
    }
    painter.setPen(QPen(FitColour, 1));
    painter.drawPolyline(curve);
}

} // namespace

GraphRanges graphRanges(const std::vector<TData> &points, bool matchMode)
{
    GraphRanges r;
    for (const TData &p : points) {
        if (std::isfinite(p.X)) {
            r.xMin = std::min(r.xMin, p.X);
            r.xMax = std::max(r.xMax, p.X);
        }
        if (std::isfinite(p.Y)) {
            r.yMin = std::min(r.yMin, p.Y);
            r.yMax = std::max(r.yMax, p.Y);
        }
    }
    // The ranges start at 0, so only a negative X changes here: negative X values are left outside
    // the plot.
    if (matchMode)
        r.xMin = 0;
    return r;
}

GraphFrame graphFrame(const GraphRanges &ranges, const QFont &font)
{
    const QFontMetrics metrics(font);
    GraphFrame f;
    // The bottom y label stands 3 pixels left of the axis: a negative minimum needs room too.
    f.left = std::max(metrics.horizontalAdvance(FormatValue(5, ranges.yMax)) + 5,
                      metrics.horizontalAdvance(FormatValue(5, ranges.yMin)) + 5);
    f.bottom = metrics.height() + 5;
    f.width = f.left + GraphBaseWidth;
    f.height = GraphHeight;
    f.minY = ranges.yMin;
    // The vertical plot area spans height - bottom - 5 pixels; 200 pixels for y from 0 to 10 give
    // 20 per unit.
    f.scaleY = scaleFor(f.height - f.bottom - 5, ranges.yMax - ranges.yMin);
    f.xMin = ranges.xMin;
    f.scaleX = scaleFor(f.width - 5 - f.left, ranges.xMax - ranges.xMin);
    return f;
}

QPoint graphPixel(const GraphFrame &f, double x, double y)
{
    // Bitmap rows grow downward, so the y offset is taken from height - bottom to put larger
    // values higher.
    return {f.left + pixelCoordinate(f.scaleX * (x - f.xMin)),
            f.height - pixelCoordinate((y - f.minY) * f.scaleY) - f.bottom};
}

QPointF graphValueAt(const GraphFrame &f, QPoint pixel)
{
    // Inverse of graphPixel without rounding, so a pixel gives a value between graph points.
    return {(pixel.x() - f.left) / f.scaleX + f.xMin,
            (f.height - pixel.y() - f.bottom) / f.scaleY + f.minY};
}

int nearestGraphPoint(const GraphFrame &frame, const std::vector<TData> &points, QPoint click,
                      double limit)
{
    int best = -1;
    // Starting at limit² with a strict comparison takes only points closer than limit, and the
    // first of equal distances.
    double bestDistance = limit * limit;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPoint at = graphPixel(frame, points[i].X, points[i].Y);
        const double dx = at.x() - click.x(), dy = at.y() - click.y();
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = int(i);
        }
    }
    return best;
}

void drawGraphCross(QImage &image, QPoint at, const QColor &colour)
{
    QPainter painter(&image);
    painter.setPen(QPen(colour, 1));
    painter.drawLine(at.x() - 3, at.y(), at.x() + 3, at.y());
    painter.drawLine(at.x(), at.y() - 3, at.x(), at.y() + 3);
}

QImage drawGraph(const GraphFrame &frame, const GraphRanges &ranges,
                 const std::vector<TData> &points, const std::optional<GraphFit> &fit,
                 const QFont &font, const QColor &face)
{
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    image.fill(face);
    {
        // The painter ends with this block, before drawGraphCross opens its own painter on the
        // same image.
        QPainter painter(&image);
        painter.setFont(font);
        painter.fillRect(QRect(QPoint(frame.left, 5), QPoint(frame.width - 5, frame.height - frame.bottom)),
                         Qt::white);
        drawAxes(painter, frame);
        drawLabels(painter, frame, ranges);
        if (fit)
            drawFit(painter, frame, *fit);
    }
    // Marked points stay red: Delete still acts on them.
    for (const TData &p : points)
        drawGraphCross(image, graphPixel(frame, p.X, p.Y), p.Excluded ? Marked : Unmarked);
    return image;
}
