// The line-profile window's chart: curves and scale labels, the two cursors with their marks on
// chart and pictures, the measurement grid, and the roughness of the profile.
#include "analysis/AnaLineForm.h"

#include "analysis/AnaLineViews.h"
#include "analysis/ProfileRoughness.h"
#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/PascalText.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

using namespace AnaLine;

// --- Chart, cursors and grid --------------------------------------------------------------------

void TAnaLineForm::DrawCrossSection()
{
    if (!sourceUsable())
        return;
    // The chart bitmap's sides are floored at 1, so the scale computation and the drawing never
    // get a zero height or width.
    const int w = std::max(Image2->width(), 1);
    const int h = std::max(Image2->height(), 1);
    // With no second profile there is only one scale; with one, the check box decides whether both
    // curves share it.
    const bool sameScale = !HasSecond || CheckBox1->isChecked();
    // computeChartScale fills scale_ and reports whether there is anything to draw; the scale
    // labels below are set from scale_ either way, before the drawable test.
    const bool drawable = computeChartScale(profile_, HasSecond, sameScale, h, scale_);
    // The second curve's own scale (labels 10 to 12) gets texts only when the two curves are
    // scaled apart; in dual mode FormResize shows those labels only then.
    if (HasSecond && !sameScale) {
        label(10)->setText(FormatValue(3, scale_.Profile2Min));
        label(11)->setText(SecondPicture->ScanPara.PhysUnit);
        label(12)->setText(FormatValue(3, scale_.Profile2Max));
    }
    label(7)->setText(FormatValue(3, scale_.ProfileMax));
    label(8)->setText(SourcePicture->ScanPara.PhysUnit);
    label(9)->setText(FormatValue(3, scale_.ProfileMin));
    // Each label is sized to its new text first, because the moves below place labels by their
    // widths.
    for (int n : {7, 8, 9, 10, 11, 12})
        label(n)->adjustSize();
    const QRect chart = Image2->geometry();
    // The scale labels sit right-aligned 10 pixels left of the chart: the maximum at the chart's
    // top, the unit at its current height, and the minimum under the maximum's x.
    label(7)->move(chart.left() - label(7)->width() - 10, chart.top());
    label(8)->move(chart.left() - label(8)->width() - 10, label(8)->y());
    label(9)->move(label(7)->x(), label(9)->y());
    // A flat profile, or one of fewer than 2 samples, has nothing to draw: the chart keeps its
    // previous state.
    if (!drawable || profile_.ProfileCount < 2)
        return;
    // The curves are drawn into chartImage_, which Image2 shows; the cursor marks and roughness
    // lines are drawn over this same bitmap later.
    drawProfileCurves(chartImage_, w, h, profile_, scale_);
    // Label 6 shows the distance of the last sample, which is the profile's length in the current
    // pixel sizes; it is then right-aligned to the chart's right edge.
    label(6)->setText(formatGeneral(ProfileDistance(profile_.ProfileCount - 1), 4));
    label(6)->adjustSize();
    label(6)->move(chart.left() + chart.width() - label(6)->width(), label(6)->y());
    // ChartReady is set only after a real draw; drawCursorMarks, FillMeasureGrid and the roughness
    // lines all do nothing until it is set.
    ChartReady = true;
    FillMeasureGrid();
    Image2->update();
}

// Gives the chart y of the sample under a cursor; the cursor's curve is used only when a second
// profile exists, so curve 0 is read otherwise.
int TAnaLineForm::curveValueY(int cursor) const
{
    const TProfileCursor &c = Cursors[size_t(cursor)];
    const int index = cursorSample(c, cursor, profile_.ProfileCount);
    return chartYOfSample(scale_, profile_, HasSecond ? c.Curve : 0, index);
}

// After the profile changes, each placed cursor keeps its sample but its height is read again from
// the new curve values.
void TAnaLineForm::updateCursorHeights()
{
    for (int c = 0; c < 2; ++c)
        if (Cursors[size_t(c)].Placed)
            Cursors[size_t(c)].Y = curveValueY(c);
}

void TAnaLineForm::Image2MouseDown(const QPoint &pos)
{
    // An open grid edit is finished before the chart click changes the cursors the grid reads.
    commitGridEdit();
    if (!sourceUsable())
        return;
    // The first click on an undrawn chart draws it and forgets any cursors, since their positions
    // belonged to no drawn profile.
    if (!ChartReady) {
        DrawCrossSection();
        Cursors[0].Placed = Cursors[1].Placed = false;
    }
    // Cursor 0 is taken if unplaced or within 3 pixels of the click, then cursor 1 on the same
    // test; otherwise none is selected. Example: cursors at x 100 and 200, a click at 102 takes
    // cursor 0, a click at 150 takes none.
    SelectedCursor = -1;
    int taken = -1;
    if (!Cursors[0].Placed || std::abs(Cursors[0].X - pos.x()) < 4)
        taken = 0;
    else if (!Cursors[1].Placed || std::abs(Cursors[1].X - pos.x()) < 4)
        taken = 1;
    if (taken >= 0) {
        SelectedCursor = taken;
        TProfileCursor &cursor = Cursors[size_t(taken)];
        cursor.Curve = 0;
        // With two profiles, the curve whose chart y at the clicked sample lies nearer the click
        // is chosen; a tie stays on the first curve.
        if (HasSecond && profile_.ProfileCount > 0) {
            const int i = sampleAtChartX(pos.x(), Image2->width(), profile_.ProfileCount);
            const double y1 = chartYOfValue(scale_, 0, profile_.Profile[size_t(i)]);
            const double y2 = chartYOfValue(scale_, 1, profile_.Profile2[size_t(i)]);
            if (std::abs(y1 - pos.y()) > std::abs(y2 - pos.y()))
                cursor.Curve = 1;
        }
    }
    // The move handler places the taken cursor under the pointer; with no cursor taken it does
    // nothing.
    Image2MouseMove(pos);
    // Edit4 shows the selected cursor and takes the focus, so the arrow and space keys reach
    // Edit4KeyDown through the event filter.
    Edit4->setText(QString::number(SelectedCursor));
    Edit4->setFocus();
}

void TAnaLineForm::Image2MouseMove(const QPoint &pos)
{
    // Only a selected cursor moves, and only over a profile with at least one sample.
    if (SelectedCursor < 0 || !SourcePicture || profile_.ProfileCount < 1)
        return;
    TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
    // Placing happens here, so a cursor is placed from its first click or drag onward.
    cursor.Placed = true;
    cursor.X = pos.x();
    cursor.Index = sampleAtChartX(pos.x(), Image2->width(), profile_.ProfileCount);
    cursor.Y = curveValueY(SelectedCursor);
    DrawProfileCursors();
}

void TAnaLineForm::Edit4KeyDown(int key)
{
    if (!sourceUsable())
        return;
    const int n = profile_.ProfileCount;
    // Space swaps the selection between cursors 0 and 1, but only when one is already selected.
    if (key == Qt::Key_Space) {
        if (SelectedCursor >= 0)
            SelectedCursor = 1 - SelectedCursor;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Without a second profile, Up and Down reset both cursors to the first curve and redraw
        // nothing.
        if (!HasSecond) {
            Cursors[0].Curve = Cursors[1].Curve = 0;
            return;
        }
        if (SelectedCursor < 0)
            return;
        TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
        cursor.Curve = 1 - cursor.Curve;
        cursor.Y = curveValueY(SelectedCursor);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Left and Right step one sample, clamped to 0..n-1, and x is recomputed from the index so
        // the cursor sits exactly on its sample. Example: n 100 at index 99, Right stays at 99.
        if (SelectedCursor >= 0 && n >= 2) {
            TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
            cursor.Index = std::clamp(
                cursorSample(cursor, SelectedCursor, n) + (key == Qt::Key_Left ? -1 : 1), 0, n - 1);
            cursor.X = chartXOfSample(cursor.Index, n, Image2->width());
            cursor.Y = curveValueY(SelectedCursor);
        }
    }
    Edit4->setText(QString::number(SelectedCursor));
    DrawProfileCursors();
}

void TAnaLineForm::drawCursorMarks()
{
    const int n = profile_.ProfileCount;
    // Marks are drawn only over a drawn chart, because they use the chart's scale and the
    // profile's samples.
    if (!ChartReady || n < 1 || !SourcePicture)
        return;
    QPainter chart(&chartImage_);
    for (int c = 0; c < 2; ++c) {
        const TProfileCursor &cursor = Cursors[size_t(c)];
        if (!cursor.Placed)
            continue;
        // Cursor 0 is red and cursor 1 lime; only the selected cursor also gets grey lines across
        // the whole chart at its x and y.
        const QColor color = c == 0 ? Red : Lime;
        if (c == SelectedCursor) {
            chart.setPen(linePen(Grey, 2));
            chart.drawLine(0, cursor.Y, chartImage_.width(), cursor.Y);
            chart.drawLine(cursor.X, 0, cursor.X, chartImage_.height());
        }
        // The mark is a cross with arms 5 pixels long; the right and lower arms start one pixel
        // past the centre.
        chart.setPen(linePen(color, 5));
        chart.drawLine(cursor.X - 5, cursor.Y, cursor.X, cursor.Y);
        chart.drawLine(cursor.X + 1, cursor.Y, cursor.X + 5, cursor.Y);
        chart.drawLine(cursor.X, cursor.Y - 5, cursor.X, cursor.Y);
        chart.drawLine(cursor.X, cursor.Y + 1, cursor.X, cursor.Y + 5);

        // On the picture, the sample's ProfileX and ProfileY, in picture pixels, are scaled to the
        // bitmap. Example: bitmap 400 wide, XPixel 200, ProfileX 50 gives x 100.
        const int index = cursorSample(cursor, c, n);
        const bool onSecond = HasSecond && cursor.Curve == 1;
        QImage &picture = onSecond ? image3Bitmap_ : image1Bitmap_;
        const TSXMPicture &of = onSecond ? *SecondPicture : *SourcePicture;
        const int x = px(double(picture.width()) * profile_.ProfileX[size_t(index)] / of.XPixel);
        const int y = px(double(picture.height()) * profile_.ProfileY[size_t(index)] / of.YPixel);
        QPainter mark(&picture);
        // A mark on the second picture is drawn 3 pixels wide, on the first 2.
        mark.setPen(linePen(color, onSecond ? 3 : 2));
        mark.drawLine(x - 6, y, x + 5, y);
        mark.drawLine(x, y - 6, x, y + 5);
    }
}

void TAnaLineForm::DrawProfileCursors()
{
    // RefreshProfile first repaints the picture bitmaps and redraws the chart, wiping the old
    // marks, so the marks drawn next are the only ones shown.
    RefreshProfile();
    drawCursorMarks();
    Image1->update();
    Image2->update();
    Image3->update();
    StringGrid1->viewport()->update();
}

void TAnaLineForm::FillMeasureGrid()
{
    // All 12 value cells are cleared first, so without a drawn chart the grid stays empty.
    for (int r = 0; r < 12; ++r)
        StringGrid1->item(r, 1)->setText(QString());
    if (ChartReady && SourcePicture) {
        MeasureGridInput input;
        input.profile = &profile_;
        input.cursors = Cursors;
        input.hasSecond = HasSecond;
        input.first = &SourcePicture->ScanPara;
        // The first picture's column and row counts go with its scan parameters into the
        // measurement texts.
        input.firstColumns = SourcePicture->XPixel;
        input.firstRows = SourcePicture->YPixel;
        input.secondPhysUnit = HasSecond ? SecondPicture->ScanPara.PhysUnit : QString();
        const QStringList texts = measureGridTexts(input);
        // At most 12 texts are taken; each cell's background is reset, clearing the red mark a
        // refused edit leaves.
        for (int r = 0; r < 12 && r < texts.size(); ++r) {
            StringGrid1->item(r, 1)->setText(texts[r]);
            StringGrid1->item(r, 1)->setBackground(QBrush());
        }
    }
    StringGrid1->viewport()->update();
}

// --- Roughness ----------------------------------------------------------------------------------

void TAnaLineForm::drawRoughnessLines(const ProfileRoughnessResult &result)
{
    const int n = profile_.ProfileCount;
    const int w = chartImage_.width();
    QPainter painter(&chartImage_);
    // Maps a profile value to a chart y from the top of the scale. Example: ProfileMax 10,
    // ChartScale 5, value 8 gives px(10) + 1, that is 11.
    auto y = [this](double v) { return px((scale_.ProfileMax - v) * scale_.ChartScale) + 1; };
    for (const RoughnessSegment &s : result.segments) {
        // Segments without a fit draw nothing.
        if (!s.fitted)
            continue;
        const int x1 = chartXOfSample(s.start, n, w);
        const int x2 = chartXOfSample(s.end, n, w);
        // A segment's mean line is y = a·sample + b, evaluated at its two ends; red shows it, and
        // lime shows it shifted by Rp and by Rv.
        const double y1 = s.a * s.start + s.b;
        const double y2 = s.a * s.end + s.b;
        painter.setPen(linePen(Red, 2));
        painter.drawLine(x1, y(y1), x2, y(y2));
        painter.setPen(linePen(Lime, 2));
        painter.drawLine(x1, y(y1 + s.Rp), x2, y(y2 + s.Rp));
        painter.drawLine(x1, y(y1 + s.Rv), x2, y(y2 + s.Rv));
    }
    Image2->update();
}

void TAnaLineForm::RoughnessClick()
{
    if (!sourceUsable())
        return;
    // Roughness is computed from the first profile only.
    const ProfileRoughnessResult result
        = profileRoughness(profile_.Profile.data(), profile_.ProfileCount);
    const QStringList names = {"Ra", "Rpm", "Rvm", "Rz", "Rmax", "Rq"};
    const double values[] = {result.Ra, result.Rpm, result.Rvm, result.Rz, result.Rmax, result.Rq};
    const QString unit = SourcePicture->ScanPara.PhysUnit;
    for (int r = 0; r < 6; ++r) {
        StringGrid2->item(r, 0)->setText(names[r]);
        // A profile too short to be cut into segments has no averages to show.
        StringGrid2->item(r, 1)->setText(result.ok ? FormatWithSIPrefix(unit, values[r])
                                                   : QStringLiteral("–"));
    }
    // The roughness grid copies the measurement grid's column widths, so both grids line up in the
    // left column.
    StringGrid2->setColumnWidth(0, StringGrid1->columnWidth(0));
    StringGrid2->setColumnWidth(1, StringGrid1->columnWidth(1));
    StringGrid2->show();
    // The segment lines are drawn only over a drawn chart and only when the profile could be cut
    // into segments.
    if (result.ok && ChartReady)
        drawRoughnessLines(result);
}
