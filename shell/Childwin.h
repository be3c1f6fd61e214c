// The image window: one data set with a tab per channel, frames, the composed view (headline,
// image, z-bar, scale label or axes), the spectroscopy line chart and the scan-information text.
#pragma once

#include "data/ImageDocument.h"
#include "platform/Progress.h"
#include "shell/Composer.h"
#include "shell/ImageLayout.h"
#include "shell/mymetafile.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <vector>

class QAction;
class QChartView;
class QLineSeries;
class QMenu;
class QPlainTextEdit;
class QTabBar;
class TMDIChild;
class TSXMPicture;
class TTouchWindow;

// Raised when a seventeenth image window is asked for (after the message "Too many Data!").
class ETooManyData : public std::runtime_error
{
public:
    ETooManyData() : std::runtime_error("Too many data!") { }
};

// MIME type of a picture dragged from an image window; the data is the window's WindowNumber
// as decimal text (tools that accept a dropped picture look it up through their ToolContext).
inline constexpr char ImageWindowMimeType[] = "application/x-vovizid-window";

// The font dialog for one of the window fonts, starting from `font`: a choice takes the chosen
// name, size and colour and stores all three under `section` of the settings. False when the
// dialog was cancelled.
bool chooseChildFont(TChildFont &font, const QString &section);

// The shown image: the composed bitmap drawn 1:1, the drag source for tools that take a window.
class TImageView : public QWidget
{
    Q_OBJECT

public:
    explicit TImageView(TMDIChild *owner);
    void setImage(const QImage &image);
    const QImage &image() const { return image_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    TMDIChild *owner_;
    QImage image_;
    QPoint pressPos_;
};

class TMDIChild : public QWidget
{
    Q_OBJECT

public:
    // Refuses a seventeenth window: shows "Too many Data!" and throws ETooManyData; otherwise
    // registers the window in the next slot of `Children` (its WindowNumber).
    explicit TMDIChild(QWidget *owner = nullptr);
    ~TMDIChild() override;

    // The data; the members below are the document's fields under their usual names.
    ImageDocument Document;
    const std::vector<ImageDocument::Frames> &Pictures = Document.Pictures;
    QStringList &ChannelNames = Document.ChannelNames;
    int &ChannelIndex = Document.ChannelIndex;
    int &FrameIndex = Document.FrameIndex;
    QStringList &DataFileNames = Document.DataFileNames;
    bool &MixedScanRanges = Document.MixedScanRanges;

    int HeadlineHeight = 0;
    TTouchWindow *TouchWindow = nullptr;
    int WindowNumber = 0;
    QString Headline;
    int ChartLine = 0;
    std::vector<double *> *CurrentRows = nullptr;
    QString FileName;
    QString ZBarLowText;
    QString ZBarHighText;
    TChildFont LabelFont;
    TChildFont ZBarFont;
    TChildFont HeadlineFont;

    // The current picture rendered 1:1 (printing and saving as a picture use it) and the composed
    // view (copying uses it), as they are now: a redraw still to come is run first.
    const QImage &Image1();
    const TMetafile &Metafile();

    // Controls, each with its name as objectName.
    QPlainTextEdit *ScanInfoMemo = nullptr;
    QTabBar *PageControl = nullptr;
    TImageView *Image3 = nullptr;
    QChartView *Chart1 = nullptr;
    QLineSeries *Chart1LineSeries1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *ImageItem = nullptr;
    QAction *ScanInfoItem = nullptr;
    QAction *zscalingItem = nullptr;
    QAction *N0max1 = nullptr;
    QAction *minmax1 = nullptr;
    QAction *FontzBar1 = nullptr;
    QAction *XYScalingnoItem = nullptr;
    QAction *XYScalingLabelItem = nullptr;
    QAction *XYScalingAxis1 = nullptr;
    QAction *Font1 = nullptr;
    QAction *FontHead1 = nullptr;
    QMenu *PopupMenuTabs = nullptr;
    QAction *CloseTabItem = nullptr;

    // The caption as given, unescaped (tools put it after their prefix).
    QString Caption() const { return caption_; }
    // The Window-menu entry of this window (entry WindowNumber - 1 of WindowItems).
    QAction *windowMenuEntry() const { return windowEntry_; }

    // True, after telling the user, when running work reads or writes this window's pictures
    // (LongOperation::useWindow): commands that would free or reshape them stop then.
    bool refuseWhileBusy();

    void SetWindowName(int Number, const QString &Name);
    // The document's CreateChannel, with the picture's message shown when it refuses the size.
    bool CreateChannel(int Cols, int Rows, int Count);
    void CloseChannel(int Index);
    // Adds a result channel as the last tab, makes it current and draws it; returns its index.
    // What the redraw has to tell comes from the event loop (UpdatePictureTellingLater): tools add
    // their result and close.
    int AddChannel(const QString &name, ImageDocument::Frames frames);
    bool FitWindowToImage(int Width, int Height);
    void NormalizeUnits();
    static void TrimUnitText(QString &S);
    void SaveXYScaling();
    void SaveTabIndex();

    // The one redraw entry: render, fit, compose, then tell in boxes what went wrong.
    void UpdatePicture();
    // The redraw from the event loop, once the running handler has returned; nothing once the
    // window is gone. For a handler that wrote pictures in place: the redraw may show a box (a
    // palette that cannot be loaded, memory), and a box handles events, so it comes after the
    // followers have taken the change announced, never with the handler still running.
    void UpdatePictureLater();
    // Until that redraw has run, the picture's bitmap and display range and the composed view
    // are older than the data. Whatever reads them runs the redraw first, here: it renders and
    // composes at once and shows no box (what the redraw has to tell waits for its turn in the
    // event loop). Nothing when no redraw is due.
    void drawPendingRedraw();
    // The redraw at once, without boxes; what it has to tell comes from the event loop, once the
    // running handler has returned. For a handler that goes on using its windows afterwards.
    void UpdatePictureTellingLater();
    void ComposeImage();
    void ShowLineChart(QImage &Bitmap);

    // Closes every image window, working over a snapshot of `Children`.
    static void closeAllChildren();
    // Opens the Rescale dialog for a window (installed by the dialog's unit).
    static std::function<void(TMDIChild *)> RescaleDialogFactory;

    // Event handlers under their usual names.
    void FormActivate();
    void FormMouseWheel(int delta);
    void FormKeyDown(int key);
    void Image3DblClick();
    void PageControlPageChanged(int index);
    void CloseTabItemClick();
    void ChartToolset1UserDefinedTool1AfterMouseWheelUp();
    void ChartToolset1UserDefinedTool1AfterMouseWheelDown();
    void ImageItemClick();
    void ScanInfoItemClick();
    void zscalingItemClick();
    void minmax1Click(QAction *clicked);
    void XYScalingnoItemClick();
    void XYScalingLabelItemClick();
    void XYScalingAxis1Click();
    void FontzBar1Click();
    void Font1Click();
    void FontHead1Click();

    // Pops PopupMenu1 up at a point of the window (right click on the image or the memo).
    void popUpAt(const QPoint &windowPos);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void FormResize();
    void buildControls();
    void buildPopupMenus();
    void readFonts();
    void readScaleOptions();
    void placeFromSettings();
    void addWindowMenuEntry();
    void removeWindowMenuEntry();
    void compactChildren();
    void freePicturesWithProgress();
    void storePosition(int rank);
    void layoutControls();
    void applyTabCaption();
    void syncTabs();
    int tabRowHeight() const;
    int maxClientHeight() const;
    bool zBarOn() const;
    void stepFrame(bool forward);
    void stepChartLine(bool down);
    // Checks `chosen` alone of the three x/y scaling items, stores the choice and redraws.
    void chooseXYScaling(QAction *chosen);

    // What a redraw has to tell once it has drawn: a render that failed or memory it could not
    // get.
    struct RedrawOutcome
    {
        EngineResult rendered = EngineResult::success();
        bool outOfMemory = false;

        bool failed() const { return outOfMemory || !rendered; }
        bool tellsTheSameAs(const RedrawOutcome &other) const;
    };
    // The redraw without its boxes: tabs, render, fit and compose.
    RedrawOutcome drawPicture();
    // The queued turn of UpdatePictureLater: the redraw, or only its boxes when a reader ran it.
    void redrawInTurn();
    // Tells of a palette or a render that failed, or of missing memory, in boxes: events are
    // handled meanwhile, so this touches no window.
    static void showRedrawMessages(const RedrawOutcome &drawn);
    // The same for redraws in the order they were drawn; a redraw that tells what the one before
    // it told is not told again.
    static void showRedrawMessages(const std::vector<RedrawOutcome> &drawn);

    // What the menus and fonts choose for the composition.
    CompositionOptions compositionOptions() const;
    CompositionFonts compositionFonts() const;

    QString caption_;
    QAction *windowEntry_ = nullptr;
    QPoint tabPopupPos_;
    ImageLayout::WheelAccumulator wheel_;
    QImage image1_;
    TMetafile metafile_;
    bool redrawPending_ = false;
    // Failures of redraws drawn before their turn, oldest first, kept until a turn tells them.
    std::vector<RedrawOutcome> heldFailures_;
    bool closing_ = false;
    bool fitting_ = false;
    QSize lastRequestedSize_;
    ScaledImageCache scaled_;
};
