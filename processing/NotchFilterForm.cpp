// The notch filter window: set-up, peak controls, Scilab runs, chart views and curve file.
#include "processing/NotchFilterForm.h"

#include "data/FileNames.h"
#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "processing/NotchCurveFile.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ToolRegistry.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Used both for the window's own help and for the tool's registry entry, so the two point at one
// help topic.
constexpr int HelpContextNotch = 33;
// The side of the square picture widget; setBitmap scales every bitmap to it and ignores the
// aspect ratio.
constexpr int ImageSide = 256;
// FormCreate fixes the window at this size, so it cannot be maximised.
constexpr int ClientWidth = 992;
constexpr int ClientHeight = 769;
// The peak scroll bar reaches this far (Hz) either side of the peak.
constexpr double PeakReach = 200.0;
// Handed to ToolWindow; the Notch section below holds the Scilab path and the last curve-file
// folder.
const QString WindowSection = QStringLiteral("NotchWindow");
const QString NotchSection = QStringLiteral("Notch");

// A scroll-bar position for a value: rounded half to even and held inside int.
int scrollPosition(double value)
{
    // NaN gets through std::clamp and has no int value, so it maps to 0; clamping before the cast
    // holds, for example, 1e12 at INT_MAX instead of an undefined conversion.
    if (std::isnan(value))
        return 0;
    return int(std::clamp(roundHalfEven(value), double(INT_MIN), double(INT_MAX)));
}

QString programFolder()
{
    // The trailing slash lets the folder serve as the save dialog's default folder.
    return QCoreApplication::applicationDirPath() + '/';
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QScrollBar *makeScrollBar(QWidget *parent, const char *name)
{
    auto *bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(name);
    // A placeholder range until setUpPeakControls sets the real ones from the spectrum.
    bar->setRange(0, 100);
    bar->setPageStep(0);
    return bar;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

void setTextColour(QLineEdit *edit, const QColor &colour)
{
    // The palette is copied and only its Text role changed, so the edit keeps its other colours.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
}

QLineSeries *makeSeries(const char *name, const QColor &colour)
{
    auto *series = new QLineSeries;
    series->setObjectName(name);
    QPen pen(colour);
    pen.setWidth(2);
    series->setPen(pen);
    return series;
}

// Ticks at round values (1, 2 or 5 times a power of ten) about an eighth of the data range apart;
// the range grows to the ticks next to the data.
void setNiceRange(QValueAxis *axis, double low, double high)
{
    // Example: low 0 and high 37 give raw 4.625 and power 1; 1 and 2 fall below raw, so the step
    // is 5, the range becomes 0..40 and the tick count 9.
    const double raw = (high - low) / 8;
    // log10 needs a positive span, so high must exceed low; fitAxes makes sure of this before each
    // call.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Fallback when raw exceeds five times the power: raw 7 with power 1 gives step 10.
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) {
            step = factor * power;
            break;
        }
    }
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    axis->setRange(first, last);
    // lround instead of truncation, because dividing two multiples of the step can come out just
    // below the whole count.
    axis->setTickCount(int(std::lround((last - first) / step)) + 1);
}

} // namespace

TNotchImage::TNotchImage(QWidget *parent) : QWidget(parent)
{
    setFixedSize(ImageSide, ImageSide);
    // paintEvent covers the whole area on each call, with the image or with the window colour, so
    // Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TNotchImage::setBitmap(const QImage &bitmap)
{
    // Scaled once: the picture may hold millions of pixels.
    shown_ = bitmap.isNull()
        ? QImage()
        : bitmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void TNotchImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (shown_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(rect(), shown_);
}

TNotchFilterForm *TNotchFilterForm::create(TMDIChild *window)
{
    // Without an image window that holds a current picture, no window is made and the caller gets
    // nullptr.
    if (!window || !window->Document.currentPicture())
        return nullptr;
    auto *form = new TNotchFilterForm(window);
    // The window is shown before set-up, so the spectrum computation and any set-up message
    // dialogs come with the window already on screen.
    form->show();
    form->SetupNotchFilterForm(window);
    form->raise();
    form->activateWindow();
    return form;
}

TNotchFilterForm::TNotchFilterForm(TMDIChild *window)
    : ToolWindow(window, QStringLiteral("Notch Filter of "), HelpContextNotch, WindowSection)
{
    setObjectName(QStringLiteral("NotchFilterForm"));
    // All controls are built here, before create runs SetupNotchFilterForm on them.
    FormCreate();
}

TNotchFilterForm::~TNotchFilterForm() = default;

void TNotchFilterForm::FormCreate()
{
    buildControls();
    setFixedSize(ClientWidth, ClientHeight);
    // The maximise button goes because the size is fixed, and the minimise button is added.
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::WindowMinimizeButtonHint);
    placeFromSettings(QPoint(200, 200));
}

void TNotchFilterForm::buildControls()
{
    Image1 = new TNotchImage(this);
    Image1->setObjectName("Image1");
    // Chart1 has to exist before the layout below adds it.
    buildChart();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    // No size grip, because the window cannot be resized.
    StatusBar1->setSizeGripEnabled(false);

    auto *top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addWidget(buildControlPanel(), 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->addLayout(top);
    layout->addWidget(Chart1, 1);
    layout->addWidget(StatusBar1);
}

QWidget *TNotchFilterForm::buildControlPanel()
{
    auto *panel = new QWidget(this);
    Label5 = makeLabel(panel, "Label5", "frequency peak:");
    FreqPeakEdit = makeEdit(panel, "FreqPeakEdit");
    FreqPeakScrollBar = makeScrollBar(panel, "FreqPeakScrollBar");
    Label4 = makeLabel(panel, "Label4", "bandwidth (Hz):");
    BandwidthEdit = makeEdit(panel, "BandwidthEdit");
    BandWidthScrollBar = makeScrollBar(panel, "BandWidthScrollBar");
    // textChanged also fires on a setText from code, so filling an edit during set-up moves its
    // scroll bar through editChanged.
    connect(FreqPeakEdit, &QLineEdit::textChanged, this, [this] { FreqPeakEditChange(); });
    connect(BandwidthEdit, &QLineEdit::textChanged, this, [this] { BandwidthEditChange(); });
    connect(FreqPeakScrollBar, &QScrollBar::valueChanged, this,
            [this] { FreqPeakScrollBarChange(); });
    connect(BandWidthScrollBar, &QScrollBar::valueChanged, this,
            [this] { BandWidthScrollBarChange(); });

    StartFreqFilter = makeButton(panel, "StartFreqFilter", "SciLab Freq Filter");
    StartTimeFilter = makeButton(panel, "StartTimeFilter", "SciLab Time Filter");
    connect(StartFreqFilter, &QPushButton::clicked, this, [this] { StartFreqFilterClick(); });
    connect(StartTimeFilter, &QPushButton::clicked, this, [this] { StartTimeFilterClick(); });

    XAxisRadioGroup = new QGroupBox(QStringLiteral("View"), panel);
    XAxisRadioGroup->setObjectName("XAxisRadioGroup");
    FreqRadioButton = new QRadioButton(QStringLiteral("Freq (Hz)"), XAxisRadioGroup);
    FreqRadioButton->setObjectName("FreqRadioButton");
    // The frequency view is the starting view; PlotLineSpectrum reads this check.
    FreqRadioButton->setChecked(true);
    TimeRadioButton = new QRadioButton(QStringLiteral("Time (s)"), XAxisRadioGroup);
    TimeRadioButton->setObjectName("TimeRadioButton");
    auto *radios = new QVBoxLayout(XAxisRadioGroup);
    radios->addWidget(FreqRadioButton);
    radios->addWidget(TimeRadioButton);
    // toggled also fires for the button that loses its check, so each handler returns unless its
    // own button is checked.
    connect(FreqRadioButton, &QRadioButton::toggled, this, [this] { FreqRadioButtonChange(); });
    connect(TimeRadioButton, &QRadioButton::toggled, this, [this] { TimeRadioButtonChange(); });

    Label8 = makeLabel(panel, "Label8", "Path to Scilab:");
    SciLabPathEdit = makeEdit(panel, "SciLabPathEdit");
    SearchSciLabButton = makeButton(panel, "SearchSciLabButton", "search");
    connect(SearchSciLabButton, &QPushButton::clicked, this, [this] { SearchSciLabButtonClick(); });
    // The Scilab location controls stay hidden unless checkScilabLocation rejects SciLabPath.
    for (QWidget *location : {static_cast<QWidget *>(Label8), static_cast<QWidget *>(SciLabPathEdit),
                              static_cast<QWidget *>(SearchSciLabButton)})
        location->setVisible(false);

    RefusalLabel = makeLabel(panel, "RefusalLabel", {});
    RefusalLabel->setWordWrap(true);
    RefusalLabel->setStyleSheet(QStringLiteral("color: #a00000"));
    // Only setUpPictures shows this label, when the picture is refused.
    RefusalLabel->setVisible(false);

    CancelButton = makeButton(panel, "CancelButton", "Cancel");
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    setCancelButton(CancelButton);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->addWidget(Label5, 0, 0);
    grid->addWidget(FreqPeakEdit, 0, 1);
    grid->addWidget(FreqPeakScrollBar, 0, 2);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(BandwidthEdit, 1, 1);
    grid->addWidget(BandWidthScrollBar, 1, 2);
    auto *runs = new QHBoxLayout;
    runs->addWidget(StartFreqFilter);
    runs->addWidget(StartTimeFilter);
    runs->addStretch(1);
    grid->addLayout(runs, 2, 0, 1, 3);
    grid->addWidget(XAxisRadioGroup, 3, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(RefusalLabel, 4, 0, 1, 3);
    grid->addWidget(Label8, 5, 0);
    grid->addWidget(SciLabPathEdit, 5, 1, 1, 2);
    grid->addWidget(SearchSciLabButton, 6, 1, Qt::AlignLeft);
    grid->addWidget(CancelButton, 7, 2, Qt::AlignRight | Qt::AlignBottom);
    // Row 7 takes the spare height and pushes Cancel to the bottom; column 2 gives the scroll bars
    // the spare width.
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(2, 1);
    FreqPeakEdit->setFixedWidth(140);
    BandwidthEdit->setFixedWidth(140);
    return panel;
}

void TNotchFilterForm::buildChart()
{
    Chart = new QChart;
    Chart->legend()->hide();
    Chart->setMargins(QMargins(4, 4, 4, 4));
    // Series 1 holds the measured curve and series 2 the filtered result of a run;
    // PlotLineSpectrum empties series 2.
    Chart1LineSeries1 = makeSeries("Chart1LineSeries1", Qt::blue);
    Chart1LineSeries2 = makeSeries("Chart1LineSeries2", QColor(0, 160, 0));
    Chart->addSeries(Chart1LineSeries1);
    Chart->addSeries(Chart1LineSeries2);
    LeftAxis = new QValueAxis;
    BottomAxis = new QValueAxis;
    for (QValueAxis *axis : {LeftAxis, BottomAxis}) {
        // A fixed tick count: dynamic ticks make every range change slow on long series.
        axis->setTickType(QValueAxis::TicksFixed);
        // Only the starting count; setNiceRange replaces the range and the tick count at each fit.
        axis->setTickCount(9);
        axis->setLabelFormat(QStringLiteral("%.4g"));
    }
    LeftAxis->setTitleText(QStringLiteral("log(Ampl)"));
    BottomAxis->setTitleText(QStringLiteral("Freq (Hz)"));
    Chart->addAxis(LeftAxis, Qt::AlignLeft);
    Chart->addAxis(BottomAxis, Qt::AlignBottom);
    // Attached only after both axes were added to the chart, as attachAxis requires.
    for (QLineSeries *series : {Chart1LineSeries1, Chart1LineSeries2}) {
        series->attachAxis(LeftAxis);
        series->attachAxis(BottomAxis);
    }
    Chart1 = new QChartView(Chart, this);
    Chart1->setObjectName("Chart1");
    Chart1->setMinimumSize(960, 400);
    Chart1->setRenderHint(QPainter::Antialiasing);
    // Tracking on the viewport sends moves without a pressed button, and the event filter passes
    // them to Chart1MouseMove.
    Chart1->setMouseTracking(true);
    Chart1->viewport()->setMouseTracking(true);
    Chart1->viewport()->installEventFilter(this);
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    SaveCurveItem = PopupMenu1->addAction(QStringLiteral("Save as *.dat"));
    SaveCurveItem->setObjectName("SaveCurveItem");
    connect(SaveCurveItem, &QAction::triggered, this, [this] { SaveCurveItemClick(); });
    // The request position is in Chart1 coordinates, so it is mapped to global ones for the popup.
    connect(Chart1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenu1->popup(Chart1->mapToGlobal(at)); });
}

// --- set-up ------------------------------------------------------------------------------------

void TNotchFilterForm::SetupNotchFilterForm(TMDIChild *window)
{
    const TSXMPicture *source = window ? window->Document.currentPicture() : nullptr;
    if (!source)
        return;
    const QString scriptFolder = scilabScriptFolder();
    // A missing frequency script only brings a warning; set-up goes on.
    if (!QFileInfo(QDir(scriptFolder).filePath(QLatin1String(NotchFrequencyScript))).isFile())
        dialogs().showMessage(missingScriptMessage(QLatin1String(NotchFrequencyScript)));
    // The order matters: setUpPictures fills the spectrum, which is plotted next and then feeds
    // the peak controls.
    setUpScilabLocation();
    setUpPictures(*source);
    PlotLineSpectrum();
    // After a refusal or a failed computation the spectrum is empty, and the peak controls keep
    // their placeholders, because setUpPeakControls would index an empty vector.
    if (Spectrum.Amplitudes.empty())
        return;
    setUpPeakControls();
}

void TNotchFilterForm::setUpPictures(const TSXMPicture &source)
{
    // Kept for the frequency run's parameters; Cols also goes to the time run.
    Cols = source.XPixel;
    LineRate = source.ScanPara.Speed;
    WorkPicture = std::make_unique<TSXMPicture>();
    SignalPicture = std::make_unique<TSXMPicture>();
    // A non-empty refusal text stops the spectrum computation before it starts and becomes the
    // failure message.
    const QString refusal = lineSpectrumRefusal(Cols, LineRate);
    EngineResult result = refusal.isEmpty()
        ? ComputeLineSpectrum(source, LineRate, *WorkPicture, *SignalPicture, Spectrum)
        : EngineResult::failure(refusal);
    // EngineResult tests true on success; the window then keeps the computed pictures and
    // spectrum.
    if (result)
        return;
    // The window stays open on the picture itself; nothing can be filtered.
    EngineResult copied = WorkPicture->CopyPicture(source);
    // The second copy is tried only after the first succeeded, so copied ends up holding the first
    // failure.
    if (copied)
        copied = SignalPicture->CopyPicture(source);
    if (!copied) {
        dialogs().messageDlg(copied.message, MsgKind::Information, mbOK);
        // Both pictures are replaced by fresh ones, whatever the failed copy left in them.
        WorkPicture = std::make_unique<TSXMPicture>();
        SignalPicture = std::make_unique<TSXMPicture>();
    }
    // With the spectrum cleared, the chart stays empty and both run handlers return at once.
    Spectrum = {};
    StartFreqFilter->setEnabled(false);
    StartTimeFilter->setEnabled(false);
    RefusalLabel->setText(result.message);
    RefusalLabel->setVisible(true);
    dialogs().showMessage(result.message);
}

void TNotchFilterForm::setUpScilabLocation()
{
    // An empty saved path, as on the first run, falls back to the default location.
    SciLabPath = settingsFile().ReadString(NotchSection, "sciLabPath", QString());
    if (SciLabPath.isEmpty())
        SciLabPath = defaultScilabPath();
    SciLabPathEdit->setText(SciLabPath);
    // Only reveals the location controls when the path is not accepted; its result is not used
    // here.
    checkScilabLocation();
}

void TNotchFilterForm::setUpPeakControls()
{
    PeakIndex = FindSpectrumPeak(Spectrum.Amplitudes);
    PeakFreq = Spectrum.Frequencies[std::size_t(PeakIndex)];
    FreqPeakEdit->setText(formatGeneral(PeakFreq));
    {
        // Range and position in one step: the clamp to the new range is no change of its own.
        const QSignalBlocker quiet(FreqPeakScrollBar);
        // Example: a peak at 50.3 Hz gives the range -150..250, which is PeakFreq minus and plus
        // PeakReach, rounded.
        FreqPeakScrollBar->setRange(scrollPosition(PeakFreq - PeakReach),
                                    scrollPosition(PeakFreq + PeakReach));
    }
    FreqPeakScrollBar->setValue(scrollPosition(PeakFreq));
    BandWidthScrollBar->setMinimum(0);
    // The bandwidth bar reaches from 0 to the highest frequency of the spectrum.
    BandWidthScrollBar->setMaximum(
        scrollPosition(*std::max_element(Spectrum.Frequencies.begin(), Spectrum.Frequencies.end())));
    Bandwidth = EstimatePeakBandwidth(Spectrum.Frequencies, Spectrum.Amplitudes, PeakIndex);
    // Through textChanged and editChanged, this also moves the bandwidth bar.
    BandwidthEdit->setText(formatGeneral(Bandwidth));
}

bool TNotchFilterForm::checkScilabLocation()
{
    if (scilabLocationAccepted(SciLabPath))
        return true;
    // Nothing in this window hides these controls again once they are shown; the red text turns
    // black only after a file is picked in SearchSciLabButtonClick.
    Label8->setVisible(true);
    SciLabPathEdit->setVisible(true);
    setTextColour(SciLabPathEdit, Qt::red);
    SearchSciLabButton->setVisible(true);
    return false;
}

void TNotchFilterForm::SearchSciLabButtonClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Scilab console");
    // The dialog opens in the folder of the path now in the edit.
    request.folder = QFileInfo(SciLabPathEdit->text()).absolutePath();
    request.fileName = QStringLiteral("scilab-cli");
    request.filter = QStringLiteral("Scilab console (scilab-cli);;All Files (*)");
    const QStringList chosen = dialogs().openFileNames(request, false);
    if (!chosen.isEmpty()) {
        SciLabPathEdit->setText(chosen.front());
        setTextColour(SciLabPathEdit, Qt::black);
    }
    // SciLabPath is taken from the edit only here, so a typed path counts once search is clicked,
    // even when the dialog is then cancelled.
    SciLabPath = SciLabPathEdit->text();
}

// --- edits and scroll bars ---------------------------------------------------------------------

void TNotchFilterForm::editChanged(QLineEdit *edit, QScrollBar *bar)
{
    const QString text = edit->text();
    // Empty text is passed over silently, so the user can clear the edit and type again.
    if (text.isEmpty())
        return;
    const std::optional<double> value = parseDouble(text);
    if (!value) {
        // Shown on each change that does not parse, which means on each such keystroke.
        dialogs().showMessage(QStringLiteral("Please write a float number."));
        return;
    }
    // The flag stops scrollBarChanged from writing the rounded position back, which would
    // otherwise replace a typed 12.7 with 13 while the user types. A value outside the bar's range
    // leaves the bar at its nearest end.
    ScrollSyncEnabled = false;
    bar->setValue(scrollPosition(*value));
    ScrollSyncEnabled = true;
}

void TNotchFilterForm::scrollBarChanged(QLineEdit *edit, QScrollBar *bar)
{
    // The edit gets the integer position, and through textChanged that runs editChanged; setting
    // the bar to the value it already holds emits no further change, so the loop ends.
    if (ScrollSyncEnabled)
        edit->setText(QString::number(bar->value()));
}

void TNotchFilterForm::BandwidthEditChange() { editChanged(BandwidthEdit, BandWidthScrollBar); }
void TNotchFilterForm::FreqPeakEditChange() { editChanged(FreqPeakEdit, FreqPeakScrollBar); }
void TNotchFilterForm::BandWidthScrollBarChange()
{
    scrollBarChanged(BandwidthEdit, BandWidthScrollBar);
}
void TNotchFilterForm::FreqPeakScrollBarChange()
{
    scrollBarChanged(FreqPeakEdit, FreqPeakScrollBar);
}

// --- chart -------------------------------------------------------------------------------------

void TNotchFilterForm::setSeries(QLineSeries *series, const QList<QPointF> &points)
{
    // One replace, one redraw: appending point by point redraws the chart each time.
    series->replace(points);
}

void TNotchFilterForm::fitAxes()
{
    // If there is no finite point at all, both axes fall back to 0..1.
    double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
    bool any = false;
    for (const QLineSeries *series : {Chart1LineSeries1, Chart1LineSeries2}) {
        for (const QPointF &p : series->points()) {
            // Non-finite points are left out, so a single NaN or infinity cannot spread to the
            // whole range.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            // The first finite point seeds both ranges, so the 0..1 defaults cannot widen the
            // result.
            if (!any) {
                xLow = xHigh = p.x();
                yLow = yHigh = p.y();
                any = true;
            }
            xLow = std::min(xLow, p.x());
            xHigh = std::max(xHigh, p.x());
            yLow = std::min(yLow, p.y());
            yHigh = std::max(yHigh, p.y());
        }
    }
    // A single x or y value, for example 5, becomes 5..6, which gives setNiceRange a positive
    // span.
    if (xHigh <= xLow)
        xHigh = xLow + 1;
    if (yHigh <= yLow)
        yHigh = yLow + 1;
    setNiceRange(BottomAxis, xLow, xHigh);
    setNiceRange(LeftAxis, yLow, yHigh);
}

void TNotchFilterForm::showPicture(TSXMPicture *picture)
{
    // A missing or empty picture clears the image to the window colour.
    if (!picture || !picture->hasData()) {
        Image1->setBitmap({});
        return;
    }
    QImage bitmap;
    picture->RenderToBitmap(bitmap);
    Image1->setBitmap(bitmap);
}

void TNotchFilterForm::PlotLineSpectrum()
{
    QList<QPointF> points;
    if (FreqRadioButton->isChecked()) {
        points.reserve(qsizetype(Spectrum.Frequencies.size()));
        for (std::size_t i = 0; i < Spectrum.Frequencies.size(); ++i)
            points.append({Spectrum.Frequencies[i], std::log10(Spectrum.Amplitudes[i] + 1)});
        showPicture(WorkPicture.get());
    } else {
        points.reserve(qsizetype(Spectrum.Times.size()));
        for (std::size_t i = 0; i < Spectrum.Times.size(); ++i)
            points.append({Spectrum.Times[i], Spectrum.TimeSignal[i]});
        showPicture(SignalPicture.get());
    }
    // The filtered series is emptied so that a run's result does not stay on after the plain curve
    // is redrawn.
    setSeries(Chart1LineSeries2, {});
    setSeries(Chart1LineSeries1, points);
    fitAxes();
}

void TNotchFilterForm::FreqRadioButtonChange()
{
    if (!FreqRadioButton->isChecked())
        return;
    LeftAxis->setTitleText(QStringLiteral("log(Ampl)"));
    BottomAxis->setTitleText(FreqRadioButton->text());
    // A frequency read-out in the status bar would be wrong on the time axis, so it is cleared.
    StatusBar1->clearMessage();
    PlotLineSpectrum();
}

void TNotchFilterForm::TimeRadioButtonChange()
{
    if (!TimeRadioButton->isChecked())
        return;
    // The time view plots the raw values, so its title drops the log.
    LeftAxis->setTitleText(QStringLiteral("Ampl"));
    BottomAxis->setTitleText(TimeRadioButton->text());
    StatusBar1->clearMessage();
    PlotLineSpectrum();
}

void TNotchFilterForm::forceView(bool frequency)
{
    // Checking the other button runs both change handlers; the newly checked one redraws.
    (frequency ? FreqRadioButton : TimeRadioButton)->setChecked(true);
}

void TNotchFilterForm::Chart1MouseMove(QPoint position)
{
    // Widget position goes to the scene, the scene to the chart item, then to data values on the
    // axes of series 1, which both series share.
    const QPointF scene = Chart1->mapToScene(position);
    const double x = Chart->mapToValue(Chart->mapFromScene(scene), Chart1LineSeries1).x();
    const QString prefix = FreqRadioButton->isChecked() ? QStringLiteral("Frequency: ")
                                                        : QStringLiteral("Time: ");
    StatusBar1->showMessage(prefix + FormatValue(2, x));
}

bool TNotchFilterForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1->viewport() && event->type() == QEvent::MouseMove)
        Chart1MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
    // The event always goes on to ToolWindow; the filter only reads the move.
    return ToolWindow::eventFilter(watched, event);
}

// --- curve file --------------------------------------------------------------------------------

void TNotchFilterForm::SaveCurveItemClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save as *.dat");
    // The folder saved into last time, or the program folder the first time.
    request.folder = settingsFile().ReadString(NotchSection, "Path", programFolder());
    request.fileName = curveFileProposal(windowTitle()).left(255);
    request.filter = QStringLiteral(".dat (*.dat)");
    request.defaultSuffix = QStringLiteral("dat");
    const QString path = dialogs().saveFileName(request);
    if (path.isEmpty())
        return;
    // With an empty chart nothing is written, yet the chosen folder is still remembered below.
    if (Chart1LineSeries1->count() > 0) {
        const bool frequencyView = FreqRadioButton->isChecked();
        // A third column is added only when a filtered series is on the chart; amplitudes are
        // written as values, not as the plotted logarithms.
        const bool results = Chart1LineSeries2->count() > 0;
        std::vector<const std::vector<double> *> columns;
        if (frequencyView)
            columns = {&Spectrum.Frequencies, &Spectrum.Amplitudes};
        else
            columns = {&Spectrum.Times, &Spectrum.TimeSignal};
        if (results)
            columns.push_back(frequencyView ? &FilteredAmplitudes : &FilteredSignal);
        // writeCurveFile refuses the whole file when a column is shorter than the first, for
        // example a time result with fewer values than there are samples.
        if (!writeCurveFile(path, columns)) {
            dialogs().messageDlg(QStringLiteral("Save not complete!"), MsgKind::Information,
                                 mbOK);
            return;
        }
    }
    // Reached only after a successful write, or when there was nothing to write.
    settingsFile().WriteString(NotchSection, "Path", folderOf(path));
}

// --- runs --------------------------------------------------------------------------------------

NotchRunSetup TNotchFilterForm::runSetup() const
{
    return {SciLabPath, scilabScriptFolder(), ScilabTimeoutMs};
}

bool TNotchFilterForm::scilabReady()
{
    // SciLabPath is checked again at each run, so a path picked with search takes effect.
    if (checkScilabLocation())
        return true;
    dialogs().showMessage(QStringLiteral("Please chose the directory to scilab-cli"));
    return false;
}

void TNotchFilterForm::showRunMessage(const NotchRunOutcome &outcome)
{
    if (outcome.message.isEmpty())
        return;
    // ErrorDialog outcomes get a modal error box; any other kind goes through showMessage.
    if (outcome.kind == NotchMessageKind::ErrorDialog)
        dialogs().messageDlg(outcome.message, MsgKind::Error, mbOK);
    else
        dialogs().showMessage(outcome.message);
}

void TNotchFilterForm::StartFreqFilterClick()
{
    // After a refused picture the spectrum is empty and there is nothing to filter.
    if (Spectrum.Amplitudes.empty())
        return;
    // Switches to the frequency view first, which redraws the plain spectrum when the time view
    // was on.
    forceView(true);
    // Both values are read from the edits, not from the integer scroll positions, so decimals
    // count.
    const std::optional<double> bandwidth = parseDouble(BandwidthEdit->text());
    const std::optional<double> notch = parseDouble(FreqPeakEdit->text());
    if (!bandwidth || !notch) {
        dialogs().showMessage(QStringLiteral("Some of the given arguments seem to be wrong."));
        return;
    }
    // Stored even when Scilab is not found below.
    Bandwidth = *bandwidth;
    NotchFreq = *notch;
    if (!scilabReady())
        return;
    // If the window is deleted during the run, this QPointer reads null and no member is touched
    // afterwards.
    const QPointer<TNotchFilterForm> alive(this);
    FrequencyResult result;
    NotchRunOutcome outcome;
    {
        // The block ends the long operation before anything is drawn or shown.
        LongOperation operation(this, CancelButton, QStringLiteral("Scilab: frequency filter"));
        operation.useWindow(owner());
        outcome = runFrequencyFilter(runSetup(), {Cols, LineRate, Bandwidth, NotchFreq},
                                     Spectrum.Frequencies, Spectrum.Amplitudes, result,
                                     operation);
    }
    if (!alive || outcome.cancelled)
        return;
    // Only a run that actually ran draws a result; any other outcome only shows its message.
    if (outcome.ran)
        drawFrequencyResult(result);
    showRunMessage(outcome);
}

void TNotchFilterForm::drawFrequencyResult(const FrequencyResult &result)
{
    // Values of zero or below have no logarithm: no point, the value is kept.
    QList<QPointF> measured, filtered;
    // FilteredAmplitudes keeps every y2, zero and negative ones too, so it has one value per
    // result point while the plotted series may have fewer.
    FilteredAmplitudes.clear();
    for (const FrequencyPoint &p : result.points) {
        if (p.y > 0)
            measured.append({p.x, std::log10(p.y)});
        if (p.y2 > 0)
            filtered.append({p.x, std::log10(p.y2)});
        FilteredAmplitudes.push_back(p.y2);
    }
    setSeries(Chart1LineSeries1, measured);
    setSeries(Chart1LineSeries2, filtered);
    fitAxes();
}

void TNotchFilterForm::StartTimeFilterClick()
{
    // Nothing to filter when the picture was refused.
    if (Spectrum.TimeSignal.empty())
        return;
    forceView(false);
    const NotchRunSetup setup = runSetup();
    // A missing time script only brings a warning; the run still goes ahead if Scilab is found.
    if (!QFileInfo(QDir(setup.scriptFolder).filePath(QLatin1String(NotchTimeScript))).isFile())
        dialogs().showMessage(missingScriptMessage(QLatin1String(NotchTimeScript)));
    if (!scilabReady())
        return;
    const QPointer<TNotchFilterForm> alive(this);
    TimeResult result;
    NotchRunOutcome outcome;
    {
        LongOperation operation(this, CancelButton, QStringLiteral("Scilab: time filter"));
        operation.useWindow(owner());
        outcome = runTimeFilter(setup, Cols, Spectrum.Times, Spectrum.TimeSignal, result,
                                operation);
    }
    if (!alive || outcome.cancelled)
        return;
    // Once Scilab has run, the chart shows only what its result gives.
    if (outcome.ran || outcome.kind == NotchMessageKind::ErrorDialog)
        drawTimeResult(result);
    showRunMessage(outcome);
}

void TNotchFilterForm::drawTimeResult(const TimeResult &result)
{
    // Lines beyond the samples have no time: they are left out.
    const std::size_t count = std::min(result.values.size(), Spectrum.Times.size());
    // FilteredSignal holds only the drawn values, and the curve file writes them as its third
    // column.
    FilteredSignal.assign(result.values.begin(), result.values.begin() + qsizetype(count));
    QList<QPointF> measured, filtered;
    for (std::size_t i = 0; i < count; ++i) {
        measured.append({Spectrum.Times[i], Spectrum.TimeSignal[i]});
        filtered.append({Spectrum.Times[i], FilteredSignal[i]});
    }
    setSeries(Chart1LineSeries1, measured);
    setSeries(Chart1LineSeries2, filtered);
    fitAxes();
}

// --- closing -----------------------------------------------------------------------------------

void TNotchFilterForm::CancelButtonClick()
{
    // While Scilab runs, the run's long operation takes this click as its Cancel; the window
    // stays.
    if (LongOperation::isBusy(this))
        return;
    close();
}

void TNotchFilterForm::closeEvent(QCloseEvent *event)
{
    ToolWindow::closeEvent(event);
    // A close that ToolWindow refused leaves the saved path unchanged.
    if (!event->isAccepted())
        return;
    // The path is written at each accepted close, including when it is the default one.
    settingsFile().WriteString(NotchSection, "sciLabPath", SciLabPath);
}

void registerNotchFilterTool(ToolRegistry &registry)
{
    registry.add({.command = QStringLiteral("Notch1"),
                  .instanceName = QStringLiteral("NotchFilterForm"),
                  .helpContext = HelpContextNotch,
                  .helpPage = QStringLiteral("notch-filter.html"),
                  .create = [](const ToolContext &context) -> QWidget * {
                      // The registry gets nullptr when the image window has no current picture.
                      return TNotchFilterForm::create(context.imageWindow());
                  }});
}
