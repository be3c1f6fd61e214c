// The line-profile window: its controls, set-up, layout and settings, the profile modes and
// their overlays, placing the line with mouse and edits, and the drop of a second picture. The
// chart side is in AnaLineChartWidget.cpp, calibration and exports in AnaLineExportTools.cpp; the
// numbers come from the engines in Profile.
#include "analysis/AnaLineForm.h"

#include "analysis/AnaLineLayout.h"
#include "analysis/AnaLineViews.h"
#include "analysis/ShownBitmap.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolContext.h"
#include "shell/ToolRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <numbers>

using namespace AnaLine;

namespace {

// The settings section all of this window's keys are stored under.
const QString Section = QStringLiteral("AnaLine");
constexpr int SingleHelpContext = 29;
constexpr int DualHelpContext = 30;
// Grid rows are 20 pixels high; a grid is rows × 20 + 2 high, so all of its rows show without
// scrolling.
constexpr int GridRowHeight = 20;
// The grids are never narrower than this, however short their texts.
constexpr int DesignGridWidth = 141;
// The width of the column of controls as designed; the pictures start right of it.
constexpr int DesignLeftColumn = 145;
// Room the cursor mark takes at the right end of a grid cell (it is drawn 10 pixels in, 4 wide).
constexpr int GridMarkRoom = 16;

// The bitmap a picture view shows: `source` stretched over `size`.
QImage stretched(const QImage &source, const QSize &size)
{
    // A null source or an empty size gives an unfilled RGB32 image of at least 1 × 1, so callers
    // always get a bitmap to paint on.
    if (source.isNull() || size.isEmpty())
        return QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // The picture is stretched without keeping its aspect, then converted to RGB32 so every bitmap
    // drawn over has one format.
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The white drop placeholder of dual mode, crossed corner to corner in lime.
QImage dropPlaceholder(const QSize &size)
{
    // At least 2 × 2, so both diagonals have room.
    QImage image(size.expandedTo(QSize(2, 2)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(linePen(Lime, 2));
    painter.drawLine(0, 0, image.width(), image.height());
    painter.drawLine(image.width(), 0, 0, image.height());
    return image;
}

} // namespace

// Dual mode and the help context are fixed at construction; the controls must exist before
// FormCreate fills them from the settings.
TAnaLineForm::TAnaLineForm(const ToolContext &context, bool dualMode)
    : ToolWindow(context.imageWindow(), QString(), dualMode ? DualHelpContext : SingleHelpContext,
                 Section),
      DualMode(dualMode),
      context_(context)
{
    setObjectName(QStringLiteral("AnaLineForm"));
    setMinimumSize(600, 500);
    resize(982, 639);
    buildControls();
    buildMenus();
    FormCreate();
}

TAnaLineForm::~TAnaLineForm() = default;

QLabel *TAnaLineForm::label(int number) const
{
    // Labels 2 to 4 are separate members; other numbers from 1 to 12 come from the Labels array,
    // and any other number gives nullptr.
    switch (number) {
    case 2:
        return Label2;
    case 3:
        return Label3;
    case 4:
        return Label4;
    default:
        return number >= 1 && number <= 12 ? Labels[size_t(number)] : nullptr;
    }
}

// The geometries are design positions in the left column; FormResize places the pictures, chart
// and status bar.
void TAnaLineForm::buildControls()
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    // The item order fixes what mode() returns: its current index, which ApplyProfileMode keeps
    // within 0..3.
    ComboBox1->addItems({"row", "col", "any", "radial"});
    ComboBox1->setGeometry(8, 8, 129, 24);
    // activated fires on the user's choice only, so setting the index in code does not re-run the
    // mode.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });

    Label3 = new QLabel("width", this);
    Label3->setObjectName("Label3");
    Label3->setGeometry(8, 42, 40, 18);
    Edit1 = new NumericEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(52, 40, 44, 22);
    // Enter in Edit1 applies the band width; Enter in Edit2 the line position or angle.
    connect(Edit1, &NumericEdit::enterPressed, this, [this] { Edit1KeyPress(); });
    Label4 = new QLabel("Pixel", this);
    Label4->setObjectName("Label4");
    Label4->setGeometry(100, 42, 40, 18);

    Label2 = new QLabel("number", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 70, 50, 18);
    Edit2 = new NumericEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(60, 68, 44, 22);
    connect(Edit2, &NumericEdit::enterPressed, this, [this] { Edit2KeyPress(); });

    // Edit4 lies behind the grid: it only takes the focus for the cursor keys.
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName("Edit4");
    Edit4->setGeometry(6, 102, 30, 20);
    // Edit4 is filtered, so eventFilter can pass the cursor keys to Edit4KeyDown.
    Edit4->installEventFilter(this);

    // Each grid has two columns and no headers or scroll bars; no cell is editable until free-line
    // mode sets edit triggers, and column 0 never is.
    auto makeGrid = [this](const char *name, int rows) {
        auto *grid = new QTableWidget(rows, 2, this);
        grid->setObjectName(name);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(GridRowHeight);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 2; ++c) {
                auto *item = new QTableWidgetItem;
                if (c == 0)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                grid->setItem(r, c, item);
            }
        }
        return grid;
    };
    StringGrid1 = makeGrid("StringGrid1", 12);
    StringGrid1->setGeometry(2, 100, DesignGridWidth, 12 * GridRowHeight + 2);
    // The grid's delegate is the GridDelegate that commitGridEdit finishes edits through.
    StringGrid1->setItemDelegate(new AnaLine::GridDelegate(this));
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenuCrossData->popup(StringGrid1->mapToGlobal(p)); });

    Roughness = new QPushButton("Roughness", this);
    Roughness->setObjectName("Roughness");
    Roughness->setGeometry(8, 352, 129, 25);
    connect(Roughness, &QPushButton::clicked, this, [this] { RoughnessClick(); });

    StringGrid2 = makeGrid("StringGrid2", 6);
    StringGrid2->setGeometry(2, 384, DesignGridWidth, 6 * GridRowHeight + 2);
    StringGrid2->hide();
    connect(StringGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenuRoughness->popup(StringGrid2->mapToGlobal(p)); });

    Button1 = new QPushButton("Cancel", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 514, 129, 25);
    // Closing goes through closeEvent, which turns a close during averaging into a stop.
    connect(Button1, &QPushButton::clicked, this, [this] { close(); });

    // Esc stops a running averaging pass, whichever control has the focus.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { CancelButtonClick(); });

    auto *first = new PictureView(this, false);
    // Each view holds a pointer to its member bitmap, so an update shows whatever that bitmap
    // holds at the time.
    first->bitmap = &image1Bitmap_;
    Image1 = first;
    Image1->setObjectName("Image1");
    auto *second = new PictureView(this, true);
    second->bitmap = &image3Bitmap_;
    Image3 = second;
    Image3->setObjectName("Image3");
    Image3->setToolTip("use drag and drop");
    Image3->hide();
    Image2 = new ChartView(this);
    Image2->setObjectName("Image2");

    // Label2..Label4 are the plain labels of the left column; the others belong to the chart.
    for (int n : {1, 5, 6, 7, 8, 9, 10, 11, 12}) {
        auto *l = new ClickLabel(n, this);
        l->setObjectName(QStringLiteral("Label%1").arg(n));
        Labels[size_t(n)] = l;
    }
    // Labels 1 and 5 to 9 open Edit3 when clicked; only label 6 changes a scale.
    for (int n : {1, 5, 6, 7, 8, 9}) {
        Labels[size_t(n)]->setToolTip("Click to Change");
        Labels[size_t(n)]->clicked = [this](int number) { LabelClick(number); };
    }
    Labels[5]->setText("0");
    for (int n : {10, 11, 12})
        Labels[size_t(n)]->hide();

    CheckBox1 = new QCheckBox("same vertical scaling", this);
    CheckBox1->setObjectName("CheckBox1");
    // Checked by default and disabled until a second picture is dropped.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    CheckBox1->hide();
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

    // The markers are 8 × 8 coloured frames for the free line's ends, hidden until free-line mode;
    // their mouse events go through eventFilter, which drags them.
    auto makeMarker = [this](const char *name, const QColor &color) {
        auto *panel = new QFrame(this);
        panel->setObjectName(name);
        panel->setFixedSize(8, 8);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, color);
        panel->setPalette(palette);
        panel->installEventFilter(this);
        panel->hide();
        return panel;
    };
    Panel1 = makeMarker("Panel1", Red);
    Panel2 = makeMarker("Panel2", Lime);

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    Edit3->resize(57, 25);
    Edit3->hide();
    connect(Edit3, &QLineEdit::returnPressed, this, [this] { Edit3KeyPress(); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
}

void TAnaLineForm::buildMenus()
{
    // Each menu entry is created with its object name and connected to its handler.
    auto add = [this](QMenu *menu, const char *name, const QString &caption, auto handler) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connectCommand(action, this, handler);
        return action;
    };
    PopupMenuPicture = new QMenu(this);
    PopupMenuPicture->setObjectName("PopupMenuPicture");
    add(PopupMenuPicture, "Copy1", "Copy Picture", [this] { CopyImageClick(false); });
    add(PopupMenuPicture, "SaveAs1", "SaveAs...", [this] { SaveAsClick(false); });

    PopupMenuCrosssection = new QMenu(this);
    PopupMenuCrosssection->setObjectName("PopupMenuCrosssection");
    add(PopupMenuCrosssection, "CopyData1", "Copy Data", [this] { CopyCrosssectionClick(); });
    add(PopupMenuCrosssection, "CopyPicture1", "Copy Picture", [this] { CopyImageClick(true); });
    PopupMenuCrosssection->addSeparator()->setObjectName("N1");
    add(PopupMenuCrosssection, "SaveDataAs1", "Save Data As ...", [this] { SaveDataClick(); });
    add(PopupMenuCrosssection, "SaveAs2", "Save Picture As *.bmp ...",
        [this] { SaveAsClick(true); });
    add(PopupMenuCrosssection, "SavePictureAswmf1", "Save Picture As *.wmf",
        [this] { SavePictureAswmfClick(); });

    PopupMenuRoughness = new QMenu(this);
    PopupMenuRoughness->setObjectName("PopupMenuRoughness");
    add(PopupMenuRoughness, "CopyData2", "Copy Data", [this] { CopyData2Click(); });
    PopupMenuCrossData = new QMenu(this);
    PopupMenuCrossData->setObjectName("PopupMenuCrossData");
    add(PopupMenuCrossData, "CopyData3", "Copy Data", [this] { CopyData3Click(); });
}

// --- Life cycle ---------------------------------------------------------------------------------

void TAnaLineForm::FormCreate()
{
    // NoRedraw stays true until SetupAnaLineForm ends, so a resize before then only repaints the
    // pictures.
    HasSecond = false;
    NoRedraw = true;
    IniFile &ini = settingsFile();
    placeFrameAt(*this, QPoint(200, 200));
    placeFromSettings();
    // The stored mode is clamped to the combo's four items.
    ComboBox1->setCurrentIndex(std::clamp(ini.ReadInteger(Section, "Dir", 0), 0, 3));
    Direction = ComboBox1->currentIndex();
    Edit1->setText(ini.ReadString(Section, "Width", "1"));
    // Run before any picture is set, Edit1KeyPress only parses and stores the band width.
    Edit1KeyPress();
    Edit2->setText(ini.ReadString(Section, "Number", "1"));
    const std::optional<int64_t> number = parseInteger(Edit2->text());
    // A stored number outside int32, or no number, gives 0; the row and the column start at the
    // same position.
    ColumnPos = number && *number >= INT32_MIN && *number <= INT32_MAX ? int32_t(*number) : 0;
    RowPos = ColumnPos;
    DragMarker1 = DragMarker2 = false;
}

bool TAnaLineForm::SetupAnaLineForm(ImageDocument &document, int channel, int frame)
{
    // The channel reports a lost source, a picture about to change and a changed picture; the
    // three handlers keep this window in step.
    sourceChannel_.follow(&document, channel);
    sourceFrame_ = frame;
    connect(&sourceChannel_, &TrackedChannel::lost, this, &TAnaLineForm::sourceLost);
    connect(&sourceChannel_, &TrackedChannel::picturesStale, this,
            &TAnaLineForm::letGoOfChangedPicture);
    connect(&sourceChannel_, &TrackedChannel::picturesChanged, this,
            &TAnaLineForm::takeChangedPicture);
    TSXMPicture *picture = sourceChannel_.picture(frame);
    // A picture smaller than 2 × 2 or without rows is refused; the caller closes the window on
    // false.
    if (!picture || picture->XPixel < 2 || picture->YPixel < 2 || picture->Rows.empty()) {
        dialogs().messageDlg("A line profile needs a picture of at least 2 x 2 pixels.",
                             MsgKind::Information, mbOK);
        return false;
    }
    SourcePicture = picture;
    SourceBitmap = shownBitmap(*picture);
    // Dual mode hides roughness, shows the check box and the second view, and shows the crossed
    // placeholder until a picture is dropped.
    if (DualMode) {
        Roughness->hide();
        Image2->setToolTip("Use cursor keys and space to navigate.");
        CheckBox1->show();
        Image3->show();
        SecondBitmap = dropPlaceholder(QSize(320, 320));
    }
    // The averaged picture gets the source's size; sourceUsable compares the two sizes to notice a
    // source resized behind this window.
    SmoothedPicture = std::make_unique<TSXMPicture>();
    SecondPicture = std::make_unique<TSXMPicture>();
    SmoothedSecondPicture = std::make_unique<TSXMPicture>();
    if (const EngineResult sized
        = SmoothedPicture->SetPictureSize(picture->XPixel, picture->YPixel);
        !sized) {
        dialogs().messageDlg(sized.message, MsgKind::Information, mbOK);
        return false;
    }
    profile_.reserve(profileCapacity(*picture));

    IniFile &ini = settingsFile();
    // The free line's ends default to (1, 1) and (10, 10) in picture pixels.
    AnyLine
        = {ini.ReadInteger(Section, "AnyPoint1X", 1), ini.ReadInteger(Section, "AnyPoint1Y", 1),
           ini.ReadInteger(Section, "AnyPoint2X", 10), ini.ReadInteger(Section, "AnyPoint2Y", 10)};
    const QString widthKey = DualMode ? "FormWidth2" : "FormWidth";
    const QString heightKey = DualMode ? "FormHeight2" : "FormHeight";
    // Dual mode keeps its own stored window size; either is clamped to at least 600 × 500 and at
    // most 8000 on each side.
    resize(std::clamp(ini.ReadInteger(Section, widthKey, width()), 600, 8000),
           std::clamp(ini.ReadInteger(Section, heightKey, height()), 500, 8000));
    // The views get their sizes before ApplyProfileMode stretches the pictures into them; with
    // NoRedraw still set this only repaints.
    FormResize();
    ApplyProfileMode();
    // With ChartReady false, the first click on the chart draws it and forgets any cursors.
    ChartReady = false;

    const QStringList names = measureGridNames();
    int widest = 0;
    for (int r = 0; r < names.size(); ++r) {
        StringGrid1->item(r, 0)->setText(names[r]);
        widest = std::max(widest, StringGrid1->fontMetrics().horizontalAdvance(names[r]));
    }
    // The name column is the widest name plus 20 pixels; the value column takes the rest less 3,
    // and fitMeasureGrid may widen it.
    StringGrid1->setColumnWidth(0, widest + 20);
    StringGrid1->setColumnWidth(1, StringGrid1->width() - (widest + 20) - 3);
    fitMeasureGrid();
    // This last FormResize, with NoRedraw cleared and leftColumn_ set by fitMeasureGrid, lays the
    // window out and refreshes the profile.
    NoRedraw = false;
    pictureSize_ = QSize(picture->XPixel, picture->YPixel);
    // setUp_ lets closing and the image window's closing store settings only for a window that was
    // fully set up.
    setUp_ = true;
    FormResize();
    return true;
}

void TAnaLineForm::closeEvent(QCloseEvent *event)
{
    // A running pass ends first: the close counts as Esc, and the window stays until the user
    // closes it again.
    if (averaging()) {
        CancelButtonClick();
        event->ignore();
        return;
    }
    // No refresh runs while the window closes.
    NoRedraw = true;
    if (setUp_)
        writeSettings();
    ToolWindow::closeEvent(event);
    // The image window's picture is updated once this window has closed.
    if (TMDIChild *window = owner())
        window->UpdatePicture();
}

void TAnaLineForm::writeSettings()
{
    IniFile &ini = settingsFile();
    ini.WriteInteger(Section, "Dir", ComboBox1->currentIndex());
    ini.WriteString(Section, "Width", Edit1->text());
    ini.WriteString(Section, "Number", Edit2->text());
    storeWindowSize(ini, Section, size(), DualMode ? "FormWidth2" : "FormWidth",
                    DualMode ? "FormHeight2" : "FormHeight");
    // The line is limited to the last picture size before it is stored.
    AnyLine = clampFreeLine(AnyLine, pictureSize_.width(), pictureSize_.height());
    // The two ends of one line, stored as one.
    ini.writeTogether(Section, {{"AnyPoint1X", IniFile::integerText(AnyLine.x1)},
                                {"AnyPoint1Y", IniFile::integerText(AnyLine.y1)},
                                {"AnyPoint2X", IniFile::integerText(AnyLine.x2)},
                                {"AnyPoint2Y", IniFile::integerText(AnyLine.y2)}});
}

// The image window goes before this window does: the settings are stored now, and the picture,
// about to be freed, is never read again.
void TAnaLineForm::imageWindowClosing()
{
    // NoRedraw stops resizes from reading the picture while it goes.
    NoRedraw = true;
    if (setUp_) {
        writeSettings();
        storePosition();
    }
    // With no picture, sourceUsable is false, so every handler returns at once.
    SourcePicture = nullptr;
    ToolWindow::imageWindowClosing();
}

void TAnaLineForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    // A resize before a picture is set has nothing to lay out.
    if (SourcePicture)
        FormResize();
}

void TAnaLineForm::FormResize()
{
    if (!sourceUsable())
        return;
    // The status bar spans the bottom of the window; its height is passed to the layout, so
    // nothing is placed under it.
    const int statusHeight = StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    // The layout is worked out from the window size, the mode, both pictures' aspects (1 for a
    // missing second) and the left column's width.
    const AnaLineLayout layout = anaLineLayout(
        {width(), height(), DualMode, SourcePicture->ScanPara.Aspect,
         HasSecond ? SecondPicture->ScanPara.Aspect : 1, statusHeight, leftColumn_});
    Image1->setGeometry(layout.picture);
    if (DualMode)
        Image3->setGeometry(layout.secondPicture);
    Image2->setGeometry(layout.chart);
    // In dual mode, separate scales show labels 10 to 12 and colour the first scale's labels blue.
    const bool sameScale = CheckBox1->isChecked();
    if (DualMode) {
        for (int n : {10, 11, 12})
            label(n)->setVisible(!sameScale);
        for (int n : {7, 8, 9})
            label(n)->setStyleSheet(sameScale ? QString() : QStringLiteral("color: blue"));
    }
    CheckBox1->adjustSize();
    // The check box sits 40 pixels right of the chart's left edge and 21 pixels above it.
    CheckBox1->move(layout.chart.left() + 40, layout.chart.top() - 21);
    // A full refresh re-extracts the profile and redraws the chart; with NoRedraw set only the
    // stretched pictures are shown again.
    if (!NoRedraw) {
        RefreshProfile();
        setPalette(QPalette());
    } else {
        repaintPictures();
    }
    // The profile's length and scale labels are placed after their texts are known.
    const QRect chart = Image2->geometry();
    const int side = layout.side;
    for (int n : {1, 5, 6, 7, 8, 9, 10, 11, 12})
        label(n)->adjustSize();
    // The labels under the chart sit side / 30 pixels below it: label 1 centred, 5 at the left and
    // 6 right-aligned. Example: side 300 leaves a 10-pixel gap.
    const int underTop = side / 30 + chart.bottom() + 1;
    label(1)->move(chart.width() / 2 + chart.left() - label(1)->width() / 2, underTop);
    label(5)->move(chart.left(), underTop);
    label(6)->move(chart.left() + chart.width() - label(6)->width(), underTop);
    label(7)->move(chart.left() - label(7)->width() - 10, chart.top());
    // The unit label sits at the chart's middle height and the minimum label is bottom-aligned to
    // the chart.
    label(8)->move(chart.left() - label(8)->width() - 10, chart.height() / 2 + chart.top());
    label(9)->move(label(7)->x(), chart.top() + chart.height() - label(9)->height());
    // The second scale's labels stand 5 pixels right of the second picture's view, level with the
    // first scale's labels.
    const int rightLeft = Image3->geometry().right() + 1 + 5;
    label(10)->move(rightLeft, label(9)->y());
    label(11)->move(rightLeft, label(8)->y());
    label(12)->move(rightLeft, chart.top());
}

// The measurement grid is wide enough for the longest value text its units can give (a mark of
// the cursor colour sits at the right end of a cell); the pictures move right when it grows.
void TAnaLineForm::fitMeasureGrid()
{
    const TScanPara &para = SourcePicture->ScanPara;
    // The value column must fit every unit the grid can show; the second picture's unit counts
    // only once it is loaded.
    QStringList units = {para.XPhysUnit, para.YPhysUnit, para.PhysUnit, QStringLiteral("Pixel")};
    if (HasSecond)
        units << SecondPicture->ScanPara.PhysUnit;
    const QFontMetrics metrics(StringGrid1->font());
    int widest = 0;
    // The longest texts of the grid's number format: exponent form and four digits after zeros.
    for (const QString &number : {QStringLiteral("-8.88E-100"), QStringLiteral("-0.0008888")})
        for (const QString &unit : units)
            widest = std::max(widest, metrics.horizontalAdvance(number + u' ' + unit));
    // The value column needs the text, a margin on each side and the room of the cursor mark.
    const int textMargin = StringGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int needed = widest + 2 * textMargin + GridMarkRoom;
    // The value column only grows, never narrows.
    StringGrid1->setColumnWidth(1, std::max(StringGrid1->columnWidth(1), needed));
    // Both grids take the width of both columns plus 3, at least 141; the pictures start 2 pixels
    // right of them, at no less than 145. Example: columns of 60 and 120 give 183, and with the
    // grid at x 2, the left column is 187.
    const int width
        = std::max(StringGrid1->columnWidth(0) + StringGrid1->columnWidth(1) + 3, DesignGridWidth);
    for (QTableWidget *grid : {StringGrid1, StringGrid2})
        grid->resize(width, grid->height());
    leftColumn_ = std::max(DesignLeftColumn, StringGrid1->x() + width + 2);
}

// --- Modes and extraction -----------------------------------------------------------------------

// The averager lets go of the picture at once; the window closes when it is next used.
void TAnaLineForm::sourceLost()
{
    // The next sourceUsable call sees the lost channel and closes the window.
    radial_.reset(nullptr, BandWidth);
}

// The picture was changed in place, perhaps resized: until it is taken, the averager's cache and
// the averaged picture no longer fit it, so no pointer move or key reads it by them.
void TAnaLineForm::letGoOfChangedPicture()
{
    // changeWaiting_ makes sourceUsable false until takeChangedPicture has taken the new picture.
    changeWaiting_ = true;
    radial_.reset(nullptr, BandWidth);
}

// The picture was changed in place: it is shown and averaged afresh, with the line where it was
// (limited to the picture when it shrank). A pass running meanwhile reads on to its end first.
// A window that let go of its picture (it is closing) takes nothing.
void TAnaLineForm::takeChangedPicture()
{
    // postpone returns true when it defers the call while a pass runs, and it is given this
    // function to call later.
    if (!SourcePicture
        || changeRetry_.postpone(averaging(), this, [this] { takeChangedPicture(); }))
        return;
    changeWaiting_ = false;
    TSXMPicture *picture = sourceChannel_.picture(sourceFrame_);
    // With no usable picture, sourceUsable is called for its effect: it closes the window when the
    // channel is lost or the old picture no longer fits.
    if (!picture || picture->XPixel < 2 || picture->YPixel < 2 || !picture->hasData()) {
        sourceUsable();
        return;
    }
    SourcePicture = picture;
    // Only a change of size needs a new averaged picture, profile capacity and stored picture
    // size.
    if (picture->XPixel != SmoothedPicture->XPixel || picture->YPixel != SmoothedPicture->YPixel) {
        if (const EngineResult sized
            = SmoothedPicture->SetPictureSize(picture->XPixel, picture->YPixel);
            !sized) {
            closeSaying(sized.message);
            return;
        }
        profile_.reserve(profileCapacity(*picture));
        pictureSize_ = QSize(picture->XPixel, picture->YPixel);
    }
    // The radial cache is dropped; ExtractRadialProfile rebuilds it on demand.
    radial_.reset(nullptr, BandWidth);
    // The changed picture is shown beside its profile or not at all: without memory for its
    // render the window closes and says why, as without memory for its averaged picture.
    if (const EngineResult fresh = renderAfresh(*picture, SourceBitmap); !fresh) {
        closeSaying(fresh.message);
        return;
    }
    // The layout follows the new aspect with only a repaint, then ApplyProfileMode averages and
    // extracts again.
    NoRedraw = true;
    FormResize();
    NoRedraw = false;
    ApplyProfileMode();
}

bool TAnaLineForm::sourceUsable()
{
    // A change announced but not yet taken counts as unusable.
    if (!SourcePicture || changeWaiting_)
        return false;
    // The picture belongs to the image window: a closed or replaced channel, or a picture resized
    // behind this window's back, leaves nothing this window can read, so it closes.
    if (!sourceChannel_.isLost() && SmoothedPicture
        && SourcePicture->XPixel == SmoothedPicture->XPixel
        && SourcePicture->YPixel == SmoothedPicture->YPixel && SourcePicture->hasData())
        return true;
    // The window closes, so callers only need to return.
    letGoAndClose();
    return false;
}

void TAnaLineForm::letGoAndClose()
{
    SourcePicture = nullptr;
    radial_.reset(nullptr, BandWidth);
    // The close is queued, so the handler that found the picture unusable finishes before the
    // window goes.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

// The box comes once the window has closed: a box opened over it would go with it, and this
// handler would go on in a freed window.
void TAnaLineForm::closeSaying(const QString &message)
{
    letGoAndClose();
    informLater(message);
}

int TAnaLineForm::mode() const
{
    // The combo index is the mode.
    return ComboBox1->currentIndex();
}

// The pictures stretched to their views, kept while the view size and the bitmap stay: every
// mouse move starts the overlay from them.
QImage TAnaLineForm::firstBase()
{
    // The stretched bitmap is rebuilt only when the view size or the bitmap's cache key changes; a
    // new render or a dropped picture gives a new key.
    if (firstBase_.size() != Image1->size() || firstBaseKey_ != SourceBitmap.cacheKey()) {
        firstBase_ = stretched(SourceBitmap, Image1->size());
        firstBaseKey_ = SourceBitmap.cacheKey();
    }
    return firstBase_;
}

QImage TAnaLineForm::secondBase()
{
    if (secondBase_.size() != Image3->size() || secondBaseKey_ != SecondBitmap.cacheKey()) {
        secondBase_ = stretched(SecondBitmap, Image3->size());
        secondBaseKey_ = SecondBitmap.cacheKey();
    }
    return secondBase_;
}

void TAnaLineForm::repaintPictures()
{
    // Resetting the bitmaps to their stretched bases wipes every overlay and cursor mark.
    image1Bitmap_ = firstBase();
    if (DualMode)
        image3Bitmap_ = secondBase();
    Image1->update();
    Image3->update();
}

void TAnaLineForm::clearCursors()
{
    SelectedCursor = -1;
    Cursors[0].Placed = false;
    Cursors[1].Placed = false;
}

// Pixel size is the scan range over the pixel count less one. Example: XScanRange 10 over 101
// pixels gives 0.1; a range that is not finite falls back to 1.
void TAnaLineForm::computePixelSizes()
{
    const TScanPara &para = SourcePicture->ScanPara;
    // The record's own pixel counts, unless a damaged header left them unusable.
    const int xPixels = para.xPixel >= 2 ? para.xPixel : SourcePicture->XPixel;
    const int yPixels = para.yPixel >= 2 ? para.yPixel : SourcePicture->YPixel;
    PixelSizeX = para.XScanRange / (xPixels - 1);
    PixelSizeY = para.YScanRange / (yPixels - 1);
    if (!std::isfinite(PixelSizeX) || !std::isfinite(PixelSizeY)) {
        PixelSizeX = PixelSizeY = 1;
    }
    const bool unitsDiffer = para.XPhysUnit != para.YPhysUnit;
    // Label 1 shows the unit along the line. A free line with different x and y units is measured
    // in pixels; a radial one also when the ranges differ; column mode uses the y unit, row mode
    // the x unit.
    switch (mode()) {
    case FreeLineMode:
        if (unitsDiffer)
            PixelSizeX = PixelSizeY = 1;
        label(1)->setText(unitsDiffer ? QStringLiteral("Pixel") : para.XPhysUnit);
        break;
    case RadialMode: {
        // A ray runs in every direction: lengths need one unit and one pixel size for x and y.
        const bool inPixels = unitsDiffer || para.XScanRange != para.YScanRange;
        if (inPixels)
            PixelSizeX = PixelSizeY = 1;
        label(1)->setText(inPixels ? QStringLiteral("Pixel") : para.XPhysUnit);
        break;
    }
    case ColumnMode:
        label(1)->setText(para.YPhysUnit);
        break;
    default:
        label(1)->setText(para.XPhysUnit);
        break;
    }
}

void TAnaLineForm::ApplyProfileMode()
{
    if (!sourceUsable())
        return;
    int item = mode();
    // A radial profile needs 5 × 5 pixels; a smaller picture falls back to row mode.
    if (item == RadialMode && std::min(SourcePicture->XPixel, SourcePicture->YPixel) < 5) {
        dialogs().messageDlg("A radial profile needs a picture of at least 5 x 5 pixels.",
                             MsgKind::Information, mbOK);
        item = -1;
    }
    // An index outside 0..3, or a refused radial mode, resets the combo to row mode.
    if (item < 0 || item > 3) {
        ComboBox1->setCurrentIndex(RowMode);
        item = RowMode;
    }
    const bool freeLine = item == FreeLineMode;
    // Lengths typed into the grid calibrate only along a free line.
    StringGrid1->setEditTriggers(freeLine ? QAbstractItemView::DoubleClicked
                                         | QAbstractItemView::EditKeyPressed
                                         | QAbstractItemView::AnyKeyPressed
                                          : QAbstractItemView::NoEditTriggers);
    Label2->setVisible(!freeLine);
    Edit2->setVisible(!freeLine);
    // Only free-line mode shows the end markers; SetupAnyLine shows them.
    if (!freeLine) {
        Panel1->hide();
        Panel2->hide();
    }
    label(6)->setStyleSheet(QString());
    repaintPictures();
    // Cursors are forgotten, because the new profile's samples do not match the old cursor
    // positions.
    clearCursors();
    switch (item) {
    case ColumnMode:
        Label2->setText("number");
        // Column and row modes average the whole picture in a band pass; radial mode builds arc
        // means; the free line samples on demand.
        SmoothColumns();
        Label4->setText("Pixel");
        break;
    case FreeLineMode:
        computePixelSizes();
        SetupAnyLine();
        // In free-line mode label 6 is highlighted lime.
        label(6)->setStyleSheet(QStringLiteral("background-color: lime"));
        Label4->setText("Pixel");
        break;
    case RadialMode:
        Label2->setText("angle");
        Label4->setText(QStringLiteral("°"));
        SmoothRadial();
        break;
    default:
        Label2->setText("number");
        SmoothRows();
        Label4->setText("Pixel");
        break;
    }
    clearCursors();
    // Direction records the mode that was last applied.
    Direction = mode();
}

void TAnaLineForm::RefreshProfile()
{
    if (!sourceUsable())
        return;
    // The pictures are wiped first; each extraction draws its overlay and fills profile_, and the
    // chart is drawn last.
    repaintPictures();
    switch (mode()) {
    case RowMode:
        ExtractRowProfile();
        break;
    case ColumnMode:
        ExtractColumnProfile();
        break;
    case FreeLineMode:
        ExtractAnyProfile();
        break;
    case RadialMode:
        ExtractRadialProfile();
        break;
    default:
        break;
    }
    DrawCrossSection();
}

double TAnaLineForm::ProfileDistance(int32_t i) const
{
    // Distances use the current pixel sizes, so a calibration changes them at once.
    return ::ProfileDistance(profile_, i, PixelSizeX, PixelSizeY);
}

bool TAnaLineForm::runBandPass(bool rows, int32_t width)
{
    auto pass = [rows](const TSXMPicture &source, TSXMPicture &out, int32_t w, Progress &progress) {
        return rows ? ::SmoothRows(source, out, w, progress)
                    : ::SmoothColumns(source, out, w, progress);
    };
    // A second averaged picture whose size does not match its source counts as a stopped pass,
    // with nothing run.
    if (HasSecond
        && (SmoothedSecondPicture->XPixel != SecondPicture->XPixel
            || SmoothedSecondPicture->YPixel != SecondPicture->YPixel))
        return false;
    EngineResult result;
    {
        // operation_ points at the running operation so CancelButtonClick can stop it; it is
        // cleared before the operation goes out of scope.
        LongOperation operation(this, nullptr, QStringLiteral("Averaging the band"));
        operation.useWindow(owner());
        operation_ = &operation;
        AbortRequested = false;
        result = pass(*SourcePicture, *SmoothedPicture, width, operation);
        // The second picture is averaged only after the first succeeded, under the same progress.
        if (result.ok && HasSecond)
            result = pass(*SecondPicture, *SmoothedSecondPicture, width, operation);
        operation_ = nullptr;
    }
    if (result.ok)
        return true;
    // A stopped pass leaves the averaged pictures half done: they are made whole again with the
    // band width that a stop falls back to, so every later profile reads one consistent picture.
    NoProgress none;
    // The repair pass runs at width 1 without progress, so it cannot be stopped.
    pass(*SourcePicture, *SmoothedPicture, 1, none);
    if (HasSecond)
        pass(*SecondPicture, *SmoothedSecondPicture, 1, none);
    return false;
}

void TAnaLineForm::finishAveraging(bool stopped)
{
    // A stop or an Esc press leaves width 1, and Edit1 shows the width in effect.
    if (stopped || AbortRequested)
        BandWidth = 1;
    AbortRequested = false;
    Edit1->setText(QString::number(BandWidth));
}

void TAnaLineForm::SmoothRows()
{
    // The band is never wider than the picture has rows.
    BandWidth = std::min(BandWidth, SourcePicture->YPixel);
    const bool stopped = !runBandPass(true, BandWidth);
    // A stop sets width 1 before extraction, so the overlay matches the repaired averaged
    // pictures.
    computePixelSizes();
    if (stopped)
        BandWidth = 1;
    ExtractRowProfile();
    DrawCrossSection();
    finishAveraging(stopped);
}

void TAnaLineForm::SmoothColumns()
{
    BandWidth = std::min(BandWidth, SourcePicture->XPixel);
    const bool stopped = !runBandPass(false, BandWidth);
    computePixelSizes();
    if (stopped)
        BandWidth = 1;
    ExtractColumnProfile();
    DrawCrossSection();
    finishAveraging(stopped);
}

void TAnaLineForm::SmoothRadial()
{
    // In radial mode the band is an angle of 1 to 360 degrees.
    BandWidth = std::clamp(BandWidth, 1, 360);
    // Arc means are computed for the pixels a ray reads, when it reads them: no whole-picture pass.
    radial_.reset(SourcePicture, BandWidth);
    // The second picture's arc means are built only when one is loaded.
    radial2_.reset(HasSecond ? SecondPicture.get() : nullptr, BandWidth);
    computePixelSizes();
    ExtractRadialProfile();
    DrawCrossSection();
    finishAveraging(false);
}

void TAnaLineForm::drawRowOverlay(QImage &image, int row, int rows, const QColor &color)
{
    QPainter painter(&image);
    // Band edges lie BandWidth / 2 rows (integer division) either side of the line and are dotted
    // only for a band wider than 1. Example: width 5 gives edges at row − 2 and row + 2, scaled by
    // image height / rows.
    const int h = BandWidth / 2;
    const int height = image.height();
    if (BandWidth > 1) {
        painter.setPen(linePen(color, 2, Qt::DotLine));
        for (int edge : {row - h, row + h}) {
            const int y = px(double(height) * edge / rows);
            painter.drawLine(0, y, image.width(), y);
        }
    }
    painter.setPen(linePen(color, 2));
    const int y = px(double(height) * row / rows);
    painter.drawLine(0, y, image.width(), y);
}

void TAnaLineForm::drawColumnOverlay(QImage &image, int column, int columns, const QColor &color)
{
    QPainter painter(&image);
    // The column version: edges BandWidth / 2 columns either side, scaled by image width /
    // columns.
    const int h = BandWidth / 2;
    const int width = image.width();
    if (BandWidth > 1) {
        painter.setPen(linePen(color, 2, Qt::DotLine));
        for (int edge : {column - h, column + h}) {
            const int x = px(double(width) * edge / columns);
            painter.drawLine(x, 0, x, image.height());
        }
    }
    painter.setPen(linePen(color, 2));
    const int x = px(double(width) * column / columns);
    painter.drawLine(x, 0, x, image.height());
}

void TAnaLineForm::ExtractRowProfile()
{
    const int rows = SourcePicture->YPixel;
    image1Bitmap_ = firstBase();
    // The overlay row is clamped to the picture; secondLinePosition maps the row onto the second
    // picture's row count.
    drawRowOverlay(image1Bitmap_, std::clamp(RowPos, 0, rows - 1), rows, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        const int rows2 = SecondPicture->YPixel;
        drawRowOverlay(image3Bitmap_, secondLinePosition(RowPos, rows, rows2), rows2, Lime);
    }
    // Samples come from the averaged pictures, so the band width is already in them.
    ExtractRowSamples(*SmoothedPicture, HasSecond ? SmoothedSecondPicture.get() : nullptr, RowPos,
                      profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::ExtractColumnProfile()
{
    const int columns = SourcePicture->XPixel;
    image1Bitmap_ = firstBase();
    drawColumnOverlay(image1Bitmap_, std::clamp(ColumnPos, 0, columns - 1), columns, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        const int columns2 = SecondPicture->XPixel;
        drawColumnOverlay(image3Bitmap_, secondLinePosition(ColumnPos, columns, columns2), columns2,
                          Lime);
    }
    ExtractColumnSamples(*SmoothedPicture, HasSecond ? SmoothedSecondPicture.get() : nullptr,
                         ColumnPos, profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::SetupAnyLine()
{
    // The markers are shown and raised above the first picture before the line is sampled.
    Panel1->show();
    Panel2->show();
    Panel1->raise();
    Panel2->raise();
    computePixelSizes();
    ExtractAnyProfile();
    DrawCrossSection();
}

void TAnaLineForm::placeMarkers()
{
    // Picture pixels map to the view by (bitmap size − 1) / pixel count, and −4 centres the
    // 8-pixel marker. Example: 256 columns, bitmap 512 wide, x1 100 gives px(199.6) = 200, marker
    // at 196.
    const double sx = double(SourcePicture->XPixel) / std::max(image1Bitmap_.width() - 1, 1);
    const double sy = double(SourcePicture->YPixel) / std::max(image1Bitmap_.height() - 1, 1);
    const QPoint origin = Image1->pos();
    Panel1->move(origin + QPoint(px(AnyLine.x1 / sx) - 4, px(AnyLine.y1 / sy) - 4));
    Panel2->move(origin + QPoint(px(AnyLine.x2 / sx) - 4, px(AnyLine.y2 / sy) - 4));
}

void TAnaLineForm::drawFreeLineOverlay(QImage &image, const QColor &color)
{
    const QPoint origin = Image1->pos();
    // The line's ends are read back from the markers' centres, so placeMarkers must run first.
    const QPoint p1 = Panel1->pos() - origin + QPoint(4, 4);
    const QPoint p2 = Panel2->pos() - origin + QPoint(4, 4);
    QPainter painter(&image);
    if (BandWidth >= 2) {
        const double dx = p2.x() - p1.x();
        const double dy = p2.y() - p1.y();
        // The length is floored at √0.1, so coinciding ends never divide by zero.
        const double length = std::sqrt(std::max(dx * dx + dy * dy, 0.1));
        const int ox
            = px(image1Bitmap_.width() * (dx / length * BandWidth / 2 / SourcePicture->XPixel));
        const int oy
            = px(image1Bitmap_.height() * (dy / length * BandWidth / 2 / SourcePicture->YPixel));
        painter.setPen(linePen(color, 2, Qt::DotLine));
        // The band edges are offset perpendicular to the line by half the band width, converted
        // from picture pixels to view pixels on each axis.
        painter.drawLine(p1 + QPoint(oy, -ox), p2 + QPoint(oy, -ox));
        painter.drawLine(p1 + QPoint(-oy, ox), p2 + QPoint(-oy, ox));
    }
    painter.setPen(linePen(color, 2));
    painter.drawLine(p1, p2);
}

void TAnaLineForm::ExtractAnyProfile()
{
    if (HasSecond)
        image3Bitmap_ = secondBase();
    // The line is clamped into the picture before the markers, overlay and samples use it.
    AnyLine = clampFreeLine(AnyLine, SourcePicture->XPixel, SourcePicture->YPixel);
    placeMarkers();
    image1Bitmap_ = firstBase();
    drawFreeLineOverlay(image1Bitmap_, Blue);
    // The line is drawn on the second picture only when it has the same pixel counts.
    if (HasSecond && SecondPicture->XPixel == SourcePicture->XPixel
        && SecondPicture->YPixel == SourcePicture->YPixel)
        drawFreeLineOverlay(image3Bitmap_, Lime);
    // The free line is sampled from the unaveraged pictures; SampleFreeLine gets the band width.
    SampleFreeLine(*SourcePicture, HasSecond ? SecondPicture.get() : nullptr, AnyLine, BandWidth,
                   profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::drawRadialOverlay(QImage &image, const QColor &color)
{
    QPainter painter(&image);
    // Rays start at the bitmap's centre and are half its shorter side long; angles run
    // counterclockwise with y up, hence the minus sine.
    const int bx = image.width() / 2;
    const int by = image.height() / 2;
    const int length = std::min(image.width(), image.height()) / 2;
    auto ray = [&](double degrees) {
        const double a = degrees / 180 * std::numbers::pi;
        painter.drawLine(bx, by, bx + int(std::trunc(std::cos(a) * length)),
                         by + int(std::trunc(-std::sin(a) * length)));
    };
    painter.setPen(linePen(color, 2, Qt::DotLine));
    // Band edges at ± BandWidth / 2 degrees. Example: width 10 at 30 degrees gives dotted rays at
    // 35 and 25.
    ray(RadialAngle + BandWidth / 2);
    ray(RadialAngle - BandWidth / 2);
    painter.setPen(linePen(color, 2));
    ray(RadialAngle);
}

void TAnaLineForm::ExtractRadialProfile()
{
    // A cache dropped after a change or a drop is rebuilt for the current picture and width.
    if (!radial_.valid())
        radial_.reset(SourcePicture, BandWidth);
    RadialAngle = normalizeRadialAngle(RadialAngle);
    image1Bitmap_ = firstBase();
    drawRadialOverlay(image1Bitmap_, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        drawRadialOverlay(image3Bitmap_, Lime);
    }
    SampleRadial(radial_, HasSecond ? &radial2_ : nullptr, RadialAngle, profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::SetRowPos(int32_t v)
{
    // A row is limited to 0..YPixel.
    RowPos = std::clamp(v, 0, SourcePicture->YPixel);
}

void TAnaLineForm::SetColumnPos(int32_t v)
{
    ColumnPos = std::clamp(v, 0, SourcePicture->XPixel);
}

void TAnaLineForm::SetRowBandWidth(int32_t w)
{
    // limitBandWidth limits the width using the line's position and the picture's row count.
    BandWidth = limitBandWidth(w, RowPos, SourcePicture->YPixel);
}

void TAnaLineForm::SetColumnBandWidth(int32_t w)
{
    BandWidth = limitBandWidth(w, ColumnPos, SourcePicture->XPixel);
}

// --- Placing the line ---------------------------------------------------------------------------

void TAnaLineForm::ComboBox1Change()
{
    // A mode change, and each caller that needs new averaging, applies the whole mode again.
    ApplyProfileMode();
    setPalette(QPalette());
}

void TAnaLineForm::Edit1KeyPress()
{
    const std::optional<int64_t> typed = parseInteger(Edit1->text());
    // Text that is no number marks Edit1 invalid and sets width 1 without redrawing.
    if (!typed) {
        Edit1->setState(NumericEdit::State::Invalid);
        BandWidth = 1;
        return;
    }
    BandWidth = int32_t(std::clamp<int64_t>(*typed, 1, INT32_MAX));
    Edit1->setText(QString::number(BandWidth));
    if (!SourcePicture) {
        Edit1->setState(NumericEdit::State::Accepted);
        return;
    }
    if (!sourceUsable())
        return;
    // A free line's band is at most twice the picture's longer side; a radial band is 1 to 360
    // degrees.
    const int32_t longest = 2 * std::max(SourcePicture->XPixel, SourcePicture->YPixel);
    switch (mode()) {
    case RowMode:
        SetRowBandWidth(BandWidth);
        break;
    case ColumnMode:
        SetColumnBandWidth(BandWidth);
        break;
    case FreeLineMode:
        BandWidth = std::min(BandWidth, longest);
        break;
    case RadialMode:
        BandWidth = std::clamp(BandWidth, 1, 360);
        break;
    default:
        break;
    }
    Edit1->setText(QString::number(BandWidth));
    // The width is applied by running the mode again, averaging the picture anew.
    ComboBox1Change();
    Edit1->setState(NumericEdit::State::Accepted);
}

void TAnaLineForm::Edit2KeyPress()
{
    const std::optional<int64_t> typed = parseInteger(Edit2->text());
    if (!sourceUsable()) {
        return;
    }
    // The number is clamped into int32; a free line takes no number, but the chart is redrawn in
    // any case.
    if (typed) {
        const int32_t n = int32_t(std::clamp<int64_t>(*typed, INT32_MIN, INT32_MAX));
        switch (mode()) {
        case RowMode:
            RowPos = n;
            ExtractRowProfile();
            break;
        case ColumnMode:
            ColumnPos = n;
            ExtractColumnProfile();
            break;
        case RadialMode:
            RadialAngle = n;
            ExtractRadialProfile();
            break;
        default:
            break;
        }
        Edit2->setState(NumericEdit::State::Accepted);
    } else {
        Edit2->setState(NumericEdit::State::Invalid);
    }
    DrawCrossSection();
}

void TAnaLineForm::CancelButtonClick()
{
    // The flag also counts when no pass is running; finishAveraging resets it.
    AbortRequested = true;
    if (operation_)
        operation_->cancel();
}

void TAnaLineForm::Image1MouseDown(const QPoint &pos)
{
    commitGridEdit();
    // Pointer input is ignored during averaging.
    if (averaging() || !sourceUsable())
        return;
    DragMarker1 = DragMarker2 = false;
    const int item = mode();
    if (item == FreeLineMode) {
        // In free-line mode a click sets the line's start: view pixels scale to picture pixels by
        // count / (size − 1). Example: a view 511 wide over 256 columns maps x 100 to about 50.
        const double sx = double(SourcePicture->XPixel) / std::max(Image1->width() - 1, 1);
        const double sy = double(SourcePicture->YPixel) / std::max(Image1->height() - 1, 1);
        AnyLine.x1 = px(pos.x() * sx);
        AnyLine.y1 = px(pos.y() * sy);
        ExtractAnyProfile();
        DrawCrossSection();
        return;
    }
    if (item == RowMode) {
        const int m = px(double(SourcePicture->YPixel) * pos.y() / std::max(Image1->height(), 1));
        // A click within 10 pixels of the line, or with a band of 1, drags the line; otherwise the
        // drag changes the band width.
        DragLine = std::abs(m - RowPos) <= 10 || BandWidth == 1;
    } else if (item == ColumnMode) {
        const int m = px(double(SourcePicture->XPixel) * pos.x() / std::max(Image1->width(), 1));
        DragLine = std::abs(m - ColumnPos) <= 10 || BandWidth == 1;
    }
    Image1MouseMove(pos);
}

void TAnaLineForm::Image1MouseMove(const QPoint &pos)
{
    if (averaging() || !sourceUsable())
        return;
    const int columns = SourcePicture->XPixel;
    const int rows = SourcePicture->YPixel;
    // Moves the line or, when the pointer is nearer a band edge than the line, widens the band.
    auto moveLineOrEdge = [this](int m, int32_t &position, auto setPosition, auto setWidth,
                                 NumericEdit *positionEdit) {
        if (!DragLine) {
            const double a = std::abs(m - position);
            const double w = BandWidth / 2.0;
            // Example: row 50, width 10 (edges 45 and 55), pointer at 56: the distance 6 exceeds 1
            // to the edge, so the width becomes 12.
            if (a > std::abs(m - (position + w)) || a > std::abs(m - (position - w))) {
                (this->*setWidth)(int32_t(2 * a));
                Edit1->setText(QString::number(BandWidth));
                return;
            }
        }
        (this->*setPosition)(m);
        positionEdit->setText(QString::number(position));
    };
    switch (mode()) {
    case RowMode: {
        const int m
            = std::clamp(px(double(rows) * pos.y() / std::max(Image1->height(), 1)), 0, rows - 1);
        moveLineOrEdge(m, RowPos, &TAnaLineForm::SetRowPos, &TAnaLineForm::SetRowBandWidth, Edit2);
        ExtractRowProfile();
        break;
    }
    case ColumnMode: {
        const int m = std::clamp(px(double(columns) * pos.x() / std::max(Image1->width(), 1)), 0,
                                 columns - 1);
        moveLineOrEdge(m, ColumnPos, &TAnaLineForm::SetColumnPos, &TAnaLineForm::SetColumnBandWidth,
                       Edit2);
        ExtractColumnProfile();
        break;
    }
    case FreeLineMode:
        // A drag on the picture moves the line's end only while no marker is being dragged.
        if (!DragMarker1 && !DragMarker2) {
            const double sx = double(columns) / std::max(Image1->width() - 1, 1);
            const double sy = double(rows) / std::max(Image1->height() - 1, 1);
            AnyLine.x2 = px(pos.x() * sx);
            AnyLine.y2 = px(pos.y() * sy);
            ExtractAnyProfile();
        }
        break;
    case RadialMode: {
        // The angle is taken from the pointer relative to the bitmap's centre, with y up.
        const double dx = pos.x() - image1Bitmap_.width() / 2;
        const double dy = image1Bitmap_.height() / 2 - pos.y();
        RadialAngle = radialAngleOf(dx, dy);
        Edit2->setText(QString::number(px(RadialAngle)));
        ExtractRadialProfile();
        break;
    }
    default:
        Image1->update();
        break;
    }
    // After any move the chart is redrawn, the cursors' heights follow the new curve, and the
    // marks are drawn again.
    DrawCrossSection();
    updateCursorHeights();
    DrawProfileCursors();
}

void TAnaLineForm::Image1MouseUp(const QPoint &pos)
{
    if (averaging() || !sourceUsable())
        return;
    const int item = mode();
    if (item == FreeLineMode) {
        // The end point stays where the last move put it: under the pointer.
        DrawCrossSection();
        return;
    }
    Image1MouseMove(pos);
    // A band-edge drag ends by running the mode again, averaging the new width.
    if (!DragLine && (item == RowMode || item == ColumnMode))
        ComboBox1Change();
}

void TAnaLineForm::PanelMouseMove(int panel, const QPoint &posInPanel)
{
    if (mode() != FreeLineMode || !sourceUsable())
        return;
    const double sx = double(SourcePicture->XPixel) / std::max(image1Bitmap_.width() - 1, 1);
    const double sy = double(SourcePicture->YPixel) / std::max(image1Bitmap_.height() - 1, 1);
    QFrame *moved = panel == 1 ? Panel1 : Panel2;
    // The pointer's place in the marker is turned into a picture position and then into picture
    // pixels.
    const QPoint inPicture = moved->pos() + posInPanel - Image1->pos();
    const int x = px(inPicture.x() * sx);
    const int y = px(inPicture.y() * sy);
    if (panel == 1) {
        AnyLine.x1 = x;
        AnyLine.y1 = y;
    } else {
        AnyLine.x2 = x;
        AnyLine.y2 = y;
    }
    ExtractAnyProfile();
    // Moving an end changes the samples, so the cursors are forgotten; the status bar shows the
    // end after clamping.
    clearCursors();
    StatusBar1->showMessage(
        panel == 1 ? QStringLiteral("left: x/y [Pixel] : %1/%2").arg(AnyLine.x1).arg(AnyLine.y1)
                   : QStringLiteral("right: x/y [Pixel] : %1/%2").arg(AnyLine.x2).arg(AnyLine.y2));
    DrawCrossSection();
}

bool TAnaLineForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool mouseEvent = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseMove;
    // All mouse events on the markers are consumed; a marker follows the pointer only while
    // pressed with the left button.
    if ((watched == Panel1 || watched == Panel2) && mouseEvent) {
        const int panel = watched == Panel1 ? 1 : 2;
        bool &dragging = panel == 1 ? DragMarker1 : DragMarker2;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            commitGridEdit();
            dragging = true;
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            dragging = false;
        else if (type == QEvent::MouseMove && dragging && (mouse->buttons() & Qt::LeftButton))
            PanelMouseMove(panel, mouse->position().toPoint());
        return true;
    }
    if (watched == Edit4 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Arrows and space on Edit4 steer the cursors and are consumed; other keys reach the edit.
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_Space) {
            Edit4KeyDown(key);
            return true;
        }
    }
    return ToolWindow::eventFilter(watched, event);
}

void TAnaLineForm::keyPressEvent(QKeyEvent *event)
{
    // Esc stops a running pass and nothing more.
    if (event->key() == Qt::Key_Escape) {
        CancelButtonClick();
        return;
    }
    ToolWindow::keyPressEvent(event);
}

// --- Dual mode ----------------------------------------------------------------------------------

void TAnaLineForm::DropSecondPicture(TMDIChild *window)
{
    const TSXMPicture *p = nullptr;
    // The dropped window's current channel and frame are checked against its lists before the
    // picture is read.
    if (window && window->ChannelIndex >= 0
        && size_t(window->ChannelIndex) < window->Pictures.size()) {
        const auto &frames = window->Pictures[size_t(window->ChannelIndex)];
        if (window->FrameIndex >= 0 && size_t(window->FrameIndex) < frames.size())
            p = frames[size_t(window->FrameIndex)].get();
    }
    if (DualMode && p && p->hasData() && !averaging() && sourceUsable()) {
        const TSXMPicture &source = *SourcePicture;
        // A different pixel count or scan range only warns; the drop still goes ahead.
        if (source.XPixel != p->ScanPara.xPixel || source.YPixel != p->ScanPara.yPixel)
            dialogs().messageDlg(QStringLiteral("Pictures have different pixel number!\n"
                                                "Left picture:  %1x%2\nRight picture: %3x%4")
                                     .arg(source.XPixel)
                                     .arg(source.YPixel)
                                     .arg(p->ScanPara.xPixel)
                                     .arg(p->ScanPara.yPixel),
                                 MsgKind::Information, mbOK);
        const TScanPara &a = source.ScanPara;
        const TScanPara &b = p->ScanPara;
        if (a.XScanRange != b.XScanRange || a.YScanRange != b.YScanRange) {
            auto ranges = [](const TScanPara &s) {
                return formatGeneral(s.XScanRange) + s.XPhysUnit + "x" + formatGeneral(s.YScanRange)
                    + s.YPhysUnit;
            };
            dialogs().messageDlg("Pictures have different scan range!\nLeft picture:  " + ranges(a)
                                     + "\nRight picture: " + ranges(b),
                                 MsgKind::Information, mbOK);
        }
        auto second = std::make_unique<TSXMPicture>();
        auto smoothed = std::make_unique<TSXMPicture>();
        // The picture is copied and its averaged picture sized; on failure the previous second
        // picture stays.
        EngineResult made = second->CopyPicture(*p);
        if (made)
            made = smoothed->SetPictureSize(p->XPixel, p->YPixel);
        if (!made)
            dialogs().messageDlg(made.message, MsgKind::Information, mbOK);
        if (made) {
            second->ScanPara = p->ScanPara;
            SecondBitmap = shownBitmap(*p);
            // A picture with no render shows a 2 × 2 placeholder.
            if (SecondBitmap.isNull())
                SecondBitmap = dropPlaceholder(QSize(2, 2));
            SecondPicture = std::move(second);
            SmoothedSecondPicture = std::move(smoothed);
            radial2_.reset(nullptr, 1);
            HasSecond = true;
            // The layout takes the new aspect first, then the mode averages both pictures, the
            // profile is refreshed, and the grid widens for the new unit.
            FormResize();
            ApplyProfileMode();
            RefreshProfile();
            Image3->setToolTip(QString());
            CheckBox1->setEnabled(true);
            fitMeasureGrid();
        }
    }
    // The window is activated after any drop, used or not.
    activateWindow();
    setPalette(QPalette());
    FormResize();
}

void TAnaLineForm::CheckBox1Click()
{
    FormResize();
}

// --- Registration -------------------------------------------------------------------------------

namespace {

TAnaLineForm *openLineProfile(const ToolContext &context, bool dual)
{
    TMDIChild *window = context.imageWindow();
    // A window without a valid channel and frame opens nothing.
    if (!window || window->ChannelIndex < 0
        || size_t(window->ChannelIndex) >= window->Pictures.size())
        return nullptr;
    auto &frames = window->Pictures[size_t(window->ChannelIndex)];
    if (window->FrameIndex < 0 || size_t(window->FrameIndex) >= frames.size())
        return nullptr;
    auto *form = new TAnaLineForm(context, dual);
    if (dual)
        context.setHelpContext(DualHelpContext);
    // A failed setup has already said why; the form is closed and no tool is returned.
    if (!form->SetupAnaLineForm(window->Document, window->ChannelIndex, window->FrameIndex)) {
        form->close();
        return nullptr;
    }
    form->show();
    return form;
}

} // namespace

void registerLineProfileTool(ToolRegistry &registry)
{
    // Both commands share one instance name and help page and differ in dual mode and help
    // context.
    registry.add(
        {.command = "Line1",
         .instanceName = "AnaLineForm",
         .helpContext = SingleHelpContext,
         .helpPage = "line-profile.html",
         .create = [](const ToolContext &context) { return openLineProfile(context, false); }});
    registry.add(
        {.command = "DualLine1",
         .instanceName = "AnaLineForm",
         .helpContext = DualHelpContext,
         .helpPage = "line-profile.html",
         .create = [](const ToolContext &context) { return openLineProfile(context, true); }});
}
