// The notch filter window: the line spectrum of one picture, its strongest peak and width in two
// edits coupled to scroll bars, the two filter runs through Scilab, the chart with its frequency
// and time views, and the curve file.
#pragma once

#include "processing/NotchScilab.h"
#include "processing/NotchFrequencies.h"
#include "shell/ToolWindow.h"

#include <QImage>
#include <memory>
#include <vector>

class QAction;
class QChart;
class QChartView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStatusBar;
class QValueAxis;
class TMDIChild;
class TSXMPicture;
class ToolRegistry;

// The 256 x 256 picture of the notch window: a bitmap stretched over the whole area.
class TNotchImage : public QWidget
{
    Q_OBJECT

public:
    explicit TNotchImage(QWidget *parent = nullptr);
    void setBitmap(const QImage &bitmap);
    const QImage &shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage shown_;
};

class TNotchFilterForm : public ToolWindow
{
    Q_OBJECT

public:
    // Creates the window on the current picture of `window`, sets it up and shows it.
    static TNotchFilterForm *create(TMDIChild *window);

    explicit TNotchFilterForm(TMDIChild *window);
    ~TNotchFilterForm() override;

    // Controls, each with its name as objectName.
    QLabel *Label8 = nullptr;
    QLineEdit *SciLabPathEdit = nullptr;
    QPushButton *SearchSciLabButton = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *BandwidthEdit = nullptr;
    QScrollBar *BandWidthScrollBar = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *FreqPeakEdit = nullptr;
    QScrollBar *FreqPeakScrollBar = nullptr;
    QPushButton *StartFreqFilter = nullptr;
    QPushButton *StartTimeFilter = nullptr;
    TNotchImage *Image1 = nullptr;
    QChartView *Chart1 = nullptr;
    QChart *Chart = nullptr;
    QLineSeries *Chart1LineSeries1 = nullptr;
    QLineSeries *Chart1LineSeries2 = nullptr;
    QValueAxis *LeftAxis = nullptr;
    QValueAxis *BottomAxis = nullptr;
    QGroupBox *XAxisRadioGroup = nullptr;
    QRadioButton *FreqRadioButton = nullptr;
    QRadioButton *TimeRadioButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *SaveCurveItem = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *RefusalLabel = nullptr;
    QPushButton *CancelButton = nullptr;

    // Set-up: the pictures, the spectrum, peak and bandwidth, the Scilab location.
    void SetupNotchFilterForm(TMDIChild *window);
    void PlotLineSpectrum();

    // Handlers.
    void BandwidthEditChange();
    void FreqPeakEditChange();
    void BandWidthScrollBarChange();
    void FreqPeakScrollBarChange();
    void SearchSciLabButtonClick();
    void StartFreqFilterClick();
    void StartTimeFilterClick();
    void FreqRadioButtonChange();
    void TimeRadioButtonChange();
    void SaveCurveItemClick();
    void Chart1MouseMove(QPoint position);
    void CancelButtonClick();

    // State.
    std::unique_ptr<TSXMPicture> WorkPicture;
    std::unique_ptr<TSXMPicture> SignalPicture;
    QString SciLabPath;
    int32_t Cols = 0;
    double LineRate = 0;
    double PeakFreq = 0;
    double NotchFreq = 0;
    double Bandwidth = 0;
    int32_t PeakIndex = 0;
    bool ScrollSyncEnabled = false;
    LineSpectrum Spectrum;
    std::vector<double> FilteredAmplitudes;
    std::vector<double> FilteredSignal;
    // Time limit of one Scilab run (tests shorten it).
    int ScilabTimeoutMs = 300000;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    QWidget *buildControlPanel();
    void buildChart();
    void FormCreate();
    // Set-up steps.
    void setUpPictures(const TSXMPicture &source);
    void setUpScilabLocation();
    void setUpPeakControls();
    // The location controls shown when Scilab is not where SciLabPath says; true when it is.
    bool checkScilabLocation();
    // Edit ↔ scroll-bar coupling shared by both pairs.
    void editChanged(QLineEdit *edit, QScrollBar *bar);
    void scrollBarChanged(QLineEdit *edit, QScrollBar *bar);
    // Chart drawing.
    void setSeries(QLineSeries *series, const QList<QPointF> &points);
    void fitAxes();
    void showPicture(TSXMPicture *picture);
    // Moves to the frequency (true) or time view, redrawing when the view changes.
    void forceView(bool frequency);
    // Runs and their results.
    NotchRunSetup runSetup() const;
    bool scilabReady();
    void showRunMessage(const NotchRunOutcome &outcome);
    void drawFrequencyResult(const FrequencyResult &result);
    void drawTimeResult(const TimeResult &result);
};

// Adds the Notch Filter command (enabled only when [MainForm] Notch is 1).
void registerNotchFilterTool(ToolRegistry &registry);
