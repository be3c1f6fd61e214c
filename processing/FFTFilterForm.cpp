// The FFT filter window: controls, settings, mouse-drawn masks with a live preview, Take Over.
#include "processing/FFTFilterForm.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "processing/FFTFilterLayout.h"
#include "processing/FFTMaskScript.h"
#include "processing/RowFourier.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Settings section for the window's own stored size and place: the base class gets it at
// construction and FormClose writes the size back into it. The filter's choices go into
// FFTSection.
const QString WindowSection = QStringLiteral("FilterWindow");
const QString FFTSection = QStringLiteral("FFT");
// Help contexts of the two modes. The constructor chooses one by mode, and SetupFFTFilterForm sets
// it again once the mode's controls are in place.
constexpr int HelpContextOneLine = 16;
constexpr int HelpContext2D = 17;
// Height handed to the layout for the Undo/Cancel/Take Over/Do panel, whatever the panel's own
// size hint.
constexpr int ButtonPanelHeight = 72;

// Each mask key of [FFT] holds the button of the opposite pass (files written so rely on it).
struct MaskKey
{
    // The button that is checked when the ini key reads true. Because the keys name the opposite
    // pass, the default-true key "NCCircleLP" checks the NCCircleHP button, which is the button
    // buildSpectrumPanel checks by default.
    MaskKind button;
    const char *key;
};
// All eight mask kinds appear once. readSettings and writeMaskSettings both walk this table in
// this order, so a key read back always reaches the button it was written from.
constexpr MaskKey maskKeys[] = {
    {MaskKind::NCCircleHP, "NCCircleLP"}, {MaskKind::NCCircleLP, "NCCircleHP"},
    {MaskKind::NCRectHP, "NCRectLP"},     {MaskKind::NCRectLP, "NCRectHP"},
    {MaskKind::CCircleHP, "CCircleLP"},   {MaskKind::CCircleLP, "CCircleHP"},
    {MaskKind::CRectHP, "CRectLP"},       {MaskKind::CRectLP, "CRectHP"},
};

// The glyph of a mask button: the passed part light, the stopped part dark; one shape in the
// middle for centred masks, a shape and its mirror image for placed ones.
QIcon maskGlyph(MaskKind kind)
{
    // 19 by 19 pixels, the same size the mask buttons give their icons. High pass gives a white
    // field with a black shape and low pass the reverse, so the light part is always what the mask
    // lets through.
    QPixmap pixmap(19, 19);
    const bool highPass = isHighPassMask(kind);
    pixmap.fill(highPass ? Qt::white : Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(highPass ? Qt::black : Qt::white);
    // Chooses the outline for the kind: an ellipse for circle masks, a rectangle otherwise.
    const auto shape = [&](const QRectF &r) {
        if (isCircleMask(kind))
            p.drawEllipse(r);
        else
            p.drawRect(r);
    };
    if (isCentredMask(kind)) {
        // Centred masks draw one 10-pixel shape spanning 4.5 to 14.5, so its centre is 9.5, the
        // point where the grey cross meets.
        shape(QRectF(4.5, 4.5, 10, 10));
    } else {
        // Placed masks draw two 7-pixel shapes centred at 5 and 14, each 4.5 from the middle. They
        // mirror each other through the centre, as drawOutline mirrors a placed mask through zero
        // frequency.
        shape(QRectF(1.5, 1.5, 7, 7));
        shape(QRectF(10.5, 10.5, 7, 7));
    }
    // A grey cross, one pixel wide, drawn over the shapes with no fill. It marks the centre that
    // the shapes are placed about.
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(9.5, 0), QPointF(9.5, 19));
    p.drawLine(QPointF(0, 9.5), QPointF(19, 9.5));
    return QIcon(pixmap);
}

// The hint of a mask button, e.g. "High Pass with not centered circle".
QString maskHint(MaskKind kind)
{
    // Built from the three properties of the kind. For example, CRectLP gives "Low Pass with
    // centered rectangle".
    return QStringLiteral("%1 Pass with %2 %3")
        .arg(isHighPassMask(kind) ? QStringLiteral("High") : QStringLiteral("Low"),
             isCentredMask(kind) ? QStringLiteral("centered") : QStringLiteral("not centered"),
             isCircleMask(kind) ? QStringLiteral("circle") : QStringLiteral("rectangle"));
}

// True when `result` succeeded; otherwise its message, if it has one, is shown.
bool succeeded(const EngineResult &result)
{
    // A failure with an empty message still returns false but shows nothing. Callers treat both
    // kinds of failure the same way.
    if (!result && !result.message.isEmpty())
        dialogs().showMessage(result.message);
    return bool(result);
}

// The name prefix of the channel a take-over writes.
QString resultPrefix(int mode)
{
    // Any mode other than FilterModeOneLine gets the 2-D prefix.
    return mode == TFFTFilterForm::FilterModeOneLine ? QStringLiteral("One Line FFT Filter of ")
                                                     : QStringLiteral("FFT Filter of ");
}

} // namespace

FFTImageView::FFTImageView(QWidget *parent) : QWidget(parent)
{
    // Move events arrive with no button held as well. The frequency readout in the status bar
    // needs them.
    setMouseTracking(true);
}

void FFTImageView::releaseImage()
{
    // Drops the image and its scaled copy. showPicture calls this before rendering, so the
    // previous large images are no longer held while the next one is rendered.
    image_ = QImage();
    scaled_ = QImage();
}

void FFTImageView::setImage(const QImage &image)
{
    image_ = image;
    // Clears the cached scaled copy, so the next paint resamples the new image.
    scaled_ = QImage();
    update();
}

void FFTImageView::setOutline(std::vector<QRectF> ellipses, std::vector<QRectF> rectangles)
{
    ellipses_ = std::move(ellipses);
    rectangles_ = std::move(rectangles);
    update();
}

void FFTImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With no image the view is just filled with the window colour; no outline is drawn.
    if (image_.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    // Scaled once per image and size: a 4096² picture is not resampled on every repaint.
    if (scaled_.size() != size())
        scaled_ = image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The scaled copy fills the whole widget and the aspect ratio is ignored. The layout gives
    // Image2 its shape.
    painter.drawImage(0, 0, scaled_);
    if (!hasOutline())
        return;
    // Drawing with XOR keeps the outline visible over both light and dark parts of the spectrum. A
    // pen of width 0 is cosmetic, so it stays one pixel wide under the scale that follows.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 0));
    painter.setBrush(Qt::NoBrush);
    // Outlines are stored in bitmap pixels, and this scale maps them onto the widget. For example,
    // a 512-wide image in a 256-wide view gives a factor of 0.5.
    painter.scale(double(width()) / image_.width(), double(height()) / image_.height());
    for (const QRectF &r : ellipses_)
        painter.drawEllipse(r);
    for (const QRectF &r : rectangles_)
        painter.drawRect(r);
}

void FFTImageView::mousePressEvent(QMouseEvent *event)
{
    // Each callback is optional; for example, one-line mode sets onMove to null. An unset callback
    // makes the event a no-op.
    if (onPress)
        onPress(event);
}

void FFTImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (onMove)
        onMove(event);
}

void FFTImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (onRelease)
        onRelease(event);
}

void FFTImageView::leaveEvent(QEvent *)
{
    if (onLeave)
        onLeave();
}

// Returns nullptr when there is no image window or when set-up fails. A failed form is closed,
// which goes through closeEvent, before it is ever shown.
TFFTFilterForm *TFFTFilterForm::create(TMDIChild *child, int mode)
{
    if (!child)
        return nullptr;
    auto *form = new TFFTFilterForm(child, mode);
    if (!form->SetupFFTFilterForm(child, mode)) {
        form->close();
        return nullptr;
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

// The title prefix and the help context follow the mode. Any mode other than FilterModeOneLine is
// treated as FilterMode2D.
TFFTFilterForm::TFFTFilterForm(TMDIChild *child, int mode)
    : ToolWindow(child,
                 mode == FilterModeOneLine ? QStringLiteral("One Line FFT of ")
                                           : QStringLiteral("FFT of "),
                 mode == FilterModeOneLine ? HelpContextOneLine : HelpContext2D, WindowSection),
      Mode(mode == FilterModeOneLine ? FilterModeOneLine : FilterMode2D)
{
    setObjectName(QStringLiteral("FFTFilterForm"));
    // The controls must exist before SetupFFTFilterForm fills them and lays them out.
    FormCreate();
}

TFFTFilterForm::~TFFTFilterForm() = default;

void TFFTFilterForm::FormCreate()
{
    buildControls();
    // Defaults to 824 by 678 when nothing is stored.
    const IniFile &ini = settingsFile();
    // Stored as client sizes, restored as client sizes (never growing by the frame on each start);
    // with its frame the window fits the screen.
    const QSize stored(ini.ReadInteger(WindowSection, "Width", 824),
                       ini.ReadInteger(WindowSection, "Height", 678));
    // The stored size is first limited to what fits on the screen, then raised to at least 400 by
    // 420.
    resize(largestOnScreen(stored).expandedTo(QSize(400, 420)));
    placeFromSettings(QPoint(200, 200));
    // A single-shot, zero-interval timer fires once on the next pass of the event loop. Restarting
    // it only while it is idle merges a burst of mouse moves into one preview.
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(0);
    connect(previewTimer_, &QTimer::timeout, this, [this] { previewTick(); });
}

void TFFTFilterForm::buildControls()
{
    // Grey background for the form. The status bar gets the application palette back below, so it
    // does not inherit the grey.
    QPalette shadow = palette();
    shadow.setColor(QPalette::Window, QColor(160, 160, 160));
    setPalette(shadow);
    setAutoFillBackground(true);

    // OldImage holds the source thumbnail. Image2 shows the spectrum and takes the mouse-drawn
    // masks through its four callbacks.
    OldImage = new FFTImageView(this);
    OldImage->setObjectName(QStringLiteral("OldImage"));
    Panel1 = buildButtonPanel();
    Image2 = new FFTImageView(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->onPress = [this](QMouseEvent *e) { Image2MouseDown(e); };
    Image2->onMove = [this](QMouseEvent *e) { Image2MouseMove(e); };
    Image2->onRelease = [this](QMouseEvent *e) { Image2MouseUp(e); };
    Image2->onLeave = [this] { Image2MouseLeave(); };
    // The preview, the one-line panel and the script memo all start hidden. setPreviewVisible, the
    // one-line set-up and nothing at all respectively make them visible.
    PreviewImage = new FFTImageView(this);
    PreviewImage->setObjectName(QStringLiteral("PreviewImage"));
    PreviewImage->hide();
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->hide();
    Panel3 = buildSpectrumPanel();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setAutoFillBackground(true);
    StatusBar->setPalette(QApplication::palette());
    // ScriptMemo is never shown. It collects one RecordMaskLine per committed mask, and
    // takeOverSeries replays those lines on every frame.
    ScriptMemo = new QPlainTextEdit(this);
    ScriptMemo->setObjectName(QStringLiteral("ScriptMemo"));
    ScriptMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ScriptMemo->hide();
    // Right-click menu of Image2. Its Take Over writes the spectrum's magnitude rather than the
    // filtered picture.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    TakeOverItem = PopupMenu1->addAction(QStringLiteral("Take Over"));
    TakeOverItem->setObjectName(QStringLiteral("TakeOverItem"));
    connect(TakeOverItem, &QAction::triggered, this, [this] { TakeOverItemClick(); });
}

QWidget *TFFTFilterForm::buildButtonPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 6, 6, 6);
    const auto button = [panel](const char *name, const char *text) {
        auto *b = new QPushButton(QString::fromLatin1(text), panel);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    UndoButton = button("UndoButton", "Undo");
    CancelButton = button("CancelButton", "Cancel");
    TakeOverButton = button("TakeOverButton", "Take Over");
    DoButton = button("DoButton", "Do");
    // A 2 by 2 grid. The one-line set-up hides Undo and Do and moves Take Over into row 0 beside
    // Cancel.
    grid->addWidget(UndoButton, 0, 0);
    grid->addWidget(CancelButton, 0, 1);
    grid->addWidget(TakeOverButton, 1, 0);
    grid->addWidget(DoButton, 1, 1);
    connect(UndoButton, &QPushButton::clicked, this, [this] { UndoButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    setCancelButton(CancelButton);
    connect(TakeOverButton, &QPushButton::clicked, this, [this] { TakeOverButtonClick(); });
    connect(DoButton, &QPushButton::clicked, this, [this] { DoButtonClick(); });
    return panel;
}

// Auto-exclusive buttons that share the group box as parent act as one radio group: checking one
// unchecks the rest.
QToolButton *TFFTFilterForm::addMaskButton(MaskKind kind, const char *name)
{
    auto *button = new QToolButton(MaskGroupBox);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(maskHint(kind));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setFixedSize(25, 25);
    button->setIcon(maskGlyph(kind));
    button->setIconSize(QSize(19, 19));
    // Slot index equals the kind's value. checkedMaskKind turns the slot index back into a kind
    // with MaskKind(k), so every kind needs its own slot.
    maskButtons_[static_cast<std::size_t>(kind)] = button;
    return button;
}

QWidget *TFFTFilterForm::buildSpectrumPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel3"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 2, 6, 2);
    column->setSpacing(4);

    Label1 = new QLabel(QStringLiteral("Window:"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboWindow = new QComboBox(panel);
    ComboWindow->setObjectName(QStringLiteral("ComboWindow"));
    ComboWindow->addItems(windowItems());
    column->addWidget(Label1);
    column->addWidget(ComboWindow);

    ViewRadioGroup = new QGroupBox(QStringLiteral("View"), panel);
    ViewRadioGroup->setObjectName(QStringLiteral("ViewRadioGroup"));
    auto *viewColumn = new QVBoxLayout(ViewRadioGroup);
    LinRadioButton = new QRadioButton(QStringLiteral("Lin."), ViewRadioGroup);
    LinRadioButton->setObjectName(QStringLiteral("LinRadioButton"));
    LinRadioButton->setChecked(true);
    LogRadioButton = new QRadioButton(QStringLiteral("Log."), ViewRadioGroup);
    LogRadioButton->setObjectName(QStringLiteral("LogRadioButton"));
    viewColumn->addWidget(LinRadioButton);
    viewColumn->addWidget(LogRadioButton);
    viewColumn->addStretch();

    ZoomRadioGroup = new QGroupBox(QStringLiteral("Zoom"), panel);
    ZoomRadioGroup->setObjectName(QStringLiteral("ZoomRadioGroup"));
    auto *zoomColumn = new QVBoxLayout(ZoomRadioGroup);
    RadioZoom1 = new QRadioButton(QStringLiteral("x1"), ZoomRadioGroup);
    RadioZoom1->setObjectName(QStringLiteral("RadioZoom1"));
    RadioZoom1->setChecked(true);
    RadioZoom2 = new QRadioButton(QStringLiteral("x2"), ZoomRadioGroup);
    RadioZoom2->setObjectName(QStringLiteral("RadioZoom2"));
    RadioZoom4 = new QRadioButton(QStringLiteral("x4"), ZoomRadioGroup);
    RadioZoom4->setObjectName(QStringLiteral("RadioZoom4"));
    for (QRadioButton *b : {RadioZoom1, RadioZoom2, RadioZoom4})
        zoomColumn->addWidget(b);
    auto *groups = new QHBoxLayout;
    groups->addWidget(ViewRadioGroup);
    groups->addWidget(ZoomRadioGroup);
    column->addLayout(groups);

    MaskGroupBox = new QGroupBox(QStringLiteral("Mask Type"), panel);
    MaskGroupBox->setObjectName(QStringLiteral("MaskGroupBox"));
    auto *maskGrid = new QGridLayout(MaskGroupBox);
    maskGrid->setSpacing(2);
    NCCircleHPButton = addMaskButton(MaskKind::NCCircleHP, "NCCircleHPButton");
    NCRectHPButton = addMaskButton(MaskKind::NCRectHP, "NCRectHPButton");
    CCircleHPButton = addMaskButton(MaskKind::CCircleHP, "CCircleHPButton");
    CRectHPButton = addMaskButton(MaskKind::CRectHP, "CRectHPButton");
    NCCircleLPButton = addMaskButton(MaskKind::NCCircleLP, "NCCircleLPButton");
    NCRectLPButton = addMaskButton(MaskKind::NCRectLP, "NCRectLPButton");
    CCircleLPButton = addMaskButton(MaskKind::CCircleLP, "CCircleLPButton");
    CRectLPButton = addMaskButton(MaskKind::CRectLP, "CRectLPButton");
    // Default choice, kept unless readSettings finds a stored key that is true.
    NCCircleHPButton->setChecked(true);
    // Buttons are placed by slot, four to a row, so the grid follows the order of the kind values
    // rather than the order of creation. Slot 5 lands in row 1, column 1.
    for (std::size_t k = 0; k < maskButtons_.size(); ++k)
        maskGrid->addWidget(maskButtons_[k], int(k / 4), int(k % 4));
    column->addWidget(MaskGroupBox);

    Label2 = new QLabel(QStringLiteral("Filter:"), panel);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboFilter = new QComboBox(panel);
    ComboFilter->setObjectName(QStringLiteral("ComboFilter"));
    ComboFilter->addItems(filterItems());
    ComboOrder = new QComboBox(panel);
    ComboOrder->setObjectName(QStringLiteral("ComboOrder"));
    column->addWidget(Label2);
    column->addWidget(ComboFilter);
    column->addWidget(ComboOrder);
    column->addStretch();

    // Handlers run for user changes only: the set-up fills the controls with signals blocked.
    connect(ComboWindow, &QComboBox::activated, this, [this] { ComboWindowChange(); });
    connect(ComboFilter, &QComboBox::activated, this, [this] { OnChangeComboFilter(); });
    // A radio change toggles two buttons: one off, one on. Only the newly checked button runs its
    // handler, so each change redraws once.
    const auto onChecked = [this](QRadioButton *button, void (TFFTFilterForm::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                (this->*handler)();
        });
    };
    onChecked(LinRadioButton, &TFFTFilterForm::LinRadioButtonChange);
    onChecked(LogRadioButton, &TFFTFilterForm::LogRadioButtonChange);
    onChecked(RadioZoom1, &TFFTFilterForm::RadioZoom1Change);
    onChecked(RadioZoom2, &TFFTFilterForm::RadioZoom2Change);
    onChecked(RadioZoom4, &TFFTFilterForm::RadioZoom4Change);
    return panel;
}

bool TFFTFilterForm::SetupFFTFilterForm(TMDIChild *Child, int Mode_)
{
    if (!Child)
        return false;
    // From here on, changes to the tracked channel reach takeChangedPicture. The frame index and
    // channel name are recorded for liveSource and for naming the result.
    source_.follow(&Child->Document, Child->ChannelIndex);
    connect(&source_, &TrackedChannel::picturesChanged, this,
            &TFFTFilterForm::takeChangedPicture);
    sourceFrame_ = Child->FrameIndex;
    SourceName = Child->ChannelNames.value(Child->ChannelIndex);
    Mode = Mode_ == FilterModeOneLine ? FilterModeOneLine : FilterMode2D;
    TSXMPicture *source = liveSource();
    // There is no set-up without a live picture that has data. The caller then closes the form.
    if (!source || !source->hasData())
        return false;
    WaitCursor wait;
    if (!succeeded(engine_.PrepareWorkPicture(*source)))
        return false;
    // The thumbnail is a copy of the source bitmap. The work picture, which is padded to powers of
    // two, fills Image2 until a spectrum or result replaces it.
    OldImage->setImage(source->Bitmap.copy());
    showPicture(Image2, engine_.WorkPicture);

    // One-line mode has no mask drawing and no readout, so mouse moves are dropped. The first
    // layout places the views in space-view form before the filter runs, and the second follows
    // the changes to panels and buttons.
    if (Mode == FilterModeOneLine) {
        Image2->onMove = nullptr;
        LayoutFFTFilterForm();
        if (!succeeded(OneLineFFTFilter(*source, engine_.ResultPicture)))
            return false;
        showPicture(Image2, engine_.ResultPicture);
        Panel3->hide();
        Panel2->show();
        UndoButton->hide();
        DoButton->hide();
        // The two buttons left share the first row.
        auto *grid = static_cast<QGridLayout *>(Panel1->layout());
        grid->removeWidget(TakeOverButton);
        grid->addWidget(TakeOverButton, 0, 0);
        setHelpContext(HelpContextOneLine);
        LayoutFFTFilterForm();
        return true;
    }
    // Settings must be in the controls before ToggleSpectrum, because it reads the window choice,
    // and the spectrum display reads Log and zoom.
    readSettings();
    LayoutFFTFilterForm();
    if (!ToggleSpectrum())
        return false;
    setHelpContext(HelpContext2D);
    return true;
}

void TFFTFilterForm::readSettings()
{
    const IniFile &ini = settingsFile();
    // The blockers last until the function returns. Restoring the controls therefore runs none of
    // their handlers, such as a restart from the window combo. The window index is clamped to the
    // three windows, 0 to 2.
    const QSignalBlocker windowBlock(ComboWindow);
    ComboWindow->setCurrentIndex(std::clamp(ini.ReadInteger(FFTSection, "Window", 0), 0, 2));
    const QSignalBlocker linBlock(LinRadioButton);
    const QSignalBlocker logBlock(LogRadioButton);
    // If both Lin and Log are stored true, Log wins because it is set later. If neither is true,
    // Lin keeps the check given in buildSpectrumPanel.
    if (ini.ReadBool(FFTSection, "Lin", true))
        LinRadioButton->setChecked(true);
    if (ini.ReadBool(FFTSection, "Log", false))
        LogRadioButton->setChecked(true);
    const QSignalBlocker zoom1Block(RadioZoom1);
    const QSignalBlocker zoom2Block(RadioZoom2);
    const QSignalBlocker zoom4Block(RadioZoom4);
    // The same rule applies to zoom: the last true key in the order x1, x2, x4 wins, and with none
    // true x1 stays checked.
    if (ini.ReadBool(FFTSection, "ZoomX1", true))
        RadioZoom1->setChecked(true);
    if (ini.ReadBool(FFTSection, "ZoomX2", false))
        RadioZoom2->setChecked(true);
    if (ini.ReadBool(FFTSection, "ZoomX4", false))
        RadioZoom4->setChecked(true);
    // Auto-exclusion leaves only the last true key in maskKeys order checked. A missing
    // "NCCircleLP" key reads as true, which selects the NCCircleHP button.
    for (const MaskKey &entry : maskKeys) {
        const bool byDefault = QLatin1String(entry.key) == QLatin1String("NCCircleLP");
        if (ini.ReadBool(FFTSection, QString::fromLatin1(entry.key), byDefault))
            maskButtons_[static_cast<std::size_t>(entry.button)]->setChecked(true);
    }
    const QSignalBlocker filterBlock(ComboFilter);
    // Filter index clamped to 0 to 2. The order is clamped by fillOrderList against the list of
    // the chosen filter.
    ComboFilter->setCurrentIndex(std::clamp(ini.ReadInteger(FFTSection, "Filter", 0), 0, 2));
    fillOrderList(ini.ReadInteger(FFTSection, "Order", 0));
}

// The order list of the chosen filter, with `index` clamped to it (a stored index beyond the list
// would leave graded masks without a response).
void TFFTFilterForm::fillOrderList(int index)
{
    // The order combo is rebuilt for the current filter with its signals blocked. It stays filled
    // but is disabled for the ideal filter, and its index is still clamped.
    const QSignalBlocker block(ComboOrder);
    const int filter = ComboFilter->currentIndex();
    ComboOrder->clear();
    ComboOrder->addItems(orderItems(filter));
    ComboOrder->setEnabled(filter != IdealFilter);
    ComboOrder->setCurrentIndex(clampedOrder(filter, index));
}

// Runs at the start of each mask drag, so the stored choices are the ones used by the latest mask.
void TFFTFilterForm::writeMaskSettings()
{
    // Each choice is stored whole (one button of a group set, the order an index into the
    // chosen filter's list), so another program's choice is replaced or kept, never mixed in.
    IniFile &ini = settingsFile();
    ini.writeTogether(FFTSection, {{"Lin", IniFile::boolText(LinRadioButton->isChecked())},
                                   {"Log", IniFile::boolText(LogRadioButton->isChecked())}});
    ini.writeTogether(FFTSection, {{"ZoomX1", IniFile::boolText(RadioZoom1->isChecked())},
                                   {"ZoomX2", IniFile::boolText(RadioZoom2->isChecked())},
                                   {"ZoomX4", IniFile::boolText(RadioZoom4->isChecked())}});
    IniFile::KeyValues mask;
    for (const MaskKey &entry : maskKeys)
        mask.append({QString::fromLatin1(entry.key),
                     IniFile::boolText(
                         maskButtons_[static_cast<std::size_t>(entry.button)]->isChecked())});
    ini.writeTogether(FFTSection, mask);
    ini.writeTogether(FFTSection,
                      {{"Filter", IniFile::integerText(ComboFilter->currentIndex())},
                       {"Order", IniFile::integerText(ComboOrder->currentIndex())}});
}

void TFFTFilterForm::LayoutFFTFilterForm()
{
    // If the source has gone, the source fields keep the defaults of FFTFilterLayoutInput.
    FFTFilterLayoutInput in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.statusBarHeight = StatusBar->sizeHint().height();
    in.buttonPanelHeight = ButtonPanelHeight;
    if (const TSXMPicture *source = liveSource()) {
        in.sourceAspect = source->ScanPara.Aspect;
        in.sourceCols = source->XPixel;
        in.sourceRows = source->YPixel;
    }
    in.previewVisible = previewShown_;
    in.spaceView = Mode == FilterModeOneLine;
    const FFTFilterLayout layout = ::LayoutFFTFilterForm(in);
    Panel1->setGeometry(layout.Panel1);
    OldImage->setGeometry(layout.OldImage);
    // Panel2 and Panel3 share one rectangle; only one of them is visible in each mode.
    Panel2->setGeometry(layout.ControlPanel);
    Panel3->setGeometry(layout.ControlPanel);
    Image2->setGeometry(layout.Image2);
    PreviewImage->setGeometry(layout.PreviewImage);
    StatusBar->setGeometry(0, height() - in.statusBarHeight, width(), in.statusBarHeight);
    // The screen-to-frequency conversions read these, so they must follow every change of Image2's
    // size.
    view_.ViewWidth = layout.Image2.width();
    view_.ViewHeight = layout.Image2.height();
}

void TFFTFilterForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    // The base class handles the event first; then the views are laid out again for the new client
    // size.
    LayoutFFTFilterForm();
}

// Coming to the front, the tool checks that its picture is still there: a channel closed in the
// image window meanwhile closes the tool (after this event has been handled).
void TFFTFilterForm::changeEvent(QEvent *event)
{
    ToolWindow::changeEvent(event);
    // A tool that is running a series take-over is never closed here, even if the picture is gone.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Running && !liveSource())
        QTimer::singleShot(0, this, [this] { close(); });
}

void TFFTFilterForm::showPicture(FFTImageView *view, TSXMPicture &picture)
{
    // The old images are released before the render, then the new rendering replaces them.
    view->releaseImage();
    QImage rendered;
    picture.RenderToBitmap(rendered);
    view->setImage(rendered);
}

int TFFTFilterForm::zoomLevel() const
{
    // x4 is tested first; with neither x4 nor x2 checked the level is 1.
    if (RadioZoom4->isChecked())
        return 4;
    if (RadioZoom2->isChecked())
        return 2;
    return 1;
}

// The committed spectrum at the chosen view and zoom, rendered into Image2 (which also erases the
// outline of a mask).
void TFFTFilterForm::showShownSpectrum()
{
    // Does nothing in one-line mode or before a spectrum exists.
    if (!engine_.hasSpectrum())
        return;
    TSXMPicture &shown
        = engine_.ShowSpectrum(engine_.Spectrum, LogRadioButton->isChecked(), zoomLevel());
    // The size actually shown feeds the mouse mapping. At zoom 2 a 512 by 512 work picture gives
    // 256 by 256.
    view_.ShownCols = shown.XPixel;
    view_.ShownRows = shown.YPixel;
    Image2->clearOutline();
    showPicture(Image2, shown);
}

void TFFTFilterForm::setPreviewVisible(bool visible)
{
    // Returns early when nothing changes, so repeated calls never double the width twice.
    if (visible == previewShown_)
        return;
    previewShown_ = visible;
    PreviewImage->setVisible(visible);
    // The client width doubles with the preview and halves without it; the doubled window stays
    // on the screen with its frame.
    const int target
        = visible ? largestOnScreen(QSize(2 * width(), height())).width() : width() / 2;
    resize(std::max(target, 400), height());
    LayoutFFTFilterForm();
}

// The forward road of ToggleSpectrum: mean, window, transform, the spectrum in Image2 and the
// source copy in the preview. False after "Doing inverse FFT impossible" (the window closes).
bool TFFTFilterForm::ToggleSpectrum()
{
    WaitCursor wait;
    // On failure the form is left as it was, and set-up or restartFromSource closes it.
    if (!succeeded(engine_.ToggleSpectrum(ComboWindow->currentIndex())))
        return false;
    Panel2->hide();
    Panel3->show();
    setPreviewVisible(true);
    showShownSpectrum();
    // The engine has just made the result a copy of the source, so the preview starts out
    // unfiltered.
    showPicture(PreviewImage, engine_.ResultPicture);
    return true;
}

// Undo and a change of the window both start again from the source.
bool TFFTFilterForm::restartFromSource()
{
    // Closes the window and returns false when the source is gone.
    if (closeIfSourceGone())
        return false;
    // The recorded masks belong to the old spectrum, so the script is cleared. A pending preview
    // is dropped so that it cannot apply the old mask to the new spectrum.
    ScriptMemo->clear();
    MaskDirty = false;
    previewTimer_->stop();
    WaitCursor wait;
    // If preparation or the transform fails, the window closes.
    if (!succeeded(engine_.PrepareWorkPicture(*liveSource())) || !ToggleSpectrum()) {
        close();
        return false;
    }
    return true;
}

void TFFTFilterForm::UndoButtonClick()
{
    // Undo does something in 2-D mode only; one-line mode hides the button.
    if (Mode == FilterMode2D)
        restartFromSource();
}

void TFFTFilterForm::ComboWindowChange()
{
    // The new window choice is stored only when the restart succeeded.
    if (restartFromSource())
        settingsFile().WriteInteger(FFTSection, "Window", ComboWindow->currentIndex());
}

void TFFTFilterForm::OnChangeComboFilter()
{
    // The order list is rebuilt for the new filter, with the stored order index (default 1)
    // clamped to it.
    fillOrderList(settingsFile().ReadInteger(FFTSection, "Order", 1));
}

void TFFTFilterForm::LinRadioButtonChange()
{
    showShownSpectrum();
}

void TFFTFilterForm::LogRadioButtonChange()
{
    showShownSpectrum();
}

void TFFTFilterForm::zoomTo(int)
{
    // A zoom change drops the mask's radius before the spectrum is redrawn. showShownSpectrum
    // reads the level from the radio buttons.
    mask_.MaskRadius = 0;
    showShownSpectrum();
}

void TFFTFilterForm::RadioZoom1Change()
{
    zoomTo(1);
}

void TFFTFilterForm::RadioZoom2Change()
{
    zoomTo(2);
}

void TFFTFilterForm::RadioZoom4Change()
{
    zoomTo(4);
}

void TFFTFilterForm::DoButtonClick()
{
    // Do shows a preview only: the mask is applied with Final false, so the committed spectrum is
    // unchanged.
    if (Mode != FilterMode2D || !engine_.hasSpectrum())
        return;
    WaitCursor wait;
    if (!succeeded(engine_.ApplyMask(mask_, false)))
        return;
    showPicture(PreviewImage, engine_.ResultPicture);
}

MaskKind TFFTFilterForm::checkedMaskKind() const
{
    // The slot of the checked button is the kind. If no button is checked, the result is
    // NCCircleHP.
    for (std::size_t k = 0; k < maskButtons_.size(); ++k) {
        if (maskButtons_[k]->isChecked())
            return MaskKind(k);
    }
    return MaskKind::NCCircleHP;
}

void TFFTFilterForm::Image2MouseDown(QMouseEvent *event)
{
    // The right button alone opens the menu, and only once the preview exists, that is, in 2-D
    // mode after the spectrum.
    if (event->buttons() == Qt::RightButton) {
        if (PreviewImage->isVisible())
            PopupMenu1->popup(event->globalPosition().toPoint());
        return;
    }
    const bool leftAlone
        = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
    // A drag starts only with the left button alone and no modifiers, in the active window, with a
    // spectrum, and not during a take-over.
    if (!isActiveWindow() || !leftAlone || !engine_.hasSpectrum() || Running)
        return;
    writeMaskSettings();
    MaskDirty = true;
    mask_.Kind = checkedMaskKind();
    mask_.Filter = ComboFilter->currentIndex();
    // An empty order list gives index -1, which is used as 0.
    mask_.Order = std::max(ComboOrder->currentIndex(), 0);
    const QPoint at = event->position().toPoint();
    // Runs the move handler at once, so the outline and the first preview appear on the press,
    // before any movement.
    startMaskDrag(mask_, ScreenToFreqX(view_, at.x()), ScreenToFreqY(view_, at.y()));
    Image2MouseMove(event);
}

void TFFTFilterForm::Image2MouseMove(QMouseEvent *event)
{
    // The readout also works with no button held. Only 2-D mode reaches it, because one-line mode
    // removes onMove.
    if (!isActiveWindow() || Mode != FilterMode2D)
        return;
    const QPoint at = event->position().toPoint();
    const int32_t fx = ScreenToFreqX(view_, at.x());
    const int32_t fy = ScreenToFreqY(view_, at.y());
    const TScanPara &scan = engine_.WorkPicture.ScanPara;
    StatusBar->showMessage(frequencyReadout(
        fx, fy, engine_.Geometry.XRange, engine_.Geometry.YRange, scan.XPhysUnit, scan.YPhysUnit));
    const bool leftAlone
        = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
    if (!leftAlone || !MaskDirty || !engine_.hasSpectrum())
        return;
    // Each move reshapes the mask for the work picture's aspect and redraws its outline at once;
    // the preview follows through the timer.
    dragMaskTo(mask_, fx, fy, scan.Aspect);
    drawOutline();
    // The preview follows on the next pass of the event loop; moves that arrive meanwhile only
    // change the mask, so a slow preview never falls behind the mouse.
    if (!previewTimer_->isActive())
        previewTimer_->start();
}

void TFFTFilterForm::drawOutline()
{
    std::vector<QRectF> ellipses;
    std::vector<QRectF> rectangles;
    const auto bitmapPoint = [this](double fx, double fy) {
        return QPointF(FreqToBitmapX(view_, int32_t(fx)), FreqToBitmapY(view_, int32_t(fy)));
    };
    if (isCircleMask(mask_.Kind)) {
        // The horizontal radius is the mask radius; the vertical one is scaled by the work aspect
        // and rounded. A radius of 20 with aspect 0.5 gives 10.
        const double rx = mask_.MaskRadius;
        const double ry = std::nearbyint(mask_.MaskRadius * engine_.Geometry.Aspect);
        const auto ellipse = [&](double cx, double cy) {
            const QPointF c = bitmapPoint(cx, cy);
            ellipses.emplace_back(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry);
        };
        ellipse(mask_.MaskCenterX, mask_.MaskCenterY);
        // A placed mask is drawn a second time at the negated centre, its mirror point through
        // zero frequency.
        if (!isCentredMask(mask_.Kind))
            ellipse(-double(mask_.MaskCenterX), -double(mask_.MaskCenterY));
    } else {
        const TMaskRect &r = mask_.MaskRect;
        // Normalised because mirroring, or dragging up or left, can put the second corner before
        // the first.
        rectangles.emplace_back(
            QRectF(bitmapPoint(r.x1, r.y1), bitmapPoint(r.x2, r.y2)).normalized());
        if (!isCentredMask(mask_.Kind))
            rectangles.emplace_back(QRectF(bitmapPoint(-double(r.x1), -double(r.y1)),
                                           bitmapPoint(-double(r.x2), -double(r.y2)))
                                        .normalized());
    }
    Image2->setOutline(std::move(ellipses), std::move(rectangles));
}

void TFFTFilterForm::previewTick()
{
    // Checked again at fire time: a release may have committed the mask, or a restart dropped the
    // spectrum, after the timer started.
    if (!MaskDirty || !engine_.hasSpectrum())
        return;
    if (!succeeded(engine_.ApplyMask(mask_, false)))
        return;
    showPicture(PreviewImage, engine_.ResultPicture);
}

void TFFTFilterForm::Image2MouseUp(QMouseEvent *event)
{
    if (!isActiveWindow() || !engine_.hasSpectrum())
        return;
    // The move is replayed first, so the committed mask takes the release position.
    Image2MouseMove(event);
    // Only the end of a left-button drag commits: a release without a drag (a double-click's
    // second release, another button) must not apply the last mask once more.
    if (!MaskDirty || event->button() != Qt::LeftButton)
        return;
    // Clears the drag before committing and stops any pending preview, so the preview cannot redo
    // the mask on the new spectrum.
    MaskDirty = false;
    previewTimer_->stop();
    commitMask();
}

void TFFTFilterForm::commitMask()
{
    WaitCursor wait;
    // Commits the mask into the spectrum. The redraw then shows the masked spectrum without the
    // outline, and the recorded line lets takeOverSeries replay this mask on other frames.
    engine_.ApplyMask(mask_, true);
    showShownSpectrum();
    ScriptMemo->appendPlainText(RecordMaskLine(mask_));
    // The preview shows what Take Over will write: the inverse of the committed spectrum.
    if (!succeeded(engine_.InverseCommitted()))
        return;
    showPicture(PreviewImage, engine_.ResultPicture);
}

void TFFTFilterForm::Image2MouseLeave()
{
    StatusBar->clearMessage();
}

TSXMPicture *TFFTFilterForm::liveSource() const
{
    // The tracked channel's picture at the frame set up on, or null once the channel or frame has
    // gone.
    return source_.picture(sourceFrame_);
}

bool TFFTFilterForm::closeIfSourceGone()
{
    // Returns false while the source lives. Otherwise the window is closed and the result is true.
    if (liveSource())
        return false;
    close();
    return true;
}

// The picture set up on was changed in place (values, size or scan ranges): the thumbnail shows
// it, and the filter starts again from it as Undo does, since the spectrum and the masks drawn
// on it belong to a picture that is no more. A change during a series take-over is taken once
// the take-over has ended.
void TFFTFilterForm::takeChangedPicture()
{
    // During a take-over the call is put off and repeated later by changeRetry_.
    if (changeRetry_.postpone(Running, this, [this] { takeChangedPicture(); }))
        return;
    TSXMPicture *source = liveSource();
    if (!source)
        return;
    // Without memory for the render the thumbnail keeps the last picture, and the user is told.
    QImage thumbnail = OldImage->image();
    if (const EngineResult fresh = renderAfresh(*source, thumbnail); !fresh)
        informLater(fresh.message);
    OldImage->setImage(thumbnail);
    // In 2-D mode the restart also clears the recorded masks; if it fails, the window is already
    // closed. One-line mode prepares again, reruns the filter, and closes on failure.
    if (Mode == FilterMode2D) {
        if (!restartFromSource())
            return;
    } else {
        WaitCursor wait;
        if (!succeeded(engine_.PrepareWorkPicture(*source))
            || !succeeded(OneLineFFTFilter(*source, engine_.ResultPicture))) {
            close();
            return;
        }
        showPicture(Image2, engine_.ResultPicture);
    }
    LayoutFFTFilterForm();
    StatusBar->showMessage(QStringLiteral(
        "The picture was changed in the image window; the filter starts again from it."));
}

void TFFTFilterForm::addResultChannel(const QString &name, TSXMPicture &from, bool spectrum)
{
    TMDIChild *child = owner();
    auto frame = std::make_unique<TSXMPicture>();
    // If the copy cannot be made, its message is shown and no channel is added.
    if (const EngineResult copied = frame->CopyPicture(from); !copied) {
        dialogs().messageDlg(copied.message, MsgKind::Information, mbOK);
        return;
    }
    // Scan parameters come from the work picture, with the pixel counts of the frame being added.
    frame->ScanPara = engine_.WorkPicture.ScanPara;
    frame->ScanPara.xPixel = frame->XPixel;
    frame->ScanPara.yPixel = frame->YPixel;
    frame->IsFourierImage = spectrum || from.IsFourierImage;
    frame->KeepPalette = 0;
    if (spectrum) {
        // The spectrum's axes are frequencies: the span of the picture's columns and rows at one
        // step of 1 / (physical width or height) each, in reciprocal units.
        TScanPara &scan = frame->ScanPara;
        const WorkGeometry &g = engine_.Geometry;
        // There is one frequency step of 1 / physical size per pixel. For example, 512 columns
        // over a width of 10 give an X range of 51.2 in reciprocal units; a zero range gives 0.
        scan.XScanRange = g.XRange != 0 ? frame->XPixel / g.XRange : 0;
        scan.YScanRange = g.YRange != 0 ? frame->YPixel / g.YRange : 0;
        scan.Aspect = maskAspect(scan.YScanRange / scan.XScanRange);
        scan.XPhysUnit = QStringLiteral("1/") + scan.XPhysUnit;
        scan.YPhysUnit = QStringLiteral("1/") + scan.YPhysUnit;
        scan.PhysUnit = QStringLiteral("1/") + scan.PhysUnit;
    }
    // The new values' range is found before the frame is handed to the image window.
    frame->FindMinMax();
    ImageDocument::Frames frames;
    frames.push_back(std::move(frame));
    child->AddChannel(name, std::move(frames));
}

void TFFTFilterForm::TakeOverButtonClick()
{
    if (Running || closeIfSourceGone())
        return;
    // A channel with more than one frame is filtered frame by frame and written back in place; no
    // new channel is added.
    if (source_.frameCount() > 1) {
        takeOverSeries();
        return;
    }
    {
        WaitCursor wait;
        // In 2-D mode the result is recomputed from the committed spectrum, because Do or a drag
        // may have left a preview of an uncommitted mask in it. If that fails, the window stays
        // open.
        if (Mode == FilterMode2D && !succeeded(engine_.InverseCommitted()))
            return;
        addResultChannel(resultPrefix(Mode) + SourceName, engine_.ResultPicture, false);
    }
    close();
}

void TFFTFilterForm::TakeOverItemClick()
{
    if (Running || !engine_.hasSpectrum() || closeIfSourceGone())
        return;
    {
        WaitCursor wait;
        // The channel holds the magnitude as shown at zoom x1.
        engine_.ShowSpectrum(engine_.Spectrum, LogRadioButton->isChecked(), 1);
        addResultChannel(QStringLiteral("FFT of ") + SourceName, engine_.WorkPicture, true);
    }
    close();
}

// Frame `frame` of the source channel takes the result of the engine (same size as the source).
bool TFFTFilterForm::writeFrame(int frame)
{
    TSXMPicture *target = source_.picture(frame);
    const TSXMPicture &result = engine_.ResultPicture;
    // Refuses a missing frame or one whose size differs from the result. The caller then stops the
    // series.
    if (!target || target->XPixel != result.XPixel || target->YPixel != result.YPixel)
        return false;
    // The whole value array is replaced. The Z range and scan ranges come from the work picture,
    // and the source's palette flag is restored.
    std::memcpy(target->values(), result.values(),
                static_cast<std::size_t>(result.pixelCount()) * sizeof(double));
    target->IsFourierImage = result.IsFourierImage;
    target->ScanPara = engine_.WorkPicture.ScanPara;
    target->ScanPara.xPixel = target->XPixel;
    target->ScanPara.yPixel = target->YPixel;
    target->ZMin = engine_.WorkPicture.ZMin;
    target->ZMax = engine_.WorkPicture.ZMax;
    target->KeepPalette = engine_.sourceKeepPalette();
    return true;
}

// Every frame of the source channel is filtered afresh (mode 0: its spectrum with the recorded
// masks replayed; mode 1: the one-line filter) and written back into that channel. The image
// window is busy meanwhile; Cancel stops before the next frame and keeps the frames done.
void TFFTFilterForm::takeOverSeries()
{
    // The form and the image window may go away while the operation runs. Both pointers are
    // guarded and checked before they are used after the loop.
    QPointer<TMDIChild> child = owner();
    // Another window's work may be reading the frames this write-back changes.
    if (child && child->refuseWhileBusy())
        return;
    const int count = source_.frameCount();
    // The recorded mask lines, with empty lines skipped. The same script is replayed on every
    // frame.
    const QStringList script = ScriptMemo->toPlainText().split('\n', Qt::SkipEmptyParts);
    QPointer<TFFTFilterForm> self(this);
    QString replayMessage;
    QString failure;
    bool finished = true;
    int written = 0;
    {
        LongOperation operation(this, CancelButton, QStringLiteral("taking over"));
        operation.useWindow(child);
        // With operation_ set, Cancel and a close request reach this operation. Running holds off
        // closes, restarts and new drags.
        operation_ = &operation;
        Running = true;
        for (int i = 0; i < count; ++i) {
            StatusBar->showMessage(
                QStringLiteral("taking over for: %1 of %2 pictures").arg(i + 1).arg(count));
            operation.step(i, count);
            // Stops before the next frame if the form is gone, Cancel was pressed, or the
            // channel's frame count changed.
            if (!self || operation.cancelled() || source_.frameCount() != count) {
                finished = false;
                break;
            }
            TSXMPicture *frame = source_.picture(i);
            EngineResult result = engine_.PrepareWorkPicture(*frame);
            if (result && Mode == FilterMode2D) {
                result = engine_.ToggleSpectrum(ComboWindow->currentIndex());
                if (result) {
                    // A malformed line does not stop the series: the frame gets the lines before
                    // it. Only the first such message is kept for the user.
                    const QString message = engine_.ReplayMaskScript(script);
                    if (replayMessage.isEmpty())
                        replayMessage = message;
                }
            } else if (result) {
                result = OneLineFFTFilter(*frame, engine_.ResultPicture);
            }
            // Stops at the first failure. Frames already written stay written, and the window
            // stays open.
            if (!result || !writeFrame(i)) {
                failure = result.message;
                finished = false;
                break;
            }
            ++written;
        }
        // A Cancel made while the last frame was filtered stops the take-over there, as one made
        // earlier does, and does not wait to close the window once the run is over.
        if (operation.cancelledAtLastLook())
            finished = false;
        // The form's members are touched only if the form still exists.
        if (self) {
            Running = false;
            operation_ = nullptr;
        }
    }
    if (self)
        endSeriesTakeOver(child, written, finished);
    showMessageLater(failure);
    showMessageLater(replayMessage);
}

// The frames written are announced and shown once the handler has returned; a take-over that
// went through every frame names the channel after the filter and closes the window.
void TFFTFilterForm::endSeriesTakeOver(TMDIChild *child, int written, bool finished)
{
    // Changes are announced only if at least one frame was written.
    if (written > 0)
        source_.announcePicturesChanged();
    StatusBar->clearMessage();
    const int channel = source_.channel();
    // A stopped or cancelled run only refreshes the image window and leaves this window open.
    if (!finished || !child || channel < 0) {
        if (child)
            child->UpdatePictureLater();
        return;
    }
    // On a full run the channel is renamed after the filter, chosen with its first frame and
    // shown, and the tool closes.
    child->ChannelNames[channel] = resultPrefix(Mode) + SourceName;
    child->ChannelIndex = channel;
    child->FrameIndex = 0;
    child->UpdatePictureLater();
    close();
}

void TFFTFilterForm::CancelButtonClick()
{
    // During a take-over Cancel stops the run instead of closing the window.
    if (Running) {
        if (operation_)
            operation_->cancel();
        return;
    }
    close();
}

void TFFTFilterForm::FormClose()
{
    // With the preview shown, half the client width is stored, so the next start opens at single
    // width and setPreviewVisible doubles it again.
    storeWindowSize(settingsFile(), WindowSection,
                    QSize(previewShown_ ? width() / 2 : width(), height()));
}

void TFFTFilterForm::closeEvent(QCloseEvent *event)
{
    // The window stays open: a close during a take-over only cancels it, and a later close ends
    // the window.
    if (Running) {
        // A close during a series take-over counts as Cancel.
        if (operation_)
            operation_->cancel();
        event->ignore();
        return;
    }
    // Stops a pending preview so that none runs once the window is closing.
    previewTimer_->stop();
    FormClose();
    ToolWindow::closeEvent(event);
}

void registerFFTFilterTool(ToolRegistry &registry)
{
    // Both commands share one instance name and help page. Each command creates the form in its
    // own mode, with its own help context.
    registry.add({.command = QStringLiteral("FFTItem"),
                  .instanceName = QStringLiteral("FFTFilterForm"),
                  .helpContext = HelpContext2D,
                  .helpPage = QStringLiteral("fft-filter.html"),
                  .create = [](const ToolContext &context) -> QWidget * {
                      return TFFTFilterForm::create(context.imageWindow(),
                                                    TFFTFilterForm::FilterMode2D);
                  }});
    registry.add({.command = QStringLiteral("OneLineFFT1"),
                  .instanceName = QStringLiteral("FFTFilterForm"),
                  .helpContext = HelpContextOneLine,
                  .helpPage = QStringLiteral("fft-filter.html"),
                  .create = [](const ToolContext &context) -> QWidget * {
                      return TFFTFilterForm::create(context.imageWindow(),
                                                    TFFTFilterForm::FilterModeOneLine);
                  }});
}
