// The filter tool window.
#include "processing/FilterForm.h"

#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "processing/Filter.h"
#include "processing/PictureViewWidget.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ToolRegistry.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr int LeftColumn = 185; // width of the thumbnail, mode panel and button column
constexpr int ButtonPanelHeight = 72;
const QString FilterSection = QStringLiteral("Filter");
const QString WindowSection = QStringLiteral("FilterWindow");

// Round half to even for layout sizes; a size that is no number counts as 0.
int layoutRound(double x)
{
    return std::isfinite(x) ? int(std::nearbyint(std::clamp(x, -1e6, 1e6))) : 0;
}

} // namespace

TFilterForm::TFilterForm(const ToolContext &context, int mode)
    : ToolWindow(context.imageWindow(), filterModeInfo(mode).captionPrefix,
                 filterModeInfo(mode).helpContext, WindowSection),
      context_(context)
{
    setObjectName(QStringLiteral("FilterForm"));
    setMinimumSize(600, 450);
    resize(840, 664);
    buildCommonControls();
    buildKernelPanel();
    buildNoisePanel();
    buildAspectPanel();
    buildHistogramPanel();
    buildLevelPanel();
    buildSpherePanel();
    renderTimer_ = new QTimer(this);
    renderTimer_->setSingleShot(true);
    connect(renderTimer_, &QTimer::timeout, this, [this] {
        if (!session_.loaded())
            return;
        QImage image;
        if (renderMasked_)
            session_.work().RenderMasked(image);
        else
            session_.work().RenderToBitmap(image);
        NewImage->setImage(image);
    });
    placeFromSettings(QPoint(200, 200));
}

TFilterForm::~TFilterForm()
{
    // FormDestroy: the wait cursor of an interrupted run must not outlive the window.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

QWidget *TFilterForm::makeModePanel(const char *name)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    panel->hide();
    return panel;
}

void TFilterForm::buildCommonControls()
{
    Panel5 = new QWidget(this);
    Panel5->setObjectName("Panel5");
    OldImage = new PictureView(Panel5);
    OldImage->setObjectName("OldImage");
    NewImage = new PictureView(this);
    NewImage->setObjectName("NewImage");

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    const auto button = [this](const char *name, const QString &text, int x, int y) {
        auto *b = new QPushButton(text, Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 84, 30);
        return b;
    };
    Button1 = button("Button1", "Undo", 6, 4);
    Button4 = button("Button4", "Do", 95, 4);
    Button2 = button("Button2", "Cancel", 6, 38);
    Button3 = button("Button3", "Take Over", 95, 38);
    connect(Button1, &QPushButton::clicked, this, &TFilterForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFilterForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFilterForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFilterForm::Button4Click);
    setCancelButton(Button2);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    ScriptMemo = new QPlainTextEdit(this);
    ScriptMemo->setObjectName("ScriptMemo");
    ScriptMemo->setReadOnly(true);
    ScriptMemo->hide();
}

void TFilterForm::buildKernelPanel()
{
    Panel3 = makeModePanel("Panel3");
    Label4 = new QLabel("Filter kernel:", Panel3);
    Label4->setObjectName("Label4");
    Label4->setGeometry(8, 8, 169, 20);
    ComboBox1 = new QComboBox(Panel3);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setMaxVisibleItems(20);
    for (int k = 0; k < KernelCount; ++k)
        ComboBox1->addItem(kernelName(k));
    ComboBox1->setGeometry(8, 30, 169, 26);
    StringGrid1 = new QTableWidget(3, 3, Panel3);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setMinimumSectionSize(10);
    StringGrid1->verticalHeader()->setMinimumSectionSize(10);
    for (int i = 0; i < 3; ++i) {
        StringGrid1->setColumnWidth(i, 40);
        StringGrid1->setRowHeight(i, 30);
    }
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setGeometry(8, 66, 3 * 40 + 2, 3 * 30 + 2);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
}

void TFilterForm::buildNoisePanel()
{
    Panel2 = makeModePanel("Panel2");
    Edit2 = new NumericEdit("1", Panel2);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(8, 10, 80, 26);
    Label2 = new QLabel("% of z-axis", Panel2);
    Label2->setObjectName("Label2");
    Label2->setGeometry(96, 13, 85, 20);
    // The threshold is read at Do; Enter only ends the typing.
    connect(Edit2, &NumericEdit::enterPressed, this,
            [this] { Edit2->setState(NumericEdit::State::Accepted); });
}

bool TFilterForm::SetupFilterForm(int mode)
{
    Mode = mode;
    if (!loadSource())
        return false;
    SetupModePanel();
    updateUndoAndTakeOver();
    showPictures();
    show();
    FormResize();
    return true;
}

// The current picture of the owner as the session's source; SourceName and MultiPicture with it.
bool TFilterForm::loadSource()
{
    TMDIChild *child = owner();
    if (!child)
        return false;
    const int channel = child->ChannelIndex;
    source_.follow(&child->Document, channel);
    connect(&source_, &TrackedChannel::picturesChanged, this, &TFilterForm::takeChangedPicture);
    const int frames = source_.frameCount();
    if (frames == 0)
        return false;
    MultiPicture = frames > 1;
    sourceFrame_ = std::clamp(child->FrameIndex, 0, frames - 1);
    const TSXMPicture &source = *source_.picture(sourceFrame_);
    SourceName = child->ChannelNames.value(channel);
    if (const EngineResult loaded = session_.load(source); !loaded) {
        dialogs().messageDlg(loaded.message, MsgKind::Information, mbOK);
        return false;
    }
    OldImage->setImage(source.Bitmap);
    return true;
}

// The picture this window was set up on was changed in place (values, size or scan ranges): the
// work done so far was done on a picture that is no more, so the window starts again from the
// changed one as Undo does. A change while Do or Take Over runs is taken once the run has ended.
void TFilterForm::takeChangedPicture()
{
    if (changeRetry_.postpone(Busy, this, [this] { takeChangedPicture(); }))
        return;
    const TSXMPicture *source = source_.picture(sourceFrame_);
    if (!source)
        return;
    if (const EngineResult loaded = session_.load(*source); !loaded) {
        dialogs().messageDlg(loaded.message, MsgKind::Information, mbOK);
        close();
        return;
    }
    // Without memory for the render the thumbnail keeps the last picture, and the user is told.
    QImage thumbnail = OldImage->image();
    if (const EngineResult fresh = renderAfresh(*source, thumbnail); !fresh)
        informLater(fresh.message);
    OldImage->setImage(thumbnail);
    restartWork();
    StatusBar1->showMessage(
        QStringLiteral("The picture was changed in the image window; the work starts again "
                       "from it."));
}

void TFilterForm::SetupModePanel()
{
    if (isKernelMode(Mode)) {
        SetupKernelPanel();
        return;
    }
    switch (Mode) {
    case NoiseMode:
        SetupNoisePanel();
        break;
    case ZoomMode:
        SetupZoomPanel();
        break;
    case DistortionMode:
        SetupDistortionPanel();
        break;
    case BadPixelMode:
        SetupBadPixelPanel();
        break;
    case MovementMode:
        SetupMovementPanel();
        break;
    case MedianMode:
    case MeanMode:
        SetupPlainPanel();
        break;
    case HistogramMode:
        SetupHistogramPanel();
        break;
    case LevelMode:
        SetupLevelPanel();
        break;
    case SphereMode:
        SetupSpherePanel();
        break;
    default:
        dialogs().beep();
        break;
    }
}

void TFilterForm::SetupKernelPanel()
{
    const int stored = settingsFile().ReadInteger(FilterSection, "ComboBox1", 0);
    ComboBox1->blockSignals(true);
    ComboBox1->setCurrentIndex(stored >= 0 && stored < KernelCount ? stored : 0);
    ComboBox1->blockSignals(false);
    ComboBox1Change();
}

void TFilterForm::SetupNoisePanel()
{
    Edit2->setText(settingsFile().ReadString(FilterSection, "Edit2", Edit2->text()));
}

void TFilterForm::SetupPlainPanel()
{
    AspectGroupBox->hide();
}

QWidget *TFilterForm::modePanel() const
{
    if (isKernelMode(Mode))
        return Panel3;
    switch (Mode) {
    case NoiseMode:
        return Panel2;
    case HistogramMode:
        return Panel4;
    case LevelMode:
        return Panel6;
    case SphereMode:
        return Panel8;
    case MovementMode:
    case ZoomMode:
    case MedianMode:
    case DistortionMode:
    case MeanMode:
    case BadPixelMode:
        return Panel7;
    default:
        return nullptr;
    }
}

std::optional<FilterStep> TFilterForm::stepForDo()
{
    if (isKernelMode(Mode)) {
        Mode = ComboBox1->currentIndex();
        return kernelStep(Mode);
    }
    switch (Mode) {
    case NoiseMode:
        return noiseStepForDo();
    case HistogramMode:
        return histogramStep(session_.work().ZLow, session_.work().ZHigh);
    case LevelMode: {
        const std::vector<uint8_t> bins(RedBins.begin(), RedBins.end());
        return levelStep(ComboSlop->currentIndex(), ComboSlopOrder->currentIndex(),
                         Histogram_.HistMin, Histogram_.HistMax, bins,
                         ComboSlop->currentIndex() == 0 ? LevelPoints
                                                        : std::vector<std::pair<int, int>>{});
    }
    case ZoomMode:
        ZoomRect_ = orderedZoomRect(ZoomRect_);
        if (!zoomRectCrops(ZoomRect_))
            return std::nullopt;
        return zoomStep(ZoomRect_);
    case DistortionMode:
        return distortionStepForDo();
    case SphereMode:
        return sphereStepForDo();
    default:
        return plainStep(Mode);
    }
}

// The threshold edit's number (0 for a text that is no number) written back in the standard
// form.
std::optional<FilterStep> TFilterForm::noiseStepForDo()
{
    const double percent = parseDouble(Edit2->text().replace(',', '.')).value_or(0);
    Edit2->setText(formatGeneral(percent));
    Edit2->setState(NumericEdit::State::Accepted);
    return noiseStep(Edit2->text());
}

// Movement correction changes the image window's frames directly. Do stays available in every
// mode: where a mode has nothing to run (the bad-pixel editor) it beeps.
void TFilterForm::updateUndoAndTakeOver()
{
    Button1->setEnabled(Mode != MovementMode);
    Button3->setEnabled(Mode != MovementMode);
}

void TFilterForm::showPictures()
{
    renderWork();
    refreshScriptMemo();
}

void TFilterForm::renderWork()
{
    if (!session_.loaded())
        return;
    zoomOutlineShown_ = false;
    if (Mode == BadPixelMode) {
        drawZoomedView();
        return;
    }
    QImage image;
    session_.work().RenderToBitmap(image);
    NewImage->setImage(image);
}

void TFilterForm::refreshScriptMemo()
{
    ScriptMemo->setPlainText(session_.scriptLines().join('\n'));
}

void TFilterForm::ComboBox1Change()
{
    Mode = ComboBox1->currentIndex();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(kernelText(Mode, 3 * r + c));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFont(QFont("Monospace"));
            StringGrid1->setItem(r, c, item);
        }
}

void TFilterForm::Button4Click()
{
    if (Busy || !session_.loaded())
        return;
    if (Mode == MovementMode) {
        CorrectMovement();
        return;
    }
    const std::optional<FilterStep> step = stepForDo();
    if (!step)
        return;
    if (!filterOperation(step->mode)) {
        dialogs().beep();
        return;
    }
    const EngineResult result = runDo(*step);
    if (!result.ok && !result.cancelled && !result.message.isEmpty())
        dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
}

// The step and the drawing of its outcome are one run: a Cancel that came while the step ran is
// looked at before its result is taken, also when the step never looked, and one that comes
// while the result is drawn belongs to the run too. Either way the click does not close the
// window once the run is over.
EngineResult TFilterForm::runDo(const FilterStep &step)
{
    // Busy until the operation has taken in the run's last input.
    const QScopedValueRollback<bool> busy(Busy, true);
    LongOperation operation(this, Button2);
    operation.useWindow(owner());
    const EngineResult result = session_.runCancellable(step, operation);
    showDoOutcome(result);
    return result;
}

void TFilterForm::showDoOutcome(const EngineResult &result)
{
    if (Mode == SphereMode)
        sphereRunEnded(result.ok);
    refreshScriptMemo();
    renderWork();
    if (Mode == LevelMode) {
        // The marks serve one fit; the fit changed the values, so the histogram is counted anew.
        if (result.ok)
            LevelPoints.clear();
        MaskReady = false;
        InitHistogramRange();
    }
    FormResize();
}

void TFilterForm::Button1Click()
{
    if (Busy)
        return;
    if (const EngineResult undone = session_.undo(); !undone && !undone.message.isEmpty())
        dialogs().messageDlg(undone.message, MsgKind::Information, mbOK);
    restartWork();
}

// The window's state around a work picture that is a fresh copy of the source.
void TFilterForm::restartWork()
{
    if (Mode == BadPixelMode)
        ZoomZeroItemClick(false);
    if (Mode == SphereMode)
        ProgressBar1->setValue(0);
    OldImage->update();
    refreshScriptMemo();
    renderWork();
    MaskReady = false;
    LevelPoints.clear();
    if (Mode == HistogramMode || Mode == LevelMode)
        InitHistogramRange();
    if (Mode == HistogramMode) {
        session_.work().FixedRange = true;
        SetCutPercents(0, 0);
        ShowCutPercents();
    }
    FormResize();
}

void TFilterForm::Button2Click()
{
    // While a run is going, the long operation takes this click as its Cancel.
    if (Busy)
        return;
    if (Mode == HistogramMode) {
        // The cursors stored their percentages as they moved; Cancel takes them back.
        storeCutPercents(SavedPercents[0], SavedPercents[1]);
    }
    Mode = NoFilterMode;
    close();
}

void TFilterForm::writeModeSettings()
{
    IniFile &ini = settingsFile();
    if (isKernelMode(Mode))
        ini.WriteInteger(FilterSection, "ComboBox1", ComboBox1->currentIndex());
    if (Mode == LevelMode) {
        ini.WriteInteger(FilterSection, "ComboSlop", ComboSlop->currentIndex());
        ini.WriteInteger(FilterSection, "ComboSlopOrder", ComboSlopOrder->currentIndex());
    }
    if (Mode == NoiseMode)
        ini.WriteString(FilterSection, "Edit2", Edit2->text());
}

void TFilterForm::closeEvent(QCloseEvent *event)
{
    writeModeSettings();
    Mode = NoFilterMode;
    ToolWindow::closeEvent(event);
    // The tool's own image window shows its picture again, whichever window is active now. A
    // take-over closes the window right after announcing what it wrote: the redraw (which may
    // show a box) waits until that handler has returned.
    if (TMDIChild *child = owner())
        child->UpdatePictureLater();
}

void TFilterForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    FormResize();
}

void TFilterForm::FormResize()
{
    const int C = LeftColumn;
    const int statusHeight = StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    Panel1->setGeometry(0, height() - statusHeight - ButtonPanelHeight, C, ButtonPanelHeight);

    const double a = session_.loaded() ? shownAspect(session_.source()) : 1.0;
    QRect thumb;
    if (a < 1)
        thumb = QRect(0, 0, C, layoutRound(C * a));
    else
        thumb = QRect((C - layoutRound(C / a)) / 2, 0, layoutRound(C / a), C);
    Panel5->setGeometry(0, 0, C, thumb.height());
    OldImage->setGeometry(thumb);

    const int top = thumb.height() + 2;
    const int panelHeight = std::max(Panel1->y() - thumb.height() - 4, 0);
    for (QWidget *panel : {Panel2, Panel3, Panel4, Panel6, Panel7, Panel8})
        panel->hide();
    if (Mode == HistogramMode || Mode == LevelMode) {
        layoutHistogramPanels(top, panelHeight);
    } else if (QWidget *panel = modePanel()) {
        panel->setGeometry(0, top, C, panelHeight);
        panel->show();
    }

    const double w = session_.loaded() ? shownAspect(session_.work()) : 1.0;
    const double k = 0.9;
    const int AH = height() - statusHeight;
    const int AW = width() - C;
    int newWidth = 0, newHeight = 0;
    if (w >= 1) {
        newHeight = std::min(layoutRound(AH * k), layoutRound(AW * k * w));
        newWidth = layoutRound(newHeight / w);
    } else {
        newWidth = std::min(layoutRound(AH * k / w), layoutRound(AW * k));
        newHeight = layoutRound(newWidth * w);
    }
    NewImage->setGeometry((width() - C - newWidth) / 2 + C, (height() - newHeight - statusHeight) / 2,
                          std::max(newWidth, 1), std::max(newHeight, 1));
}

namespace {

struct FilterCommand
{
    const char *menuItem;
    int mode;
    bool keepsInstance;
    ToolNeeds needs = ToolNeeds::ImageWindow;
};

// The commands whose operations are built; each further mode adds its row as it lands.
const FilterCommand filterCommands[] = {
    {"LowPassItem", FirstKernelMode, true}, {"NoiseItem", NoiseMode, true},
    {"HistogramItem", HistogramMode, true}, {"SlopeItem", LevelMode, true},
    {"Zoom1", ZoomMode, false},             {"Median1", MedianMode, true},
    {"MeanFilter1", MeanMode, true},         {"DistortionItem", DistortionMode, true},
    {"BadPixelsItem", BadPixelMode, true},   {"Sphere1", SphereMode, true},
    {"MoveCorr1", MovementMode, true, ToolNeeds::SeveralFrames},
};

} // namespace

void registerFilterTool(ToolRegistry &registry)
{
    for (const FilterCommand &command : filterCommands) {
        const int mode = command.mode;
        registry.add({
            .command = QString::fromLatin1(command.menuItem),
            .instanceName = command.keepsInstance ? QStringLiteral("FilterForm") : QString(),
            .needs = command.needs,
            .helpContext = filterModeInfo(mode).helpContext,
            .helpPage = QStringLiteral("filter.html"),
            .create = [mode](const ToolContext &context) -> QWidget * {
                auto *form = new TFilterForm(context, mode);
                if (!form->SetupFilterForm(mode)) {
                    form->close();
                    return nullptr;
                }
                return form;
            },
        });
    }
}
