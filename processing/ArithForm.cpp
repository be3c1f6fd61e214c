// The tool window "Arithmetic": two operand pictures, the operation, the result and Use.
#include "processing/ArithForm.h"

#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ToolRegistry.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace {

// The same help context goes into the tool's registry entry and is set again by FormActivate each
// time the window becomes active, so both always name the same help topic.
constexpr int HelpContextArithmetic = 19;
// Each of the three views is a fixed square of this side; setBitmap stretches any picture to it
// ignoring its aspect ratio, so a 512x256 picture is shown twice as tall as it is.
constexpr int ImageSide = 201;
// Wide enough for the combo box in its 16-point font and for the factor edit beside its sign.
constexpr int OperationColumnWidth = 130;
// The scroll bar reaches this many large changes either side of the factor.
constexpr int ScrollReachInLargeChanges = 10;
// Settings group holding the operation index (key "OpCombobox") and the phase offset (key
// "PhiOffset"); the multiplier is never stored.
const QString Section = QStringLiteral("Arithmetic");

// Value in formatGeneral followed by a space and the unit; with an empty unit the text ends in the
// space.
QString valueText(double value, const QString &unit)
{
    return formatGeneral(value) + " " + unit;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

NumericEdit *makeEdit(QWidget *parent, const char *name)
{
    auto *edit = new NumericEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

// Opaque painting is correct because paintEvent covers every pixel itself, with either the window
// colour or the picture, so Qt need not clear the widget first.
TArithImage::TArithImage(const ToolContext &context, bool acceptsDrops, QWidget *parent)
    : QWidget(parent), context_(context)
{
    setFixedSize(ImageSide, ImageSide);
    setAcceptDrops(acceptsDrops);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A null bitmap clears the view, just as clearBitmap does.
void TArithImage::setBitmap(const QImage &bitmap)
{
    // Scaled once here rather than on every paint: operands may have millions of pixels.
    shown_ = bitmap.isNull()
        ? QImage()
        : bitmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void TArithImage::clearBitmap()
{
    shown_ = QImage();
    update();
}

// The frame is drawn last so it stays visible over the picture; the rectangle is shrunk by one
// pixel so its right and bottom edges fall inside the widget.
void TArithImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (shown_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(rect(), shown_);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Only drags carrying the image-window MIME type are accepted; any other drag shows no drop
// target.
void TArithImage::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(ImageWindowMimeType))
        event->acceptProposedAction();
}

void TArithImage::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(ImageWindowMimeType))
        event->acceptProposedAction();
}

// A drop whose data no longer names an image window (for example, the window was closed during the
// drag) is left unaccepted and emits nothing.
void TArithImage::dropEvent(QDropEvent *event)
{
    TMDIChild *window = context_.draggedImageWindow(event->mimeData());
    if (!window)
        return;
    event->acceptProposedAction();
    emit windowDropped(window);
}

// The parent is the main window, so the tool stays above it; WA_DeleteOnClose makes the close() in
// UseButtonClick destroy the form. buildControls must run before FormCreate, which fills the
// controls it creates.
TArithForm::TArithForm(const ToolContext &context)
    : QWidget(context.mainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), context_(context)
{
    setObjectName("ArithForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Arithmetic");
    buildControls();
    FormCreate();
}

TArithForm::~TArithForm() = default;

void TArithForm::buildControls()
{
    Image1 = new TArithImage(context_, true, this);
    Image1->setObjectName("Image1");
    Image2 = new TArithImage(context_, true, this);
    Image2->setObjectName("Image2");
    Image3 = new TArithImage(context_, false, this);
    Image3->setObjectName("Image3");
    // Image3 shows the result and takes no drops, so only the two operand views are connected.
    connect(Image1, &TArithImage::windowDropped, this, &TArithForm::Image1DragDrop);
    connect(Image2, &TArithImage::windowDropped, this, &TArithForm::Image2DragDrop);

    OpComboBox = new QComboBox(this);
    OpComboBox->setObjectName("OpComboBox");
    OpComboBox->addItems(arithOperationTexts());
    QFont large = OpComboBox->font();
    large.setPointSize(16);
    OpComboBox->setFont(large);
    // activated fires only on a user choice, not on the setCurrentIndex in FormCreate, so
    // restoring the stored operation neither writes it back nor calculates.
    connect(OpComboBox, &QComboBox::activated, this, [this] { OpComboBoxChange(); });

    Label1 = makeLabel(this, "Label1", "=");
    Label1->setFont(large);
    Label2 = makeLabel(this, "Label2");
    Label3 = makeLabel(this, "Label3");
    Label4 = makeLabel(this, "Label4");
    Label5 = makeLabel(this, "Label5");
    Label6 = makeLabel(this, "Label6");
    Label7 = makeLabel(this, "Label7");
    Label8 = makeLabel(this, "Label8");
    Label9 = makeLabel(this, "Label9");
    // Labels 4, 6 and 8 show the minima of the left, right and result pictures; labels 5, 7 and 9
    // show their maxima.
    for (QLabel *minimum : {Label4, Label6, Label8})
        minimum->setToolTip("Minimum");
    for (QLabel *maximum : {Label5, Label7, Label9})
        maximum->setToolTip("Maximum");

    Label10 = makeLabel(this, "Label10", "Phi Offset:");
    POffsetEdit = makeEdit(this, "POffsetEdit");
    // The offset takes effect only when Enter is pressed, never while typing.
    connect(POffsetEdit, &NumericEdit::enterPressed, this, &TArithForm::POffsetEditKeyPress);

    Label11 = makeLabel(this, "Label11", "*");
    QFont sign = Label11->font();
    sign.setPointSize(19);
    Label11->setFont(sign);
    MultEdit = makeEdit(this, "MultEdit");
    connect(MultEdit, &NumericEdit::enterPressed, this, &TArithForm::MultEditKeyPress);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName("ScrollBar1");
    // With ScrollReachInLargeChanges at 10, this page step lets the bar reach 1000 either side of
    // the factor; a factor of 1 gives the range -999..1001.
    ScrollBar1->setPageStep(100);
    ScrollBar1->setSingleStep(1);
    // valueChanged also fires when CenterMultiplierScrollBar moves the bar; ScrollBarUpdating
    // makes those calls return before they change the factor.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TArithForm::ScrollBar1Change);
    // Releasing a drag recentres the bar around the dragged value, so the next drag can again
    // reach 1000 either way.
    connect(ScrollBar1, &QScrollBar::sliderReleased, this, &TArithForm::ScrollBar1Scroll);
    UnitLabel = makeLabel(this, "UnitLabel");
    UnitLabel->setWordWrap(true);

    UseButton = new QPushButton("Use", this);
    UseButton->setObjectName("UseButton");
    connect(UseButton, &QPushButton::clicked, this, &TArithForm::UseButtonClick);

    // Left operand, operation with its parameters, right operand, "=", result.
    // The operation column keeps its width whichever controls the operation shows, so the
    // pictures do not move when the operation changes.
    auto *operationPanel = new QWidget(this);
    operationPanel->setFixedWidth(OperationColumnWidth);
    auto *operation = new QVBoxLayout(operationPanel);
    operation->setContentsMargins(0, 0, 0, 0);
    operation->addWidget(OpComboBox);
    operation->addSpacing(8);
    operation->addWidget(Label10);
    operation->addWidget(POffsetEdit);
    auto *factor = new QHBoxLayout;
    factor->addWidget(MultEdit, 1);
    factor->addWidget(Label11);
    operation->addLayout(factor);
    operation->addWidget(ScrollBar1);
    operation->addWidget(UnitLabel);
    operation->addStretch();

    // Columns: left picture, operation, right picture, "=", result. Rows: channel names, pictures,
    // minima, maxima, Use. The stretch in row 5 keeps everything at the top.
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(Image1, 1, 0);
    grid->addWidget(operationPanel, 1, 1);
    grid->addWidget(Image2, 1, 2);
    grid->addWidget(Label1, 1, 3);
    grid->addWidget(Image3, 1, 4);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(Label6, 2, 2);
    grid->addWidget(Label8, 2, 4);
    grid->addWidget(Label5, 3, 0);
    grid->addWidget(Label7, 3, 2);
    grid->addWidget(Label9, 3, 4);
    grid->addWidget(UseButton, 4, 4, Qt::AlignRight);
    grid->setRowStretch(5, 1);
}

void TArithForm::FormCreate()
{
    ResultPicture = std::make_unique<TSXMPicture>();
    // A stored index outside the list (for example, from a damaged settings file) falls back to
    // "+" through arithOperationAt.
    const int stored = settingsFile().ReadInteger(Section, "OpCombobox", 0);
    OpComboBox->setCurrentIndex(int(arithOperationAt(stored)));
    // OpText is taken from the combo text, so it always matches one of arithOperationTexts.
    OpText = OpComboBox->currentText();
    for (QLabel *label :
         {Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, UnitLabel})
        label->clear();
    applyOperationControls();
    LeftPicture = std::make_unique<TSXMPicture>();
    RightPicture = std::make_unique<TSXMPicture>();
    // Use stays disabled until CalculateArithmetic produces a result.
    UseButton->setEnabled(false);
}

void TArithForm::applyOperationControls()
{
    // These comparisons rely on the literal texts in arithOperationTexts; renaming an entry there
    // silently hides its controls.
    const bool phase = OpText == "Phi";
    POffsetEdit->setVisible(phase);
    Label10->setVisible(phase);
    if (phase) {
        // ReadFloat gives the default for text that is no finite number.
        PhiOffset = settingsFile().ReadFloat(Section, "PhiOffset", 0);
        POffsetEdit->setText(formatGeneral(PhiOffset));
        POffsetEdit->setState(NumericEdit::State::Accepted);
    }
    const bool sum = OpText == "+";
    for (QWidget *control :
         std::initializer_list<QWidget *> {MultEdit, Label11, ScrollBar1, UnitLabel})
        control->setVisible(sum);
    // Choosing "+" always resets the factor to 1, discarding the earlier one.
    if (sum) {
        Multiplier = 1;
        MultEdit->setText(formatGeneral(1));
        MultEdit->setState(NumericEdit::State::Typing);
        CenterMultiplierScrollBar();
    }
}

// FormShow runs only on the first show, so showing the window again after it was hidden keeps the
// operands already loaded.
void TArithForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TArithForm::changeEvent(QEvent *event)
{
    // The help context is set only when the window gains activation, not when it loses it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

// Without an active image window both operands stay empty and nothing is calculated.
void TArithForm::FormShow()
{
    TMDIChild *left = context_.activeImageWindow();
    if (!left)
        return;
    // The left operand is loaded first; with the right side still empty it does not calculate, so
    // the one calculation happens when the right operand loads.
    LoadLeftOperand(left);
    // The neighbour: the next window from the first, else the previous one.
    const int active = left->WindowNumber;
    // Window numbers 0 and 1 take the next window, and 2 and above take the previous one: window 1
    // pairs with 2, and window 3 with 2. A missing neighbour leaves the right side empty.
    const int neighbour = active < 2 ? active + 1 : active - 1;
    if (TMDIChild *right = context_.imageWindowNumbered(neighbour))
        LoadRightOperand(right);
}

void TArithForm::FormActivate()
{
    context_.setHelpContext(HelpContextArithmetic);
}

void TArithForm::OpComboBoxChange()
{
    OpText = OpComboBox->currentText();
    // The index is saved before recalculating, so the choice persists even if the calculation
    // fails.
    settingsFile().WriteInteger(Section, "OpCombobox", OpComboBox->currentIndex());
    applyOperationControls();
    CalculateArithmetic();
}

void TArithForm::POffsetEditKeyPress()
{
    // Text that does not parse, or parses to an infinite or NaN value, marks the edit invalid and
    // keeps the previous PhiOffset.
    const std::optional<double> value = parseDouble(POffsetEdit->text());
    if (!value || !std::isfinite(*value)) {
        POffsetEdit->setState(NumericEdit::State::Invalid);
        return;
    }
    PhiOffset = *value;
    settingsFile().WriteFloat(Section, "PhiOffset", PhiOffset);
    POffsetEdit->setState(NumericEdit::State::Accepted);
    CalculateArithmetic();
}

void TArithForm::MultEditKeyPress()
{
    const std::optional<double> value = parseDouble(MultEdit->text());
    if (!value || !std::isfinite(*value)) {
        MultEdit->setState(NumericEdit::State::Invalid);
        return;
    }
    // Unlike the phase offset, the accepted factor is not written to the settings.
    Multiplier = *value;
    MultEdit->setState(NumericEdit::State::Accepted);
    CenterMultiplierScrollBar();
    CalculateArithmetic();
}

// Bar positions are whole numbers, so dragging gives integer factors only; MultEdit shows the same
// integer.
void TArithForm::ScrollBar1Change(int position)
{
    if (ScrollBarUpdating)
        return;
    MultEdit->setText(QString::number(position));
    Multiplier = position;
    MultEdit->setState(NumericEdit::State::Accepted);
    CalculateArithmetic();
    // A click on an arrow or the track ends its scroll at once; a drag ends on release.
    if (!ScrollBar1->isSliderDown())
        ScrollBar1Scroll();
}

void TArithForm::ScrollBar1Scroll()
{
    CenterMultiplierScrollBar();
}

// The guard stops the valueChanged signals sent by setRange and setValue. A factor of 250 gives
// the range -750..1250 at 250; a factor of 2.5 keeps its exact value in Multiplier, while only the
// bar position is rounded.
void TArithForm::CenterMultiplierScrollBar()
{
    ScrollBarUpdating = true;
    const MultiplierScrollRange range
        = centeredMultiplierRange(Multiplier, ScrollReachInLargeChanges * ScrollBar1->pageStep());
    ScrollBar1->setRange(range.minimum, range.maximum);
    ScrollBar1->setValue(range.position);
    ScrollBarUpdating = false;
}

void TArithForm::Image1DragDrop(TMDIChild *window)
{
    LoadLeftOperand(window);
}

void TArithForm::Image2DragDrop(TMDIChild *window)
{
    LoadRightOperand(window);
}

bool TArithForm::loadOperand(TMDIChild *child, TSXMPicture &copy, TArithImage *view, QLabel *name,
                             QLabel *minimum, QLabel *maximum)
{
    // Use is disabled even when the load then fails, because a shown result no longer matches the
    // operands being replaced.
    UseButton->setEnabled(false);
    const TSXMPicture *source = child ? child->Document.currentPicture() : nullptr;
    // With no window, no current picture or an empty picture, the previous copy, view and labels
    // are all kept.
    if (!source || !source->hasData())
        return false;
    name->setText(child->ChannelNames.value(child->ChannelIndex));
    // The copy is sized to the source's XPixel by YPixel first, so the memcpy below writes exactly
    // pixelCount doubles into it.
    if (const EngineResult sized = copy.SetPictureSize(source->XPixel, source->YPixel); !sized) {
        dialogs().messageDlg(sized.message, MsgKind::Information, mbOK);
        view->clearBitmap();
        return false;
    }
    std::memcpy(copy.values(), source->values(),
                std::size_t(source->pixelCount()) * sizeof(double));
    QImage bitmap;
    copy.RenderToBitmap(bitmap);
    view->setBitmap(bitmap);
    // ScanPara is copied so that CalculateArithmetic can read both units and give the result the
    // left picture's scan parameters.
    copy.ScanPara = source->ScanPara;
    minimum->setText(valueText(source->ZMin, source->ScanPara.PhysUnit));
    maximum->setText(valueText(source->ZMax, source->ScanPara.PhysUnit));
    return true;
}

void TArithForm::LoadLeftOperand(TMDIChild *Child)
{
    if (!loadOperand(Child, *LeftPicture, Image1, Label2, Label4, Label5))
        return;
    // LeftChild is set only when the load succeeds, so Use targets the window the current left
    // picture came from.
    LeftChild = Child;
    if (RightPicture->hasData())
        CalculateArithmetic();
}

// The right operand's window is not remembered; the result always goes to the left operand's
// window.
void TArithForm::LoadRightOperand(TMDIChild *Child)
{
    if (!loadOperand(Child, *RightPicture, Image2, Label3, Label6, Label7))
        return;
    if (LeftPicture->hasData())
        CalculateArithmetic();
}

ArithParams TArithForm::params() const
{
    // Text matching no operation falls back to Add.
    return {arithOperationFromText(OpText).value_or(ArithOperation::Add), Multiplier, PhiOffset};
}

void TArithForm::CalculateArithmetic()
{
    // Nothing to combine until both sides hold a picture; never twice at once (the long
    // operation pumps events).
    if (calculating_ || !LeftPicture->hasData() || !RightPicture->hasData())
        return;
    // For "+", the factor multiplies the right picture, so to yield the left picture's unit it
    // carries left/right; with nm and V it reads "nm/V".
    UnitLabel->setText(LeftPicture->ScanPara.PhysUnit + "/" + RightPicture->ScanPara.PhysUnit);
    const QString mismatch = pictureSizeMismatchMessage(*LeftPicture, *RightPicture);
    if (!mismatch.isEmpty()) {
        // On a size mismatch the earlier result stays shown, while Use was already disabled by the
        // load that caused it.
        dialogs().messageDlg(mismatch, MsgKind::Information, mbOK);
        return;
    }
    NoProgress progress;
    const EngineResult result
        = ::CalculateArithmetic(*LeftPicture, *RightPicture, params(), *ResultPicture, progress);
    if (!result.ok) {
        // The result picture could not be sized: nothing to use.
        if (!result.message.isEmpty())
            dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
        // The result view and its labels are cleared so that no result from the earlier operands
        // remains on show.
        Image3->clearBitmap();
        Label8->clear();
        Label9->clear();
        UseButton->setEnabled(false);
        return;
    }
    QImage bitmap;
    ResultPicture->RenderToBitmap(bitmap);
    Image3->setBitmap(bitmap);
    // The unit comes from the engine, which derives it for each operation; for "/" between equal
    // units it is empty.
    const QString &unit = ResultPicture->ScanPara.PhysUnit;
    Label8->setText(valueText(ResultPicture->ZMin, unit));
    Label9->setText(valueText(ResultPicture->ZMax, unit));
    UseButton->setEnabled(true);
}

void TArithForm::UseButtonClick()
{
    // LeftChild is a QPointer, so it reads null once the left picture's window has been closed.
    TMDIChild *target = LeftChild;
    if (!target) {
        dialogs().messageDlg("The image window of the left picture has been closed.",
                             MsgKind::Information, mbOK);
        return;
    }
    if (!ResultPicture->hasData())
        return;
    // The result is copied, so the form keeps its own ResultPicture until close() destroys it.
    auto picture = std::make_unique<TSXMPicture>();
    if (const EngineResult copied = picture->CopyPicture(*ResultPicture); !copied) {
        dialogs().messageDlg(copied.message, MsgKind::Information, mbOK);
        return;
    }
    ImageDocument::Frames frames;
    frames.push_back(std::move(picture));
    // Appends a one-frame channel named "Calculus" to the left operand's window.
    target->AddChannel("Calculus", std::move(frames));
    close();
}

void registerArithmeticTool(ToolRegistry &registry)
{
    registry.add({.command = "ArithmeticItem",
                  .instanceName = "ArithForm",
                  .needs = ToolNeeds::SingleFrame,
                  .helpContext = HelpContextArithmetic,
                  .helpPage = "arithmetic.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      // The form is shown at creation; its operands are loaded by FormShow on that
                      // first show.
                      auto *form = new TArithForm(context);
                      form->show();
                      return form;
                  }});
}
