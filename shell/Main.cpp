// The main window: menu tree, tool bars, status bar, settings, enabling rules and the roads by
// which files are opened.
#include "shell/Main.h"

#include "data/FileNames.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/TerminationSignals.h"
#include "shell/Childwin.h"
#include "shell/Help.h"
#include "shell/LicenseForm.h"
#include "shell/OpenFiles.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolGlyphs.h"
#include "shell/ToolRegistry.h"
#include "shell/Touch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>

TMainForm *MainForm = nullptr;
std::array<TMDIChild *, MaxChildren + 1> Children {};

namespace {

const QString EmptyMRU = QStringLiteral("[empty]");

// The settings keys of the recent-file list, newest first.
QStringList recentFileKeys()
{
    return {"MRU1", "MRU2", "MRU3", "MRU4", "MRU5"};
}

// The recent-file captions that the stored values give.
QStringList recentFileList(const QStringList &stored)
{
    QStringList captions;
    for (const QString &value : stored) {
        const QString caption = TMainForm::storedPath(value);
        captions << (caption.isEmpty() ? EmptyMRU : caption);
    }
    return captions;
}

// The recent-file list once `fileName` was opened: it moves to the top from its place on the list,
// or else the last entry drops out, and the entries above its place move down one.
QStringList withOnTop(QStringList captions, const QString &fileName)
{
    qsizetype position = captions.indexOf(fileName);
    if (position < 0)
        position = captions.size() - 1;
    captions.removeAt(position);
    captions.prepend(fileName);
    return captions;
}

// A menu command that knows whether any code answers it, so that commands whose code is not
// built yet stay disabled instead of doing nothing.
class CommandAction : public QAction
{
public:
    using QAction::QAction;
    // The menu that shows the action connects to it itself; only connections beyond those
    // count as code that answers the command.
    void markUnanswered() { ownConnections_ = triggeredConnections(); }
    bool hasHandler() const { return triggeredConnections() > ownConnections_; }

private:
    int triggeredConnections() const { return receivers(SIGNAL(triggered(bool))); }
    int ownConnections_ = 0;
};

bool actionHasHandler(const QAction *action)
{
    const auto *command = dynamic_cast<const CommandAction *>(action);
    return !command || command->hasHandler();
}

// The menu bar's Alt keys for the other windows of the program. Qt binds a menu bar's mnemonics
// to the bar's own window, so they would not reach an image or tool window. A key press is
// delivered only after the window's own shortcuts and mnemonics have passed it over, so those
// keep their letters; here it is caught before a text field of the window can type it.
class MenuKeysOfOtherWindows : public QObject
{
public:
    explicit MenuKeysOfOtherWindows(QMainWindow &main) : QObject(&main), main_(main)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier
            || !servesWindow(static_cast<QWidget *>(watched)->window()))
            return false;
        QAction *menu = menuOfKey(key->key());
        if (!menu)
            return false;
        main_.raise();
        main_.menuBar()->setActiveAction(menu);
        return true;
    }

private:
    // Windows that had the main menu when they lived inside the main window: not the main window
    // itself (its menu bar serves it), not menus and other popups, not dialogs.
    bool servesWindow(const QWidget *window) const
    {
        return window != &main_ && main_.isVisible() && window->windowType() != Qt::Popup
            && !qobject_cast<const QDialog *>(window) && !QApplication::activeModalWidget();
    }

    QAction *menuOfKey(int key) const
    {
        const QKeySequence wanted(QKeyCombination(Qt::AltModifier, Qt::Key(key)));
        for (QAction *action : main_.menuBar()->actions()) {
            if (action->menu() && action->isVisible() && action->isEnabled()
                && QKeySequence::mnemonic(action->text()) == wanted)
                return action;
        }
        return nullptr;
    }

    QMainWindow &main_;
};

} // namespace

QString openDialogFilter()
{
    return QStringLiteral("Quelnor (*.txt);;Burleigh (*.img);;"
                          "TopoMetrix (*.tfp *.*fp *.2fp *.3fp);;Windows-Bitmap (*.bmp);;"
                          "File list (*.lst);;All files (*)");
}

// ---------------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName("MainForm");
    setWindowTitle("vovizid");
    setAcceptDrops(true);
    buildMenus();
    new MenuKeysOfOtherWindows(*this);
    buildToolBars();
    buildStatusBar();
    MainForm = this;
    plugLongOperationsIn();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The image windows leave the registry while it still exists.
    qDeleteAll(findChildren<TMDIChild *>(Qt::FindDirectChildrenOnly));
    if (MainForm == this) {
        MainForm = nullptr;
        LongOperation::installStatusBar({});
    }
}

QAction *TMainForm::menuAction(const QString &name) const
{
    for (QAction *action : findChildren<QAction *>())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

namespace {

QAction *addCommand(QMenu *menu, const char *name, const QString &caption)
{
    auto *action = new CommandAction(caption, menu);
    action->setObjectName(name);
    menu->addAction(action);
    action->markUnanswered();
    return action;
}

QMenu *addSubmenu(QWidget *parentMenu, const char *name, const QString &caption)
{
    auto *menu = new QMenu(caption, parentMenu);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    if (auto *bar = qobject_cast<QMenuBar *>(parentMenu))
        bar->addMenu(menu);
    else
        static_cast<QMenu *>(parentMenu)->addMenu(menu);
    return menu;
}

// Image and tool windows are windows of their own: the main menu's keys must work in them too,
// as they did when those windows lived inside the main window. A modal dialog still blocks them.
void shareMenuShortcuts(QMenuBar *bar)
{
    for (QAction *action : bar->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty())
            action->setShortcutContext(Qt::ApplicationShortcut);
    }
}

} // namespace

void TMainForm::buildMenus()
{
    menuBar()->setObjectName("MainMenu1");
    buildFileMenu();
    buildEditMenu();
    buildProcessMenu();
    buildViewMenu();
    buildAnalyseMenu();
    buildWindowAndHelpMenus();
    shareMenuShortcuts(menuBar());
}

void TMainForm::buildFileMenu()
{
    File1 = addSubmenu(menuBar(), "File1", "&File");
    File1->menuAction()->setStatusTip("File related commands");
    FileOpenItem = addCommand(File1, "FileOpenItem", "&Open");
    FileOpenItem->setStatusTip("Open an existing file");
    connect(FileOpenItem, &QAction::triggered, this, &TMainForm::OpenDialogeStart);
    FileOpenRecentItem = addSubmenu(File1, "FileOpenRecentItem", "Open &Recent");
    FileOpenRecentItem->menuAction()->setStatusTip("open recently opened files");
    QAction **mru[] = {&miFileMRU1, &miFileMRU2, &miFileMRU3, &miFileMRU4, &miFileMRU5};
    for (int i = 1; i <= 5; ++i) {
        const QByteArray name = "miFileMRU" + QByteArray::number(i);
        QAction *item = addCommand(FileOpenRecentItem, name.constData(), QString("[MRU%1]").arg(i));
        item->setProperty("Tag", i);
        connect(item, &QAction::triggered, this, [this, item] { miFileMRUClick(item); });
        *mru[i - 1] = item;
    }
    ImportItem = addCommand(File1, "ImportItem", "&Import ASCII");
    FileCloseItem = addCommand(File1, "FileCloseItem", "&Close");
    FileCloseItem->setStatusTip("Close current file");
    CloseAllItem = addCommand(File1, "CloseAllItem", "Close &all");
    Print1 = addCommand(File1, "Print1", "&Print");
    FileSaveAsItem = addCommand(File1, "FileSaveAsItem", "Save &As...");
    FileSaveAsItem->setStatusTip("Save current file as...");
    FileSaveAsItem->setEnabled(false);
    FileExportItem = addCommand(File1, "FileExportItem", "&Export");
    FileExportItem->setStatusTip("Export current file as ASCII");
    FileExportItem->setEnabled(false);
    File1->addSeparator();
    OpenLiveItem = addCommand(File1, "OpenLiveItem", "Open &Live");
    AviItem = addCommand(File1, "AviItem", "Create A&vi");
    AviItem->setEnabled(false);
    File1->addSeparator();
    FileExitItem = addCommand(File1, "FileExitItem", "E&xit");
    FileExitItem->setStatusTip("Exit the application");
    FileExitItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExitItemClick);
}

void TMainForm::buildEditMenu()
{
    EditItem = addSubmenu(menuBar(), "EditItem", "&Edit");
    CopyItem = addCommand(EditItem, "CopyItem", "&Copy");
    CopyItem->setStatusTip("Copy to clipboard");
    CopyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Duplicate1 = addCommand(EditItem, "Duplicate1", "&Duplicate");
}

void TMainForm::buildProcessMenu()
{
    ProcessItem = addSubmenu(menuBar(), "ProcessItem", "&Data Process");
    BasicOperationItem = addSubmenu(ProcessItem, "BasicOperationItem", "&Basic Operations");
    Scale1 = addCommand(BasicOperationItem, "Scale1", "&Rescale");
    Zoom1 = addCommand(BasicOperationItem, "Zoom1", "&Zoom");
    Invers1 = addCommand(BasicOperationItem, "Invers1", "&Invert Value");
    BasicOperationItem->addSeparator();
    Rotate90Item = addCommand(BasicOperationItem, "Rotate90Item", QString::fromUtf8("Rotate 90°"));
    Rotate270Item
        = addCommand(BasicOperationItem, "Rotate270Item", QString::fromUtf8("Rotate 270°"));
    MirrorHItem = addCommand(BasicOperationItem, "MirrorHItem", "Mirror horizontal");
    MirrorVItem = addCommand(BasicOperationItem, "MirrorVItem", "Mirror vertical");

    CorrectDataItem = addSubmenu(ProcessItem, "CorrectDataItem", "&Correct Data");
    LowPassItem = addCommand(CorrectDataItem, "LowPassItem", "&Simple Filter");
    MeanFilter1 = addCommand(CorrectDataItem, "MeanFilter1", "M&ean Filter");
    Median1 = addCommand(CorrectDataItem, "Median1", "&Median Filter");
    BadPixelsItem = addCommand(CorrectDataItem, "BadPixelsItem", "&Remove Bad Pixels");
    HistogramItem = addCommand(CorrectDataItem, "HistogramItem", "&Histogram");
    DistortionItem = addCommand(CorrectDataItem, "DistortionItem", "Polynomial &Distortion");
    Sphere1 = addCommand(CorrectDataItem, "Sphere1", "&Sphere");
    OneLineFFT1 = addCommand(CorrectDataItem, "OneLineFFT1", "&One Line FFT");
    OneLineFFT1->setEnabled(false);
    FFTItem = addCommand(CorrectDataItem, "FFTItem", "&2D FFT Filtering");

    SlopeItem = addCommand(ProcessItem, "SlopeItem", "&Level");
    MultiDataItem = addSubmenu(ProcessItem, "MultiDataItem", "M&ultidata");
    ArithmeticItem = addCommand(MultiDataItem, "ArithmeticItem", "&Arithmetic");
    MoveCorr1 = addCommand(MultiDataItem, "MoveCorr1", "Movement &Correction");
    MoveCorr1->setEnabled(false);
    SyntheticItem = addSubmenu(ProcessItem, "SyntheticItem", "&Synthetic");
    NoiseItem = addCommand(SyntheticItem, "NoiseItem", "&Noise");
    SpectroscopyItem = addCommand(ProcessItem, "SpectroscopyItem", "Point Spectroscopy");
}

void TMainForm::buildViewMenu()
{
    ViewItem = addSubmenu(menuBar(), "ViewItem", "&View");
    Refresh1 = addCommand(ViewItem, "Refresh1", "&Refresh");
    PaletteItem = addCommand(ViewItem, "PaletteItem", "&Palette");
    FontItem = addCommand(ViewItem, "FontItem", "Font (&z-Bar)");
    FontLabel1 = addCommand(ViewItem, "FontLabel1", "Font (&Label)");
    FontHead = addCommand(ViewItem, "FontHead", "Font (&Headline)");
    ScaleBars1 = addCommand(ViewItem, "ScaleBars1", "&Scale Bars");
    ViewItem->addSeparator();
    View3D = addCommand(ViewItem, "View3D", "&View3D");
    ViewItem->addSeparator();
    SymbolsItem = addSubmenu(ViewItem, "SymbolsItem", "S&ymbols");
    ViewNoSymbolsItem = addCommand(SymbolsItem, "ViewNoSymbolsItem", "&No Symbols");
    ViewStandardSymbolsItem = addCommand(SymbolsItem, "ViewStandardSymbolsItem", "&Standard");
    ViewAdvancedSymbolsItem = addCommand(SymbolsItem, "ViewAdvancedSymbolsItem", "&Advanced");
    for (QAction *item : {ViewNoSymbolsItem, ViewStandardSymbolsItem, ViewAdvancedSymbolsItem})
        item->setCheckable(true);
    ViewStandardSymbolsItem->setChecked(true);
}

void TMainForm::buildAnalyseMenu()
{
    AnaItem = addSubmenu(menuBar(), "AnaItem", "&Analyse");
    Line1 = addCommand(AnaItem, "Line1", "&Line");
    DualLine1 = addCommand(AnaItem, "DualLine1", "&Dual Line");
    Roughness1 = addCommand(AnaItem, "Roughness1", "2D &Roughness");
    Unitcell1 = addCommand(AnaItem, "Unitcell1", "&Unit cell");
    Notch1 = addCommand(AnaItem, "Notch1", "&Notch Filter");
    Notch1->setEnabled(false);
    FindResItem = addCommand(AnaItem, "FindResItem", "&Find Resonances");
    FindResItem->setVisible(false);
}

void TMainForm::buildWindowAndHelpMenus()
{
    WindowItem = addSubmenu(menuBar(), "WindowItem", "&Window");
    WindowItem->menuAction()->setStatusTip("Window related commands such as Tile and Cascade");
    Rename1 = addCommand(WindowItem, "Rename1", "Re&name...");

    Help1 = addSubmenu(menuBar(), "Help1", "&Help");
    Help1->menuAction()->setStatusTip("Help topics");
    HelpVovizidHelpItem = addCommand(Help1, "HelpVovizidHelpItem", "&Vovizid Help");
    HelpVovizidHelpItem->setShortcut(QKeySequence(Qt::Key_F1));
    connect(HelpVovizidHelpItem, &QAction::triggered, this, &TMainForm::HelpVovizidHelpItemClick);
    HelpAboutItem = addCommand(Help1, "HelpAboutItem", "&About");
    License1 = addCommand(Help1, "License1", "&License");
    connect(License1, &QAction::triggered, this, &TMainForm::License1Click);
}

QToolButton *TMainForm::addToolButton(QWidget *panel, const char *name, int x, const QString &hint,
                                      QAction *command)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(name);
    button->setGeometry(x, 0, 27, 27);
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setIcon(toolGlyph(command->objectName()));
    // The text before '|' is the short hint (tool tip), the rest the long one.
    const qsizetype bar = hint.indexOf('|');
    button->setToolTip(bar < 0 ? hint : hint.left(bar));
    button->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    button->setProperty("command", command->objectName());
    // The button runs its command whatever the menu item's own state, as the tool bars always
    // did: an item inside a closed menu or disabled by the image window still answers here.
    connect(button, &QToolButton::clicked, command, [command] { emit command->triggered(false); });
    return button;
}

void TMainForm::buildToolBars()
{
    auto *panels = new QWidget(this);
    panels->setObjectName("ToolBarArea");
    auto *layout = new QVBoxLayout(panels);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    SpeedPanel = new QWidget(panels);
    SpeedPanel->setObjectName("SpeedPanel");
    SpeedPanel->setFixedHeight(27);
    OpenBtn = addToolButton(SpeedPanel, "OpenBtn", 0, "Open|", FileOpenItem);
    SaveBtn = addToolButton(SpeedPanel, "SaveBtn", 31, "Save As...|", FileSaveAsItem);
    ExitBtn = addToolButton(SpeedPanel, "ExitBtn", 57, "Exit|", FileExitItem);
    ZoomButton = addToolButton(SpeedPanel, "ZoomButton", 88, "Zoom", Zoom1);
    LevelButton = addToolButton(SpeedPanel, "LevelButton", 119, "Level", SlopeItem);
    HistoButton = addToolButton(SpeedPanel, "HistoButton", 145, "Histogram", HistogramItem);
    FilterButton = addToolButton(SpeedPanel, "FilterButton", 171, "Simple Filter", LowPassItem);
    FFTButton = addToolButton(SpeedPanel, "FFTButton", 197, "2D FFT Filter", FFTItem);
    A3DButton = addToolButton(SpeedPanel, "A3DButton", 228, "View 3D", View3D);
    LineButton = addToolButton(SpeedPanel, "LineButton", 259, "Analyse Line", Line1);
    HelpButton = addToolButton(SpeedPanel, "HelpButton", 290, "Help", HelpVovizidHelpItem);
    SaveBtn->setEnabled(false);

    AdvSpeedPanel = new QWidget(panels);
    AdvSpeedPanel->setObjectName("AdvSpeedPanel");
    AdvSpeedPanel->setFixedHeight(27);
    QWidget *adv = AdvSpeedPanel;
    OpenBtn1 = addToolButton(adv, "OpenBtn1", 0, "Open|", FileOpenItem);
    SaveBtn2 = addToolButton(adv, "SaveBtn2", 31, "Save As...|", FileSaveAsItem);
    CopyButton = addToolButton(adv, "CopyButton", 57, "Copy", CopyItem);
    ExitBtn1 = addToolButton(adv, "ExitBtn1", 83, "Exit|", FileExitItem);
    DuplicateButton = addToolButton(adv, "DuplicateButton", 114, "Duplicate", Duplicate1);
    CloseButton = addToolButton(adv, "CloseButton", 140, "Close", FileCloseItem);
    ZoomButton2 = addToolButton(adv, "ZoomButton2", 166, "Zoom", Zoom1);
    InvertButton = addToolButton(adv, "InvertButton", 192, "Invert", Invers1);
    LevelButton2 = addToolButton(adv, "LevelButton2", 223, "Level", SlopeItem);
    HistoButton2 = addToolButton(adv, "HistoButton2", 249, "Histogram", HistogramItem);
    FilterButton2 = addToolButton(adv, "FilterButton2", 275, "Simple Filter", LowPassItem);
    BadPixelsButton
        = addToolButton(adv, "BadPixelsButton", 301, "Remove Bad Pixels", BadPixelsItem);
    FFTButton2 = addToolButton(adv, "FFTButton2", 327, "2D FFT Filter", FFTItem);
    ArithmButton = addToolButton(adv, "ArithmButton", 353, "Arithmetic", ArithmeticItem);
    PalButton = addToolButton(adv, "PalButton", 384, "Palette", PaletteItem);
    A3DButton2 = addToolButton(adv, "A3DButton2", 415, "View 3D", View3D);
    LineButton2 = addToolButton(adv, "LineButton2", 446, "Analyse Line", Line1);
    DualLineButton = addToolButton(adv, "DualLineButton", 472, "Analyse Dual Line", DualLine1);
    UnitCellButton = addToolButton(adv, "UnitCellButton", 498, "Analyse Unit cell", Unitcell1);
    HelpButton2 = addToolButton(adv, "HelpButton2", 529, "Help", HelpVovizidHelpItem);
    SaveBtn2->setEnabled(false);
    CopyButton->setEnabled(false);
    AdvSpeedPanel->hide();

    layout->addWidget(SpeedPanel);
    layout->addWidget(AdvSpeedPanel);
    layout->addStretch(1);
    setCentralWidget(panels);

    CancelButton = new QPushButton("CancelButton", panels);
    CancelButton->setObjectName("CancelButton");
    CancelButton->hide();
    connect(CancelButton, &QPushButton::clicked, this, &TMainForm::CancelButtonClick);
    // The hidden button is the window's cancel button: Esc presses it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, CancelButton, &QPushButton::click);
}

void TMainForm::buildStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    // Panel 0 is the place of the progress bar; panel 1 the loading text.
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setFixedSize(160, 18);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    StatusBar->addWidget(ProgressBar);
    StatusPanel1 = new QLabel(StatusBar);
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel1->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel1, 1);
}

// Long operations of every window show their progress here.
void TMainForm::plugLongOperationsIn()
{
    LongOperation::StatusBar plug;
    plug.show = [this](const QString &text, int64_t done, int64_t total) {
        // The bar counts in int; larger totals are shown in thousandths.
        const bool scaled = total > std::numeric_limits<int>::max();
        ProgressBar->setMaximum(scaled ? 1000 : int(total));
        ProgressBar->setValue(scaled ? int(done * 1000 / total) : int(done));
        if (!text.isEmpty())
            setStatusText(text);
    };
    plug.clear = [this] {
        ProgressBar->setValue(0);
        setStatusText(QString());
    };
    LongOperation::installStatusBar(std::move(plug));
}

void TMainForm::setStatusText(const QString &text)
{
    StatusPanel1->setText(text);
}

QString TMainForm::statusText() const
{
    return StatusPanel1->text();
}

// ---------------------------------------------------------------------------------------------
// Create, activate, close

void TMainForm::FormCreate()
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TMainForm::UpdateMenuItems);
    OpenIniFile();
    readMainFormSettings();
    ChildCount = 0;
    ActiveIndex = -1;
    ActiveChild = nullptr;
    MRUItems = {nullptr, miFileMRU1, miFileMRU2, miFileMRU3, miFileMRU4, miFileMRU5};
    readRecentFiles();
    FileList.clear();
    WindowItems.clear();
    TouchEnabled = InitTouch();
    UpdateMenuItems();
}

void TMainForm::readMainFormSettings()
{
    IniFile &ini = settingsFile();
    const QPoint wanted(ini.ReadInteger("MainForm", "Left", 0),
                        ini.ReadInteger("MainForm", "Top", 0));
    // Left/Top are the frame's corner, as pos() gives it back at close.
    placeFrameAt(*this, wanted);
    oneLineFFTEnabled_ = ini.ReadBool("MainForm", "OLFFT", false);
    notchEnabled_ = ini.ReadBool("MainForm", "Notch", false);
    OneLineFFT1->setEnabled(oneLineFFTEnabled_);
    Notch1->setEnabled(notchEnabled_);
    OneLineFFT1->setProperty(OffBySettingsProperty, !oneLineFFTEnabled_);
    Notch1->setProperty(OffBySettingsProperty, !notchEnabled_);
}

// Names stored by the Windows program use '\'; they name the same files here with '/'.
QString TMainForm::storedPath(const QString &text)
{
    QString path = text.trimmed();
    path.replace('\\', '/');
    return path;
}

void TMainForm::readRecentFiles()
{
    QStringList stored;
    for (const QString &key : recentFileKeys())
        stored << settingsFile().ReadString("MainForm", key, EmptyMRU);
    const QStringList captions = recentFileList(stored);
    for (int i = 1; i <= 5; ++i) {
        setRecentCaption(i, captions[i - 1]);
        if (captions[i - 1] == EmptyMRU)
            MRUItems[i]->setEnabled(false);
    }
}

QString TMainForm::recentCaption(int entry) const
{
    return MRUItems[entry]->data().toString();
}

void TMainForm::setRecentCaption(int entry, const QString &name)
{
    QAction *item = MRUItems[entry];
    item->setData(name);
    // A '&' in a file name must show, not become an accelerator.
    QString shown = name;
    item->setText(shown.replace('&', "&&"));
}

void TMainForm::FormActivate()
{
    if (closed_)
        return;
    QAction *modes[] = {ViewNoSymbolsItem, ViewStandardSymbolsItem, ViewAdvancedSymbolsItem};
    const int symbols = settingsFile().ReadInteger("MainForm", "Symbols", 1);
    if (symbols >= 0 && symbols <= 2) {
        emit modes[symbols]->triggered(false);
    } else if (!symbolsApplied_) {
        // Another value leaves the tool bars as they are; only a window that no mode has sized
        // yet gets the size of the mode checked at creation.
        for (QAction *mode : modes)
            if (mode->isChecked())
                emit mode->triggered(false);
    }
    symbolsApplied_ = true;
    HelpContext = 0;
}

void TMainForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    emit closing();
    FileList.clear();
    IniFile &ini = settingsFile();
    storeFramePosition(ini, "MainForm", pos(), "Top", "Left");
    ini.WriteBool("MainForm", "OLFFT", oneLineFFTEnabled_);
    ini.WriteBool("MainForm", "Notch", notchEnabled_);
    int symbols = 2;
    if (ViewNoSymbolsItem->isChecked())
        symbols = 0;
    else if (ViewStandardSymbolsItem->isChecked())
        symbols = 1;
    ini.WriteInteger("MainForm", "Symbols", symbols);
    if (TouchEnabled)
        DoneTouch();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    // The image windows are windows of their own; the program ends with the main window.
    TMDIChild::closeAllChildren();
    QMainWindow::closeEvent(event);
}

void TMainForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QMainWindow::changeEvent(event);
}

void TMainForm::showEvent(QShowEvent *event)
{
    // A desktop without a window manager never activates the window; the tool-bar mode and its
    // size must hold from the first show all the same.
    if (!event->spontaneous())
        FormActivate();
    QMainWindow::showEvent(event);
}

bool TMainForm::event(QEvent *event)
{
    // The long hints go to a status-bar slot that stays hidden behind the two panels.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void TMainForm::FileExitItemClick()
{
    close();
}

namespace {

// Answers Cancel to every dialog that waits for an answer: after a termination signal nobody may
// be there to give it, and the way out would wait for it.
void cancelOpenQuestions()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

// Writes the settings the windows wrote as they closed. A failure is told here, while the loop
// still runs: a box shown once the loop is asked to end closes at once. The program then ends
// with status 1: its settings were not saved, which whoever started it may want to know.
int writeSettingsAtTheEnd()
{
    return settingsFile().UpdateFile() ? 0 : 1;
}

} // namespace

void endProgramWithMainWindow(TMainForm &mainForm)
{
    // Work still running is cancelled; the loop ends once it has unwound and the windows it
    // held have closed. Not a quit: that asks every window to close once more, and gives up for
    // good when one still busy refuses. The settings wait for that end: a write failing earlier
    // would show its box while the end is queued, which would close it unanswered.
    QObject::connect(&mainForm, &TMainForm::closing, qApp, [] {
        settingsFile().setCacheUpdates(true);
        LongOperation::cancelAllThen(qApp, [] { QCoreApplication::exit(writeSettingsAtTheEnd()); });
    });
    // A signal that comes while the window closes (a logout sends more than one) finds it closed
    // and answers only the questions asked on the way out.
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &mainForm,
                     [&mainForm] {
                         cancelOpenQuestions();
                         mainForm.FileExitItemClick();
                     });
}

void TMainForm::HelpVovizidHelpItemClick()
{
    showHelp(HelpContext);
}

void TMainForm::License1Click()
{
    auto *licence = new TLicenseForm;
    licence->show();
    licence->setWindowState(Qt::WindowNoState);
}

// ---------------------------------------------------------------------------------------------
// Enabling rules

void TMainForm::UpdateMenuItems()
{
    const bool open = ChildCount > 0;
    for (QAction *item : {FileCloseItem, CloseAllItem, FileSaveAsItem, FileExportItem, Print1})
        item->setEnabled(open);
    // A window still being filled has no picture to judge by; the menus keep their state.
    const TMDIChild *active = activeWindow();
    const bool slotNamed = ActiveIndex >= 1 && ActiveIndex <= MaxChildren;
    if (open && slotNamed && (!active || active->Pictures.empty())) {
        disableCommandsWithoutHandler();
        return;
    }
    for (QMenu *menu : {EditItem, ProcessItem, WindowItem, AnaItem})
        menu->menuAction()->setEnabled(open);
    for (QAction *item : {Refresh1, FontItem, FontLabel1, FontHead, ScaleBars1})
        item->setEnabled(open);
    enableToolCommands(active);
    enableToolButtons(open);
    disableCommandsWithoutHandler();
}

const TMDIChild *TMainForm::activeWindow() const
{
    if (ActiveIndex < 1 || ActiveIndex > MaxChildren)
        return nullptr;
    return Children[size_t(ActiveIndex)];
}

bool TMainForm::toolNeedsMet(int needs, const TMDIChild *active) const
{
    if (ToolNeeds(needs) == ToolNeeds::NoWindow)
        return true;
    if (!active)
        return false;
    const int frames = active->Document.frameCount(active->ChannelIndex);
    const TSXMPicture *picture = active->Document.currentPicture();
    switch (ToolNeeds(needs)) {
    case ToolNeeds::SeveralFrames:
        return frames > 1;
    case ToolNeeds::SingleFrame:
        return frames <= 1;
    case ToolNeeds::SpectroscopyPicture:
        return picture && picture->IsSpectroscopy == 1;
    case ToolNeeds::TwoWindows:
        return ChildCount >= 2;
    default:
        return true;
    }
}

// Tool commands follow what they declared they need; an item switched off in the settings stays
// off whatever the window offers.
void TMainForm::enableToolCommands(const TMDIChild *active)
{
    for (QAction *action : findChildren<QAction *>()) {
        const QVariant needs = action->property(ToolNeedsProperty);
        if (needs.isValid())
            action->setEnabled(toolNeedsMet(needs.toInt(), active)
                               && !action->property(OffBySettingsProperty).toBool());
    }
}

// Buttons act on the active window, except those of Open, Exit and Help.
void TMainForm::enableToolButtons(bool open)
{
    const QStringList alwaysOn = {FileOpenItem->objectName(), FileExitItem->objectName(),
                                  HelpVovizidHelpItem->objectName()};
    for (QToolButton *button : findChildren<QToolButton *>()) {
        const QVariant command = button->property("command");
        if (command.isValid() && !alwaysOn.contains(command.toString()))
            button->setEnabled(open);
    }
}

void TMainForm::finishCommandWiring()
{
    commandsWired_ = true;
    UpdateMenuItems();
}

void TMainForm::disableCommandsWithoutHandler()
{
    if (!commandsWired_)
        return;
    for (QAction *action : findChildren<QAction *>())
        if (!actionHasHandler(action))
            action->setEnabled(false);
    for (QToolButton *button : findChildren<QToolButton *>()) {
        const QVariant command = button->property("command");
        if (command.isValid() && !actionHasHandler(menuAction(command.toString())))
            button->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Recent files

void TMainForm::SaveToMRUItems(const QString &fileName)
{
    if (fileName == recentCaption(1))
        return;
    QStringList captions;
    for (int i = 1; i <= 5; ++i)
        captions << recentCaption(i);
    captions = withOnTop(captions, fileName);
    for (int i = 1; i <= 5; ++i) {
        setRecentCaption(i, captions[i - 1]);
        if (i == 1 || captions[i - 1] != EmptyMRU)
            MRUItems[i]->setEnabled(true);
    }
    // Another program on the same settings may have opened files meanwhile: this one goes on top
    // of the list as the file holds it then, not in place of that list.
    settingsFile().editValues("MainForm", recentFileKeys(), EmptyMRU,
                              [fileName](const QStringList &stored) {
                                  return withOnTop(recentFileList(stored), fileName);
                              });
}

void TMainForm::miFileMRUClick(QAction *item)
{
    const int tag = item->property("Tag").toInt();
    QString name;
    for (int i = 1; i <= 5; ++i)
        if (MRUItems[i]->property("Tag").toInt() == tag) {
            name = recentCaption(i);
            break;
        }
    if (name.isEmpty() || name == EmptyMRU)
        return;
    if (isSeriesList(name))
        OpenListFile(name);
    else {
        FileList.clear();
        FileList << name;
        LoadFiles();
    }
    UpdateMenuItems();
}

// ---------------------------------------------------------------------------------------------
// Start parameter, dropped files, open dialog

void TMainForm::OpenStartParameter(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return;
    const QString name = arguments.first();
    FileList << name;
    if (QFileInfo(name).isFile()) {
        const QString path = QFileInfo(name).absoluteFilePath();
        FileList = QStringList {path};
        if (isSeriesList(path))
            OpenListFile(path);
        else
            LoadFiles();
    } else {
        dialogs().messageDlg("Start parameter is not a valid file!", MsgKind::Information, mbOK);
        FileList.clear();
    }
}

void TMainForm::FormDropFiles(const QStringList &fileNames)
{
    for (const QString &name : fileNames) {
        FileList << name;
        if (isSeriesList(name))
            OpenListFile(name);
        else
            LoadFiles();
    }
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    event->acceptProposedAction();
    // Opening may show dialogs; the drag source must not wait for them.
    openDroppedLater(names);
}

void TMainForm::openDroppedLater(const QStringList &names)
{
    QTimer::singleShot(0, this, [this, names] {
        // A load that pumps events must not have another one start inside it.
        if (loading_)
            openDroppedLater(names);
        else
            FormDropFiles(names);
    });
}

namespace {

// A folder the open dialog can start in: names saved by the Windows program ("C:\...") and
// folders that no longer exist give the home folder.
QString usableFolder(const QString &stored)
{
    const QString path = TMainForm::storedPath(stored);
    const bool windowsDrive = path.size() >= 2 && path[1] == ':' && path[0].isLetter();
    if (path.isEmpty() || windowsDrive || !QFileInfo(path).isDir())
        return QDir::homePath();
    return path;
}

} // namespace

void TMainForm::OpenDialogeStart()
{
    IniFile &ini = settingsFile();
    FileDialogRequest request;
    request.caption = "Open";
    request.folder = usableFolder(ini.ReadString("Open", "Path", "C:\\"));
    request.filter = openDialogFilter();
    // [Open] Index counts the filters from 1, as the Windows dialog did.
    request.filterIndex = std::clamp(ini.ReadInteger("Open", "Index", 0), 1, 6) - 1;
    FileList.clear();
    const QStringList chosen = dialogs().openFileNames(request, true);
    if (chosen.isEmpty())
        return;
    const int filterIndex = std::clamp(request.filterIndex, 0, 5) + 1;
    // A list chosen under another filter (e.g. "All files") is still a list, as it is when
    // dropped, given on the command line or picked from the recent files.
    const bool list = filterIndex == FileListFilterIndex
        || (chosen.size() == 1 && isSeriesList(chosen.first()));
    if (list) {
        ini.WriteString("Open", "Path", folderOf(chosen.first()));
        ini.WriteInteger("Open", "Index", filterIndex);
        OpenListFile(chosen.first());
        return;
    }
    FileList = chosen;
    if (chosen.size() > 1)
        std::stable_sort(FileList.begin(), FileList.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    ini.WriteString("Open", "Path", folderOf(chosen.first()));
    ini.WriteInteger("Open", "Index", filterIndex);
    LoadFiles();
}

// ---------------------------------------------------------------------------------------------
// Loading

void TMainForm::LoadFiles()
{
    const QScopedValueRollback<bool> loadingNow(loading_, true);
    const QStringList files = FileList;
    FileList.clear();
    if (files.isEmpty())
        return;
    const QString first = files.first();
    if (files.size() <= 1)
        SaveToMRUItems(first);
    settingsFile().WriteString("Save", "Path", folderOf(first));
    if (!openDataFiles(*this, files)) {
        raise();
        activateWindow();
    }
}

void TMainForm::CancelButtonClick()
{
    cancelRunningLoad();
}

void TMainForm::OpenListFile(const QString &fileName)
{
    const QScopedValueRollback<bool> loadingNow(loading_, true);
    SaveToMRUItems(fileName);
    FileList.clear();
    openSeriesList(*this, fileName);
}
