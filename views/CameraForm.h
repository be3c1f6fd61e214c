// The camera window: opens the camera through the driver named in the settings, applies exposure,
// gain, white balance and pixel clock, runs the live thread that fills the record window, and
// gives everything back to the driver when it closes.
#pragma once

#include "data/NumericEdit.h"
#include "shell/Childwin.h"
#include "shell/ToolContext.h"
#include "shell/ToolWindow.h"
#include "views/CamRecForm.h"
#include "views/CameraSession.h"
#include "views/LiveThread.h"

#include <QPointer>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class ToolRegistry;

class TCameraForm : public ToolWindow, public LiveFrameTarget
{
    Q_OBJECT

public:
    // A top-level window owned by the context's main window (if any); it closes when the main
    // window closes. Nothing is opened until startCamera().
    explicit TCameraForm(const ToolContext &context);
    ~TCameraForm() override;

    // Opens the camera and starts the live display; a failure is reported and leaves the window
    // open without camera. Events are handled meanwhile: the window may be gone afterwards.
    void startCamera();

    // Handlers. `key` is the typed character, 13 for Enter.
    void ExpTimeEditKeyPress(int key);
    void GainDBEditKeyPress(int key);
    void PixelClockComboChange();
    void WhiteBalanceBtnClick();
    void OnOffButtonClick();

    // What the tests look at.
    TCamRecForm *recordWindow() const { return CamRecForm; }
    TLiveThread *liveThread() const { return LiveThread.get(); }
    bool deviceOpen() const { return Session && Session->deviceOpen(); }
    QLineEdit *expTimeEdit() const { return ExpTimeEdit; }
    QLineEdit *gainDBEdit() const { return GainDBEdit; }
    QComboBox *pixelClockCombo() const { return PixelClockCombo; }
    QPushButton *onOffButton() const { return OnOffButton; }
    QPlainTextEdit *memo() const { return Memo1; }
    QLabel *frameLabel() const { return Label3; }

    // Milliseconds the window waits for the driver when it closes before it leaves the rest of
    // the closing to the background.
    static constexpr int CloseWaitMs = 2000;
    // Milliseconds the opening waits for a camera that a window closed earlier still gives back
    // in the background, before it says the camera is still being closed.
    static constexpr int EarlierReleaseWaitMs = 30000;

    // LiveFrameTarget.
    double *const *liveRows() override { return LiveRows; }
    void ShowLiveFrame(int32_t frameCounter) override;
    void whiteBalanceRead(const WhiteBalanceGains &gains, const QStringList &memo) override;
    void frameWaitsFailed() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildWindow();
    void placeWindow();
    // The opening steps after the placement; returns the message to show (empty: none).
    QString openSteps();
    enum class EarlierRelease { Ended, StillRunning, WaitCancelled };
    EarlierRelease waitForEarlierRelease();
    QString OpenCamera();
    void ApplyWhiteBalance();
    void FormResize();
    // The closing steps; safe to run twice (the second run does nothing).
    void FormClose();
    void releaseCamera();
    void storeSize();

    // The property calls of the session with their memo lines shown (true on failure).
    bool FindSettingsList(CamListHandle &list);
    bool SetIntSetting(CamListHandle list, const char *name, int32_t value);
    bool SetFloatSetting(CamListHandle list, const char *name, double value);
    void addMemoLines(const QStringList &lines);
    void clearMemo();

    ToolContext context_;
    std::unique_ptr<CameraSession> Session = std::make_unique<CameraSession>();
    std::unique_ptr<TLiveThread> LiveThread;
    QPointer<TCamRecForm> CamRecForm;
    // The record picture's rows, fixed before the live thread starts.
    double *const *LiveRows = nullptr;
    bool closed_ = false;
    int OnOffTag = 2;

    QScrollArea *SBImageDisplay = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QWidget *Controls = nullptr;
    QLabel *Label1 = nullptr;
    NumericEdit *ExpTimeEdit = nullptr;
    QLabel *Label2 = nullptr;
    NumericEdit *GainDBEdit = nullptr;
    QComboBox *PixelClockCombo = nullptr;
    QPushButton *WhiteBalanceBtn = nullptr;
    QPushButton *OnOffButton = nullptr;
    QLabel *Label3 = nullptr;
};

// Adds File > Open Live.
void registerCameraTool(ToolRegistry &registry);
