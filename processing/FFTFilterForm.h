// The FFT filter window: the spectrum of the current picture with drawn masks and the filtered
// result beside it (2-D mode), or the one-line filter's result (one-line mode); Take Over writes
// the result back into the image window.
#pragma once

#include "data/ImageDocument.h"
#include "platform/LongOperation.h"
#include "processing/FFTFilterEngine.h"
#include "processing/FFTMask.h"
#include "shell/Childwin.h"
#include "shell/ToolWindow.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class LongOperation;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QToolButton;
class ToolRegistry;

// A stretched picture view (a picture drawn scaled to the view's size) that reports its mouse
// events; the spectrum view also draws the outline of the mask being dragged, in the shown
// picture's pixels, inverting what is below it.
class FFTImageView : public QWidget
{
public:
    explicit FFTImageView(QWidget *parent);

    // Drops the view's share of the image, so that the picture can render into it in place.
    void releaseImage();
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }

    void setOutline(std::vector<QRectF> ellipses, std::vector<QRectF> rectangles);
    void clearOutline() { setOutline({}, {}); }
    bool hasOutline() const { return !ellipses_.empty() || !rectangles_.empty(); }

    std::function<void(QMouseEvent *)> onPress;
    std::function<void(QMouseEvent *)> onMove;
    std::function<void(QMouseEvent *)> onRelease;
    std::function<void()> onLeave;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QImage image_;
    QImage scaled_;
    std::vector<QRectF> ellipses_;
    std::vector<QRectF> rectangles_;
};

class TFFTFilterForm : public ToolWindow
{
    Q_OBJECT

public:
    // Mode 0: the 2-D FFT filter; mode 1: the one-line FFT filter.
    static constexpr int FilterMode2D = 0;
    static constexpr int FilterModeOneLine = 1;

    // Creates the window on the current picture of `child`, sets it up in `mode` and shows it.
    // Null when the set-up refused (its message was shown and the window closed again).
    static TFFTFilterForm *create(TMDIChild *child, int mode);

    TFFTFilterForm(TMDIChild *child, int mode);
    ~TFFTFilterForm() override;

    // Takes the image window's current picture, prepares the work picture and, in mode 0, shows
    // its spectrum; in mode 1 runs the one-line filter. False when refused (message shown).
    bool SetupFFTFilterForm(TMDIChild *Child, int Mode);

    // Controls, each with its name as objectName.
    FFTImageView *OldImage = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *UndoButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *TakeOverButton = nullptr;
    QPushButton *DoButton = nullptr;
    FFTImageView *Image2 = nullptr;
    FFTImageView *PreviewImage = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *Panel3 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *ComboWindow = nullptr;
    QGroupBox *ViewRadioGroup = nullptr;
    QRadioButton *LinRadioButton = nullptr;
    QRadioButton *LogRadioButton = nullptr;
    QGroupBox *ZoomRadioGroup = nullptr;
    QRadioButton *RadioZoom1 = nullptr;
    QRadioButton *RadioZoom2 = nullptr;
    QRadioButton *RadioZoom4 = nullptr;
    QGroupBox *MaskGroupBox = nullptr;
    QToolButton *NCCircleHPButton = nullptr;
    QToolButton *NCRectHPButton = nullptr;
    QToolButton *CCircleHPButton = nullptr;
    QToolButton *CRectHPButton = nullptr;
    QToolButton *NCCircleLPButton = nullptr;
    QToolButton *NCRectLPButton = nullptr;
    QToolButton *CCircleLPButton = nullptr;
    QToolButton *CRectLPButton = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *ComboFilter = nullptr;
    QComboBox *ComboOrder = nullptr;
    QStatusBar *StatusBar = nullptr;
    QPlainTextEdit *ScriptMemo = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *TakeOverItem = nullptr;

    // Event handlers under their usual names.
    void UndoButtonClick();
    void CancelButtonClick();
    void DoButtonClick();
    void TakeOverButtonClick();
    void TakeOverItemClick();
    void ComboWindowChange();
    void OnChangeComboFilter();
    void LinRadioButtonChange();
    void LogRadioButtonChange();
    void RadioZoom1Change();
    void RadioZoom2Change();
    void RadioZoom4Change();
    void Image2MouseDown(QMouseEvent *event);
    void Image2MouseMove(QMouseEvent *event);
    void Image2MouseUp(QMouseEvent *event);
    void Image2MouseLeave();

    // The engine with the work, spectrum and result pictures (tests read them).
    FFTFilterEngine &engine() { return engine_; }
    int mode() const { return Mode; }
    // The mask as last drawn (geometry in frequency units).
    const FFTMask &currentMask() const { return mask_; }
    // True while a mask is being dragged.
    bool maskDirty() const { return MaskDirty; }
    bool running() const { return Running; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void buildControls();
    QWidget *buildButtonPanel();
    QWidget *buildSpectrumPanel();
    QToolButton *addMaskButton(MaskKind kind, const char *name);
    void readSettings();
    void writeMaskSettings();
    void fillOrderList(int index);

    void LayoutFFTFilterForm();
    bool ToggleSpectrum();
    bool restartFromSource();
    void showShownSpectrum();
    void showPicture(FFTImageView *view, TSXMPicture &picture);
    void setPreviewVisible(bool visible);
    void zoomTo(int zoom);
    int zoomLevel() const;
    MaskKind checkedMaskKind() const;
    void drawOutline();
    void previewTick();
    void commitMask();

    // The picture set up on, in its channel wherever that moved when other channels were closed;
    // null once the channel is gone or its pictures were replaced.
    TSXMPicture *liveSource() const;
    bool closeIfSourceGone();
    void takeChangedPicture();
    void addResultChannel(const QString &name, TSXMPicture &from, bool spectrum);
    void takeOverSeries();
    void endSeriesTakeOver(TMDIChild *child, int written, bool finished);
    bool writeFrame(int frame);

    FFTFilterEngine engine_;
    FFTMask mask_;
    SpectrumView view_;
    QTimer *previewTimer_ = nullptr;
    LongOperation *operation_ = nullptr;
    std::array<QToolButton *, 8> maskButtons_ {};

    // The channel of the picture set up on, followed through the image window's document.
    TrackedChannel source_;
    QString SourceName;
    int sourceFrame_ = 0;
    int Mode = FilterMode2D;
    bool MaskDirty = false;
    bool Running = false;
    bool previewShown_ = false;
    // The source changed in place during a series take-over: taken once the take-over has ended.
    RetryWhenIdle changeRetry_;
};

// Registers Correct Data > 2D FFT Filtering and One Line FFT.
void registerFFTFilterTool(ToolRegistry &registry);
