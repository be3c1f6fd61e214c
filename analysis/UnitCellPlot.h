// The hand-drawn x/y plot of the unit-cell graph: ranges from 0, margins from the label widths,
// the mapping between graph values and bitmap pixels, the nearest point to a click, and the
// picture itself (axes, ticks, labels, crosses, the fit curve).
#pragma once

#include "analysis/UnitCellGraph.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>

#include <optional>
#include <vector>

// Value ranges of the plot; both contain 0. In match mode x starts at 0.
struct GraphRanges
{
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};
GraphRanges graphRanges(const std::vector<TData> &points, bool matchMode);

// Where the plot area lies in a bitmap of width x height and how values map onto it.
struct GraphFrame
{
    int width = 0, height = 0;
    int left = 0, bottom = 0; // margins left of and below the plot area
    double xMin = 0, scaleX = 1; // pixels per graph unit
    double minY = 0, scaleY = 1;
};

// Design width of the graph control with no margin, and its height.
constexpr int GraphBaseWidth = 257;
constexpr int GraphHeight = 265;

// The frame for `ranges` with labels in `font`: the left margin fits the top and the bottom y
// label, the bottom margin the x labels; the bitmap is as wide as the margin plus the base width.
GraphFrame graphFrame(const GraphRanges &ranges, const QFont &font);

// The bitmap pixel of a graph point (left + Round(scaleX (x - xMin)), height - Round((y - minY)
// scaleY) - bottom), pinned far outside the bitmap for absurd values.
QPoint graphPixel(const GraphFrame &frame, double x, double y);

// The graph value under a bitmap pixel.
QPointF graphValueAt(const GraphFrame &frame, QPoint pixel);

// The point whose cross lies nearest `click` with a squared distance below limit², the first of
// equal ones; -1 when none is that near.
int nearestGraphPoint(const GraphFrame &frame, const std::vector<TData> &points, QPoint click,
                      double limit);

// A cross of the graph at `at`.
void drawGraphCross(QImage &image, QPoint at, const QColor &colour);

// The whole picture: button-face background, white plot area, axes with ticks and labels, a blue
// cross per point (red for marked ones), and the fit curve in green when given.
QImage drawGraph(const GraphFrame &frame, const GraphRanges &ranges,
                 const std::vector<TData> &points, const std::optional<GraphFit> &fit,
                 const QFont &font, const QColor &face);
