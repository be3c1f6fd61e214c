// The histogram display range (mode 16) and the levelling selections (mode 18) of the filter
// tool window: histogram panel, cursors, cut-off percentages, typed limits, brush, marked points
// and bin selection. The counting, cut-offs and fits themselves are core code (Histogram, Level).
#include "processing/FilterForm.h"

#include "data/NumberText.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "processing/Level.h"
#include "processing/PictureViewWidget.h"
#include "shell/AppSettings.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Settings section for every key read or written here: PercentLeft, PercentRight, ComboSlop,
// ComboSlopOrder and SlopRadius.
const QString FilterSection = QStringLiteral("Filter");
// Side of the square brush preview. ScrollBar1 runs from 0 to PinselSize / 2 (42 by integer
// division), so the largest drawn circle still fits the preview.
constexpr int PinselSize = 85;
constexpr int BrushPanelHeight = 150;
constexpr int LevelMethodPanelHeight = 80;

// Image3 is HistogramBins wide, so its x is the bin. A drag past either end clamps to bin 0 or
// HistogramBins - 1, and y is ignored.
int clampedBin(QPoint cell)
{
    return std::clamp(cell.x(), 0, HistogramBins - 1);
}

// Accepts a comma as the decimal separator: "1,5" is parsed as 1.5. Returns nothing when the text
// is no number.
std::optional<double> editNumber(const NumericEdit *edit)
{
    return parseDouble(QString(edit->text()).replace(',', '.'));
}

} // namespace

// Creates the Panel4 controls once. BrushPanel starts hidden, and layoutHistogramPanels shows it
// only when levelling a single picture. Image3's popup offers the histogram as text, and Enter in
// either limit edit goes to EditMinMaxKeyDown.
void TFilterForm::buildHistogramPanel()
{
    Panel4 = makeModePanel("Panel4");
    BrushPanel = new QWidget(Panel4);
    BrushPanel->setObjectName("BrushPanel");
    BrushPanel->hide();
    Label1 = new QLabel("Brushradius", BrushPanel);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 2, 169, 20);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, BrushPanel);
    ScrollBar1->setObjectName("ScrollBar1");
    ScrollBar1->setRange(0, PinselSize / 2);
    ScrollBar1->setGeometry(8, 24, 169, 16);
    PinselInfo = new QLabel(BrushPanel);
    PinselInfo->setObjectName("PinselInfo");
    PinselInfo->setGeometry(8, 42, 169, 18);
    PinselImage = new QLabel(BrushPanel);
    PinselImage->setObjectName("PinselImage");
    PinselImage->setGeometry(50, 62, PinselSize, PinselSize);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });

    Image3 = new PictureView(Panel4);
    Image3->setObjectName("Image3");
    Image3->setContextMenuPolicy(Qt::ActionsContextMenu);
    CopyMemo2Item = new QAction("Copy Data", Image3);
    CopyMemo2Item->setObjectName("CopyMemo2Item");
    Image3->addAction(CopyMemo2Item);
    connect(CopyMemo2Item, &QAction::triggered, this, [this] { CopyHistoToClipbpoard(); });

    EditMin = new NumericEdit(Panel4);
    EditMin->setObjectName("EditMin");
    // The tags tell the two edits apart in EditMinMaxKeyDown: tag 1 is the minimum, and any other
    // tag is taken as the maximum.
    EditMin->setTag(1);
    EditMax = new NumericEdit(Panel4);
    EditMax->setObjectName("EditMax");
    EditMax->setTag(2);
    EditMax->setAlignment(Qt::AlignRight);
    UnitLabel = new QLabel("Unit", Panel4);
    UnitLabel->setObjectName("UnitLabel");
    UnitLabel->setAlignment(Qt::AlignCenter);
    connect(EditMin, &NumericEdit::enterPressed, this, [this] { EditMinMaxKeyDown(EditMin); });
    connect(EditMax, &NumericEdit::enterPressed, this, [this] { EditMinMaxKeyDown(EditMax); });
}

// The item order matters. Index 0 ("Points") is the point-marking method tested in
// ComboSlopChange, Image2MouseDownSlop3D and drawLevelPoints, and the indices themselves are what
// the settings store.
void TFilterForm::buildLevelPanel()
{
    Panel6 = makeModePanel("Panel6");
    ComboSlop = new QComboBox(Panel6);
    ComboSlop->setObjectName("ComboSlop");
    ComboSlop->addItems({"Points", "2Dim", "Lines", "Cols"});
    ComboSlop->setGeometry(8, 8, 169, 26);
    ComboSlopOrder = new QComboBox(Panel6);
    ComboSlopOrder->setObjectName("ComboSlopOrder");
    ComboSlopOrder->addItems(
        {"zero order (mean)", "zero order (median)", "1st order ", "2nd order", "3rd order"});
    ComboSlopOrder->setGeometry(8, 42, 169, 26);
}

// Builds the percent edit, restores the stored cut-offs and connects Image3 to cursor dragging.
// FormResize runs before InitHistogramRange so that Image3 already has its height when the
// histogram is drawn. SetCutPercents comes last because it needs the counted histogram.
void TFilterForm::SetupHistogramPanel()
{
    EditUnusedPercent = new NumericEdit(Panel4);
    EditUnusedPercent->setObjectName("EditUnusedPercent");
    EditUnusedPercent->setGeometry(15, 20, 57, 26);
    connect(EditUnusedPercent, &NumericEdit::enterPressed, this, [this] { Edit5KeyPress(); });
    LabelUnusedPercent = new QLabel("% unused points", Panel4);
    LabelUnusedPercent->setObjectName("LabelUnusedPercent");
    LabelUnusedPercent->setGeometry(80, 23, 105, 20);

    const IniFile &ini = settingsFile();
    const auto percent = [&ini](const char *key) {
        const double v = ini.ReadFloat(FilterSection, key, 0.5);
        // A stored value that is not finite falls back to 0.5; others are clamped into 0 to 100.
        return std::isfinite(v) ? std::clamp(v, 0.0, 100.0) : 0.5;
    };
    const double left = percent("PercentLeft"), right = percent("PercentRight");
    SavedPercents[0] = left;
    SavedPercents[1] = right;
    StatusBar1->showMessage("Left: " + FormatValue(2, left) + "%; " + "Right: "
                            + FormatValue(2, right) + "%");
    // The edit shows the sum of both sides, e.g. 1 for the defaults of 0.5 and 0.5.
    EditUnusedPercent->setText(FormatValue(3, left + right));

    connect(Image3, &PictureView::pressed, this,
            [this](Qt::MouseButton button, QPoint cell) { Image3MouseDown(button, cell); });
    connect(Image3, &PictureView::moved, this,
            [this](QPoint cell, Qt::MouseButtons buttons) { Image3MouseMove(cell, buttons); });

    TSXMPicture &work = session_.work();
    work.FixedRange = true;
    work.KeepPalette = 0;
    FormResize();
    InitHistogramRange();
    SetCutPercents(left, right);
}

// Restores method and order. A stored index outside a combo's items falls back to 0. The limit
// edits become read-only here, so typed limits are ignored while levelling.
void TFilterForm::SetupLevelPanel()
{
    const IniFile &ini = settingsFile();
    const int method = ini.ReadInteger(FilterSection, "ComboSlop", 0);
    const int order = ini.ReadInteger(FilterSection, "ComboSlopOrder", 0);
    ComboSlop->setCurrentIndex(method >= 0 && method < ComboSlop->count() ? method : 0);
    ComboSlopOrder->setCurrentIndex(order >= 0 && order < ComboSlopOrder->count() ? order : 0);
    EditMin->setReadOnly(true);
    EditMax->setReadOnly(true);
    LevelPoints.clear();
    // Only a single picture gets the brush and point marking on the preview; several pictures get
    // neither.
    if (!MultiPicture) {
        connect(NewImage, &PictureView::pressed, this,
                [this](Qt::MouseButton button, QPoint cell) {
                    Image2MouseDownSlop3D(button, cell, QGuiApplication::mouseButtons());
                });
        connect(NewImage, &PictureView::moved, this,
                [this](QPoint cell, Qt::MouseButtons buttons) {
                    Image2MouseMoveSlop3D(cell, buttons);
                });
        NewImage->setOverlay([this](QPainter &painter) { drawLevelPoints(painter); });
        NewImage->setCursor(Qt::CrossCursor);
        const int radius = ini.ReadInteger(FilterSection, "SlopRadius", 0);
        // The stored radius is clamped into the scroll range, 0 to 42.
        ScrollBar1->setValue(std::clamp(radius, 0, ScrollBar1->maximum()));
        BrushRadius = ScrollBar1->value();
        BrushActive = true;
        // Called directly because setValue emits no change signal when the value is already the
        // stored one (e.g. 0), yet the label and preview must still be drawn.
        ScrollBar1Change();
    }
    connect(Image3, &PictureView::pressed, this,
            [this](Qt::MouseButton, QPoint cell) { Image3MouseDownSlope(cell); });
    connect(Image3, &PictureView::moved, this,
            [this](QPoint cell, Qt::MouseButtons buttons) { Image3MouseMoveSlope(cell, buttons); });
    connect(Image3, &PictureView::released, this,
            [this](Qt::MouseButton button, QPoint cell) { Image3MouseUpSlope(button, cell); });
    connect(ComboSlop, &QComboBox::currentIndexChanged, this, [this] { ComboSlopChange(); });
    FormResize();
    InitHistogramRange();
    // Points cannot serve several pictures. Switching to index 1 fires ComboSlopChange through the
    // signal. For a single picture the index stays 0 and emits nothing, so the handler is called
    // directly to hide the histogram controls.
    if (ComboSlop->currentIndex() == 0) {
        if (MultiPicture)
            ComboSlop->setCurrentIndex(1);
        else
            ComboSlopChange();
    }
}

// Places the left column, C = 185 wide. In levelling, Panel6 sits on top and Panel4 below it, at
// least 123 high. Example: top 100, height 300 gives Panel4 at 182 with height 218. The edits then
// sit at 184, and Image3 starts at 151 below the brush panel, with height max(184 - 151 - 6, 30) =
// 30.
void TFilterForm::layoutHistogramPanels(int top, int height)
{
    constexpr int C = 185;
    const int oldImageHeight = Image3->height();
    int panel4Top = top;
    int panel4Height = height;
    if (Mode == LevelMode) {
        Panel6->setGeometry(0, top, C, LevelMethodPanelHeight);
        Panel6->show();
        panel4Top = top + LevelMethodPanelHeight + 2;
        panel4Height = std::max(height - LevelMethodPanelHeight - 2, 123);
    }
    Panel4->setGeometry(0, panel4Top, C, panel4Height);
    Panel4->show();
    const int editTop = panel4Height - 34;
    EditMin->setGeometry(5, editTop, 70, 26);
    UnitLabel->setGeometry(75, editTop + 3, 35, 20);
    EditMax->setGeometry(110, editTop, 70, 26);
    int imageTop = 50;
    if (Mode == LevelMode && !MultiPicture) {
        BrushPanel->setGeometry(0, 0, C, BrushPanelHeight);
        BrushPanel->show();
        PinselImage->move((C - PinselSize) / 2, PinselImage->y());
        imageTop = BrushPanelHeight + 1;
    } else if (Mode == LevelMode) {
        BrushPanel->hide();
        imageTop = 5;
    }
    const int imageHeight = std::max(editTop - imageTop - 6, 30);
    Image3->setGeometry(5, imageTop, HistogramBins, imageHeight);
    // Bar heights depend on Image3's height, so the histogram is redrawn only when that height
    // changed and something has been counted.
    if (Image3->height() != oldImageHeight && Histogram_.PixelCount > 0)
        drawHistogram();
    if (BrushPanel->isVisible())
        PinselInfo->setText(BrushRadiusText());
}

// Renders once with KeepPalette cleared, then reads histogramRange from the rendered work. That
// range becomes both the display limits (ZLow/ZHigh) and the histogram's bounds, and
// BuildHistogram counts over it.
void TFilterForm::InitHistogramRange()
{
    TSXMPicture &work = session_.work();
    work.KeepPalette = 0;
    renderWork();
    work.KeepPalette = 1;
    const auto [lo, hi] = histogramRange(work);
    work.ZLow = lo;
    work.ZHigh = hi;
    Histogram_.HistMin = lo;
    Histogram_.HistMax = hi;
    BuildHistogram();
}

void TFilterForm::BuildHistogram()
{
    ShowScaleRange();
    UnitLabel->setText(session_.work().ScanPara.PhysUnit);
    // Bins change meaning with a new range, so any bin selection is dropped before counting.
    RedBins.fill(0);
    ::BuildHistogram(Histogram_, session_.work(), Histogram_.HistMin, Histogram_.HistMax);
    drawHistogram();
}

// While a bin selection is being dragged (DragEndBin >= 0), a copy of RedBins is shown with the
// span overlaid: the left button marks it, the right clears it. RedBins itself changes only on
// mouse-up. Cursors are drawn only in the display-range mode.
void TFilterForm::drawHistogram()
{
    std::array<uint8_t, HistogramBins> shown = RedBins;
    if (DragEndBin >= 0) {
        const int from = std::min(DragStartBin, DragEndBin), to = std::max(DragStartBin, DragEndBin);
        for (int b = from; b <= to; ++b)
            shown[size_t(b)] = DragButton == Qt::LeftButton ? 1 : 0;
    }
    const HistogramCursors cursors{LeftCursor, RightCursor};
    Image3->setImage(histogramImage(Histogram_, Image3->height(), shown,
                                    Mode == HistogramMode ? &cursors : nullptr));
}

void TFilterForm::ShowScaleRange()
{
    const TSXMPicture &work = session_.work();
    const auto [low, high] = scaleRangeTexts(work.ZLow, work.ZHigh);
    EditMin->setText(low);
    EditMax->setText(high);
    // Marking both edits accepted clears any earlier Invalid state.
    EditMin->setState(NumericEdit::State::Accepted);
    EditMax->setState(NumericEdit::State::Accepted);
}

void TFilterForm::SetCutPercents(double left, double right)
{
    const HistogramCursors c = cutPercentCursors(Histogram_, left, right);
    SetHistogramCursors(c.LeftCursor, c.RightCursor);
}

void TFilterForm::SetCutPercentTotal(double total)
{
    // The total is split evenly: 2.5 becomes 1.25 on each side.
    SetCutPercents(total / 2, total / 2);
}

// Cursors and the display limits ZLow/ZHigh always change together. The render is deferred, so
// dragging does not render on every move.
void TFilterForm::SetHistogramCursors(int left, int right)
{
    LeftCursor = left;
    RightCursor = right;
    TSXMPicture &work = session_.work();
    work.ZLow = cursorValue(Histogram_, left);
    work.ZHigh = cursorValue(Histogram_, right);
    drawHistogram();
    scheduleRender(false);
    ShowScaleRange();
}

// The percentages come from where the cursors actually stand, not from what was typed, and are
// stored at once.
void TFilterForm::ShowCutPercents()
{
    const CutPercents p = cutPercents(Histogram_, LeftCursor, RightCursor);
    EditUnusedPercent->setText(FormatValue(3, p.total));
    StatusBar1->showMessage("Left: " + FormatValue(2, p.left) + "%; " + "Right: "
                            + FormatValue(2, p.right) + "%");
    storeCutPercents(p.left, p.right);
}

// The two cut-offs are one display range: another program's range is replaced or kept whole.
void TFilterForm::storeCutPercents(double left, double right)
{
    settingsFile().writeTogether(FilterSection, {{"PercentLeft", IniFile::floatText(left)},
                                                 {"PercentRight", IniFile::floatText(right)}});
}

// A typed limit replaces one end and keeps the other. widenForTypedLimit derives the histogram
// bounds from the typed value, the current bounds and the source's ZMin/ZMax. The cursors are
// computed before anything is committed, so a refused value leaves the histogram as it was.
// BuildHistogram runs before SetHistogramCursors because counting clears the bin selection and
// shows the old limits, which SetHistogramCursors then replaces.
void TFilterForm::EditMinMaxKeyDown(NumericEdit *edit)
{
    if (edit->isReadOnly())
        return;
    const std::optional<double> typed = editNumber(edit);
    if (!typed) {
        edit->setState(NumericEdit::State::Invalid);
        return;
    }
    const bool isMinimum = edit->tag() == 1;
    const TSXMPicture &work = session_.work();
    const TSXMPicture &source = session_.source();
    const TypedLimit range = widenForTypedLimit(isMinimum, *typed, Histogram_.HistMin,
                                                Histogram_.HistMax, source.ZMin, source.ZMax);
    const double zLow = isMinimum ? *typed : work.ZLow;
    const double zHigh = isMinimum ? work.ZHigh : *typed;
    HistogramCursors cursors;
    try {
        cursors = cursorsOfRange(range.histMin, range.histMax, zLow, zHigh);
    } catch (const RangeError &) {
        // No cursor can stand for this limit: refused like a text that is no number.
        edit->setState(NumericEdit::State::Invalid);
        return;
    }
    Histogram_.HistMin = range.histMin;
    Histogram_.HistMax = range.histMax;
    BuildHistogram(); // the range changed: count again
    SetHistogramCursors(cursors.LeftCursor, cursors.RightCursor);
    ShowCutPercents();
    edit->setState(NumericEdit::State::Accepted);
}

void TFilterForm::Edit5KeyPress()
{
    const std::optional<double> total = editNumber(EditUnusedPercent);
    if (!total) {
        EditUnusedPercent->setState(NumericEdit::State::Invalid);
        return;
    }
    // The normalised text is written back, e.g. "2,5" becomes "2.5".
    EditUnusedPercent->setText(QString(EditUnusedPercent->text()).replace(',', '.'));
    SetCutPercentTotal(*total);
    ShowCutPercents();
    EditUnusedPercent->setState(NumericEdit::State::Accepted);
}

void TFilterForm::CopyHistoToClipbpoard()
{
    QGuiApplication::clipboard()->setText(histogramClipboardText(Histogram_));
}

// The nearer cursor is grabbed, with ties going to the left one, and is moved at once to the
// clicked bin.
void TFilterForm::Image3MouseDown(Qt::MouseButton button, QPoint cell)
{
    if (button != Qt::LeftButton)
        return;
    const int b = clampedBin(cell);
    // Cursors of typed limits may stand far beyond the bins.
    const int64_t toLeft = std::abs(int64_t(b) - LeftCursor);
    const int64_t toRight = std::abs(int64_t(b) - RightCursor);
    // 1 is the left cursor and 2 the right; the initial 0 means nothing is grabbed, and moves are
    // then ignored.
    DraggedCursor = toLeft <= toRight ? 1 : 2;
    Image3MouseMove(cell, Qt::LeftButton);
}

void TFilterForm::Image3MouseMove(QPoint cell, Qt::MouseButtons buttons)
{
    if (!(buttons & Qt::LeftButton) || DraggedCursor == 0)
        return;
    const int b = clampedBin(cell);
    // The cursors never cross: the left is capped at the right, and the right is kept at or above
    // the left.
    if (DraggedCursor == 1)
        LeftCursor = std::min(RightCursor, b);
    else
        RightCursor = std::max(LeftCursor, b);
    SetHistogramCursors(LeftCursor, RightCursor);
    ShowCutPercents();
}

void TFilterForm::Image3MouseDownSlope(QPoint cell)
{
    // Only the start is recorded; the span appears once the pointer moves or is released.
    DragStartBin = clampedBin(cell);
}

void TFilterForm::Image3MouseMoveSlope(QPoint cell, Qt::MouseButtons buttons)
{
    if (!(buttons & (Qt::LeftButton | Qt::RightButton)))
        return;
    DragEndBin = clampedBin(cell);
    DragButton = (buttons & Qt::LeftButton) ? Qt::LeftButton : Qt::RightButton;
    drawHistogram();
}

// Marks the span from the press to the release bin in RedBins: 1 with the left button, 0 with any
// other. A release without a move marks the single bin. The mask is then built from the marked
// bins, and MaskReady keeps a later brush stroke from clearing it.
void TFilterForm::Image3MouseUpSlope(Qt::MouseButton button, QPoint cell)
{
    const int end = clampedBin(cell);
    const int from = std::min(DragStartBin, end), to = std::max(DragStartBin, end);
    for (int b = from; b <= to; ++b)
        RedBins[size_t(b)] = button == Qt::LeftButton ? 1 : 0;
    DragEndBin = -1;
    drawHistogram();
    MaskFromHistogram(session_.work(), Histogram_, RedBins);
    MaskReady = true;
    scheduleRender(true);
}

void TFilterForm::ComboSlopChange()
{
    // Points hides the histogram and its limit edits, since that method uses marked points
    // instead. Points on several pictures is refused; setting index 1 re-enters this handler,
    // which then sees points false.
    const bool points = ComboSlop->currentIndex() == 0;
    if (points && MultiPicture) {
        dialogs().showMessage("This method is not supported for multiple pictures!");
        ComboSlop->setCurrentIndex(1);
        return;
    }
    for (QWidget *w : {static_cast<QWidget *>(Image3), static_cast<QWidget *>(EditMin),
                       static_cast<QWidget *>(UnitLabel), static_cast<QWidget *>(EditMax)})
        w->setVisible(!points);
    BrushActive = !points && !MultiPicture;
    NewImage->update();
}

// Converts the brush radius from view pixels to picture pixels by XPixel / view width. Example:
// 512 pixels in a 256-wide view with radius 10 gives 20. A zero width counts as 1.
int TFilterForm::viewBrushRadiusInPicture() const
{
    const int viewWidth = std::max(NewImage->width(), 1);
    return int(std::nearbyint(double(session_.work().XPixel) * BrushRadius / viewWidth));
}

void TFilterForm::Image2MouseDownSlop3D(Qt::MouseButton button, QPoint cell,
                                        Qt::MouseButtons buttons)
{
    TSXMPicture &work = session_.work();
    if (ComboSlop->currentIndex() == 0) {
        // Points beyond MaxLevelPoints are ignored. Rows are stored bottom-up: display row 0 of a
        // 100-row picture is data row 99.
        if (int(LevelPoints.size()) >= MaxLevelPoints)
            return;
        // A click on the last view column or row of an enlarged picture maps one past it.
        const int col = std::clamp(cell.x(), 0, work.XPixel - 1);
        const int displayRow = std::clamp(cell.y(), 0, work.YPixel - 1);
        LevelPoints.emplace_back(col, work.YPixel - 1 - displayRow);
        NewImage->update();
        return;
    }
    if (!BrushActive)
        return;
    // The first stroke clears the whole mask, so only painted pixels end up marked.
    if (!MaskReady) {
        std::fill_n(work.Mask.data(), work.Mask.size(), uint8_t(0));
        MaskReady = true;
    }
    // The pressed button is added so that the stroke's value follows it even when the current
    // button state lacks it.
    paintBrush(cell, buttons | button);
}

void TFilterForm::Image2MouseMoveSlop3D(QPoint cell, Qt::MouseButtons buttons)
{
    if (!BrushActive || ComboSlop->currentIndex() == 0
        || !(buttons & (Qt::LeftButton | Qt::RightButton)))
        return;
    paintBrush(cell, buttons);
}

// Paints the brush disk into the mask around the pointer, with the row flipped bottom-up as for
// points. The left button marks 1, anything else clears. The loop is clipped to the picture.
void TFilterForm::paintBrush(QPoint cell, Qt::MouseButtons buttons)
{
    TSXMPicture &work = session_.work();
    const double r = double(work.XPixel) * BrushRadius / std::max(NewImage->width(), 1);
    const int64_t r2 = int64_t(std::nearbyint(r * r));
    const uint8_t value = (buttons & Qt::LeftButton) ? 1 : 0;
    const int cx = cell.x(), cy = work.YPixel - 1 - cell.y();
    const int reach = int(std::ceil(r)) + 1;
    for (int i = std::max(cy - reach, 0); i <= std::min(cy + reach, work.YPixel - 1); ++i) {
        uint8_t *mask = work.Mask[i];
        for (int j = std::max(cx - reach, 0); j <= std::min(cx + reach, work.XPixel - 1); ++j) {
            const int64_t dx = cx - j, dy = cy - i;
            // Strictly less than the rounded r squared: with r = 2, r2 = 4, so the 3x3 block
            // around the centre is painted and (2, 0) is not. Radius 0 paints nothing.
            if (dx * dx + dy * dy < r2)
                mask[j] = value;
        }
    }
    scheduleRender(true);
}

void TFilterForm::drawLevelPoints(QPainter &painter) const
{
    if (ComboSlop->currentIndex() != 0 || LevelPoints.empty())
        return;
    const TSXMPicture &work = session_.work();
    // At least 1, so points stay visible with a zero brush radius.
    const double radius = std::max(viewBrushRadiusInPicture(), 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    for (const auto &[col, row] : LevelPoints)
        painter.drawEllipse(QPointF(col + 0.5, work.YPixel - 1 - row + 0.5), radius, radius);
}

void TFilterForm::ScrollBar1Change()
{
    PinselInfo->setText(BrushRadiusText());
    // The radius is stored on every change, not when the window closes.
    settingsFile().WriteInteger(FilterSection, "SlopRadius", ScrollBar1->value());
    BrushRadius = ScrollBar1->value();
    DrawBrushPreview();
    NewImage->update();
}

QString TFilterForm::BrushRadiusText() const
{
    const TSXMPicture &work = session_.work();
    // Physical radius = scan range per view pixel × radius. Example: range 10 over a 200-wide view
    // with radius 20 gives 1.000 in the x unit.
    const double radius = work.ScanPara.XScanRange / std::max(NewImage->width(), 1) * BrushRadius;
    return formatFixed(radius, 3) + " " + work.ScanPara.XPhysUnit;
}

void TFilterForm::DrawBrushPreview()
{
    QPixmap pixmap(PinselSize, PinselSize);
    pixmap.fill(palette().button().color());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    // Drawn at the view-pixel radius, the size the brush has on the preview.
    painter.drawEllipse(QPointF(PinselSize / 2.0, PinselSize / 2.0), BrushRadius, BrushRadius);
    painter.end();
    PinselImage->setPixmap(pixmap);
}

// Renders the work picture at most once per batch of events (a drag sends many).
void TFilterForm::scheduleRender(bool masked)
{
    // When several calls arrive before the render, the last call's flag decides whether the render
    // is masked.
    renderMasked_ = masked;
    renderTimer_->start(0);
}
