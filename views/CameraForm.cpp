// The camera window: camera opening, setting handlers, live display and the closing steps.
#include "views/CameraForm.h"

#include "data/NumericEdit.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "shell/AppSettings.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolContext.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"
#include "views/CamRecForm.h"
#include "views/CameraFrame.h"
#include "views/CameraRelease.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int HelpContextCamera = 60;
const QString Section = QStringLiteral("CameraWindow");
constexpr int DesignWidth = 540;
constexpr int DesignHeight = 243;
constexpr int ControlsWidth = 216;
constexpr int MaxSide = 8192;
constexpr int EnterKey = 13;
const QStringList PixelClocks = {"6000",  "8000",  "10000", "12000",
                                 "20000", "24000", "32000", "40000"};
constexpr int DefaultPixelClock = 7;
constexpr double MaxGain = 32;

// A group of setting calls: the live loop parks first, so that its driver calls and the
// window's never run between each other, and the camera is live again when the group ends (also
// when it was switched off before).
class LivePause
{
public:
    explicit LivePause(TLiveThread *thread) : thread_(thread)
    {
        if (thread_)
            thread_->pause();
    }
    ~LivePause()
    {
        if (thread_)
            thread_->setLive(true);
    }
    LivePause(const LivePause &) = delete;
    LivePause &operator=(const LivePause &) = delete;

private:
    TLiveThread *thread_;
};

} // namespace

TCameraForm::TCameraForm(const ToolContext &context)
    : ToolWindow(nullptr, QStringLiteral("CameraForm"), HelpContextCamera, Section),
      context_(context)
{
    setObjectName(QStringLiteral("CameraForm"));
    if (QWidget *mainWindow = context.mainWindow())
        setParent(mainWindow, Qt::Window);
    context.closeWithMainWindow(this);
    setMinimumSize(DesignWidth, DesignHeight);
    buildWindow();
    placeWindow();
}

TCameraForm::~TCameraForm()
{
    // Destroyed with the main window without a close: the camera is still given back.
    FormClose();
}

void TCameraForm::buildWindow()
{
    SBImageDisplay = new QScrollArea(this);
    SBImageDisplay->setObjectName(QStringLiteral("SBImageDisplay"));
    SBImageDisplay->setWidgetResizable(true);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    SBImageDisplay->setWidget(Memo1);
    Memo1->hide();

    Controls = new QWidget(this);
    auto *column = new QVBoxLayout(Controls);
    const auto labelled = [&](QLabel *&label, const QString &name, const QString &text) {
        label = new QLabel(text, Controls);
        label->setObjectName(name);
        column->addWidget(label);
    };
    labelled(Label1, QStringLiteral("Label1"), QStringLiteral("Exposure Time [µs]:"));
    ExpTimeEdit = new NumericEdit(QStringLiteral("20000"), Controls);
    ExpTimeEdit->setObjectName(QStringLiteral("ExpTimeEdit"));
    column->addWidget(ExpTimeEdit);
    labelled(Label2, QStringLiteral("Label2"), QStringLiteral("Gain [db]:"));
    GainDBEdit = new NumericEdit(QStringLiteral("0"), Controls);
    GainDBEdit->setObjectName(QStringLiteral("GainDBEdit"));
    column->addWidget(GainDBEdit);
    column->addWidget(new QLabel(QStringLiteral("Pixel Clock [kHz]:"), Controls));
    PixelClockCombo = new QComboBox(Controls);
    PixelClockCombo->setObjectName(QStringLiteral("PixelClockCombo"));
    PixelClockCombo->addItems(PixelClocks);
    PixelClockCombo->setCurrentIndex(DefaultPixelClock);
    column->addWidget(PixelClockCombo);
    WhiteBalanceBtn = new QPushButton(QStringLiteral("White Balance"), Controls);
    WhiteBalanceBtn->setObjectName(QStringLiteral("WhiteBalanceBtn"));
    column->addWidget(WhiteBalanceBtn);
    OnOffButton = new QPushButton(QStringLiteral("Turn Camera Off"), Controls);
    OnOffButton->setObjectName(QStringLiteral("OnOffButton"));
    column->addWidget(OnOffButton);
    auto *frames = new QHBoxLayout;
    frames->addWidget(new QLabel(QStringLiteral("Frames:"), Controls));
    Label3 = new QLabel(QStringLiteral("0"), Controls);
    Label3->setObjectName(QStringLiteral("Label3"));
    frames->addWidget(Label3, 1);
    column->addLayout(frames);
    column->addStretch(1);

    connect(ExpTimeEdit, &NumericEdit::enterPressed, this,
            [this] { ExpTimeEditKeyPress(EnterKey); });
    connect(GainDBEdit, &NumericEdit::enterPressed, this, [this] { GainDBEditKeyPress(EnterKey); });
    connect(PixelClockCombo, &QComboBox::activated, this, [this] { PixelClockComboChange(); });
    connect(WhiteBalanceBtn, &QPushButton::clicked, this, [this] { WhiteBalanceBtnClick(); });
    connect(OnOffButton, &QPushButton::clicked, this, [this] { OnOffButtonClick(); });
}

void TCameraForm::placeWindow()
{
    IniFile &ini = settingsFile();
    const QSize largest = largestOnScreen(QSize(MaxSide, MaxSide));
    const auto side = [&](const QString &key, int def, int least, int most) {
        return std::clamp(ini.ReadInteger(Section, key, def), least, std::max(least, most));
    };
    resize(side(QStringLiteral("Width"), DesignWidth, DesignWidth, largest.width()),
           side(QStringLiteral("Height"), DesignHeight, DesignHeight, largest.height()));
    placeFrameAt(*this,
                 QPoint(ini.ReadInteger(Section, QStringLiteral("LeftPos"), 200),
                        ini.ReadInteger(Section, QStringLiteral("TopPos"), 200)));
    FormResize();
}

void TCameraForm::startCamera()
{
    QString message;
    {
        WaitCursor cursor;
        // The driver may hold the program for a while: the window is drawn first. A close of
        // the window (or a quit) handled then stops the opening, and the window closes once the
        // opening has unwound, never under it.
        LongOperation opening(this, nullptr, QStringLiteral("opening the camera"));
        opening.step(0, 1);
        opening.pumpEvents();
        if (opening.cancelled())
            return;
        message = openSteps();
    }
    // Shown after the cursor is back, so the dialog is not under an hour-glass. Nothing follows
    // it: a quit taken while it is shown closes this window.
    if (!message.isEmpty())
        dialogs().messageDlg(message, MsgKind::Error, mbOK);
}

QString TCameraForm::openSteps()
{
    IniFile &ini = settingsFile();
    const QString driver = ini.ReadString(Section, QStringLiteral("DeviceLibrary"),
                                          QStringLiteral("libmvDeviceManager.so"));
    const QString display = ini.ReadString(Section, QStringLiteral("DisplayLibrary"),
                                           QStringLiteral("libmvDisplay.so"));
    if (!Session->loadLibraries(driver, display))
        return QStringLiteral("Driver DLLs not found");
    switch (waitForEarlierRelease()) {
    case EarlierRelease::WaitCancelled:
        return {};
    case EarlierRelease::StillRunning:
        return QStringLiteral("The camera is still being closed. Open it again once the camera "
                              "driver answers.");
    case EarlierRelease::Ended:
        break;
    }
    if (!Session->init())
        return QStringLiteral("DMR_Init failed");
    CamRecForm = new TCamRecForm(this);
    if (!CamRecForm->AllocatePicture(CamWidth, CamHeight)) {
        // The record window has said why; without rows no frame may be taken, so nothing starts.
        CamRecForm->closeByCamera();
        return {};
    }
    CamRecForm->show();
    LiveRows = CamRecForm->pictureRows();
    LiveThread = std::make_unique<TLiveThread>(*Session, *this);
    const QString message = OpenCamera();
    LiveThread->start(QThread::LowestPriority);
    return message;
}

// A camera window closed a moment ago may have left giving the camera back to the background. The
// driver keeps one state for the whole process, and that release's DMR_Close would end this
// session under it: this session begins once the release has ended, and is claimed as the wait
// ends, so that DMR_Init never finds it taken. Closing the window (or a quit) stops the wait; the
// window then closes once the opening has unwound.
TCameraForm::EarlierRelease TCameraForm::waitForEarlierRelease()
{
    if (Session->claimSessionWithin(0))
        return EarlierRelease::Ended;
    LongOperation waiting(this, nullptr, QStringLiteral("waiting for the camera to close"));
    QElapsedTimer waited;
    waited.start();
    while (!Session->claimSessionWithin(LongOperation::PumpIntervalMs)) {
        waiting.step(waited.elapsed(), EarlierReleaseWaitMs);
        if (waiting.cancelled())
            return EarlierRelease::WaitCancelled;
        if (waited.elapsed() >= EarlierReleaseWaitMs)
            return EarlierRelease::StillRunning;
    }
    return EarlierRelease::Ended;
}

QString TCameraForm::OpenCamera()
{
    switch (Session->openDevice()) {
    case CameraSession::OpenResult::NoDevice:
        return QStringLiteral("DMR_GetDevice failed");
    case CameraSession::OpenResult::OpenFailed:
        setWindowTitle(QStringLiteral("Camera off"));
        return QStringLiteral("DMR_OpenDevice failed");
    case CameraSession::OpenResult::Opened:
        break;
    }
    setWindowTitle(QStringLiteral("Camera on"));
    clearMemo();
    IniFile &ini = settingsFile();
    ExpTimeEdit->setText(ini.ReadString(Section, QStringLiteral("ExpTime"), QStringLiteral("20000")));
    ExpTimeEditKeyPress(EnterKey);
    GainDBEdit->setText(ini.ReadString(Section, QStringLiteral("gainDB"), QStringLiteral("0")));
    GainDBEditKeyPress(EnterKey);
    ApplyWhiteBalance();
    // A hand-edited index outside the list selects the nearest item.
    const int clock = std::clamp(ini.ReadInteger(Section, QStringLiteral("PixelClock"),
                                                 DefaultPixelClock),
                                 0, int(PixelClocks.size()) - 1);
    PixelClockCombo->setCurrentIndex(clock);
    PixelClockComboChange();
    CamListHandle list = 0;
    if (!FindSettingsList(list)) {
        SetIntSetting(list, "ImageDestination/PixelFormat", 1);
        SetIntSetting(list, "W", CamWidth);
        SetIntSetting(list, "H", CamHeight);
    }
    LiveThread->setLive(true);
    return {};
}

void TCameraForm::ApplyWhiteBalance()
{
    CamListHandle list = 0;
    if (FindSettingsList(list) || SetIntSetting(list, "WhiteBalance", 6))
        return;
    IniFile &ini = settingsFile();
    SetFloatSetting(list, "RedGain", roundedGain(ini.ReadFloat(Section, QStringLiteral("red"), 1.0)));
    SetFloatSetting(list, "GreenGain",
                    roundedGain(ini.ReadFloat(Section, QStringLiteral("green"), 1.0)));
    SetFloatSetting(list, "BlueGain",
                    roundedGain(ini.ReadFloat(Section, QStringLiteral("blue"), 1.0)));
}

void TCameraForm::ExpTimeEditKeyPress(int key)
{
    if (key != EnterKey) {
        ExpTimeEdit->setState(NumericEdit::State::Typing);
        return;
    }
    LivePause pause(LiveThread.get());
    const std::optional<int64_t> value = parseInteger(ExpTimeEdit->text());
    if (!value || *value < std::numeric_limits<int32_t>::min()
        || *value > std::numeric_limits<int32_t>::max()) {
        ExpTimeEdit->setState(NumericEdit::State::Invalid);
        return;
    }
    settingsFile().WriteString(Section, QStringLiteral("ExpTime"), ExpTimeEdit->text());
    clearMemo();
    CamListHandle list = 0;
    if (!FindSettingsList(list) && !SetIntSetting(list, "Expose_us", int32_t(*value)))
        ExpTimeEdit->setState(NumericEdit::State::Accepted);
}

void TCameraForm::GainDBEditKeyPress(int key)
{
    if (key != EnterKey) {
        GainDBEdit->setState(NumericEdit::State::Typing);
        return;
    }
    LivePause pause(LiveThread.get());
    const std::optional<double> parsed = parseDouble(GainDBEdit->text());
    if (!parsed) {
        GainDBEdit->setState(NumericEdit::State::Invalid);
        return;
    }
    const double gain = std::clamp(*parsed, 0.0, MaxGain);
    GainDBEdit->setText(formatGeneral(gain));
    settingsFile().WriteString(Section, QStringLiteral("gainDB"), GainDBEdit->text());
    clearMemo();
    CamListHandle list = 0;
    if (!FindSettingsList(list) && !SetFloatSetting(list, "Gain_dB", gain))
        GainDBEdit->setState(NumericEdit::State::Accepted);
}

void TCameraForm::PixelClockComboChange()
{
    LivePause pause(LiveThread.get());
    clearMemo();
    const int32_t value = PixelClockCombo->currentText().toInt();
    settingsFile().WriteInteger(Section, QStringLiteral("PixelClock"),
                                PixelClockCombo->currentIndex());
    CamListHandle list = 0;
    if (!FindSettingsList(list))
        SetIntSetting(list, "PixelClock_KHz", value);
}

void TCameraForm::WhiteBalanceBtnClick()
{
    LivePause pause(LiveThread.get());
    clearMemo();
    CamListHandle list = 0;
    if (FindSettingsList(list) || SetIntSetting(list, "WhiteBalance", 6)
        || SetIntSetting(list, "WhiteBalanceCalibration", 1))
        return;
    if (LiveThread)
        LiveThread->startWhiteBalance();
}

void TCameraForm::OnOffButtonClick()
{
    const bool switchOff = OnOffTag == 2;
    OnOffTag = switchOff ? 1 : 2;
    OnOffButton->setText(switchOff ? QStringLiteral("Turn Camera On")
                                   : QStringLiteral("Turn Camera Off"));
    if (LiveThread)
        LiveThread->setLive(!switchOff);
}

void TCameraForm::ShowLiveFrame(int32_t frameCounter)
{
    if (closed_)
        return;
    if (CamRecForm)
        CamRecForm->DrawPicture();
    Label3->setText(QString::number(frameCounter));
}

void TCameraForm::whiteBalanceRead(const WhiteBalanceGains &gains, const QStringList &memo)
{
    // The gains of one calibration balance each other: they are stored as one.
    IniFile::KeyValues read;
    for (const auto &[key, gain] : {std::pair {QStringLiteral("red"), gains.red},
                                    std::pair {QStringLiteral("green"), gains.green},
                                    std::pair {QStringLiteral("blue"), gains.blue}})
        if (gain)
            read.append({key, IniFile::floatText(*gain)});
    settingsFile().writeTogether(Section, read);
    addMemoLines(memo);
}

// The loop has switched the camera off: the button turns it on again.
void TCameraForm::frameWaitsFailed()
{
    if (closed_)
        return;
    OnOffTag = 1;
    OnOffButton->setText(QStringLiteral("Turn Camera On"));
    addMemoLines({QStringLiteral("DMR_ImageRequestWaitFor failed!")});
}

bool TCameraForm::FindSettingsList(CamListHandle &list)
{
    QStringList lines;
    const bool failed = Session->FindSettingsList(list, lines);
    addMemoLines(lines);
    return failed;
}

bool TCameraForm::SetIntSetting(CamListHandle list, const char *name, int32_t value)
{
    QStringList lines;
    const bool failed = Session->SetIntSetting(list, name, value, lines);
    addMemoLines(lines);
    return failed;
}

bool TCameraForm::SetFloatSetting(CamListHandle list, const char *name, double value)
{
    QStringList lines;
    const bool failed = Session->SetFloatSetting(list, name, value, lines);
    addMemoLines(lines);
    return failed;
}

void TCameraForm::addMemoLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    for (const QString &line : lines)
        Memo1->appendPlainText(line);
    Memo1->show();
}

void TCameraForm::clearMemo()
{
    Memo1->hide();
    Memo1->clear();
}

void TCameraForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    FormResize();
}

void TCameraForm::FormResize()
{
    const int left = std::max(0, width() - ControlsWidth);
    SBImageDisplay->setGeometry(0, 0, left, height());
    Controls->setGeometry(left, 0, ControlsWidth, height());
}

void TCameraForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    ToolWindow::closeEvent(event);
}

void TCameraForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    releaseCamera();
    storePosition();
    storeSize();
    if (CamRecForm)
        CamRecForm->closeByCamera();
    LiveRows = nullptr;
}

// Stops the live loop and gives the camera back. A driver that does not answer within
// CloseWaitMs gets a message, and the window closes while the rest goes on in the background.
// While the program ends nobody is told: it ends without waiting for the driver, and a message
// box would hold the end until someone answered it.
void TCameraForm::releaseCamera()
{
    if (LiveThread) {
        LiveThread->setLive(false);
        // From here on the loop writes no frame, so the record picture may go.
        LiveThread->requestStop();
    }
    CameraRelease release(std::move(LiveThread), std::move(Session));
    if (release.finishedWithin(CloseWaitMs)) {
        // Gains read back just before the stop still reach the settings; frames are not drawn.
        if (TLiveThread *thread = release.thread())
            QCoreApplication::sendPostedEvents(thread, QEvent::MetaCall);
        return;
    }
    if (TLiveThread *thread = release.thread())
        thread->detachTarget();
    release.leaveToBackground();
    if (context_.programEnding())
        return;
    dialogs().messageDlg(QStringLiteral("The camera driver does not answer. The camera is "
                                        "closed as soon as it does."),
                         MsgKind::Warning, mbOK);
}

void TCameraForm::storeSize()
{
    storeWindowSize(settingsFile(), Section, size());
}

void registerCameraTool(ToolRegistry &registry)
{
    registry.add({.command = "OpenLiveItem",
                  .instanceName = "CameraForm",
                  .needs = ToolNeeds::NoWindow,
                  .reuseOpenInstance = true,
                  .helpContext = HelpContextCamera,
                  .helpPage = "camera.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      auto *form = new TCameraForm(context);
                      form->show();
                      return form;
                  },
                  // The opening may wait long for the driver: Open Live meanwhile brings up
                  // this window.
                  .start = [](QWidget *tool) { static_cast<TCameraForm *>(tool)->startCamera(); }});
}
