// The filter tool window: one window for the kernel filters, spike removal, histogram range,
// movement correction, levelling, zoom crop, sphere, median, distortion, mean and bad pixels.
// The work itself is FilterSession's; this window holds the controls, turns them into steps and
// writes the result back into the image window.
#pragma once

#include "processing/Crop.h"
#include "processing/FilterModes.h"
#include "processing/FilterSession.h"
#include "shell/Childwin.h" // ToolWindow::owner() needs the complete type
#include "shell/ToolWindow.h"

#include <QString>
#include <optional>

class NumericEdit;
class PictureView;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableWidget;
class ToolRegistry;

class TFilterForm : public ToolWindow
{
    Q_OBJECT

public:
    // FormCreate: a window for `mode` on `owner` (caption prefix and help context of the mode);
    // SetupFilterForm then prepares it.
    TFilterForm(TMDIChild *owner, int mode);
    ~TFilterForm() override;

    // Copies the owner's current picture into the work picture, shows the mode's panel with its
    // stored settings, and lays the window out. A mode outside 0-24 beeps and leaves every panel
    // hidden. False when the picture could not be copied (its message was shown).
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

    // Fields.
    int Mode = NoFilterMode;
    bool MultiPicture = false;
    QString SourceName;
    ZoomRect zoomRect() const { return ZoomRect_; }
    int aspectMode() const { return AspectMode; }
    FilterSession &session() { return session_; }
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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCommonControls();
    void buildKernelPanel();
    void buildNoisePanel();
    void buildAspectPanel();
    QWidget *makeModePanel(const char *name);

    // Per mode: its panel and stored settings, the panel the layout places, the step Do runs.
    void SetupModePanel();
    void SetupKernelPanel();
    void SetupNoisePanel();
    void SetupZoomPanel();
    void SetupPlainPanel();
    QWidget *modePanel() const;
    std::optional<FilterStep> stepForDo();
    std::optional<FilterStep> noiseStepForDo();

    bool loadSource();
    void showPictures();
    void renderWork();
    void refreshScriptMemo();
    void updateDoButton();
    void writeModeSettings();
    void takeOverSingle(TMDIChild &child);
    void takeOverSeries(TMDIChild &child);
    void showZoomReadout(QPoint cell, bool withRange);
    void drawZoomRect(QPainter &painter) const;

    FilterSession session_;
    int channelIndex_ = 0;
    ZoomRect ZoomRect_;
    int AspectMode = KeepAspect;
    bool zoomDragging_ = false;
    bool Busy = false;
    bool cancelled_ = false;
};

// Adds the filter tool's commands (Simple Filter, Noise, Median, Mean, Zoom ...) to `registry`.
void registerFilterTool(ToolRegistry &registry);
