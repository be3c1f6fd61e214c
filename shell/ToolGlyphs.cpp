// Tool-bar glyphs drawn with QPainter on a 24 x 24 grid.
#include "shell/ToolGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <map>

namespace {

using Draw = std::function<void(QPainter &)>;

// Ink is also the default pen renderGlyph sets before every glyph, so a shape drawn without its
// own setPen gets a 1-pixel dark outline.
const QColor ink(40, 40, 40);
const QColor blue(30, 90, 200);
const QColor red(200, 40, 40);
const QColor green(30, 150, 60);

void drawOpen(QPainter &p)
{
    // Two filled polygons; the lighter one is drawn second, so it covers the lower part of the
    // first, and both are outlined by the ink pen from renderGlyph.
    p.setBrush(QColor(240, 200, 90));
    p.drawPolygon(QPolygonF({{2, 7}, {9, 7}, {11, 9}, {21, 9}, {21, 20}, {2, 20}}));
    p.setBrush(QColor(250, 225, 130));
    p.drawPolygon(QPolygonF({{5, 12}, {23, 12}, {20, 20}, {2, 20}}));
}

void drawSave(QPainter &p)
{
    p.setBrush(blue);
    p.drawRect(QRectF(3, 3, 18, 18));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 3, 12, 7));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(7, 14, 10, 7));
}

void drawExit(QPainter &p)
{
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(QRectF(3, 3, 11, 18));
    // This pen stays for all three lines, which form a rightward arrow whose two short strokes
    // meet the shaft at (21, 12).
    p.setPen(QPen(red, 2.5));
    p.drawLine(QPointF(10, 12), QPointF(21, 12));
    p.drawLine(QPointF(17, 8), QPointF(21, 12));
    p.drawLine(QPointF(17, 16), QPointF(21, 12));
}

void drawZoom(QPainter &p)
{
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QRectF(3, 3, 12, 12));
    p.setPen(QPen(ink, 3));
    p.drawLine(QPointF(14, 14), QPointF(21, 21));
}

void drawLevel(QPainter &p)
{
    p.setPen(QPen(ink, 1.5));
    p.drawLine(QPointF(2, 18), QPointF(22, 6));
    p.setPen(QPen(green, 2));
    p.drawLine(QPointF(2, 14), QPointF(22, 14));
}

void drawHistogram(QPainter &p)
{
    p.setBrush(blue);
    // Bar i starts at x = 2 + 3i and is 2.5 wide, leaving a 0.5 gap; its top is 21 minus its
    // height, so bar 3 (height 18) spans y 3 to 21 on the shared base line y = 21.
    const double heights[] = {4, 9, 15, 18, 12, 7, 3};
    for (int i = 0; i < 7; ++i)
        p.drawRect(QRectF(2 + i * 3, 21 - heights[i], 2.5, heights[i]));
}

void drawFilter(QPainter &p)
{
    p.setBrush(QColor(180, 210, 240));
    p.drawPolygon(QPolygonF({{2, 3}, {22, 3}, {14, 12}, {14, 21}, {10, 19}, {10, 12}}));
}

void drawFFT(QPainter &p)
{
    p.setBrush(Qt::black);
    p.drawRect(QRectF(2, 2, 20, 20));
    p.setBrush(Qt::white);
    // The frame keeps the ink outline set before this, while the white dots are drawn without one.
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(6, 8), 1.5, 1.5);
    p.drawEllipse(QPointF(18, 16), 1.5, 1.5);
}

void drawView3D(QPainter &p)
{
    QPainterPath path;
    path.moveTo(2, 20);
    // A bell curve peaking at x = 12, where y = 14 - 7 = 7; at x = 2 the exponent is -100/14 and y
    // stays within a pixel of 14. The closing edges run down to y = 20, so the area under the
    // curve is filled.
    for (int x = 2; x <= 22; ++x)
        path.lineTo(x, 14 - 7 * std::exp(-((x - 12) * (x - 12)) / 14.0));
    path.lineTo(22, 20);
    path.closeSubpath();
    p.setBrush(QColor(230, 140, 60));
    p.drawPath(path);
}

void drawLine(QPainter &p)
{
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(2, 21), QPointF(22, 21));
    p.drawLine(QPointF(2, 21), QPointF(2, 2));
    p.setPen(QPen(red, 1.8));
    QPainterPath path;
    path.moveTo(3, 16);
    for (int x = 3; x <= 22; ++x)
        path.lineTo(x, 12 - 6 * std::sin(x / 3.0));
    // The open path is only stroked, whatever brush the painter holds when this runs.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawDualLine(QPainter &p)
{
    // Reuses the whole single-line glyph, then adds a straight second line; the blue pen replaces
    // the red one drawLine left set.
    drawLine(p);
    p.setPen(QPen(blue, 1.8));
    p.drawLine(QPointF(3, 18), QPointF(22, 8));
}

void drawHelp(QPainter &p)
{
    p.setBrush(QColor(60, 120, 220));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // Only the text uses the white pen; the circle above was outlined with the ink pen.
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, "?");
}

void drawCopy(QPainter &p)
{
    // One white brush for both sheets: the second, drawn later, covers the overlapping corner of
    // the first.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 3, 11, 14));
    p.drawRect(QRectF(9, 8, 11, 14));
}

void drawDuplicate(QPainter &p)
{
    // The plus sign is drawn over the lower-right sheet from drawCopy; its two strokes cross at
    // (14.5, 15.5).
    drawCopy(p);
    p.setPen(QPen(green, 2));
    p.drawLine(QPointF(14.5, 12), QPointF(14.5, 19));
    p.drawLine(QPointF(11, 15.5), QPointF(18, 15.5));
}

void drawClose(QPainter &p)
{
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 3, 18, 18));
    p.setPen(QPen(red, 2.5));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
}

void drawInvert(QPainter &p)
{
    p.setBrush(Qt::black);
    // The two triangles split the square along its diagonal from (21, 3) to (3, 21).
    p.drawPolygon(QPolygonF({{3, 3}, {21, 3}, {3, 21}}));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{21, 3}, {21, 21}, {3, 21}}));
}

void drawBadPixels(QPainter &p)
{
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(2, 2, 20, 20));
    p.setBrush(red);
    // The red squares are drawn without an outline, over the ink-outlined grey square.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(6, 7, 3, 3));
    p.drawRect(QRectF(15, 12, 3, 3));
    p.drawRect(QRectF(9, 16, 3, 3));
}

void drawArithmetic(QPainter &p)
{
    p.setPen(QPen(ink, 2.5));
    p.drawLine(QPointF(3, 7), QPointF(11, 7));
    p.drawLine(QPointF(7, 3), QPointF(7, 11));
    p.drawLine(QPointF(13, 17), QPointF(21, 17));
    p.drawLine(QPointF(4, 20), QPointF(10, 14));
    p.drawLine(QPointF(4, 14), QPointF(10, 20));
}

void drawPalette(QPainter &p)
{
    // The gradient runs in logical coordinates from x = 0 to 24 while the rectangle covers 2 to
    // 22, so neither end colour is reached exactly.
    QLinearGradient gradient(0, 0, 24, 0);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(0.5, QColor(220, 120, 30));
    gradient.setColorAt(1, QColor(255, 250, 200));
    p.setBrush(gradient);
    p.drawRect(QRectF(2, 6, 20, 12));
}

void drawUnitCell(QPainter &p)
{
    p.setBrush(QColor(90, 90, 160));
    p.setPen(Qt::NoPen);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawEllipse(QPointF(5 + c * 7 + r * 1.5, 5 + r * 7), 2, 2);
    p.setPen(QPen(red, 1.5));
    p.setBrush(Qt::NoBrush);
    // The red outline joins dots (0,0), (0,1), (1,1) and (1,0); for row 1 the x values are 6.5 and
    // 13.5, matching the shift above.
    p.drawPolygon(QPolygonF({{5, 5}, {12, 5}, {13.5, 12}, {6.5, 12}}));
}

const std::map<QString, Draw> &glyphs()
{
    // Built once, on the first call, and shared by every later lookup; keys are menu item
    // objectNames, compared exactly.
    static const std::map<QString, Draw> table = {
        {"FileOpenItem", drawOpen},
        {"FileSaveAsItem", drawSave},
        {"FileExitItem", drawExit},
        {"Zoom1", drawZoom},
        {"SlopeItem", drawLevel},
        {"HistogramItem", drawHistogram},
        {"LowPassItem", drawFilter},
        {"FFTItem", drawFFT},
        {"View3D", drawView3D},
        {"Line1", drawLine},
        {"HelpVovizidHelpItem", drawHelp},
        {"CopyItem", drawCopy},
        {"Duplicate1", drawDuplicate},
        {"FileCloseItem", drawClose},
        {"Invers1", drawInvert},
        {"BadPixelsItem", drawBadPixels},
        {"ArithmeticItem", drawArithmetic},
        {"PaletteItem", drawPalette},
        {"DualLine1", drawDualLine},
        {"Unitcell1", drawUnitCell},
    };
    return table;
}

QPixmap renderGlyph(const Draw &draw, bool disabled)
{
    // 48 x 48 device pixels at ratio 2.0 give a 24 x 24 logical canvas, so the glyph coordinates
    // fill it and stay sharp on displays that scale by two.
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2.0);
    // Filled first, since the contents of a new QPixmap are undefined.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1));
    // Opacity applies to everything the glyph draws afterwards, fading the disabled version as a
    // whole.
    if (disabled)
        painter.setOpacity(0.35);
    // Each render uses a fresh painter, so settings one glyph function leaves behind never reach
    // another glyph.
    draw(painter);
    return pixmap;
}

} // namespace

QIcon toolGlyph(const QString &commandName)
{
    // An unknown name falls back to a square inset 4 pixels on each side, outlined by the default
    // ink pen and left unfilled.
    const auto it = glyphs().find(commandName);
    const Draw draw = it != glyphs().end()
        ? it->second
        : Draw([](QPainter &p) { p.drawRect(QRectF(4, 4, 16, 16)); });
    // Two glyphs per button, as the tool bars always had: normal and disabled.
    QIcon icon;
    // Both pixmaps come from the same draw function; only the opacity differs.
    icon.addPixmap(renderGlyph(draw, false), QIcon::Normal);
    icon.addPixmap(renderGlyph(draw, true), QIcon::Disabled);
    return icon;
}
