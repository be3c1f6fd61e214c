// The unit-cell window: controls, corners by mouse and by typed values, the overlay of the manual
// cell and of the found lattice, and the buttons that run the engines.
#include "analysis/UnitCellForm.h"

#include "analysis/ShownBitmap.h"
#include "analysis/UnitCellAverage.h"
#include "analysis/UnitCellLattice.h"
#include "data/NumberText.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/Rounding.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A picture that could not be sized says why; other refusals have been dealt with.
void showRefusal(const EngineResult &result)
{
    // An empty message marks a refusal the engine has already dealt with, so only a non-empty one
    // reaches the user.
    if (!result.message.isEmpty())
        dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
}

constexpr int HelpContextUnitCell = 32;
// The fixed client size also puts the status bar at the bottom edge.
constexpr int ClientWidth = 704;
constexpr int ClientHeight = 604;
// The column of buttons and the threshold's scroll bar beside it.
constexpr int ButtonLeft = 32;
// The lowest left edge the threshold bar gets; createControls may move it further right.
constexpr int ScrollBarLeft = 128;
constexpr int ScrollBarWidth = 17;
// All corners, the anchor and the fit choice are read from and written to this settings section.
const QString Section = QStringLiteral("Filter");
const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);
// Stored corners and anchors beyond these are hand-edited nonsense; clamping keeps the integer
// arithmetic on them far from overflow.
constexpr int CornerLimit = 1 << 20;
// The anchor is in control pixels and is clamped on reading as well as on every drag.
constexpr int AnchorLimit = 1 << 16;

// x, y as a point of the overlay, rounded half to even; far-off values are pinned well outside
// the bitmap so that the painter only clips them.
QPointF overlayPoint(double x, double y)
{
    // A far value such as 1e12 is pinned to 1e7, which the painter simply clips.
    return {std::clamp(roundHalfEven(x), -1e7, 1e7), std::clamp(roundHalfEven(y), -1e7, 1e7)};
}

} // namespace

// --- The picture controls ------------------------------------------------------------------------

TUnitCellImage::TUnitCellImage(QWidget *parent) : QWidget(parent) {}

void TUnitCellImage::setBitmap(const QImage &bitmap)
{
    // The stored image is shown by the next paint event.
    bitmap_ = bitmap;
    update();
}

void TUnitCellImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The bitmap is stretched over the whole control, which is why control positions must be
    // scaled before they become overlay points.
    if (bitmap_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(rect(), bitmap_);
}

void TUnitCellImage::mousePressEvent(QMouseEvent *event)
{
    // `button` is the button that changed; `held` is every button down at that moment.
    emit mouseDown(event->position().toPoint(), event->button(), event->buttons());
}

void TUnitCellImage::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMove(event->position().toPoint(), event->buttons());
}

void TUnitCellImage::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseUp(event->position().toPoint(), event->button(), event->buttons());
}

// --- Set-up --------------------------------------------------------------------------------------

TUnitCellForm::TUnitCellForm(TMDIChild *owner)
    : ToolWindow(owner, QStringLiteral("Find Unit Cell in "), HelpContextUnitCell)
{
    setObjectName(QStringLiteral("UnitCellForm"));
    createControls();
}

TUnitCellForm::~TUnitCellForm() = default;

void TUnitCellForm::createControls()
{
    setFixedSize(ClientWidth, ClientHeight);
    // Each widget is re-parented to the form and placed in form coordinates. The rows loop passes
    // an empty name and then sets the numbered one.
    auto place = [this](QWidget *w, int x, int y, int width, int height, const char *name) {
        w->setParent(this);
        w->setGeometry(x, y, width, height);
        w->setObjectName(QLatin1String(name));
    };
    Image1 = new TUnitCellImage;
    place(Image1, 160, 8, 256, 256, "Image1");
    Image2 = new TUnitCellImage;
    place(Image2, 432, 8, 256, 256, "Image2");
    Image3 = new TUnitCellImage;
    place(Image3, 24, 216, 121, 113, "Image3");
    Image4 = new TUnitCellImage;
    // With mouse tracking the graph gets moves without a pressed button. It starts hidden.
    place(Image4, 232, 275, GraphBaseWidth, GraphHeight, "Image4");
    Image4->setMouseTracking(true);
    Image4->hide();

    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("lines"), QStringLiteral("grid")});
    place(ComboBox1, 16, 16, 121, 24, "ComboBox1");
    // Each row builds label, edit and unit label on one line. `index` numbers them, so the name
    // labels are 1..3, the edits 1..3 and the unit labels 4..6.
    const struct
    {
        QLabel **label;
        NumericEdit **edit;
        QLabel **unit;
        const char *text;
        QColor colour;
        int y;
    } rows[] = {{&Label1, &Edit1, &Label4, "a=", Green, 88},
                {&Label2, &Edit2, &Label5, "b=", Blue, 120},
                {&Label3, &Edit3, &Label6, "phi=", QColor(Qt::black), 152}};
    int index = 1;
    for (const auto &row : rows) {
        *row.label = new QLabel(QString::fromLatin1(row.text));
        place(*row.label, 8, row.y, 32, 24, "");
        (*row.label)->setObjectName(QStringLiteral("Label%1").arg(index));
        QPalette palette = (*row.label)->palette();
        palette.setColor(QPalette::WindowText, row.colour);
        (*row.label)->setPalette(palette);
        *row.edit = new NumericEdit;
        place(*row.edit, 40, row.y, 73, 24, "");
        (*row.edit)->setObjectName(QStringLiteral("Edit%1").arg(index));
        *row.unit = new QLabel;
        place(*row.unit, 118, row.y, 40, 24, "");
        (*row.unit)->setObjectName(QStringLiteral("Label%1").arg(index + 3));
        ++index;
    }
    // The angle's unit never changes; the other two unit labels are filled by showCellNumbers.
    Label6->setText(QStringLiteral("°"));

    auto button = [&](QPushButton *&b, const char *text, int y, const char *name) {
        b = new QPushButton(QString::fromLatin1(text));
        // Width 0 is only a placeholder until every button exists and the common width is known.
        place(b, ButtonLeft, y, 0, 26, name);
    };
    button(Button5, "Reset", 344, "Button5");
    button(CrossCorrButton, "Cross Correlation", 374, "CrossCorrButton");
    button(FindMatchButton, "Find Match", 403, "FindMatchButton");
    button(FindGridButton, "Find Grid", 432, "FindGridButton");
    button(CopyDataButton, "Copy Data", 472, "CopyDataButton");
    button(CalcAverageUnitCellBtn, "Average UnitCell", 525, "CalcAverageUnitCellBtn");
    // Find Match and Find Grid need a correlation and are enabled by CrossCorrButtonClick;
    // ResetClick disables them again.
    FindMatchButton->setEnabled(false);
    FindGridButton->setEnabled(false);
    CopyDataButton->setEnabled(false);
    // The buttons share the width their longest caption needs.
    QPushButton *const column[] = {Button5,        CrossCorrButton, FindMatchButton,
                                   FindGridButton, CopyDataButton,  CalcAverageUnitCellBtn};
    int buttonWidth = 0;
    for (const QPushButton *b : column)
        buttonWidth = std::max(buttonWidth, b->sizeHint().width());
    for (QPushButton *b : column)
        b->resize(buttonWidth, b->height());

    ScrollBar1 = new QScrollBar(Qt::Vertical);
    // Right of the buttons: where their captions need more room than the design gives them, the
    // scroll bar moves right, at most up to the picture.
    const int scrollLeft
        = std::clamp(ButtonLeft + buttonWidth + 1, ScrollBarLeft, Image1->x() - ScrollBarWidth);
    place(ScrollBar1, scrollLeft, 344, ScrollBarWidth, 153, "ScrollBar1");
    // The range is percent. The bar starts at 50 and ResetClick sets 70.
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setPageStep(10);
    ScrollBar1->setValue(50);
    ScrollBar1->setToolTip(QStringLiteral("Threshold in percent of the correlation's range"));
    // Hidden until a correlation exists, and ScrollBar1Change does nothing while it is hidden.
    ScrollBar1->hide();

    GroupBox1 = new QGroupBox(QStringLiteral("Results"));
    place(GroupBox1, 496, 275, 200, 265, "GroupBox1");
    Memo2 = new QPlainTextEdit(GroupBox1);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(8, 22, 184, 168);
    Memo2->setReadOnly(true);
    // The results box appears with Find Match or Find Grid.
    GroupBox1->hide();

    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(false);
    const int statusHeight = StatusBar1->sizeHint().height();
    // The status bar takes its preferred height and sits flush with the bottom of the client area.
    place(StatusBar1, 0, ClientHeight - statusHeight, ClientWidth, statusHeight, "StatusBar1");

    VisiblePopup = new QMenu(this);
    VisiblePopup->setObjectName(QStringLiteral("VisiblePopup"));
    auto item = [&](QAction *&action, const char *text, const char *name) {
        action = VisiblePopup->addAction(QString::fromLatin1(text));
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        // A checkable action has already toggled its check mark when `triggered` fires, so
        // VisibleClick only redraws.
        connect(action, &QAction::triggered, this, [this, action] { VisibleClick(action); });
    };
    item(ImageVisible, "Image", "ImageVisible");
    item(ManuellGrid, "Manuell Grid", "ManuellGrid");
    item(AutoGrid, "Auto Grid", "AutoGrid");
    // Enabled only after Find Grid has found matches.
    AutoGrid->setEnabled(false);
    VisiblePopup->addSeparator();
    CopytoClipboard1 = VisiblePopup->addAction(QStringLiteral("Copy"));
    CopytoClipboard1->setObjectName(QStringLiteral("CopytoClipboard1"));
    connect(CopytoClipboard1, &QAction::triggered, this, [this] { CopytoClipboard1Click(); });
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { VisiblePopup->popup(Image1->mapToGlobal(at)); });

    UnitCellPopup = new QMenu(this);
    UnitCellPopup->setObjectName(QStringLiteral("UnitCellPopup"));
    ShowNewUnitCell1 = UnitCellPopup->addAction(QStringLiteral("Show New Unit Cell"));
    ShowNewUnitCell1->setObjectName(QStringLiteral("ShowNewUnitCell1"));
    CalculusAverageUnitCell1 = UnitCellPopup->addAction(QStringLiteral("Calculus Average Unit Cell"));
    CalculusAverageUnitCell1->setObjectName(QStringLiteral("CalculusAverageUnitCell1"));
    UnitCellPopup->addSeparator();
    Copy1 = UnitCellPopup->addAction(QStringLiteral("Copy"));
    Copy1->setObjectName(QStringLiteral("Copy1"));
    connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    connect(ShowNewUnitCell1, &QAction::triggered, this, [this] { ShowNewUnitCell1Click(); });
    connect(CalculusAverageUnitCell1, &QAction::triggered, this,
            [this] { CalculusAverageUnitCell1Click(); });
    // The button and the menu item share one handler.
    connect(CalcAverageUnitCellBtn, &QPushButton::clicked, this,
            [this] { CalculusAverageUnitCell1Click(); });
    Image3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image3, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { UnitCellPopup->popup(Image3->mapToGlobal(at)); });

    // Both pictures feed the same handlers. toOverlay scales by Image1's size, and both controls
    // are placed 256 x 256.
    for (TUnitCellImage *image : {Image1, Image2}) {
        connect(image, &TUnitCellImage::mouseDown, this, &TUnitCellForm::Image1MouseDown);
        connect(image, &TUnitCellImage::mouseMove, this, &TUnitCellForm::Image1MouseMove);
        connect(image, &TUnitCellImage::mouseUp, this, &TUnitCellForm::Image1MouseUp);
    }
    // `activated` fires only for a choice made by the user, so SetupUnitCell calls ComboBox1Change
    // itself after setCurrentIndex.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(Button5, &QPushButton::clicked, this, [this] { ResetClick(); });
    connect(CrossCorrButton, &QPushButton::clicked, this, [this] { CrossCorrButtonClick(); });
    connect(FindMatchButton, &QPushButton::clicked, this, [this] { FindMatchButtonClick(); });
    connect(FindGridButton, &QPushButton::clicked, this, [this] { FindGridButtonClick(); });
    // `valueChanged` also fires on programmatic setValue, such as in ResetClick; ScrollBar1Change
    // ignores it until a correlation is shown.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    // Enter applies the typed value; the edit stays silver when nothing takes it.
    const auto onEnter = [this](NumericEdit *edit, void (TUnitCellForm::*apply)()) {
        connect(edit, &NumericEdit::enterPressed, this, [this, edit, apply] {
            // The edit is set to Typing before the apply runs, so a refusal without an exception
            // leaves it in that state.
            edit->setState(NumericEdit::State::Typing);
            (this->*apply)();
        });
    };
    onEnter(Edit1, &TUnitCellForm::Edit1KeyPress);
    onEnter(Edit2, &TUnitCellForm::Edit2KeyPress);
    onEnter(Edit3, &TUnitCellForm::Edit3KeyPress);
    createGraphControls();
}

bool TUnitCellForm::SetupUnitCell(TMDIChild *child)
{
    const TSXMPicture *picture = nullptr;
    // The picture is the image window's current frame of its current channel; every index is
    // range-checked before use.
    if (child && child->ChannelIndex >= 0 && size_t(child->ChannelIndex) < child->Pictures.size()) {
        const auto &frames = child->Pictures[size_t(child->ChannelIndex)];
        if (child->FrameIndex >= 0 && size_t(child->FrameIndex) < frames.size())
            picture = frames[size_t(child->FrameIndex)].get();
    }
    // The tool refuses pictures smaller than 8 x 8 or without data.
    if (!picture || picture->XPixel < 8 || picture->YPixel < 8 || !picture->hasData()) {
        dialogs().messageDlg(QStringLiteral("The unit cell needs a picture of at least 8 x 8 pixels."),
                             MsgKind::Information, mbOK);
        return false;
    }
    // Every setup starts with fresh pictures, so nothing from an earlier image window survives.
    SourcePicture = std::make_unique<TSXMPicture>();
    CellPicture = std::make_unique<TSXMPicture>();
    CorrelationPicture = std::make_unique<TSXMPicture>();
    ThresholdPicture = std::make_unique<TSXMPicture>();
    EngineResult made = SourcePicture->CopyPicture(*picture);
    if (made)
        made = CellPicture->SetPictureSize(picture->XPixel, picture->YPixel);
    if (!made) {
        showRefusal(made);
        return false;
    }
    // The shown bitmap is made once; RedrawCellImage copies it for every overlay.
    SourceBitmap = shownBitmap(*picture).convertToFormat(QImage::Format_RGB32);
    // The mask is sized like the picture, the overlay size that FillCellMask and the average's
    // restriction index.
    Mask.resize(picture->XPixel, picture->YPixel);

    IniFile &ini = settingsFile();
    GridAnchor = {std::clamp(ini.ReadInteger(Section, QStringLiteral("NewGridAnchorX"), 0), -AnchorLimit, AnchorLimit),
                  std::clamp(ini.ReadInteger(Section, QStringLiteral("NewGridAnchorY"), 0), -AnchorLimit, AnchorLimit)};
    // Grid mode is set by hand, and because `activated` does not fire for this, ComboBox1Change is
    // called directly; it also loads the corners.
    ComboBox1->setCurrentIndex(1);
    ComboBox1Change();
    // Markers scale with the stretch. A 512-pixel-wide picture in the 256-pixel control gives 2 *
    // Round(3) = 6 overlay pixels.
    CornerMarkerSize = 2 * Round(double(SourcePicture->XPixel) / Image1->width() + 1);
    // Stored fit choices 0, 1 and 2 pick a fit; any other value keeps the current one.
    switch (ini.ReadInteger(Section, QStringLiteral("UnitCellLinear"), 2)) {
    case 0:
        LinearFitItemClick();
        break;
    case 1:
        LinFitNormItemClick();
        break;
    case 2:
        QuadFitItemClick();
        break;
    default:
        break;
    }
    // ResetClick replaces bad corners and builds the cell, so the preview exists before any button
    // is used.
    ResetClick();
    Memo2->clear();
    return true;
}

// A missing key falls back to the default corner of that index; every value is clamped to
// ±CornerLimit.
void TUnitCellForm::loadCorners()
{
    const CellCorners defaults = defaultCorners(SourcePicture->XPixel, SourcePicture->YPixel);
    const IniFile &ini = settingsFile();
    for (int i = 0; i < 3; ++i) {
        const QString key = QStringLiteral("Ecke%1").arg(i + 1);
        Corners[size_t(i)].x = std::clamp(ini.ReadInteger(Section, key + u'x', defaults[size_t(i)].x),
                                          -CornerLimit, CornerLimit);
        Corners[size_t(i)].y = std::clamp(ini.ReadInteger(Section, key + u'y', defaults[size_t(i)].y),
                                          -CornerLimit, CornerLimit);
    }
}

void TUnitCellForm::storeSettings() const
{
    // The corners are one cell and the anchor one point: each is stored whole, so that another
    // program's cell is never bent by a corner of this one.
    IniFile &ini = settingsFile();
    IniFile::KeyValues corners;
    for (int i = 0; i < 3; ++i) {
        const QString key = QStringLiteral("Ecke%1").arg(i + 1);
        corners.append({key + u'x', IniFile::integerText(Corners[size_t(i)].x)});
        corners.append({key + u'y', IniFile::integerText(Corners[size_t(i)].y)});
    }
    ini.writeTogether(Section, corners);
    ini.writeTogether(Section,
                      {{QStringLiteral("NewGridAnchorX"), IniFile::integerText(GridAnchor.x())},
                       {QStringLiteral("NewGridAnchorY"), IniFile::integerText(GridAnchor.y())}});
}

// Settings are stored only when the close went through and setup had succeeded (SourcePicture
// exists).
void TUnitCellForm::closeEvent(QCloseEvent *event)
{
    ToolWindow::closeEvent(event);
    if (event->isAccepted() && SourcePicture)
        storeSettings();
}

// The image window goes first and takes this window with it: the corners and the anchor are
// stored all the same.
void TUnitCellForm::imageWindowClosing()
{
    if (SourcePicture)
        storeSettings();
    ToolWindow::imageWindowClosing();
}

// --- Mode, reset, display ------------------------------------------------------------------------

void TUnitCellForm::ComboBox1Change()
{
    // Every mode change reloads the stored corners. Since they are written only on closing,
    // corners dragged since then return to the stored ones.
    if (!SourcePicture)
        return;
    loadCorners();
    // Lines mode hides the b and phi rows.
    const bool grid = ComboBox1->currentIndex() == 1;
    for (QWidget *w : {static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3),
                       static_cast<QWidget *>(Label5), static_cast<QWidget *>(Label6),
                       static_cast<QWidget *>(Edit2), static_cast<QWidget *>(Edit3)})
        w->setVisible(grid);
}

void TUnitCellForm::ResetClick()
{
    if (!SourcePicture)
        return;
    ImageVisible->setChecked(true);
    ManuellGrid->setChecked(true);
    AutoGrid->setChecked(false);
    CopyDataButton->setEnabled(false);
    FindGridButton->setEnabled(false);
    FindMatchButton->setEnabled(false);
    GraphData.clear();
    for (QWidget *w : {Panel1, Panel2, Panel3, static_cast<QWidget *>(Image4), static_cast<QWidget *>(GroupBox1)})
        w->hide();
    // Corners that pass the check are kept; bad ones give way to the default square.
    if (cornersAreBad(Corners, SourcePicture->XPixel, SourcePicture->YPixel))
        Corners = defaultCorners(SourcePicture->XPixel, SourcePicture->YPixel);
    // If a correlation is shown, this repaints the threshold picture through valueChanged.
    ScrollBar1->setValue(70);
    // The overlay is redrawn before the cell is built, so it shows even when BuildCell stops with
    // a message.
    RedrawCellImage();
    BuildCell();
}

void TUnitCellForm::VisibleClick(QAction *)
{
    // The action toggled its own check mark.
    RedrawCellImage();
}

void TUnitCellForm::RedrawCellImage()
{
    if (!SourcePicture)
        return;
    QImage overlay;
    // The source picture is shown when Image is checked; otherwise the overlay is plain grey of
    // the picture's size.
    if (ImageVisible->isChecked() && !SourceBitmap.isNull()) {
        overlay = SourceBitmap.copy();
    } else {
        overlay = QImage(SourcePicture->XPixel, SourcePicture->YPixel, QImage::Format_RGB32);
        overlay.fill(QColor(128, 128, 128));
    }
    {
        // The painter is scoped so it has finished before the overlay is handed to the control.
        QPainter painter(&overlay);
        if (ManuellGrid->isChecked())
            DrawManualCell(painter, true);
        if (AutoGrid->isChecked())
            DrawFoundGrid(painter);
    }
    Image1->setBitmap(overlay);
}

void TUnitCellForm::drawMarker(QPainter &painter, QPoint centre)
{
    // Rounded square of half size m; the corner sizes are ellipse diameters, Qt wants radii.
    const int m = CornerMarkerSize;
    // For m = 6 the marker is a 12 x 12 square with radii Round(4) / 2 = 2 and Round(9) / 2 = 4.5.
    painter.drawRoundedRect(QRectF(centre.x() - m, centre.y() - m, 2 * m, 2 * m),
                            Round(2.0 * m / 3) / 2.0, Round(1.5 * m) / 2.0);
}

void TUnitCellForm::DrawManualCell(QPainter &painter, bool showCorners)
{
    const int32_t width = SourcePicture->XPixel;
    const int32_t height = SourcePicture->YPixel;
    QPen green(Green);
    // Line width follows the stretch: a 512-pixel-wide picture in the 256 control gives 2.
    green.setWidth(Round(double(width) / Image1->width()));
    QPen blue(green);
    blue.setColor(Blue);
    painter.setPen(green);
    painter.setBrush(Green);
    if (showCorners)
        for (const CellPoint &corner : Corners)
            drawMarker(painter, QPoint(corner.x, corner.y));
    const CellPoint a = Corners[1] - Corners[0];
    const CellPoint b = Corners[2] - Corners[1];
    const bool grid = ComboBox1->currentIndex() == 1;
    auto line = [&painter](CellPoint from, CellPoint to) {
        painter.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
    };
    // From each point the callback is given, green segments go to ±a, and in grid mode blue ones
    // to ±b.
    DrawLatticeFrom(Corners[0], a, b, width, height, [&](CellPoint q) {
        painter.setPen(green);
        line(q, q + a);
        line(q, q - a);
        if (grid) {
            painter.setPen(blue);
            line(q, q + b);
            line(q, q - b);
        }
    });
    painter.setPen(green);
    showCellNumbers();
}

void TUnitCellForm::showCellNumbers()
{
    const TScanPara &scan = SourcePicture->ScanPara;
    // These are scan units per picture pixel; for example, a 100 nm range over 256 pixels gives
    // about 0.39 nm.
    const double sx = scan.XScanRange / SourcePicture->XPixel;
    const double sy = scan.YScanRange / SourcePicture->YPixel;
    const CellPoint a = Corners[1] - Corners[0];
    const CellPoint b = Corners[2] - Corners[1];
    // Lengths are in scan units, so a and b may differ from their pixel lengths when sx ≠ sy.
    const double la = std::hypot(a.x * sx, a.y * sy);
    const double lb = std::hypot(b.x * sx, b.y * sy);
    auto text = [](double v) { return QString::number(v, 'g', 5); };
    double phi = 0;
    bool angleKnown = true;
    // Near-zero lengths fall back to the sign of the pixel dot product. A zero vector gives 0°;
    // with zero scan ranges, a = (10, 0) and b = (5, 5) give a dot of 50 and so 90°.
    if (la * lb < 1e-16) {
        const int64_t dot = int64_t(a.x) * b.x + int64_t(a.y) * b.y;
        phi = (dot > 0) - (dot < 0) ? ((dot > 0) ? M_PI / 2 : -M_PI / 2) : 0;
    } else {
        // A cosine outside [-1, 1], or NaN, leaves the angle unknown and the angle edit cleared;
        // the lengths are still shown.
        const double cosine = (a.x * b.x * sx * sx + a.y * b.y * sy * sy) / (la * lb);
        angleKnown = cosine >= -1 && cosine <= 1;
        if (angleKnown)
            phi = std::acos(cosine);
    }
    if (angleKnown) {
        Edit3->setText(text(phi * 180 / M_PI));
        // In lines mode Edit1 shows b's length across a, which is the spacing of the lines. For lb
        // = 5 and phi = 30° that gives 2.5.
        Edit1->setText(text(ComboBox1->currentIndex() == 0 ? std::sin(phi) * lb : la));
    } else {
        Edit3->clear();
    }
    Edit2->setText(text(lb));
    // A unit is shown only when x and y share it.
    const QString unit = scan.XPhysUnit == scan.YPhysUnit ? scan.XPhysUnit : QString();
    Label4->setText(unit);
    Label5->setText(unit);
    Label6->setText(QStringLiteral("°"));
}

void TUnitCellForm::DrawFoundGrid(QPainter &painter)
{
    const int32_t height = SourcePicture->YPixel;
    const CellPoint anchor = anchorShift();
    // The found grid moves by the dragged anchor plus GridOrigin. The y term is subtracted because
    // data Y runs up while overlay rows run down.
    const int64_t offX = int64_t(anchor.x) + GridOrigin.x();
    const int64_t offY = int64_t(GridOrigin.y()) - anchor.y;
    auto at = [&](const TCell &cell) {
        // Each match goes to overlay (offX + Round(X), YPixel - 1 - (offY + Round(Y))).
        return overlayPoint(double(offX) + roundHalfEven(cell.X),
                            height - 1 - (double(offY) + roundHalfEven(cell.Y)));
    };
    if (StartMatch >= 0 && size_t(StartMatch) < Matches.size()) {
        const QPointF start = at(Matches[size_t(StartMatch)]);
        drawMarker(painter, start.toPoint());
    }
    QPen pen(Blue);
    // Integer division: a 512-row picture gives 512 / 256 + 2 = 4.
    pen.setWidth(SourcePicture->YPixel / Image1->height() + 2);
    for (const TCell &cell : Matches)
        for (int n = 0; n < 4; ++n) {
            const int32_t other = cell.Neighbours[size_t(n)];
            if (other < 0 || size_t(other) >= Matches.size())
                continue;
            // Neighbours 0 and 2 are drawn blue and 1 and 3 green, the colours the manual cell
            // uses for b and a.
            pen.setColor(n % 2 == 0 ? Blue : Green);
            painter.setPen(pen);
            painter.drawLine(at(cell), at(Matches[size_t(other)]));
        }
}

// --- Cell ------------------------------------------------------------------------------------------

void TUnitCellForm::BuildCell()
{
    if (!SourcePicture)
        return;
    // Corners outside the picture leave an empty mask and a message, and the preview keeps its old
    // picture.
    if (!cornersInside(Corners, SourcePicture->XPixel, SourcePicture->YPixel)) {
        Mask.clear();
        dialogs().messageDlg(QStringLiteral("Please check unitcell !"), MsgKind::Information, mbOK);
        return;
    }
    // The build fills Cell, whose CellRadius the correlation and the average use later.
    if (const EngineResult built = BuildUnitCell(*SourcePicture, Corners, Mask, *CellPicture, Cell);
        !built) {
        showRefusal(built);
        return;
    }
    TSXMPicture preview;
    const EngineResult previewed
        = MakeCellPreview(*CellPicture, Cell.CellRadius, SourcePicture->ScanPara.Aspect, preview);
    if (!previewed) {
        showRefusal(previewed);
        return;
    }
    QImage bitmap;
    preview.RenderToBitmap(bitmap);
    Image3->setBitmap(bitmap.copy());
}

// --- Mouse -----------------------------------------------------------------------------------------

QPointF TUnitCellForm::toOverlay(QPoint control) const
{
    // For example, with a 512 x 512 picture in the 256 control, control (100, 40) becomes overlay
    // (200, 80).
    return {double(control.x()) * SourcePicture->XPixel / Image1->width(),
            double(control.y()) * SourcePicture->YPixel / Image1->height()};
}

void TUnitCellForm::Image1MouseDown(QPoint position, Qt::MouseButton button,
                                    Qt::MouseButtons held)
{
    // Right presses are left to the context menu and never move corners or the grid.
    if (!SourcePicture || button == Qt::RightButton || (held & Qt::RightButton))
        return;
    if (ManuellGrid->isChecked()) {
        SelectedCorner = 0;
        const QPointF press = toOverlay(position);
        // Starting from the control width makes 256 the squared-distance limit: only corners
        // within 16 overlay pixels can be picked, the nearest of them wins, and none leaves
        // SelectedCorner at 0.
        double nearest = Image1->width();
        for (int i = 0; i < 3; ++i) {
            const double dx = Corners[size_t(i)].x - press.x();
            const double dy = Corners[size_t(i)].y - press.y();
            if (dx * dx + dy * dy < nearest) {
                nearest = dx * dx + dy * dy;
                SelectedCorner = i + 1;
            }
        }
        // The corners at the press are kept so that a drag moves the following corners by their
        // original offsets.
        if (SelectedCorner > 0)
            DragStartCorners = Corners;
    }
    // In found-grid mode a press anywhere starts a grid drag; both modes can be checked at once.
    if (AutoGrid->isChecked()) {
        GridDragging = true;
        // The offset is in control pixels, like the anchor.
        GridDragOffset = position - GridAnchor;
    }
}

void TUnitCellForm::Image1MouseMove(QPoint position, Qt::MouseButtons held)
{
    if (!SourcePicture)
        return;
    if (GridDragging) {
        GridAnchor = {std::clamp(position.x() - GridDragOffset.x(), -AnchorLimit, AnchorLimit),
                      std::clamp(position.y() - GridDragOffset.y(), -AnchorLimit, AnchorLimit)};
        RedrawCellImage();
    }
    // A corner moves only while the left button is held and one was picked on press.
    if (!ManuellGrid->isChecked() || !(held & Qt::LeftButton) || SelectedCorner == 0)
        return;
    const QPointF at = toOverlay(position);
    const CellPoint moved {Round(at.x()), Round(at.y())};
    const auto selected = size_t(SelectedCorner - 1);
    Corners[selected] = moved;
    // P1 carries the whole cell, P2 carries P3, P3 moves alone.
    for (size_t i = selected + 1; i < 3; ++i)
        Corners[i] = moved + DragStartCorners[i] - DragStartCorners[selected];
    RedrawCellImage();
}

void TUnitCellForm::Image1MouseUp(QPoint position, Qt::MouseButton button, Qt::MouseButtons held)
{
    if (!SourcePicture || button == Qt::RightButton || (held & Qt::RightButton))
        return;
    if (ManuellGrid->isChecked()) {
        // Releasing ends the corner drag and rebuilds mask, cell picture and preview for the new
        // corners.
        SelectedCorner = 0;
        BuildCell();
        RedrawCellImage();
    }
    if (AutoGrid->isChecked()) {
        // The anchor follows the release position too, in case no move event came after the last
        // drag step.
        if (GridDragging)
            GridAnchor = {std::clamp(position.x() - GridDragOffset.x(), -AnchorLimit, AnchorLimit),
                          std::clamp(position.y() - GridDragOffset.y(), -AnchorLimit, AnchorLimit)};
        GridDragging = false;
        RedrawCellImage();
    }
}

// --- Typed lengths and angle ---------------------------------------------------------------------

void TUnitCellForm::keyPressEvent(QKeyEvent *event)
{
    // FormKeyDown sees every key first; keys it leaves unaccepted go on to the window.
    FormKeyDown(event);
    if (!event->isAccepted())
        ToolWindow::keyPressEvent(event);
}

// Edit1 sets the length of a (P1 to P2) and Edit2 the length of b (P2 to P3).
void TUnitCellForm::Edit1KeyPress() { typedLength(Edit1, 0); }

void TUnitCellForm::Edit2KeyPress() { typedLength(Edit2, 1); }

// Applies a typed length or angle: `change` moves corners given the size of a picture pixel in
// scan units and tells whether it took the value. The edit turns white when it did, red when the
// text is no number; a picture without a scan size takes nothing.
void TUnitCellForm::applyTyped(NumericEdit *edit,
                               const std::function<bool(double sx, double sy)> &change)
{
    if (!SourcePicture)
        return;
    const TScanPara &scan = SourcePicture->ScanPara;
    const double sx = scan.XScanRange / SourcePicture->XPixel;
    const double sy = scan.YScanRange / SourcePicture->YPixel;
    // Without a scan size nothing changes, and the edit stays as onEnter left it.
    if (sx == 0 || sy == 0)
        return;
    // A text that is no number throws from the parse and lands in the catch.
    try {
        if (!change(sx, sy))
            return;
        edit->setState(NumericEdit::State::Accepted);
        RedrawCellImage();
        BuildCell();
    } catch (const std::exception &) {
        edit->setState(NumericEdit::State::Invalid);
    }
}

// Sets the length of the side from corner `first` to corner `first + 1` to the typed value,
// keeping its direction; the corners after it stay.
void TUnitCellForm::typedLength(NumericEdit *edit, int first)
{
    applyTyped(edit, [&](double sx, double sy) {
        const double length = StrToFloatAnySep(edit->text());
        CellPoint &from = Corners[size_t(first)];
        CellPoint &to = Corners[size_t(first) + 1];
        const double ux = (to.x - from.x) * sx;
        const double uy = (to.y - from.y) * sy;
        const double current = std::hypot(ux, uy);
        // The direction is kept. With sx = sy = 0.5 and a side of (20, 0) pixels, current is 10;
        // typing 5 sets `to` = from + (10, 0). A zero-length side changes nothing but still counts
        // as taken.
        if (current > 0)
            to = {from.x + Round(ux / current * length / sx), from.y + Round(uy / current * length / sy)};
        return true;
    });
}

void TUnitCellForm::Edit3KeyPress()
{
    applyTyped(Edit3, [this](double sx, double sy) {
        // The angle is negated because overlay rows run down. With a = (20, 0), equal scales and
        // 90 typed, theta = -π/2 gives (ux, uy) = (0, -1): b points up on the screen with its old
        // length.
        const double theta = -StrToFloatAnySep(Edit3->text()) * M_PI / 180;
        const CellPoint a = Corners[1] - Corners[0];
        const CellPoint b = Corners[2] - Corners[1];
        const double la = std::hypot(a.x * sx, a.y * sy);
        const double lb = std::hypot(b.x * sx, b.y * sy);
        // A zero-length a has no direction to turn from, so nothing changes.
        if (la == 0)
            return false;
        const double ux = (a.x * sx * std::cos(theta) - a.y * sy * std::sin(theta)) / la;
        const double uy = (a.x * sx * std::sin(theta) + a.y * sy * std::cos(theta)) / la;
        // Only P3 moves; P1 and P2 stay.
        Corners[2] = Corners[1] + CellPoint {Round(lb * ux / sx), Round(lb * uy / sy)};
        return true;
    });
}

// --- Correlation, matches, lattice ---------------------------------------------------------------

void TUnitCellForm::CrossCorrButtonClick()
{
    if (!SourcePicture)
        return;
    EngineResult result;
    {
        // The operation lets the user cancel; a cancelled run returns without a message and
        // changes nothing here.
        LongOperation operation(this, nullptr, QStringLiteral("Cross correlation"));
        const WaitCursor cursor;
        // The kernel is the middle of the cell picture within the radius of the last BuildCell.
        result = CrossCorrelate(*SourcePicture, *CellPicture, Cell.CellRadius, *CorrelationPicture,
                                operation);
    }
    if (!result.ok) {
        if (!result.cancelled)
            dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
        return;
    }
    // From here on the threshold bar, Find Match and Find Grid work.
    CorrelationShown = true;
    ScrollBar1->show();
    FindGridButton->setEnabled(true);
    FindMatchButton->setEnabled(true);
    // The correlation's rendering is at once replaced by the threshold picture in
    // ScrollBar1Change.
    CorrelationPicture->RenderToBitmap(CorrelationBitmap);
    ScrollBar1Change();
}

void TUnitCellForm::ScrollBar1Change()
{
    if (!CorrelationShown || ScrollBar1->isHidden())
        return;
    // The border lies between the correlation's ZMin and ZMax, chosen by the bar's percent value.
    const double border = thresholdBorder(CorrelationPicture->ZMin, CorrelationPicture->ZMax,
                                          ScrollBar1->value());
    if (const EngineResult made
        = MakeThresholdPicture(*CorrelationPicture, border, *ThresholdPicture);
        !made) {
        showRefusal(made);
        return;
    }
    // CorrelationBitmap now holds the threshold picture, on which RedrawMatchDots later draws.
    ThresholdPicture->RenderToBitmap(CorrelationBitmap);
    Image2->setBitmap(CorrelationBitmap.convertToFormat(QImage::Format_RGB32));
}

bool TUnitCellForm::FindMatchesNow()
{
    const double border = thresholdBorder(CorrelationPicture->ZMin, CorrelationPicture->ZMax,
                                          ScrollBar1->value());
    // Matches are searched with the same border the threshold picture shows.
    MatchSearch search = FindMatches(*CorrelationPicture, border);
    StartMatch = -1; // the lattice of earlier matches is gone
    Matches = std::move(search.Matches);
    GraphData.clear(); // its points name matches that are gone
    RedrawMatchDots();
    // Matches keeps what the search returned even when the search ran over its limit.
    if (search.TooLarge) {
        dialogs().messageDlg(QStringLiteral("Too many datapoints above border!\nPlease use Slider to raise border!"),
                             MsgKind::Information, mbOK);
        return false;
    }
    Memo2->appendPlainText(QStringLiteral("%1 matches ").arg(Matches.size()));
    return true;
}

void TUnitCellForm::drawMatchDot(QImage &bitmap, const TCell &cell, const QColor &colour) const
{
    QPainter painter(&bitmap);
    painter.setPen(colour);
    painter.setBrush(colour);
    // Dots have radius 4 in overlay pixels; overlayPoint rounds x half to even.
    painter.drawEllipse(overlayPoint(cell.X, SourcePicture->YPixel - 1 - roundHalfEven(cell.Y)), 4, 4);
}

// The threshold picture with a dot on every match: red for the match of a marked graph point,
// green for the others.
void TUnitCellForm::RedrawMatchDots()
{
    if (CorrelationBitmap.isNull())
        return;
    QImage bitmap = CorrelationBitmap.convertToFormat(QImage::Format_RGB32);
    // Red marks appear only in grid analysis (mode 1), from graph points flagged Excluded.
    std::vector<bool> marked(Matches.size(), false);
    if (AnalysisMode == 1)
        for (const TData &p : GraphData)
            if (p.Excluded && p.CellIndex >= 0 && size_t(p.CellIndex) < Matches.size())
                marked[size_t(p.CellIndex)] = true;
    for (size_t i = 0; i < Matches.size(); ++i)
        drawMatchDot(bitmap, Matches[i], marked[i] ? QColor(255, 0, 0) : Green);
    Image2->setBitmap(bitmap);
}

void TUnitCellForm::FindMatchButtonClick()
{
    if (!CorrelationShown)
        return;
    FindMatchesNow();
    // Match statistics: the axis buttons choose the size axis.
    GroupBox1->show();
    CopyToDistBtn->hide();
    RadioButton1->setText(QStringLiteral("Area"));
    RadioButton2->setText(QStringLiteral("sqrt(Area)"));
    // Match statistics run in analysis mode 2, with Area or sqrt(Area) chosen as the size axis.
    showGraphPanels(true);
    AnalysisMode = 2;
    CreateData();
}

void TUnitCellForm::FindGridButtonClick()
{
    if (!CorrelationShown)
        return;
    const WaitCursor cursor;
    RadioButton1->setText(QStringLiteral("x-Axis"));
    RadioButton2->setText(QStringLiteral("y-Axis"));
    FindMatchesNow();
    // Without matches the window stays as it was, apart from the new axis captions.
    if (Matches.empty())
        return;
    showGraphPanels(false);
    AutoGrid->setEnabled(true);
    GroupBox1->show();
    // Half the diagonal P1→P3 with x negated. For P1 (100, 100) and P3 (140, 60) this gives (-20,
    // -20); the division truncates toward zero.
    GridOrigin = {-(Corners[2].x - Corners[0].x) / 2, (Corners[2].y - Corners[0].y) / 2};
    // A new lattice starts undragged.
    GridAnchor = {0, 0};
    // BuildLattice returns the start match, or a negative value when it found no lattice.
    StartMatch = BuildLattice(Matches, Corners, SourcePicture->XPixel, SourcePicture->YPixel);
    AnalysisMode = 1;
    CreateData();
    // Only a found lattice switches the overlay from the manual cell to the found grid.
    if (StartMatch >= 0) {
        ManuellGrid->setChecked(false);
        AutoGrid->setChecked(true);
        RedrawCellImage();
    }
    const TScanPara &scan = SourcePicture->ScanPara;
    // Averages come in scan units; a missing value clears its edit.
    const LatticeAverages averages = latticeAverages(
        Matches, scan.XScanRange / SourcePicture->XPixel, scan.YScanRange / SourcePicture->YPixel);
    auto show = [](QLineEdit *edit, const std::optional<double> &value) {
        edit->setText(value ? FormatValue(3, *value) : QString());
    };
    show(Edit1, averages.LengthA);
    show(Edit2, averages.LengthB);
    show(Edit3, averages.Angle);
}

// --- New and averaged cell ----------------------------------------------------------------------

// The found grid's drag in overlay pixels (XPixel x GridAnchor.x div width, likewise y).
CellPoint TUnitCellForm::anchorShift() const
{
    // The products are in 64 bits and the division truncates toward zero. With a 512-pixel picture
    // in the 256 control, anchor (10, -3) gives (20, -6).
    return {int32_t(int64_t(SourcePicture->XPixel) * GridAnchor.x() / Image1->width()),
            int32_t(int64_t(SourcePicture->YPixel) * GridAnchor.y() / Image1->height())};
}

void TUnitCellForm::ShowNewUnitCell1Click()
{
    if (!SourcePicture)
        return;
    const CellPoint anchor = anchorShift();
    // The same shift DrawFoundGrid uses, so the new corners sit where the found grid is drawn.
    const CellPoint shift {anchor.x + GridOrigin.x(), anchor.y - GridOrigin.y()};
    const NewCellCorners cell
        = newCellFromLattice(Matches, StartMatch, Corners, SourcePicture->YPixel, shift);
    if (!cell.moved)
        return;
    // A partial result (P1 and P2 only) is taken without rebuilding the cell.
    Corners = cell.corners;
    if (!cell.complete)
        return;
    // The red sides are drawn on the shown overlay and vanish at the next RedrawCellImage.
    QImage overlay = Image1->bitmap();
    {
        QPainter painter(&overlay);
        QPen red(QColor(255, 0, 0));
        red.setWidth(SourcePicture->YPixel / Image1->height() + 2);
        painter.setPen(red);
        painter.drawLine(QPoint(Corners[0].x, Corners[0].y), QPoint(Corners[1].x, Corners[1].y));
        painter.drawLine(QPoint(Corners[1].x, Corners[1].y), QPoint(Corners[2].x, Corners[2].y));
    }
    Image1->setBitmap(overlay);
    // Mask, cell picture, radius and preview follow the new corners.
    BuildCell();
}

void TUnitCellForm::CalculusAverageUnitCell1Click()
{
    if (!SourcePicture || Matches.empty())
        return;
    // The cell is first renewed from the lattice, so Mask and Cell.CellRadius match the corners
    // used below.
    ShowNewUnitCell1Click();
    const CellPoint anchor = anchorShift();
    const int32_t spanX = Corners[2].x - Corners[0].x;
    const int32_t spanY = Corners[2].y - Corners[0].y;
    // A diagonal along a picture axis leaves nothing to divide by: no shift then.
    const CellPoint offset {spanX != 0 ? anchor.x % spanX : 0, spanY != 0 ? -anchor.y % spanY : 0};
    // Without a start match (Find Match alone) there is no cell to restrict the average to.
    AverageRestriction restriction;
    const int32_t r = Cell.CellRadius;
    if (StartMatch >= 0 && size_t(StartMatch) < Matches.size()) {
        const TCell &start = Matches[size_t(StartMatch)];
        restriction.mask = &Mask;
        // Clamping keeps the int32 casts in range.
        const auto x = int32_t(std::clamp(roundHalfEven(start.X), -1e8, 1e8));
        const auto y = int32_t(std::clamp(roundHalfEven(start.Y), -1e8, 1e8));
        // Element (0, 0) of the window is the lower-left corner. With YPixel 256, start (50, 100),
        // r = 10 and no anchor the origin is (40, 165), and v = 20 reaches row 145 = 255 - 110.
        restriction.origin = {x - r + anchor.x, SourcePicture->YPixel - 1 - y + r + anchor.y};
    }
    TSXMPicture average;
    const AverageResult counts = AverageUnitCell(*SourcePicture, Matches, r, offset, restriction,
                                                 average, *CellPicture);
    // The status bar still reports counts after a refusal; both are 0 then.
    if (!counts.Refusal.isEmpty())
        dialogs().messageDlg(counts.Refusal, MsgKind::Information, mbOK);
    StatusBar1->showMessage(
        QStringLiteral("Average %1 .. %2 Cells").arg(counts.MinCount).arg(counts.MaxCount));
    // An average that could not be sized leaves the preview as it was.
    if (average.hasData()) {
        QImage bitmap;
        average.RenderToBitmap(bitmap);
        Image3->setBitmap(bitmap.copy());
    }
}

void registerUnitCellTool(ToolRegistry &registry)
{
    registry.add({.command = "Unitcell1",
                  .instanceName = "UnitCellForm",
                  .helpContext = HelpContextUnitCell,
                  .helpPage = "unit-cell.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      TMDIChild *window = context.imageWindow();
                      auto *form = new TUnitCellForm(window);
                      // A failed setup has already shown its message; the form is deleted and no
                      // window is created.
                      if (!form->SetupUnitCell(window)) {
                          delete form;
                          return nullptr;
                      }
                      form->show();
                      return form;
                  }});
}
