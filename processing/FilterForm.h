// The filter tool window: one window for the kernel filters, spike removal, histogram range,
// movement correction, levelling, zoom crop, sphere, median, distortion, mean and bad pixels.
// The work itself is FilterSession's; this window holds the controls, turns them into steps and
// writes the result back into the image window.
#pragma once

#include "data/ImageDocument.h"
#include "platform/LongOperation.h"
#include "processing/BadPixelZoom.h"
#include "processing/Crop.h"
#include "processing/FilterModes.h"
#include "processing/FilterSession.h"
#include "processing/Histogram.h"
#include "shell/Childwin.h" // ToolWindow::owner() needs the complete type
#include "shell/ToolContext.h"
#include "shell/ToolWindow.h"

#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class NumericEdit;
class PictureView;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class QStatusBar;
class QTableWidget;
class ToolRegistry;

class TFilterForm : public ToolWindow
{
    Q_OBJECT

public:
    // FormCreate: a window for `mode` on the context's image window (caption prefix and help
    // context of the mode); SetupFilterForm then prepares it.
    TFilterForm(const ToolContext &context, int mode);
    ~TFilterForm() override;

    // Copies the owner's current picture into the work picture, shows the mode's panel with its
    // stored settings, and lays the window out. A mode outside 0-24 beeps and leaves every panel
    // hidden. False when the picture could not be copied (after showing why).
    bool SetupFilterForm(int mode);

    // Controls, each with its name as objectName.
    QWidget *Panel1 = nullptr; // the four buttons, bottom of the left column
    QWidget *Panel2 = nullptr; // spike threshold
    QWidget *Panel3 = nullptr; // kernel choice
    QWidget *Panel4 = nullptr; // histogram (modes 16 and 18)
    QWidget *Panel5 = nullptr; // frame of OldImage
    QWidget *Panel6 = nullptr; // levelling method
    QWidget *Panel7 = nullptr; // zoom aspect, bad-pixel tools, median, mean
    QWidget *Panel8 = nullptr; // sphere filter
    PictureView *OldImage = nullptr;
    PictureView *NewImage = nullptr;
    QPushButton *Button1 = nullptr; // Undo
    QPushButton *Button2 = nullptr; // Cancel
    QPushButton *Button3 = nullptr; // Take Over
    QPushButton *Button4 = nullptr; // Do
    QStatusBar *StatusBar1 = nullptr;
    QPlainTextEdit *ScriptMemo = nullptr;
    NumericEdit *Edit2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label4 = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QGroupBox *AspectGroupBox = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    // Histogram (modes 16 and 18) and levelling (18).
    PictureView *Image3 = nullptr;
    NumericEdit *EditMin = nullptr;
    NumericEdit *EditMax = nullptr;
    QLabel *UnitLabel = nullptr;
    NumericEdit *EditUnusedPercent = nullptr;
    QLabel *LabelUnusedPercent = nullptr;
    QWidget *BrushPanel = nullptr;
    QLabel *Label1 = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QLabel *PinselInfo = nullptr;
    QLabel *PinselImage = nullptr;
    QComboBox *ComboSlop = nullptr;
    QComboBox *ComboSlopOrder = nullptr;
    QAction *CopyMemo2Item = nullptr;
    // Distortion (mode 22), made on Panel7 by SetupDistortionPanel: the cubic and the edits of
    // c_x, d_x, c_y and d_y.
    QLabel *Label10 = nullptr;
    NumericEdit *Edit1nv = nullptr;
    NumericEdit *EditDX = nullptr;
    NumericEdit *EditCY = nullptr;
    NumericEdit *EditDY = nullptr;
    // Bad pixels (mode 24), on Panel7: the two tools and the swatch of the picked colour; the
    // preview's popup holds ZoomZeroItem ("Reset Zoom").
    QToolButton *PipetteSpeedBtn = nullptr;
    QToolButton *PenSpeedBtn = nullptr;
    QLabel *ColorImage = nullptr;
    QLabel *PickedValueLabel = nullptr;
    QAction *ZoomZeroItem = nullptr;
    // Sphere (mode 20), on Panel8: the cap drawn to scale, the radius in the x unit (Edit1nv) and
    // in pixels (the scroll bar), the result switch and the run's completion.
    QLabel *SphereImage = nullptr;
    QLabel *Label3 = nullptr;
    NumericEdit *SphereEdit = nullptr;
    QScrollBar *SphereScrollBar = nullptr;
    QRadioButton *RadioButton10 = nullptr;
    QRadioButton *RadioButton11 = nullptr;
    QRadioButton *RadioButton12 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    // Movement correction (mode 17), on Panel7: what Do does; ProgressBar1 moves there.
    QLabel *MovementLabel = nullptr;
    double sphereRadius() const { return SphereRadius; }
    int sphereRadiusPixels() const { return SphereRadiusPixels; }
    bool sphereIsLowpass() const { return SphereIsLowpass; }
    double pickedValue() const { return PickedValue; }
    uint32_t pickedColor() const { return PickedColor; }
    const ViewZoom &viewZoom() const { return Zoom; }

    // Fields.
    int Mode = NoFilterMode;
    bool MultiPicture = false;
    QString SourceName;
    // Pairs of frames the movement correction measures at once; 0 lets the processors decide.
    // A fixed number makes its progress steps the same on every machine.
    int MovementPairsAtOnce = 0;
    ZoomRect zoomRect() const { return ZoomRect_; }
    int aspectMode() const { return AspectMode; }
    FilterSession &session() { return session_; }
    const Histogram &histogram() const { return Histogram_; }
    HistogramCursors cursors() const { return {LeftCursor, RightCursor}; }
    const std::array<uint8_t, HistogramBins> &binColors() const { return RedBins; }
    int levelPointCount() const { return int(LevelPoints.size()); }
    // True while Do or Take Over runs.
    bool busy() const { return Busy; }

    // Handlers under their usual names.
    void Button1Click(); // Undo
    void Button2Click(); // Cancel
    void Button3Click(); // Take Over
    void Button4Click(); // Do
    void ComboBox1Change();
    void AspectRadioButtonClick(QObject *sender);
    void Image2MouseDownZoom(Qt::MouseButton button, QPoint cell);
    void Image2MouseMoveZoom(QPoint cell, Qt::MouseButtons buttons);
    void Image2MouseUpZoom(QPoint cell);
    void FormResize();

    // Histogram display range (mode 16) and levelling selections (mode 18).
    void InitHistogramRange();
    void BuildHistogram();
    void ShowScaleRange();
    void SetCutPercents(double left, double right);
    void SetCutPercentTotal(double total);
    void SetHistogramCursors(int left, int right);
    void ShowCutPercents();
    void storeCutPercents(double left, double right);
    void EditMinMaxKeyDown(NumericEdit *edit);
    void Edit5KeyPress();
    void CopyHistoToClipbpoard();
    void Image3MouseDown(Qt::MouseButton button, QPoint cell);
    void Image3MouseMove(QPoint cell, Qt::MouseButtons buttons);
    void Image3MouseDownSlope(QPoint cell);
    void Image3MouseMoveSlope(QPoint cell, Qt::MouseButtons buttons);
    void Image3MouseUpSlope(Qt::MouseButton button, QPoint cell);
    void Image2MouseDownSlop3D(Qt::MouseButton button, QPoint cell, Qt::MouseButtons buttons);
    void Image2MouseMoveSlop3D(QPoint cell, Qt::MouseButtons buttons);
    void ComboSlopChange();
    void ScrollBar1Change();
    QString BrushRadiusText() const;

    // Bad-pixel editor: positions are the pointer's in the preview's screen pixels.
    void NewImageMouseDownBadPixel(Qt::MouseButton button, QPointF pos);
    void NewImageMouseMoveBadPixel(Qt::MouseButtons buttons, QPointF pos);
    void NewImageMouseWheel(int angleDelta, QPointF pos);
    void PipetteSpeedBtnClick();
    void PenSpeedBtnClick();
    // "Reset Zoom"; set-up and Undo reset without drawing.
    void ZoomZeroItemClick(bool redraw = true);

    // Sphere: Enter in the radius edit, the scroll bar, the drawings and the result switch.
    void Edit1KeyPress();
    void SphereScrollBarChange();
    void DrawSpherePreview();
    void RadioButton10Click(QRadioButton *button);
    void DrawBrushPreview();
    // Do of the movement mode: corrects the frames of the image window and closes the tool.
    void CorrectMovement();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCommonControls();
    void buildKernelPanel();
    void buildNoisePanel();
    void buildAspectPanel();
    void buildHistogramPanel();
    void buildLevelPanel();
    QWidget *makeModePanel(const char *name);

    // Per mode: its panel and stored settings, the panel the layout places, the step Do runs.
    void SetupModePanel();
    void SetupKernelPanel();
    void SetupNoisePanel();
    void SetupZoomPanel();
    void SetupPlainPanel();
    void SetupHistogramPanel();
    void SetupLevelPanel();
    void SetupDistortionPanel();
    std::optional<FilterStep> distortionStepForDo();
    void SetupBadPixelPanel();
    void SetupMovementPanel();
    void buildSpherePanel();
    void SetupSpherePanel();
    std::optional<FilterStep> sphereStepForDo();
    void sphereRunEnded(bool completed);
    EngineResult runDo(const FilterStep &step);
    void showDoOutcome(const EngineResult &result);
    void drawThumbnailCap(QPainter &painter) const;
    void pickPixel(QPoint cell);
    void paintPixel(QPoint cell);
    void drawZoomedView();
    void drawZoomedPixel(QPoint cell);
    void showPickedColor();
    void updateBadPixelCursor();
    void layoutHistogramPanels(int top, int height);
    void drawHistogram();
    void scheduleRender(bool masked);
    void paintBrush(QPoint cell, Qt::MouseButtons buttons);
    void drawLevelPoints(QPainter &painter) const;
    int viewBrushRadiusInPicture() const;
    QWidget *modePanel() const;
    std::optional<FilterStep> stepForDo();
    std::optional<FilterStep> noiseStepForDo();

    bool loadSource();
    void takeChangedPicture();
    void restartWork();
    void showPictures();
    void renderWork();
    void refreshScriptMemo();
    void updateUndoAndTakeOver();
    void writeModeSettings();
    void takeOverSingle(TMDIChild &child);
    void takeOverSeries(TMDIChild &child);
    void showZoomReadout(QPoint cell, bool withRange);
    void drawZoomRect(QPainter &painter) const;

    ToolContext context_;
    FilterSession session_;
    // The channel set up on: Take Over and the movement correction write into it wherever it
    // moved when tabs were closed, and refuse once it is gone.
    TrackedChannel source_;
    int sourceFrame_ = 0;
    // The picture changed in place while a run was going: the work starts again from it once
    // the run has ended.
    RetryWhenIdle changeRetry_;
    ZoomRect ZoomRect_;
    int AspectMode = KeepAspect;
    bool zoomDragging_ = false;
    // The outline of ZoomRect_ is drawn over the preview from a mouse-down until the preview
    // is rendered again (Do shows the cropped picture alone).
    bool zoomOutlineShown_ = false;
    bool Busy = false;

    Histogram Histogram_;
    int LeftCursor = 0;
    int RightCursor = HistogramBins - 1;
    int DraggedCursor = 0;
    std::array<uint8_t, HistogramBins> RedBins{}; // BinColors: 1 = red (used by the fit)
    int DragStartBin = 0;
    int DragEndBin = -1; // while a bin selection is dragged: its moving end
    Qt::MouseButton DragButton = Qt::NoButton;
    double SavedPercents[2] = {0.5, 0.5};
    std::vector<std::pair<int, int>> LevelPoints; // column, data row
    bool BrushActive = false;
    int BrushRadius = 0;
    bool MaskReady = false;
    QTimer *renderTimer_ = nullptr;
    bool renderMasked_ = false;

    double SphereRadius = 0;
    int SphereRadiusPixels = 0;
    bool SphereIsLowpass = true;
    uint32_t PickedColor = 0;
    double PickedValue = 0;
    ViewZoom Zoom;
    int wheelRemainder_ = 0; // angle delta not yet worth a whole step
    QImage renderedWork_; // the work picture rendered unzoomed, kept between pen strokes
};

// Adds the filter tool's commands (Simple Filter, Noise, Median, Mean, Zoom ...) to `registry`.
void registerFilterTool(ToolRegistry &registry);
