// The unit-cell window's graph: the quantity and axis buttons, the plot in Image4 with its fit
// and texts, marking and deleting points, the fit menu, the exports and the copy of the fit to
// the filter tool's distortion coefficients.
#include "analysis/UnitCellForm.h"

#include "analysis/ProfileExport.h"
#include "analysis/SaveAsTools.h"
#include "data/FileNames.h"
#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Rounding.h"
#include "platform/SaveFile.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTextCursor>

#include <algorithm>

namespace {

// Settings section under which both the chosen fit order ("UnitCellLinear") and the distortion
// coefficients for the filter tool are stored.
const QString Section = QStringLiteral("Filter");
// Colours for the marking: red for marked points and their match dots, blue for an unmarked cross,
// green for the fit formula and the dot of an unmarked match.
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);
// The graph's panels sit in a strip under the graph and above the status bar: two rows of radio
// buttons.
constexpr int StripTop = 541;
// Each panel is two rows tall, and each radio button fills one row of its panel.
constexpr int RowHeight = 20;

// Geometry is relative to the panel, and the object name lets the button be found by name.
QRadioButton *radio(QWidget *panel, const char *text, const char *name, int x, int y, int width)
{
    auto *button = new QRadioButton(QString::fromUtf8(text), panel);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, width, RowHeight);
    return button;
}

// Items appear in the order of the calls, so the call order sets the menu layout.
QAction *menuItem(QMenu *menu, const char *text, const char *name)
{
    QAction *action = menu->addAction(QString::fromLatin1(text));
    action->setObjectName(QLatin1String(name));
    return action;
}

// Memo text with CR LF line ends (the widget separates paragraphs by U+2029 in selections).
QString withCrLf(QString text)
{
    // The paragraph separators become '\n' first so the next replace turns them into CR LF too;
    // doing it the other way round would leave a bare LF where a separator stood.
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

} // namespace

// --- Controls -------------------------------------------------------------------------------------

void TUnitCellForm::createGraphControls()
{
    // Every panel starts hidden at the strip's top; showGraphPanels decides which ones appear.
    auto panel = [this](const char *name, int x, int width) {
        auto *p = new QWidget(this);
        p->setObjectName(QLatin1String(name));
        p->setGeometry(x, StripTop, width, 2 * RowHeight);
        p->hide();
        return p;
    };
    // The defaults (x-axis, "ax", "Counts") match the quantity CreateData falls back to when no
    // button is checked.
    Panel1 = panel("Panel1", 160, 96);
    RadioButton1 = radio(Panel1, "x-Axis", "RadioButton1", 4, 0, 92);
    RadioButton2 = radio(Panel1, "y-Axis", "RadioButton2", 4, RowHeight, 92);
    RadioButton1->setChecked(true);
    Panel2 = panel("Panel2", 262, 434);
    RadioButton3 = radio(Panel2, "| a |", "RadioButton3", 4, 0, 100);
    RadioButton4 = radio(Panel2, "| b |", "RadioButton4", 108, 0, 100);
    RadioButton5 = radio(Panel2, "Phi(a,b)", "RadioButton5", 212, 0, 100);
    RadioButton6 = radio(Panel2, "ax (x)", "RadioButton6", 4, RowHeight, 100);
    RadioButton7 = radio(Panel2, "ay (y)", "RadioButton7", 108, RowHeight, 100);
    RadioButton8 = radio(Panel2, "bx (x)", "RadioButton8", 212, RowHeight, 100);
    RadioButton9 = radio(Panel2, "by (y)", "RadioButton9", 316, RowHeight, 100);
    RadioButton6->setChecked(true);
    // Panel3 shares Panel2's place; showGraphPanels copies Panel2's geometry onto it again before
    // showing either.
    Panel3 = panel("Panel3", 262, 434);
    RadioButton15 = radio(Panel3, "Counts", "RadioButton15", 4, 0, 100);
    RadioButton16 = radio(Panel3, "Height", "RadioButton16", 4, RowHeight, 100);
    RadioButton15->setChecked(true);

    // Handlers hang on `clicked`, which a button checked by code does not send: no guard needed
    // against the axis handlers running from a quantity handler.
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    // The lengths and the angle do not tie to an axis, so they only rebuild the data without
    // touching the axis buttons.
    for (QRadioButton *b : {RadioButton3, RadioButton4, RadioButton5})
        connect(b, &QRadioButton::clicked, this, [this] { CreateData(); });
    // Each component button resets its own label and checks the axis it belongs to: ax and bx
    // check the x-axis, ay and by check the y-axis.
    connect(RadioButton6, &QRadioButton::clicked, this, [this] { RadioButton6Click(); });
    connect(RadioButton7, &QRadioButton::clicked, this, [this] { RadioButton7Click(); });
    connect(RadioButton8, &QRadioButton::clicked, this, [this] { RadioButton8Click(); });
    connect(RadioButton9, &QRadioButton::clicked, this, [this] { RadioButton9Click(); });
    // "Counts" and "Height" reuse the bx and by handlers only for the axis they check; relabelling
    // the hidden Panel2 button does no harm in match mode.
    connect(RadioButton15, &QRadioButton::clicked, this, [this] { RadioButton8Click(); });
    connect(RadioButton16, &QRadioButton::clicked, this, [this] { RadioButton9Click(); });

    // The formula label lives in GroupBox1 and stays hidden until writeFitTexts shows it; it is
    // selectable so the text can be copied.
    StaticText1 = new QLabel(GroupBox1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(8, 194, 184, 38);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setWordWrap(true);
    StaticText1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = StaticText1->palette();
    palette.setColor(QPalette::WindowText, Green);
    StaticText1->setPalette(palette);
    StaticText1->hide();
    // Shown only once a fit has been drawn, so there is always a drawn fit for it to copy.
    CopyToDistBtn = new QPushButton(QStringLiteral("Copy to Distortion"), GroupBox1);
    CopyToDistBtn->setObjectName(QStringLiteral("CopyToDistBtn"));
    CopyToDistBtn->setGeometry(28, 235, 144, 24);
    CopyToDistBtn->hide();
    connect(CopyToDistBtn, &QPushButton::clicked, this, [this] { CopyToDistBtnClick(); });
    connect(CopyDataButton, &QPushButton::clicked, this, [this] { CopyDataButtonClick(); });

    PopupMenuGraph = new QMenu(this);
    PopupMenuGraph->setObjectName(QStringLiteral("PopupMenuGraph"));
    // The three fit items are checkable, and chooseFit keeps exactly one of them checked; the
    // "norm" item is created but hidden.
    LinearFitItem = menuItem(PopupMenuGraph, "First Order Fit", "LinearFitItem");
    LinFitNormItem = menuItem(PopupMenuGraph, "First Order Fit (norm)", "LinFitNormItem");
    LinFitNormItem->setVisible(false);
    QuadFitItem = menuItem(PopupMenuGraph, "Second Order Fit", "QuadFitItem");
    for (QAction *item : {LinearFitItem, LinFitNormItem, QuadFitItem})
        item->setCheckable(true);
    PopupMenuGraph->addSeparator();
    // Disabled until a point is marked; Image4MouseDown enables it again whenever any point is
    // marked.
    DelPointItem = menuItem(PopupMenuGraph, "Delete Point", "DelPointItem");
    DelPointItem->setEnabled(false);
    PopupMenuGraph->addSeparator();
    CopyDataItem = menuItem(PopupMenuGraph, "Copy Data", "CopyDataItem");
    CopyPictItem = menuItem(PopupMenuGraph, "Copy Picture", "CopyPictItem");
    PopupMenuGraph->addSeparator();
    SaveDataAsItem = menuItem(PopupMenuGraph, "Save Data As ...", "SaveDataAsItem");
    SavePictAsItem = menuItem(PopupMenuGraph, "Save Picture As *.bmp ...", "SavePictAsItem");
    connect(LinearFitItem, &QAction::triggered, this, [this] { LinearFitItemClick(); });
    connect(LinFitNormItem, &QAction::triggered, this, [this] { LinFitNormItemClick(); });
    connect(QuadFitItem, &QAction::triggered, this, [this] { QuadFitItemClick(); });
    connect(DelPointItem, &QAction::triggered, this, [this] { DelPointItemClick(); });
    connect(CopyDataItem, &QAction::triggered, this, [this] { CopyDataButtonClick(); });
    connect(CopyPictItem, &QAction::triggered, this, [this] { CopyPictItemClick(); });
    connect(SaveDataAsItem, &QAction::triggered, this, [this] { SaveDataAsItemClick(); });
    connect(SavePictAsItem, &QAction::triggered, this, [this] { SavePictAsItemClick(); });
    // Clicks on the graph mark points or open the menu; moving the mouse shows the value under the
    // cursor.
    connect(Image4, &TUnitCellImage::mouseDown, this, &TUnitCellForm::Image4MouseDown);
    connect(Image4, &TUnitCellImage::mouseMove, this, &TUnitCellForm::Image4MouseMove);

    PopupMenuMemo2 = new QMenu(this);
    PopupMenuMemo2->setObjectName(QStringLiteral("PopupMenuMemo2"));
    CopyMemo2Item = menuItem(PopupMenuMemo2, "Copy Data", "CopyMemo2Item");
    connect(CopyMemo2Item, &QAction::triggered, this, [this] { CopyMemo2ItemClick(); });
    // A custom context menu replaces the editor's default one, so "Copy Data" can copy the whole
    // memo with CR LF line ends.
    Memo2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo2, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenuMemo2->popup(Memo2->mapToGlobal(at)); });
}

// Lattice mode shows the quantities, match mode the statistics in Panel2's place.
void TUnitCellForm::showGraphPanels(bool matchMode)
{
    // Panel1 (the axis buttons) and the graph are always shown; only the quantity or statistics
    // panel switches.
    Panel1->show();
    Panel2->setVisible(!matchMode);
    Panel3->setGeometry(Panel2->geometry());
    Panel3->setVisible(matchMode);
    Image4->show();
}

// --- Data and plot ------------------------------------------------------------------------------

void TUnitCellForm::CreateData()
{
    // The pixel sizes and scan ranges come from the picture, so without one no data can be built.
    if (!SourcePicture)
        return;
    {
        // The wait cursor ends with this block, before the redraw starts.
        const WaitCursor cursor;
        const bool alongX = RadioButton1->isChecked();
        // Mode 1 plots lattice quantities and mode 2 plots match statistics; any other mode keeps
        // the old GraphData and just redraws it.
        if (AnalysisMode == 1) {
            const std::pair<QRadioButton *, LatticeQuantity> quantities[] = {
                {RadioButton3, LatticeQuantity::LengthA}, {RadioButton4, LatticeQuantity::LengthB},
                {RadioButton5, LatticeQuantity::Angle},   {RadioButton6, LatticeQuantity::AX},
                {RadioButton7, LatticeQuantity::AY},      {RadioButton8, LatticeQuantity::BX},
                {RadioButton9, LatticeQuantity::BY}};
            // The buttons sit in one panel and are auto-exclusive, so at most one matches; "ax" is
            // used if none is checked.
            LatticeQuantity quantity = LatticeQuantity::AX;
            for (const auto &[button, q] : quantities)
                if (button->isChecked())
                    quantity = q;
            const TScanPara &scan = SourcePicture->ScanPara;
            // Scan units per pixel, e.g. a scan range of 100 over 500 pixels gives 0.2 units per
            // pixel.
            GraphData = CreateLatticeData(Matches, quantity, alongX,
                                          scan.XScanRange / SourcePicture->XPixel,
                                          scan.YScanRange / SourcePicture->YPixel);
        } else if (AnalysisMode == 2) {
            // Match mode: the second axis button is "sqrt(Area)".
            GraphData = RadioButton15->isChecked() ? CreateAreaCountData(Matches, !alongX)
                                                   : CreateAreaHeightData(Matches, !alongX);
        }
    }
    DrawUnitCellGraph();
}

void TUnitCellForm::DrawUnitCellGraph()
{
    // Clearing the bitmap here also makes Image4MouseDown ignore left clicks until data exists
    // again.
    if (GraphData.empty()) {
        // No stale graph or coefficients of other data stay on show.
        CopyDataButton->setEnabled(false);
        StaticText1->hide();
        CopyToDistBtn->hide();
        GraphBitmap = QImage();
        Image4->setBitmap(GraphBitmap);
        return;
    }
    const bool lattice = AnalysisMode == 1;
    const GraphRanges ranges = graphRanges(GraphData, !lattice);
    Frame = graphFrame(ranges, Image4->font());
    // The graph grows to the left: its right edge stays where it was designed.
    Image4->setGeometry(232 - Frame.left, 275, Frame.width, Frame.height);
    std::optional<GraphFit> fit;
    if (lattice) {
        // The parabola needs the item checked, more than two points and a successful fit;
        // otherwise the line fit runs over the same FitCoefficients. When the parabola fit fails,
        // it has either left them untouched or set them to zero.
        FitIsParabola = QuadFitItem->isChecked() && GraphData.size() > 2
            && FitGraphParabola(GraphData, FitCoefficients);
        // The line leaves c2 as it was (Copy to Distortion reads the coefficients), but is drawn
        // straight.
        if (FitIsParabola)
            fit = FitCoefficients;
        else if (FitGraphLine(GraphData, FitCoefficients))
            fit = GraphFit {0, FitCoefficients.c1, FitCoefficients.c0};
    }
    // Only lattice mode gets a fit, so in match mode fit stays empty and the fit texts are hidden
    // below.
    GraphBitmap = drawGraph(Frame, ranges, GraphData, fit, Image4->font(),
                            palette().color(QPalette::Button));
    Image4->setBitmap(GraphBitmap);
    if (fit) {
        // The memo lines are appended, not replaced, so each redraw with a fit adds its formula
        // and average to Memo2.
        writeFitTexts();
    } else {
        StaticText1->hide();
        CopyToDistBtn->hide();
    }
    CopyDataButton->setEnabled(true);
}

void TUnitCellForm::writeFitTexts()
{
    const TScanPara &scan = SourcePicture->ScanPara;
    // The range follows the axis button, while the unit is always the X physical unit.
    const double range = RadioButton1->isChecked() ? scan.XScanRange : scan.YScanRange;
    const FitTexts texts = fitTexts(FitCoefficients, FitIsParabola, range, scan.XPhysUnit);
    // The average is kept as well as shown in the memo.
    FitAverage = texts.average;
    StaticText1->setText(texts.formula);
    StaticText1->show();
    for (const QString &line : texts.memoLines)
        Memo2->appendPlainText(line);
    CopyToDistBtn->show();
}

// --- Quantity and axis buttons ------------------------------------------------------------------

void TUnitCellForm::RadioButton1Click()
{
    // Relabels every component for the x-axis before rebuilding the data.
    RadioButton6->setText(QStringLiteral("ax (x)"));
    RadioButton7->setText(QStringLiteral("ay (x)"));
    RadioButton8->setText(QStringLiteral("bx (x)"));
    RadioButton9->setText(QStringLiteral("by (x)"));
    CreateData();
}

void TUnitCellForm::RadioButton2Click()
{
    RadioButton6->setText(QStringLiteral("ax (y)"));
    RadioButton7->setText(QStringLiteral("ay (y)"));
    RadioButton8->setText(QStringLiteral("bx (y)"));
    RadioButton9->setText(QStringLiteral("by (y)"));
    CreateData();
}

void TUnitCellForm::RadioButton6Click()
{
    // Checking the axis by code sends no click, so the other components keep their labels and only
    // this one is reset.
    RadioButton6->setText(QStringLiteral("ax (x)"));
    RadioButton1->setChecked(true);
    CreateData();
}

void TUnitCellForm::RadioButton7Click()
{
    RadioButton7->setText(QStringLiteral("ay (y)"));
    RadioButton2->setChecked(true);
    CreateData();
}

// Also "Counts": against the region size.
void TUnitCellForm::RadioButton8Click()
{
    RadioButton8->setText(QStringLiteral("bx (x)"));
    RadioButton1->setChecked(true);
    CreateData();
}

// Also "Height": against the square root of the region size.
void TUnitCellForm::RadioButton9Click()
{
    RadioButton9->setText(QStringLiteral("by (y)"));
    RadioButton2->setChecked(true);
    CreateData();
}

// --- Marking and deleting -----------------------------------------------------------------------

void TUnitCellForm::Image4MouseDown(QPoint position, Qt::MouseButton button, Qt::MouseButtons)
{
    // Taken before any toggle, for the menu that a non-left click opens.
    const bool anyMarked = std::any_of(GraphData.begin(), GraphData.end(),
                                       [](const TData &p) { return p.Excluded; });
    // A middle click only updates the Delete item; a right click also opens the graph menu at the
    // cursor.
    if (button != Qt::LeftButton) {
        DelPointItem->setEnabled(anyMarked);
        if (button == Qt::RightButton)
            PopupMenuGraph->popup(Image4->mapToGlobal(position));
        return;
    }
    // A null bitmap means nothing has been drawn, so there is no frame to pick against.
    if (GraphData.empty() || GraphBitmap.isNull())
        return;
    const int chosen = nearestGraphPoint(Frame, GraphData, position, 1.3 * SourcePicture->XPixel);
    if (chosen < 0)
        return;
    TData &point = GraphData[size_t(chosen)];
    // A second click on the same point clears its mark.
    point.Excluded = !point.Excluded;
    // Only the cross is redrawn onto the cached bitmap; the graph and its fit are not rebuilt.
    drawGraphCross(GraphBitmap, graphPixel(Frame, point.X, point.Y), point.Excluded ? Red : Blue);
    Image4->setBitmap(GraphBitmap);
    // The index is the point's position in GraphData, which deleting points can change because
    // removed points are replaced by the last one.
    StatusBar1->showMessage(QStringLiteral("Data Index: %1").arg(chosen));
    // Only lattice points carry a match index; the bounds check skips a point whose match no
    // longer exists.
    if (AnalysisMode == 1 && point.CellIndex >= 0 && size_t(point.CellIndex) < Matches.size()
        && !Image2->bitmap().isNull()) {
        // The bitmap is copied, the dot drawn on the copy, and the copy set back on Image2.
        QImage bitmap = Image2->bitmap();
        drawMatchDot(bitmap, Matches[size_t(point.CellIndex)], point.Excluded ? Red : Green);
        Image2->setBitmap(bitmap);
    }
    // Taken again after the toggle, so unmarking the last marked point disables the item.
    DelPointItem->setEnabled(std::any_of(GraphData.begin(), GraphData.end(),
                                         [](const TData &p) { return p.Excluded; }));
}

void TUnitCellForm::Image4MouseMove(QPoint position, Qt::MouseButtons)
{
    if (GraphData.empty())
        return;
    // Turns the widget position into graph values using the frame of the last draw.
    const QPointF value = graphValueAt(Frame, position);
    StatusBar1->showMessage(QStringLiteral("X: ") + FormatValue(3, value.x()) + QStringLiteral(" | Y: ")
                            + FormatValue(3, value.y()));
}

void TUnitCellForm::DeleteExcludedPoints()
{
    if (GraphData.empty())
        return;
    ::DeleteExcludedPoints(GraphData, AnalysisMode == 1 ? &Matches : nullptr, StartMatch);
    // The redraw refits over the remaining points, then the cell image drops the removed matches.
    DrawUnitCellGraph();
    RedrawCellImage();
    // The dots of deleted matches leave the threshold picture too.
    if (AnalysisMode == 1)
        RedrawMatchDots();
}

void TUnitCellForm::DelPointItemClick() { DeleteExcludedPoints(); }

// Delete over the graph deletes the marked points; the a, b and phi edits keep Delete for their
// text (they take it before the window sees it).
void TUnitCellForm::FormKeyDown(QKeyEvent *event)
{
    // An ignored event travels on to the parent, so Delete keeps working elsewhere.
    if (event->key() != Qt::Key_Delete || !Image4->isVisible()) {
        event->ignore();
        return;
    }
    // The test uses strict comparisons, so the graph's border pixels do not count as over the
    // graph.
    const QRect area(Image4->mapToGlobal(QPoint(0, 0)), Image4->size());
    const QPoint at = QCursor::pos();
    if (at.x() > area.left() && at.x() < area.left() + area.width() && at.y() > area.top()
        && at.y() < area.top() + area.height()) {
        DeleteExcludedPoints();
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Fit menu -----------------------------------------------------------------------------------

void TUnitCellForm::chooseFit(QAction *item, int tag)
{
    // The exclusive check is done by hand, since the actions are not in an action group.
    for (QAction *a : {LinearFitItem, LinFitNormItem, QuadFitItem})
        a->setChecked(a == item);
    // Writes tag 0, 1 or 2 under "UnitCellLinear" in the Filter section.
    settingsFile().WriteInteger(Section, QStringLiteral("UnitCellLinear"), tag);
    // Redraws so the graph is refitted with the chosen order straight away.
    DrawUnitCellGraph();
}

void TUnitCellForm::LinearFitItemClick() { chooseFit(LinearFitItem, 0); }

// The hidden "norm" variant draws the straight line like "First Order Fit".
void TUnitCellForm::LinFitNormItemClick() { chooseFit(LinFitNormItem, 1); }

void TUnitCellForm::QuadFitItemClick() { chooseFit(QuadFitItem, 2); }

// --- Exports ------------------------------------------------------------------------------------

void TUnitCellForm::CopyDataButtonClick()
{
    // Every point is copied, marked ones included.
    QGuiApplication::clipboard()->setText(graphClipboardText(GraphData));
}

void TUnitCellForm::CopyPictItemClick()
{
    if (!GraphBitmap.isNull())
        QGuiApplication::clipboard()->setImage(GraphBitmap);
}

void TUnitCellForm::CopyMemo2ItemClick()
{
    const QString selected = Memo2->textCursor().selectedText();
    // With no selection the whole memo is copied.
    QGuiApplication::clipboard()->setText(withCrLf(selected.isEmpty() ? Memo2->toPlainText() : selected));
}

void TUnitCellForm::CopytoClipboard1Click()
{
    QGuiApplication::clipboard()->setImage(Image1->bitmap());
}

void TUnitCellForm::Copy1Click()
{
    QGuiApplication::clipboard()->setImage(Image3->bitmap());
}

// The save dialog in [Save] Path, proposing the caption without its extension. `suffix` is added
// by the dialog to a name without one, so its overwrite question sees the name written.
QString TUnitCellForm::askSaveName(const QString &filter, const QString &suffix, int &filterIndex)
{
    // The proposed name is the window title with everything from its last '.' removed.
    return askSaveAsName(graphSaveFileName(windowTitle()), filter, suffix, filterIndex);
}

bool TUnitCellForm::saveGraphPicture(const QString &fileName)
{
    QSaveFile file(fileName);
    // The short-circuit means a null bitmap never opens the file, and the target is only replaced
    // when commitWhole commits the QSaveFile.
    return !GraphBitmap.isNull() && file.open(QIODevice::WriteOnly)
        && GraphBitmap.save(&file, "BMP") && commitWhole(file);
}

void TUnitCellForm::SaveDataAsItemClick()
{
    int filterIndex = 0;
    const QString chosen = askSaveName(QStringLiteral("Text-File (*.dat);;Picture (*.bmp)"),
                                       QStringLiteral("dat"), filterIndex);
    if (chosen.isEmpty())
        return;
    // The filter index is clamped to 0 (text) or 1 (picture) before the extension is chosen.
    const QString name = dataFileNameWithExtension(chosen, std::clamp(filterIndex, 0, 1));
    bool saved = false;
    if (filterIndex == 1) {
        saved = saveGraphPicture(name);
    } else {
        saved = saveWhole(name, graphDataFile(GraphData));
    }
    if (!saved) {
        dialogs().messageDlg(QStringLiteral("Save not complete!"), MsgKind::Information, mbOK);
        return;
    }
    // The folder is remembered only after a save that succeeded.
    settingsFile().WriteString(QStringLiteral("Save"), QStringLiteral("Path"), folderOf(name));
}

void TUnitCellForm::SavePictAsItemClick()
{
    int filterIndex = 0;
    // Unlike "Save Data As", a picture saved here does not update [Save] Path.
    const QString name = askSaveName(QStringLiteral("Picture (*.bmp)"), QStringLiteral("bmp"), filterIndex);
    if (!name.isEmpty() && !saveGraphPicture(name))
        dialogs().messageDlg(QStringLiteral("Save not complete!"), MsgKind::Information, mbOK);
}

// --- Distortion coefficients --------------------------------------------------------------------

// Hands the fit drawn last to the filter tool's distortion mode for the graph's axis. Nothing is
// written when the fit stands for no correction (see distortionFromFit).
void TUnitCellForm::CopyToDistBtnClick()
{
    // Coefficients exist only for lattice data, so match mode and an empty graph write nothing.
    if (!SourcePicture || AnalysisMode != 1 || GraphData.empty())
        return;
    const bool alongX = RadioButton1->isChecked();
    const TScanPara &scan = SourcePicture->ScanPara;
    // The coefficients come from the last draw, and the range comes from the current axis button;
    // an axis change always redraws through CreateData, so the two agree.
    const auto coefficients
        = distortionFromFit(FitCoefficients, FitIsParabola, alongX ? scan.XScanRange : scan.YScanRange);
    if (!coefficients)
        return;
    // Both coefficients come from this fit: stored as one, never beside another fit's.
    settingsFile().writeTogether(
        Section,
        {{alongX ? QStringLiteral("DistortionCX") : QStringLiteral("DistortionCY"),
          distortionCoefficientText(coefficients->c)},
         {alongX ? QStringLiteral("DistortionDX") : QStringLiteral("DistortionDY"),
          distortionCoefficientText(coefficients->d)}});
}
