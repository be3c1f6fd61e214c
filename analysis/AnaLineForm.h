// The line-profile window: a row, column, free line or radial ray laid over the current picture of
// an image window, its profile charted with two cursors and a measurement grid, roughness values,
// calibration by typed lengths and exports; in dual mode a second, dropped picture is profiled
// along the same line.
#pragma once

#include "analysis/Profile.h"
#include "analysis/ProfileChart.h"
#include "data/ImageDocument.h"
#include "platform/LongOperation.h"
#include "shell/Childwin.h"
#include "shell/ToolContext.h"
#include "shell/ToolWindow.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <array>
#include <memory>

class NumericEdit;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTableWidget;
class TMDIChild;
class TSXMPicture;
class ToolRegistry;

namespace AnaLine {
class PictureView;
class ChartView;
class ClickLabel;
} // namespace AnaLine

class TAnaLineForm : public ToolWindow
{
    Q_OBJECT

public:
    enum Mode { RowMode = 0, ColumnMode = 1, FreeLineMode = 2, RadialMode = 3 };

    // Created by the Line and Dual Line commands, owned by the context's image window;
    // SetupAnaLineForm binds it to a picture.
    explicit TAnaLineForm(const ToolContext &context, bool dualMode = false);
    ~TAnaLineForm() override;

    // Binds the window to frame `frame` of channel `channel` of `document` (the owner's current
    // picture) and follows that channel: when its pictures change in place (values, size or scan
    // parameters) the window shows the changed picture and profiles it afresh; once the document
    // removes or replaces the channel, the window reads the picture no more and closes. False,
    // with a message, for a picture below 2 x 2 pixels.
    bool SetupAnaLineForm(ImageDocument &document, int channel, int frame);

    // Takes the current picture of `window` as the second picture (dual mode), with the warnings
    // about differing pixel numbers and scan ranges.
    void DropSecondPicture(TMDIChild *window);

    // State (the names the rest of the program and the tests use).
    bool DualMode = false;
    bool HasSecond = false;
    int32_t ColumnPos = 0;
    int32_t RowPos = 0;
    FreeLine AnyLine;
    int32_t Direction = 0;
    int32_t BandWidth = 1;
    double RadialAngle = 0;
    double PixelSizeX = 1;
    double PixelSizeY = 1;
    bool ChartReady = false;
    std::array<TProfileCursor, 2> Cursors;
    int32_t SelectedCursor = -1;
    bool AbortRequested = false;
    bool DragLine = false;
    bool DragMarker1 = false;
    bool DragMarker2 = false;

    const ProfileData &profile() const { return profile_; }
    const ProfileChartScale &chartScale() const { return scale_; }
    // What the window reaches of the program (the dragged image window of a drop).
    const ToolContext &context() const { return context_; }
    // The bound picture (not owned); null once its channel is gone.
    TSXMPicture *SourcePicture = nullptr;
    const TSXMPicture *secondPicture() const { return SecondPicture.get(); }
    const QImage &chartImage() const { return chartImage_; }
    const QImage &pictureImage() const { return image1Bitmap_; }
    double ProfileDistance(int32_t i) const;

    // Controls, each with its name as objectName.
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    NumericEdit *Edit1 = nullptr;
    NumericEdit *Edit2 = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QTableWidget *StringGrid2 = nullptr;
    QPushButton *Roughness = nullptr;
    QPushButton *Button1 = nullptr;
    QWidget *Image1 = nullptr; // the first picture with the line
    QWidget *Image3 = nullptr; // dual mode: the second picture, drop target
    QWidget *Image2 = nullptr; // the profile chart
    std::array<AnaLine::ClickLabel *, 13> Labels {}; // Label1 .. Label12 at their numbers
    QCheckBox *CheckBox1 = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QMenu *PopupMenuPicture = nullptr;
    QMenu *PopupMenuCrosssection = nullptr;
    QMenu *PopupMenuRoughness = nullptr;
    QMenu *PopupMenuCrossData = nullptr;

    QLabel *label(int number) const;
    // The mode chosen in ComboBox1 (Mode).
    int mode() const;

    // Handlers under their usual names (the tests drive the window through them and the widgets).
    void ComboBox1Change();
    void Edit1KeyPress();
    void Edit2KeyPress();
    void CancelButtonClick();
    void Image1MouseDown(const QPoint &pos);
    void Image1MouseMove(const QPoint &pos);
    void Image1MouseUp(const QPoint &pos);
    void PanelMouseMove(int panel, const QPoint &posInPanel);
    void Image2MouseDown(const QPoint &pos);
    void Image2MouseMove(const QPoint &pos);
    void Edit4KeyDown(int key);
    void CheckBox1Click();
    void RoughnessClick();
    void LabelClick(int number);
    void Edit3KeyPress();
    void StringGrid1SelectEditor(int row, int column);
    void StringGrid1ValidateEntry(int row, int column);
    void CopyData2Click();
    void CopyData3Click();
    void CopyCrosssectionClick();
    void CopyImageClick(bool chart);
    void SaveAsClick(bool chart);
    void SavePictureAswmfClick();
    void SaveDataClick();

    void ApplyProfileMode();
    void RefreshProfile();
    void DrawCrossSection();
    void DrawProfileCursors();
    void FillMeasureGrid();
    // True while a band-averaging pass runs (the window then refuses to close).
    bool averaging() const { return operation_ != nullptr; }

    void imageWindowClosing() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class AnaLine::PictureView;
    friend class AnaLine::ChartView;

    void buildControls();
    void buildMenus();
    void FormCreate();
    void FormResize();
    void fitMeasureGrid();
    void writeSettings();

    // False (and the window closes) once the picture's channel is gone or the picture was
    // resized in place; false without closing while a change in place waits to be taken.
    bool sourceUsable();
    // Lets go of the picture for good; the window closes once the running handler has returned.
    void letGoAndClose();
    // Closes the window as letGoAndClose() does and shows `message` once it has gone.
    void closeSaying(const QString &message);
    void repaintPictures();
    QImage firstBase();
    QImage secondBase();
    void SmoothRows();
    void SmoothColumns();
    void SmoothRadial();
    void finishAveraging(bool stopped);
    bool runBandPass(bool rows, int32_t width);
    void ExtractRowProfile();
    void ExtractColumnProfile();
    void SetupAnyLine();
    void ExtractAnyProfile();
    void ExtractRadialProfile();
    void SetRowPos(int32_t v);
    void SetColumnPos(int32_t v);
    void SetRowBandWidth(int32_t w);
    void SetColumnBandWidth(int32_t w);
    void computePixelSizes();
    void clearCursors();
    void drawRowOverlay(QImage &image, int row, int rows, const QColor &color);
    void drawColumnOverlay(QImage &image, int column, int columns, const QColor &color);
    void drawFreeLineOverlay(QImage &image, const QColor &color);
    void drawRadialOverlay(QImage &image, const QColor &color);
    void placeMarkers();
    void updateCursorHeights();
    void drawCursorMarks();
    void drawRoughnessLines(const struct ProfileRoughnessResult &result);
    void rescaleScanRanges(double factorX, double factorY);
    // Hands the text of an open grid editor over (and calibrates by it) before a click elsewhere
    // in the window redraws the grid under it.
    void commitGridEdit();
    bool saveImage(const QImage &image, const QString &fileName);
    void CopyCrossSectionMetafile(const QString &fileName);
    QString askSaveName(const QString &filter, const QString &suffix, int &filterIndex);
    int curveValueY(int cursor) const;

    void sourceLost();
    void letGoOfChangedPicture();
    void takeChangedPicture();

    ToolContext context_;
    // The channel of SourcePicture and its frame.
    TrackedChannel sourceChannel_;
    int sourceFrame_ = 0;
    // The picture changed while a band pass ran: it is taken once the pass has ended.
    RetryWhenIdle changeRetry_;
    // The picture was changed in place and is not taken yet: nothing reads it meanwhile.
    bool changeWaiting_ = false;
    ProfileData profile_;
    ProfileChartScale scale_;
    std::unique_ptr<TSXMPicture> SmoothedPicture;
    std::unique_ptr<TSXMPicture> SecondPicture;
    std::unique_ptr<TSXMPicture> SmoothedSecondPicture;
    RadialAverager radial_;
    RadialAverager radial2_;
    QImage SourceBitmap;
    QImage SecondBitmap;
    QImage image1Bitmap_;
    QImage image3Bitmap_;
    QImage chartImage_;
    QImage firstBase_;
    QImage secondBase_;
    qint64 firstBaseKey_ = 0;
    qint64 secondBaseKey_ = 0;
    bool NoRedraw = true;
    // Set once SetupAnaLineForm has bound a picture; the settings are stored from then on. The
    // picture's size is kept for them: they are also stored when the picture is gone.
    bool setUp_ = false;
    QSize pictureSize_;
    int leftColumn_ = 145; // the column of controls; wider when the grid grew for its values
    double EditOldValue = 0;
    QString EditOldUnit;
    LongOperation *operation_ = nullptr;
};

// Adds the Line and Dual Line commands.
void registerLineProfileTool(ToolRegistry &registry);
