// The point-spectroscopy window: picking on the background, the spectrum chart with its red cursor
// window, and the map of a point grid.
#include "analysis/PointCurvesForm.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QStatusBar>
#include <QToolButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Settings section under which every key this window reads or writes is kept.
const QString Section = QStringLiteral("Spect");
// Help context set when the window becomes active, and also given to the tool registry.
constexpr int HelpContextSpectroscopy = 35;
// Height of the top panel with the speed buttons; the chart and the picture start below it, and
// each speed button is this tall.
constexpr int PanelHeight = 27;
constexpr int DefaultWidth = 705;
// Window size used when no size is stored; FormCreate still clamps whatever it reads.
constexpr int DefaultHeight = 391;
// A drag shorter than this is a click, not a zoom rectangle.
constexpr int MinimumZoomDrag = 4;

// Glyphs of the four speed buttons, drawn rather than shipped as pictures.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    // 22 by 22 pixels matches the icon size set in makeSpeedButton, so the glyph is never scaled.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon cursorIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(QPen(Qt::darkGray, 1));
        // A curve crossed by two red lines, like the chart with its cursor window.
        p.drawPolyline(QPolygonF({{1, 16}, {5, 9}, {9, 14}, {13, 5}, {17, 12}, {21, 8}}));
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(QPointF(7, 2), QPointF(7, 20));
        p.drawLine(QPointF(15, 2), QPointF(15, 20));
    });
}

QIcon zoomIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QPointF(9, 9), 6, 6);
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
        p.drawLine(QPointF(6, 9), QPointF(12, 9));
        p.drawLine(QPointF(9, 6), QPointF(9, 12));
    });
}

QIcon pointIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(11, 3), QPointF(11, 19));
        p.drawLine(QPointF(3, 11), QPointF(19, 11));
        p.setBrush(Qt::red);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(11, 11), 3, 3);
    });
}

QIcon areaIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(QPen(Qt::blue, 2, Qt::DashLine));
        p.drawRect(QRectF(3, 4, 16, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QPointF &dot : {QPointF(8, 9), QPointF(14, 9), QPointF(8, 14), QPointF(14, 14)})
            p.drawEllipse(dot, 1.5, 1.5);
    });
}

// Normalised coordinates in the status bar: 6 significant digits, an exponent of at least three
// digits where one is needed.
QString coordinateText(double value)
{
    // An exponent is padded to three digits with an explicit sign: a text of "1.5E-5" becomes
    // "1.5E-005" and "2E7" becomes "2E+007"; a text without 'E' is returned unchanged.
    QString text = formatGeneral(value, 6);
    const qsizetype e = text.indexOf('E');
    if (e < 0)
        return text;
    QString exponent = text.mid(e + 1);
    QString sign = "+";
    if (exponent.startsWith('-') || exponent.startsWith('+')) {
        sign = exponent.left(1);
        exponent = exponent.mid(1);
    }
    return text.left(e + 1) + sign + exponent.rightJustified(3, '0');
}

// The shown height / width of the source picture, kept within limits that give a usable image.
double layoutAspect(const TSXMPicture *picture)
{
    // A null picture, a zero, negative, NaN or infinite aspect all give 1 (NaN fails the "> 0"
    // test); any other value is clamped to 0.01..100.
    const double aspect = picture ? picture->ScanPara.Aspect : 1;
    if (!(aspect > 0) || !std::isfinite(aspect))
        return 1;
    return std::clamp(aspect, 0.01, 100.0);
}

} // namespace

TSpectroscopyImage::TSpectroscopyImage(QWidget *parent) : QWidget(parent)
{
    // paintEvent covers the whole rectangle every time, with the picture or with white, so Qt need
    // not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSpectroscopyImage::setBitmap(const QImage &bitmap)
{
    // Each setter stores its value and schedules a repaint.
    bitmap_ = bitmap;
    update();
}

void TSpectroscopyImage::setShowAll(bool on)
{
    showAll_ = on;
    update();
}

void TSpectroscopyImage::setSelected(int32_t point)
{
    selected_ = point;
    update();
}

void TSpectroscopyImage::setDragRect(const std::optional<QRect> &rect)
{
    dragRect_ = rect;
    update();
}

QPointF TSpectroscopyImage::pointPosition(const TRealPoint &point) const
{
    // Normalised coordinates run bottom-up, so y is flipped: on a 200 by 100 widget, (0.25, 0.75)
    // lands at pixel (50, 25). SelectNearestPoint and ShowAreaSpectrum apply the inverse.
    return {point.x * width(), height() - point.y * height()};
}

void TSpectroscopyImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (bitmap_.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(rect(), bitmap_);
    // With no point list attached, the count is 0 and only the picture and the drag rectangle are
    // drawn.
    const std::size_t count = points_ ? points_->size() : 0;
    // Crosses are drawn at screen size so that they stay readable on a map of a few pixels.
    const auto drawCross = [&](const TRealPoint &point, double arm) {
        // Points outside the picture, or at no number, have no place to be marked.
        if (!(point.x >= -0.5 && point.x <= 1.5 && point.y >= -0.5 && point.y <= 1.5))
            return;
        // The range check allows half a picture of margin on each side; NaN fails every comparison
        // and so is skipped.
        const QPointF at = pointPosition(point);
        painter.drawLine(at - QPointF(arm, 0), at + QPointF(arm, 0));
        painter.drawLine(at - QPointF(0, arm), at + QPointF(0, arm));
    };
    // All points get small black crosses first, so the selected one, drawn afterwards in red and
    // larger, stays on top.
    if (showAll_) {
        painter.setPen(QPen(Qt::black, 2));
        for (std::size_t p = 0; p < count; ++p)
            drawCross((*points_)[p], 3);
    }
    // A selection of -1, or an index beyond the list, draws no red cross.
    if (selected_ >= 0 && std::size_t(selected_) < count) {
        painter.setPen(QPen(Qt::red, 2));
        drawCross((*points_)[std::size_t(selected_)], 5);
    }
    // The drag rectangle is in widget pixels, as set by Image1MouseMove.
    if (dragRect_) {
        painter.setPen(QPen(Qt::blue, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*dragRect_);
    }
}

TSpectroscopyForm::TSpectroscopyForm(const ToolContext &context)
    : QWidget(nullptr), Context(context)
{
    // Without an image window the form stays a top-level window.
    TMDIChild *owner = context.imageWindow();
    setObjectName("SpectroscopyForm");
    // Closing deletes the form, and the destructor's FormDestroy stores the settings.
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        adoptToolWindow(this, owner);
    setWindowTitle("Spectroscopy");
    // The controls must exist before FormCreate, which sets the check state of the pick buttons.
    buildControls();
    FormCreate();
}

TSpectroscopyForm::~TSpectroscopyForm()
{
    FormDestroy();
}

QToolButton *TSpectroscopyForm::makeSpeedButton(const char *name, int x, const QIcon &icon)
{
    // Buttons are children of the top panel and exactly as tall as it.
    auto *button = new QToolButton(Panel1);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setGeometry(x, 0, 27, 27);
    return button;
}

void TSpectroscopyForm::buildControls()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // These x positions hold only for the chart buttons; FormResize moves the pick buttons to
    // follow the right half.
    CursorButton = makeSpeedButton("CursorButton", 200, cursorIcon());
    ZoomButton = makeSpeedButton("ZoomButton", 232, zoomIcon());
    PointButton = makeSpeedButton("PointButton", 432, pointIcon());
    AreaButton = makeSpeedButton("AreaButton", 464, areaIcon());
    PointButton->setToolTip("Single Points");
    AreaButton->setToolTip("Points within Area");
    CursorButton->setToolTip("Red cursor window (right click: map operation)");
    ZoomButton->setToolTip("Zoom (drag to the lower right; drag to the left for the whole range)");
    // Each QButtonGroup is exclusive, so exactly one chart mode and one pick mode is checked at a
    // time.
    auto *chartMode = new QButtonGroup(this);
    chartMode->addButton(CursorButton);
    chartMode->addButton(ZoomButton);
    ZoomButton->setChecked(true);
    auto *pickMode = new QButtonGroup(this);
    pickMode->addButton(PointButton);
    pickMode->addButton(AreaButton);
    PointButton->setChecked(true);
    // Both chart buttons go to CursorButtonClick, which ignores the zoom button.
    connect(CursorButton, &QToolButton::clicked, this, [this] { CursorButtonClick(CursorButton); });
    connect(ZoomButton, &QToolButton::clicked, this, [this] { CursorButtonClick(ZoomButton); });

    buildChart();
    Image1 = new TSpectroscopyImage(this);
    Image1->setObjectName("Image1");
    // The image reads the form's point list through this pointer at every paint, so changes to
    // Points show once the image repaints.
    Image1->setPoints(&Points);
    // Mouse events on the picture are routed to the Image1Mouse handlers by eventFilter.
    Image1->installEventFilter(this);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);

    Button1 = new QPushButton("Take Over", this);
    Button1->setObjectName("Button1");
    // Take Over stays hidden until ComputeSpectroscopyMap has rendered a map.
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &TSpectroscopyForm::Button1Click);

    buildMenus();
}

void TSpectroscopyForm::buildChart()
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 8, 4));
    Series1 = new QLineSeries;
    Series1->setObjectName("Series1");
    Series1->setPen(QPen(Qt::blue, 2));
    chart->addSeries(Series1);
    axisX_ = new QValueAxis;
    axisX_->setTitleText("x-axis");
    axisY_ = new QValueAxis;
    chart->addAxis(axisX_, Qt::AlignBottom);
    chart->addAxis(axisY_, Qt::AlignLeft);
    Series1->attachAxis(axisX_);
    Series1->attachAxis(axisY_);
    Chart1 = new QChartView(chart, this);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing);
    // The view's own rubber band is off; zooming is done by eventFilter and zoomBand_.
    Chart1->setRubberBand(QChartView::NoRubberBand);
    Chart1->viewport()->installEventFilter(this);
    // As a child of the viewport, the band uses the same coordinates as the mouse positions
    // eventFilter receives there.
    zoomBand_ = new QRubberBand(QRubberBand::Rectangle, Chart1->viewport());
    // The cursor lines are placed in chart pixels, so they are re-placed whenever the plot area or
    // either axis range changes.
    connect(chart, &QChart::plotAreaChanged, this, [this] { placeCursorLines(); });
    connect(axisX_, &QValueAxis::rangeChanged, this, [this] { placeCursorLines(); });
    connect(axisY_, &QValueAxis::rangeChanged, this, [this] { placeCursorLines(); });
}

void TSpectroscopyForm::buildMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The three items are exclusive; the tag in each item's data is the kind of math passed
    // through spectroscopyMathAt.
    auto *mathGroup = new QActionGroup(PopupMenu1);
    const auto addMath = [&](const char *name, const QString &caption, int tag) {
        QAction *item = PopupMenu1->addAction(caption);
        item->setObjectName(name);
        item->setCheckable(true);
        item->setData(tag);
        mathGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { Popup1ItemClick(item); });
        return item;
    };
    AverageItem = addMath("AverageItem", "Average", 0);
    MinItem = addMath("MinItem", "Minimum", 1);
    MaxItem = addMath("MaxItem", "Maximum", 2);
    AverageItem->setChecked(true);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TSpectroscopyForm::PopupMenu1Popup);
    // A right click on either chart mode button opens the math menu.
    for (QToolButton *button : {CursorButton, ZoomButton}) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button](const QPoint &pos) { PopupMenu1->popup(button->mapToGlobal(pos)); });
    }

    // Abscissa menu of the chart; setUpAbscissaMenu fills in the texts, and each tag indexes the
    // abscissa arrays.
    Chart1PopupMenu = new QMenu(this);
    Chart1PopupMenu->setObjectName("Chart1PopupMenu");
    auto *axisGroup = new QActionGroup(Chart1PopupMenu);
    const auto addAxis = [&](const char *name, int tag) {
        QAction *item = Chart1PopupMenu->addAction(QString());
        item->setObjectName(name);
        item->setCheckable(true);
        item->setData(tag);
        axisGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { xAxisMenuItemClick(item); });
        return item;
    };
    MenuItem2 = addAxis("MenuItem2", 0);
    MenuItem3 = addAxis("MenuItem3", 1);
    MenuItem4 = addAxis("MenuItem4", 2);
    MenuItem2->setChecked(true);

    // The first two actions (Show all and the separator) are fixed; Image1PopupMenuPopup rebuilds
    // everything after them.
    Image1PopupMenu = new QMenu(this);
    Image1PopupMenu->setObjectName("Image1PopupMenu");
    ShowAllItem = Image1PopupMenu->addAction("Show all DataPoints");
    ShowAllItem->setObjectName("ShowAllItem");
    ShowAllItem->setCheckable(true);
    connect(ShowAllItem, &QAction::triggered, this, [this] { ShowAllItemClick(ShowAllItem); });
    MenuItem1 = Image1PopupMenu->addSeparator();
    MenuItem1->setObjectName("MenuItem1");
    MenuItem1->setEnabled(false);
    connect(Image1PopupMenu, &QMenu::aboutToShow, this, &TSpectroscopyForm::Image1PopupMenuPopup);
}

void TSpectroscopyForm::FormCreate()
{
    IniFile &settings = settingsFile();
    // Stored sizes are clamped so a damaged entry cannot give an unusable window.
    const int width
        = std::clamp(settings.ReadInteger(Section, "FormWidth", DefaultWidth), 300, 8000);
    const int height
        = std::clamp(settings.ReadInteger(Section, "FormHeight", DefaultHeight), 200, 8000);
    resize(width, height);
    placeFrameAt(*this,
                 QPoint(settings.ReadInteger(Section, "LeftPos", 200),
                        settings.ReadInteger(Section, "TopPos", 200)));
    // The pick mode is stored as a single flag: true means single points.
    const bool single = settings.ReadBool(Section, "PointButton", true);
    PointButton->setChecked(single);
    AreaButton->setChecked(!single);
}

void TSpectroscopyForm::FormDestroy()
{
    // A window whose set-up refused was never the user's.
    if (!SourcePicture)
        return;
    IniFile &settings = settingsFile();
    storeFramePosition(settings, Section, pos());
    storeWindowSize(settings, Section, size(), "FormWidth", "FormHeight");
    settings.WriteBool(Section, "PointButton", PointButton->isChecked());
    // The cursor keys are read when cursor mode is first chosen; a window that never showed the
    // cursor keeps the stored one instead of overwriting it with zeros.
    if (!cursorLines_[0])
        return;
    // One band of the curves: its middle and its half width are stored as one.
    settings.writeTogether(Section,
                           {{"RedCursorCenter", IniFile::floatText(CursorCenter)},
                            {"RedCursorHalfWidth", IniFile::floatText(CursorHalfWidth)}});
    // The kind of math is written only in the same case as the cursor keys, since
    // CursorButtonClick reads all three at once.
    settings.WriteInteger(Section, "KindOfMath", KindOfMath);
}

bool TSpectroscopyForm::SetupSpectroscopy(TMDIChild *Child)
{
    // On failure the registry's create function deletes the form.
    if (!takeSpectra(Child))
        return false;
    setWindowTitle("Spectroscopy " + Child->Caption() + " "
                   + Child->ChannelNames.value(Child->ChannelIndex));
    const QString unit = SourcePicture->ScanPara.PhysUnit;
    axisY_->setTitleText(Child->ChannelNames.value(Child->ChannelIndex)
                         + (unit.isEmpty() ? QString() : " [" + unit + "]"));
    // The background is rendered before FormResize, which lays out the picture with the source
    // picture's aspect.
    BackgroundChannel = firstPictureChannel(*Child);
    renderBackground(BackgroundChannel);
    AbscissaIndex = 0;
    FormResize();
    RefreshSpectroscopyImage();

    // Each point's spectrum is the row of the same index, so the point list is cut to the number
    // of rows; a point index is never beyond the spectra.
    Points = SourcePicture->SpecPoints;
    Points.resize(std::min(Points.size(), std::size_t(SourcePicture->YPixel)));
    // The selection is cleared first; the abscissa menu set-up redraws the chart with no point
    // selected, so the series starts empty.
    SelectedPoint = -1;
    setUpAbscissaMenu();
    // prepareMap needs both the point list and the rendered background, so it follows them.
    prepareMap();
    // Picks the point nearest widget pixel (128, 128) in the image's current size: on a 256 by 256
    // image, normalised (0.5, 0.5).
    SelectNearestPoint(128, 128);
    MarkSelectedPoint();
    ShowPointSpectrum();
    show();
    return true;
}

bool TSpectroscopyForm::takeSpectra(TMDIChild *Child)
{
    const TSXMPicture *source = Child ? Child->Document.currentPicture() : nullptr;
    // Only a picture with data and IsSpectroscopy exactly 1 is accepted.
    if (!source || !source->hasData() || source->IsSpectroscopy != 1) {
        dialogs().messageDlg("The current picture holds no spectra.", MsgKind::Information, mbOK);
        return false;
    }
    auto copy = std::make_unique<TSXMPicture>();
    if (const EngineResult copied = copySpectroscopyPicture(*source, *copy); !copied) {
        dialogs().messageDlg(copied.message, MsgKind::Information, mbOK);
        return false;
    }
    // The child and the picture are stored only after both checks pass, so a refusal leaves the
    // form without a source.
    SourceChild = Child;
    SourcePicture = std::move(copy);
    return true;
}

int TSpectroscopyForm::firstPictureChannel(const TMDIChild &Child)
{
    // Channel 0 unless it holds spectra itself: a table of spectra behind the points shows nothing.
    for (int channel = 0; channel < Child.Document.channelCount(); ++channel) {
        const TSXMPicture *frame = Child.Document.picture(channel, 0);
        if (frame && frame->hasData() && frame->IsSpectroscopy == 0)
            return channel;
    }
    return 0;
}

void TSpectroscopyForm::setUpAbscissaMenu()
{
    QAction *axisItems[] = {MenuItem2, MenuItem3, MenuItem4};
    // There are always three entries; a missing abscissa name leaves an entry reading "vs. "
    // alone.
    for (int i = 0; i < 3; ++i)
        axisItems[i]->setText("vs. " + SourcePicture->SpecAbscissaNames.value(i));
    // Selecting the first abscissa also sets the x title, clears any zoom and redraws the chart.
    xAxisMenuItemClick(MenuItem2);
}

void TSpectroscopyForm::prepareMap()
{
    // No map is computed yet: the map picture only stands ready for the points' grid.
    const std::optional<PointGrid> grid = DetectPointGrid(Points, std::max(CleanBitmap.width(), 1),
                                                          std::max(CleanBitmap.height(), 1));
    if (!grid)
        return;
    MapPicture = std::make_unique<TSXMPicture>();
    if (const EngineResult sized = MapPicture->SetPictureSize(grid->Cols, grid->Rows); !sized) {
        dialogs().messageDlg(sized.message, MsgKind::Information, mbOK);
        // A picture that could not be sized is dropped, so it is never used half made.
        MapPicture.reset();
    }
}

void TSpectroscopyForm::renderBackground(int channel)
{
    // The background is frame 0 of the channel in the source window's document.
    TSXMPicture *picture = SourceChild ? SourceChild->Document.picture(channel, 0) : nullptr;
    if (!picture || !picture->hasData()) {
        // No picture to show behind the points: a white square.
        CleanBitmap = QImage(256, 256, QImage::Format_RGB888);
        CleanBitmap.fill(Qt::white);
        return;
    }
    picture->RenderToBitmap(CleanBitmap);
}

void TSpectroscopyForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TSpectroscopyForm::changeEvent(QEvent *event)
{
    // The help context follows the window only when it becomes the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Context.setHelpContext(HelpContextSpectroscopy);
    QWidget::changeEvent(event);
}

void TSpectroscopyForm::FormResize()
{
    const int clientWidth = width();
    const int clientHeight = height();
    // Layout: the panel on top, the status bar at the bottom, the chart in the left half and the
    // picture centred in the right half.
    const int statusHeight = StatusBar->sizeHint().height();
    Panel1->setGeometry(0, 0, clientWidth, PanelHeight);
    StatusBar->setGeometry(0, clientHeight - statusHeight, clientWidth, statusHeight);
    // The height between panel and status bar is kept at least 1 so no geometry becomes negative.
    const int h = std::max(clientHeight - statusHeight - PanelHeight, 1);
    const int chartWidth = clientWidth / 2;
    Chart1->setGeometry(0, PanelHeight, chartWidth, h);
    // The pick buttons stay at a fixed offset from the start of the right half.
    PointButton->move(chartWidth + 60, 0);
    AreaButton->move(chartWidth + 92, 0);

    // The right half holds the picture, with a row for Take Over below it.
    const int buttonRow = Button1->sizeHint().height() + 6;
    const int available = std::max(h - buttonRow, 1);
    const double a = layoutAspect(SourcePicture.get());
    // s is the picture height allowed by both space and width; 0.9 leaves a margin. With
    // clientWidth 800, available 300 and aspect 0.5: s = min(300, 200) = 200, giving a 360 by 180
    // picture in the 400-pixel right half.
    const int s = std::min(available, Round(clientWidth / 2.0 * a));
    const int imageWidth = std::max(Round(0.9 * s / a), 1);
    const int imageHeight = std::max(Round(0.9 * s), 1);
    // Centred vertically in the space above the button row and horizontally in the right half.
    const int top = PanelHeight + (available - imageHeight) / 2;
    const int left = chartWidth + (clientWidth - chartWidth - imageWidth) / 2;
    Image1->setGeometry(left, top, imageWidth, imageHeight);
    // Take Over sits 3 pixels below the picture's left edge.
    Button1->setGeometry(left, top + imageHeight + 3, Button1->sizeHint().width(),
                         Button1->sizeHint().height());
}

bool TSpectroscopyForm::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    // Only presses, moves and releases are routed; every other event takes the default path.
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove
        || type == QEvent::MouseButtonRelease;
    if (!mouse)
        return QWidget::eventFilter(watched, event);
    const auto *m = static_cast<QMouseEvent *>(event);
    // The position is in the watched widget's own coordinates.
    const QPoint pos = m->position().toPoint();
    if (watched == Image1) {
        if (type == QEvent::MouseButtonPress)
            Image1MouseDown(pos.x(), pos.y(), m->button());
        else if (type == QEvent::MouseMove)
            Image1MouseMove(pos.x(), pos.y());
        else
            Image1MouseUp();
        // Mouse events on the picture and on the chart viewport are consumed, so the chart view
        // never sees them.
        return true;
    }
    if (watched == Chart1->viewport()) {
        if (type == QEvent::MouseButtonPress)
            Chart1MouseDown(pos, m->button(), m->modifiers());
        else if (type == QEvent::MouseMove)
            Chart1MouseMove(pos);
        else if (m->button() == Qt::LeftButton)
            Chart1MouseUp(pos);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Picking on the background.

void TSpectroscopyForm::Image1MouseDown(int X, int Y, Qt::MouseButton button)
{
    // A right click opens the background menu and starts no drag.
    if (button == Qt::RightButton) {
        Image1PopupMenu->popup(Image1->mapToGlobal(QPoint(X, Y)));
        return;
    }
    ImageDragging = true;
    Image1->setDragRect(std::nullopt);
    DragStartX = X;
    DragStartY = Y;
    // The move is applied at once, so a press alone selects a point or starts an area.
    Image1MouseMove(X, Y);
}

void TSpectroscopyForm::Image1MouseMove(int X, int Y)
{
    if (!ImageDragging)
        return;
    // Area mode draws the rectangle from the press point to the mouse and shows that area's
    // spectrum; point mode lets the selection follow the mouse.
    if (AreaButton->isChecked()) {
        Image1->setDragRect(QRect(QPoint(DragStartX, DragStartY), QPoint(X, Y)).normalized());
        ShowAreaSpectrum(X, Y);
    } else {
        SelectNearestPoint(X, Y);
        MarkSelectedPoint();
        ShowPointSpectrum();
    }
    showPointStatus();
}

void TSpectroscopyForm::Image1MouseUp()
{
    ImageDragging = false;
}

void TSpectroscopyForm::showPointStatus()
{
    // With no valid selection the status bar keeps its previous message.
    if (SelectedPoint < 0 || std::size_t(SelectedPoint) >= Points.size())
        return;
    const TRealPoint &point = Points[std::size_t(SelectedPoint)];
    StatusBar->showMessage("Index/x/y: " + QString::number(SelectedPoint) + " /"
                           + coordinateText(point.x) + " /" + coordinateText(point.y));
}

void TSpectroscopyForm::SelectNearestPoint(int X, int Y)
{
    const double width = std::max(Image1->width(), 1);
    const double height = std::max(Image1->height(), 1);
    // Widget pixels become normalised coordinates with y flipped: on a 200 by 100 image, pixel
    // (50, 25) gives (0.25, 0.75).
    SelectedPoint = nearestSpectroscopyPoint(Points, X / width, (height - Y) / height);
}

void TSpectroscopyForm::MarkSelectedPoint()
{
    const bool valid = SelectedPoint >= 0 && std::size_t(SelectedPoint) < Points.size();
    // An index outside the list is passed on as -1, which the image draws as no selection.
    Image1->setSelected(valid ? SelectedPoint : -1);
}

void TSpectroscopyForm::RefreshSpectroscopyImage()
{
    // Called after every change of CleanBitmap, which holds either the background or the map.
    Image1->setBitmap(CleanBitmap);
}

void TSpectroscopyForm::ShowAllItemClick(QAction *Sender)
{
    // The item toggles its own check mark when it is triggered; other senders only redraw.
    (void)Sender;
    RefreshSpectroscopyImage();
    // The show-all state is taken from the item's check mark, not from the sender.
    Image1->setShowAll(ShowAllItem->isChecked());
    MarkSelectedPoint();
}

void TSpectroscopyForm::Image1PopupMenuPopup()
{
    const QList<QAction *> items = Image1PopupMenu->actions();
    // Channel items from an earlier opening are removed and deleted later; the list is rebuilt
    // each time so it matches the document's current channels.
    for (qsizetype i = 2; i < items.size(); ++i) {
        Image1PopupMenu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    if (!SourceChild)
        return;
    for (int channel = 0; channel < SourceChild->Document.channelCount(); ++channel) {
        const TSXMPicture *frame = SourceChild->Document.picture(channel, 0);
        // Only channels whose first frame exists and holds no spectra are offered.
        if (!frame || frame->IsSpectroscopy != 0)
            continue;
        QAction *item = Image1PopupMenu->addAction(SourceChild->ChannelNames.value(channel));
        item->setData(channel);
        item->setCheckable(true);
        // The current background carries the check mark.
        item->setChecked(channel == BackgroundChannel);
        connect(item, &QAction::triggered, this, [this, item] { MenuItem1Click(item); });
    }
}

void TSpectroscopyForm::MenuItem1Click(QAction *Sender)
{
    const QList<QAction *> items = Image1PopupMenu->actions();
    // All channel items are unchecked first; if the chosen channel no longer qualifies, none stays
    // checked.
    for (qsizetype i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    // The channel may have been closed since the menu was built.
    const int channel = Sender->data().toInt();
    const TSXMPicture *frame = SourceChild ? SourceChild->Document.picture(channel, 0) : nullptr;
    if (!frame || frame->IsSpectroscopy != 0)
        return;
    BackgroundChannel = channel;
    Sender->setChecked(true);
    renderBackground(BackgroundChannel);
    RefreshSpectroscopyImage();
    // Re-sends the new bitmap together with the show-all and selection state.
    ShowAllItemClick(Sender);
}

// The spectrum chart.

const TRealArray &TSpectroscopyForm::abscissa() const
{
    // The index is clamped to the three abscissae the menu offers.
    return SourcePicture->SpecAbscissae[std::size_t(std::clamp(AbscissaIndex, 0, 2))];
}

void TSpectroscopyForm::showSpectrum(const std::vector<double> &values)
{
    QList<QPointF> points;
    if (SourcePicture && !values.empty()) {
        const TRealArray &x = abscissa();
        // Only as many samples as both arrays hold are plotted, and pairs with a non-finite value
        // are left out.
        const std::size_t count = std::min(values.size(), x.size());
        points.reserve(qsizetype(count));
        for (std::size_t s = 0; s < count; ++s)
            if (std::isfinite(x[s]) && std::isfinite(values[s]))
                points.append(QPointF(x[s], values[s]));
    }
    // Empty values clear the series; fitAxesToSeries then leaves the axes as they are.
    Series1->replace(points);
    fitAxesToSeries();
}

void TSpectroscopyForm::fitAxesToSeries()
{
    // While zoomed, new spectra keep the user's range.
    if (zoomed_)
        return;
    const QList<QPointF> points = Series1->points();
    if (points.isEmpty())
        return;
    double xMin = points.front().x(), xMax = xMin, yMin = points.front().y(), yMax = yMin;
    for (const QPointF &p : points) {
        xMin = std::min(xMin, p.x());
        xMax = std::max(xMax, p.x());
        yMin = std::min(yMin, p.y());
        yMax = std::max(yMax, p.y());
    }
    // A flat line or a single sample still gets an axis of some length.
    const auto widen = [](double &low, double &high) {
        if (high > low)
            return;
        // A flat range of 4..4 becomes 2..6, -4..-4 becomes -6..-2, and 0..0 becomes -1..1.
        const double margin = low == 0 ? 1 : std::abs(low) * 0.5;
        low -= margin;
        high += margin;
    };
    widen(xMin, xMax);
    widen(yMin, yMax);
    axisX_->setRange(xMin, xMax);
    axisY_->setRange(yMin, yMax);
    // Round tick values on the value axis (a tick at exactly 0 rather than "-0.0").
    axisY_->applyNiceNumbers();
}

void TSpectroscopyForm::ShowPointSpectrum()
{
    std::vector<double> values;
    if (SourcePicture && SelectedPoint >= 0 && std::size_t(SelectedPoint) < Points.size()) {
        // The spectrum of a point is the row with the same index, XPixel samples long.
        const double *row = SourcePicture->Rows[std::size_t(SelectedPoint)];
        values.assign(row, row + SourcePicture->XPixel);
    }
    showSpectrum(values);
}

void TSpectroscopyForm::ShowAreaSpectrum(int X, int Y)
{
    const double width = std::max(Image1->width(), 1);
    const double height = std::max(Image1->height(), 1);
    // x runs from the smaller to the larger drag x; y is flipped, so on a 100-pixel image a drag
    // from Y 20 to Y 60 covers 0.4..0.8.
    const NormalisedArea area {std::min(DragStartX, X) / width, std::max(DragStartX, X) / width,
                               (height - std::max(DragStartY, Y)) / height,
                               (height - std::min(DragStartY, Y)) / height};
    showSpectrum(SourcePicture ? areaSpectrum(*SourcePicture, area) : std::vector<double>());
}

void TSpectroscopyForm::xAxisMenuItemClick(QAction *Sender)
{
    // Check marks are set by hand as well, so the chosen item is the only one checked whoever
    // calls this.
    for (QAction *item : {MenuItem2, MenuItem3, MenuItem4})
        item->setChecked(item == Sender);
    const qsizetype names = SourcePicture ? SourcePicture->SpecAbscissaNames.size() : 0;
    // The index is limited to the names present: with two names a tag of 2 gives 1, and with none
    // it gives 0.
    AbscissaIndex
        = std::clamp(Sender->data().toInt(), 0, int(std::clamp<qsizetype>(names - 1, 0, 2)));
    axisX_->setTitleText(SourcePicture ? SourcePicture->SpecAbscissaNames.value(AbscissaIndex)
                                       : QString());
    // Another abscissa has other units: a zoom into the previous one means nothing.
    zoomed_ = false;
    // The chart is redrawn with the selected point's spectrum, even in area mode.
    ShowPointSpectrum();
}

// Chart modes and the red cursor.

void TSpectroscopyForm::Chart1MouseDown(const QPoint &pos, Qt::MouseButton button,
                                        Qt::KeyboardModifiers shift)
{
    // A right click opens the abscissa menu.
    if (button == Qt::RightButton) {
        Chart1PopupMenu->popup(Chart1->viewport()->mapToGlobal(pos));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // In cursor mode a drag moves the cursor window; the Shift state at the press holds for the
    // whole drag.
    if (CursorButton->isChecked()) {
        CursorDragging = true;
        CursorDragShift = shift;
        Chart1MouseMove(pos);
        return;
    }
    // In zoom mode the band starts empty at the press point.
    zoomStart_ = pos;
    zoomBand_->setGeometry(QRect(pos, QSize()));
    zoomBand_->show();
}

void TSpectroscopyForm::Chart1MouseMove(const QPoint &pos)
{
    // A zoom drag in progress takes precedence over the cursor.
    if (zoomStart_) {
        zoomBand_->setGeometry(QRect(*zoomStart_, pos).normalized());
        return;
    }
    // Switching away from cursor mode during a drag ends it.
    if (!CursorButton->isChecked())
        CursorDragging = false;
    if (!CursorDragging)
        return;
    QChart *chart = Chart1->chart();
    // Viewport pixel to scene, to chart item, to a value on the series' axes; only x is used.
    const double v = chart->mapToValue(chart->mapFromScene(Chart1->mapToScene(pos)), Series1).x();
    if (!std::isfinite(v))
        return;
    // With Shift the half width becomes the distance from the centre; otherwise the centre moves
    // and the width is kept. Centre 2 and Shift at 2.5 give lines at 1.5 and 2.5.
    if (CursorDragShift.testFlag(Qt::ShiftModifier))
        CursorHalfWidth = std::abs(CursorCenter - v);
    else
        CursorCenter = v;
    placeCursorLines();
}

void TSpectroscopyForm::Chart1MouseUp(const QPoint &pos)
{
    // The release hides the band and applies or undoes the zoom.
    if (zoomStart_) {
        const QPoint from = *zoomStart_;
        zoomStart_.reset();
        zoomBand_->hide();
        zoomDragged(from, pos);
        return;
    }
    if (!CursorDragging)
        return;
    // The map is recomputed once at release, not during the drag.
    Chart1MouseMove(pos);
    CursorDragging = false;
    ComputeSpectroscopyMap();
}

void TSpectroscopyForm::zoomDragged(const QPoint &from, const QPoint &to)
{
    // A drag to the left gives back the whole spectrum; one to the lower right zooms into it.
    if (to.x() < from.x() - MinimumZoomDrag) {
        zoomed_ = false;
        fitAxesToSeries();
        return;
    }
    if (to.x() - from.x() < MinimumZoomDrag || std::abs(to.y() - from.y()) < MinimumZoomDrag)
        return;
    QChart *chart = Chart1->chart();
    const auto value = [&](const QPoint &p) {
        return chart->mapToValue(chart->mapFromScene(Chart1->mapToScene(p)), Series1);
    };
    // Corner order does not matter, since min and max are taken per axis.
    const QPointF a = value(from);
    const QPointF b = value(to);
    // zoomed_ keeps fitAxesToSeries from replacing this range; the range change re-places the
    // cursor lines.
    zoomed_ = true;
    axisX_->setRange(std::min(a.x(), b.x()), std::max(a.x(), b.x()));
    axisY_->setRange(std::min(a.y(), b.y()), std::max(a.y(), b.y()));
}

void TSpectroscopyForm::createCursorLines()
{
    // Two lines are made as child items of the chart, with a z value above the series.
    for (QGraphicsLineItem *&line : cursorLines_) {
        line = new QGraphicsLineItem(Chart1->chart());
        line->setPen(QPen(Qt::red, 2));
        line->setZValue(10);
    }
}

void TSpectroscopyForm::placeCursorLines()
{
    // Before the cursor is first shown there is nothing to place.
    if (!cursorLines_[0])
        return;
    QChart *chart = Chart1->chart();
    const QRectF plot = chart->plotArea();
    const double xs[2] = {CursorCenter - CursorHalfWidth, CursorCenter + CursorHalfWidth};
    for (int i = 0; i < 2; ++i) {
        // The lines are drawn over the chart, not added as series: they never widen the axes.
        const double x = chart->mapToPosition(QPointF(xs[i], axisY_->min()), Series1).x();
        // Half a pixel of tolerance; a line outside the plot area is hidden rather than drawn over
        // the axes.
        const bool inside = std::isfinite(x) && x >= plot.left() - 0.5 && x <= plot.right() + 0.5;
        cursorLines_[i]->setVisible(inside);
        if (inside)
            cursorLines_[i]->setLine(x, plot.top(), x, plot.bottom());
    }
}

std::optional<std::pair<double, double>> TSpectroscopyForm::cursorLinePositions() const
{
    // Empty until the cursor lines exist; the pair gives the window edges in abscissa units.
    if (!cursorLines_[0])
        return std::nullopt;
    return std::pair {CursorCenter - CursorHalfWidth, CursorCenter + CursorHalfWidth};
}

void TSpectroscopyForm::CursorButtonClick(QToolButton *Sender)
{
    // Clicks on the zoom button end here.
    if (Sender != CursorButton)
        return;
    CursorDragging = false;
    // On the first use the lines are created and the stored cursor and math are read, with the
    // current values as defaults; abs keeps the half width non-negative.
    if (!cursorLines_[0]) {
        createCursorLines();
        IniFile &settings = settingsFile();
        CursorCenter = settings.ReadFloat(Section, "RedCursorCenter", CursorCenter);
        CursorHalfWidth
            = std::abs(settings.ReadFloat(Section, "RedCursorHalfWidth", CursorHalfWidth));
        KindOfMath = int(spectroscopyMathAt(settings.ReadInteger(Section, "KindOfMath", 0)));
        placeCursorLines();
    }
    // Every click on the cursor button recomputes the map.
    ComputeSpectroscopyMap();
}

void TSpectroscopyForm::Popup1ItemClick(QAction *Sender)
{
    // The item's tag is the kind of math.
    KindOfMath = int(spectroscopyMathAt(Sender->data().toInt()));
    ComputeSpectroscopyMap();
}

void TSpectroscopyForm::PopupMenu1Popup()
{
    QAction *items[] = {AverageItem, MinItem, MaxItem};
    // The check marks follow KindOfMath, which may also have been set from settings.
    for (int i = 0; i < 3; ++i)
        items[i]->setChecked(i == KindOfMath);
}

void TSpectroscopyForm::ComputeSpectroscopyMap()
{
    // Without a map grid or a source there is nothing to compute.
    if (!MapPicture || !SourcePicture)
        return;
    // The wait cursor lasts until the function returns.
    WaitCursor wait;
    ::ComputeSpectroscopyMap(*SourcePicture, abscissa(), CursorCenter - CursorHalfWidth,
                             CursorCenter + CursorHalfWidth, spectroscopyMathAt(KindOfMath),
                             *MapPicture);
    // The map replaces the background in CleanBitmap; choosing a channel from the picture's menu
    // brings a picture back.
    MapPicture->RenderToBitmap(CleanBitmap);
    RefreshSpectroscopyImage();
    // Take Over appears only once a map exists.
    Button1->setVisible(true);
}

void TSpectroscopyForm::Button1Click()
{
    if (!SourceChild || !MapPicture || !SourcePicture)
        return;
    QString refusal;
    // The map becomes a channel with the source's scan parameters; on refusal the reason is left
    // in refusal.
    std::unique_ptr<TSXMPicture> channel
        = spectroscopyMapChannel(*MapPicture, SourcePicture->ScanPara, refusal);
    if (!channel) {
        dialogs().messageDlg(refusal, MsgKind::Information, mbOK);
        return;
    }
    ImageDocument::Frames frames;
    frames.push_back(std::move(channel));
    // The new channel is shown at once: a current channel the user cannot see would mislead
    // every later command.
    SourceChild->AddChannel("Spec", std::move(frames));
    // Menus are refreshed since the window now has another channel.
    Context.updateMenus();
}

void registerSpectroscopyTool(ToolRegistry &registry)
{
    // The entry is offered when a spectroscopy picture is present.
    registry.add({.command = "SpectroscopyItem",
                  .needs = ToolNeeds::SpectroscopyPicture,
                  .helpContext = HelpContextSpectroscopy,
                  .helpPage = "point-curves.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      // The window may be null; takeSpectra then refuses with a message.
                      TMDIChild *window = context.imageWindow();
                      auto *form = new TSpectroscopyForm(context);
                      // A refused set-up deletes the form at once, and FormDestroy then stores
                      // nothing because no source was taken.
                      if (!form->SetupSpectroscopy(window)) {
                          delete form;
                          return nullptr;
                      }
                      return form;
                  }});
}
