// The main window (menus, tool bars, status bar), the program-wide globals through which image
// windows and tools find each other, and the roads by which files are opened (the loads behind
// them are in OpenFiles).
#pragma once

#include "shell/AppSettings.h"

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>

class IniFile;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class LongOperation;
class QStatusBar;
class QToolButton;
class QWidget;
class TMDIChild;
class TMainForm;

// At most this many image windows are open at a time; `Children` has one more slot because slot 0
// is never used (window numbers run from 1).
inline constexpr int MaxChildren = 16;

extern TMainForm *MainForm;
extern std::array<TMDIChild *, MaxChildren + 1> Children;

// The property of a menu item that the settings switched off ([MainForm] OLFFT, Notch).
inline constexpr char OffBySettingsProperty[] = "offBySettings";

// The open-dialog filters, in the order whose 1-based index is kept in [Open] Index.
inline constexpr int FileListFilterIndex = 5;
QString openDialogFilter();

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The menu item, submenu item or tool button action named `name` (the objectName); nullptr
    // when there is none. Submenus are found as their menu actions.
    QAction *menuAction(const QString &name) const;
    // Called once every command library has connected its handlers: from then on a menu item or
    // tool button that no code answers stays disabled.
    void finishCommandWiring();

    // Program-wide state (the open image windows are in `Children`, slots 1..ChildCount).
    int ActiveIndex = -1;
    QStringList FileList;
    QList<QAction *> WindowItems;
    bool TouchEnabled = false;
    int ChildCount = 0;
    TMDIChild *ActiveChild = nullptr;
    // The current help topic; tools set it when activated, F1 opens the page for it.
    int HelpContext = 0;

    QProgressBar *ProgressBar = nullptr;
    QPushButton *CancelButton = nullptr;
    QStatusBar *StatusBar = nullptr;
    // Panel 1 of the status bar: the loading progress text.
    QLabel *StatusPanel1 = nullptr;
    void setStatusText(const QString &text);
    QString statusText() const;

    std::array<QAction *, 6> MRUItems {}; // entries 1..5 are miFileMRU1..miFileMRU5

    // Opening files.
    void OpenStartParameter(const QStringList &arguments);
    void FormDropFiles(const QStringList &fileNames);
    void OpenListFile(const QString &fileName);
    void LoadFiles();
    void SaveToMRUItems(const QString &fileName);
    void miFileMRUClick(QAction *item);

public slots:
    void UpdateMenuItems();
    void OpenDialogeStart();
    void HelpVovizidHelpItemClick();
    void License1Click();
    void FileExitItemClick();
    // Cancels a running load (Esc presses the hidden button).
    void CancelButtonClick();

public:
    void FormCreate();
    void FormActivate();
    void FormClose();
    // True once the window has closed: the program is ending.
    bool hasClosed() const { return closed_; }

    // The recent-file entry i (1..5): the full file name or "[empty]".
    QString recentCaption(int entry) const;
    // A stored path written by the Windows program ('\\' separators) as a path here.
    static QString storedPath(const QString &text);

signals:
    // Emitted once when the main window closes, before it writes its settings (the camera
    // window and other long-lived tools close themselves on it).
    void closing();

public:
    // Menus (submenus are QMenu members; their menu actions carry the same objectName).
    QMenu *File1 = nullptr;
    QAction *FileOpenItem = nullptr;
    QMenu *FileOpenRecentItem = nullptr;
    QAction *miFileMRU1 = nullptr;
    QAction *miFileMRU2 = nullptr;
    QAction *miFileMRU3 = nullptr;
    QAction *miFileMRU4 = nullptr;
    QAction *miFileMRU5 = nullptr;
    QAction *ImportItem = nullptr;
    QAction *FileCloseItem = nullptr;
    QAction *CloseAllItem = nullptr;
    QAction *Print1 = nullptr;
    QAction *FileSaveAsItem = nullptr;
    QAction *FileExportItem = nullptr;
    QAction *OpenLiveItem = nullptr;
    QAction *AviItem = nullptr;
    QAction *FileExitItem = nullptr;

    QMenu *EditItem = nullptr;
    QAction *CopyItem = nullptr;
    QAction *Duplicate1 = nullptr;

    QMenu *ProcessItem = nullptr;
    QMenu *BasicOperationItem = nullptr;
    QAction *Scale1 = nullptr;
    QAction *Zoom1 = nullptr;
    QAction *Invers1 = nullptr;
    QAction *Rotate90Item = nullptr;
    QAction *Rotate270Item = nullptr;
    QAction *MirrorHItem = nullptr;
    QAction *MirrorVItem = nullptr;
    QMenu *CorrectDataItem = nullptr;
    QAction *LowPassItem = nullptr;
    QAction *MeanFilter1 = nullptr;
    QAction *Median1 = nullptr;
    QAction *BadPixelsItem = nullptr;
    QAction *HistogramItem = nullptr;
    QAction *DistortionItem = nullptr;
    QAction *Sphere1 = nullptr;
    QAction *OneLineFFT1 = nullptr;
    QAction *FFTItem = nullptr;
    QAction *SlopeItem = nullptr;
    QMenu *MultiDataItem = nullptr;
    QAction *ArithmeticItem = nullptr;
    QAction *MoveCorr1 = nullptr;
    QMenu *SyntheticItem = nullptr;
    QAction *NoiseItem = nullptr;
    QAction *SpectroscopyItem = nullptr;

    QMenu *ViewItem = nullptr;
    QAction *Refresh1 = nullptr;
    QAction *PaletteItem = nullptr;
    QAction *FontItem = nullptr;
    QAction *FontLabel1 = nullptr;
    QAction *FontHead = nullptr;
    QAction *ScaleBars1 = nullptr;
    QAction *View3D = nullptr;
    QMenu *SymbolsItem = nullptr;
    QAction *ViewNoSymbolsItem = nullptr;
    QAction *ViewStandardSymbolsItem = nullptr;
    QAction *ViewAdvancedSymbolsItem = nullptr;

    QMenu *AnaItem = nullptr;
    QAction *Line1 = nullptr;
    QAction *DualLine1 = nullptr;
    QAction *Roughness1 = nullptr;
    QAction *Unitcell1 = nullptr;
    QAction *Notch1 = nullptr;
    QAction *FindResItem = nullptr;

    QMenu *WindowItem = nullptr;
    QAction *Rename1 = nullptr;

    QMenu *Help1 = nullptr;
    QAction *HelpVovizidHelpItem = nullptr;
    QAction *HelpAboutItem = nullptr;
    QAction *License1 = nullptr;

    // Tool bars: at most one is visible.
    QWidget *SpeedPanel = nullptr;
    QToolButton *OpenBtn = nullptr;
    QToolButton *SaveBtn = nullptr;
    QToolButton *ExitBtn = nullptr;
    QToolButton *ZoomButton = nullptr;
    QToolButton *LevelButton = nullptr;
    QToolButton *HistoButton = nullptr;
    QToolButton *FilterButton = nullptr;
    QToolButton *FFTButton = nullptr;
    QToolButton *A3DButton = nullptr;
    QToolButton *LineButton = nullptr;
    QToolButton *HelpButton = nullptr;

    QWidget *AdvSpeedPanel = nullptr;
    QToolButton *OpenBtn1 = nullptr;
    QToolButton *SaveBtn2 = nullptr;
    QToolButton *CopyButton = nullptr;
    QToolButton *ExitBtn1 = nullptr;
    QToolButton *DuplicateButton = nullptr;
    QToolButton *CloseButton = nullptr;
    QToolButton *ZoomButton2 = nullptr;
    QToolButton *InvertButton = nullptr;
    QToolButton *LevelButton2 = nullptr;
    QToolButton *HistoButton2 = nullptr;
    QToolButton *FilterButton2 = nullptr;
    QToolButton *BadPixelsButton = nullptr;
    QToolButton *FFTButton2 = nullptr;
    QToolButton *ArithmButton = nullptr;
    QToolButton *PalButton = nullptr;
    QToolButton *A3DButton2 = nullptr;
    QToolButton *LineButton2 = nullptr;
    QToolButton *DualLineButton = nullptr;
    QToolButton *UnitCellButton = nullptr;
    QToolButton *HelpButton2 = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildMenus();
    void buildFileMenu();
    void buildEditMenu();
    void buildProcessMenu();
    void buildViewMenu();
    void buildAnalyseMenu();
    void buildWindowAndHelpMenus();
    void buildToolBars();
    void buildStatusBar();
    void plugLongOperationsIn();
    QToolButton *addToolButton(QWidget *panel, const char *name, int x, const QString &hint,
                               QAction *command);
    void readMainFormSettings();
    void readRecentFiles();
    // The window in slot ActiveIndex, or null.
    const TMDIChild *activeWindow() const;
    bool toolNeedsMet(int needs, const TMDIChild *active) const;
    void enableToolCommands(const TMDIChild *active);
    void enableToolButtons(bool open);
    void setRecentCaption(int entry, const QString &name);

    void openDroppedLater(const QStringList &names);
    void disableCommandsWithoutHandler();

    // [MainForm] OLFFT and Notch as read at start; written back at close unchanged, since only
    // the start sets them (the items may be disabled meanwhile while their code is missing).
    bool oneLineFFTEnabled_ = false;
    bool notchEnabled_ = false;
    bool commandsWired_ = false;
    bool loading_ = false;
    bool closed_ = false;
    bool symbolsApplied_ = false; // a tool-bar mode was applied at an activation
};

// The program's ways out: the event loop ends once the main window has closed (File > Exit, its
// close button), and a termination signal (SIGTERM, SIGHUP, SIGINT: `kill`, a logout) closes it
// by that same road, so that settings are written, windows closed and running work stopped with
// its processes and folders. Called once at start, before anything long runs.
void endProgramWithMainWindow(TMainForm &mainForm);
