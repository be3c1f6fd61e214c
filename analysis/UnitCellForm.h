// The unit-cell window: a parallelogram cell laid over a periodic picture by three corners, the
// mean-free cell cut out of it, the cross-correlation of the picture with the cell, the matches
// above a threshold and the lattice linked through them.
#pragma once

#include "analysis/UnitCell.h"
#include "analysis/UnitCellGraph.h"
#include "analysis/UnitCellMatch.h"
#include "analysis/UnitCellPlot.h"
#include "shell/ToolWindow.h"

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class NumericEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStatusBar;
class TMDIChild;
class TSXMPicture;
class ToolRegistry;

// A bitmap of the picture's size shown stretched to the control; mouse presses, moves and
// releases are handed to the window in control coordinates.
class TUnitCellImage : public QWidget
{
    Q_OBJECT

public:
    explicit TUnitCellImage(QWidget *parent = nullptr);
    void setBitmap(const QImage &bitmap);
    const QImage &bitmap() const { return bitmap_; }

signals:
    void mouseDown(QPoint position, Qt::MouseButton button, Qt::MouseButtons held);
    void mouseMove(QPoint position, Qt::MouseButtons held);
    void mouseUp(QPoint position, Qt::MouseButton button, Qt::MouseButtons held);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage bitmap_;
};

class TUnitCellForm : public ToolWindow
{
    Q_OBJECT

public:
    explicit TUnitCellForm(TMDIChild *owner);
    ~TUnitCellForm() override;

    // Takes the image window's current picture and sets the window up; false (after a message)
    // when there is no picture to analyse.
    bool SetupUnitCell(TMDIChild *child);

    // Controls, each with its name as objectName.
    TUnitCellImage *Image1 = nullptr;
    TUnitCellImage *Image2 = nullptr;
    TUnitCellImage *Image3 = nullptr;
    TUnitCellImage *Image4 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QLabel *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    NumericEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *CrossCorrButton = nullptr;
    QPushButton *FindMatchButton = nullptr;
    QPushButton *FindGridButton = nullptr;
    QPushButton *CopyDataButton = nullptr;
    QPushButton *CalcAverageUnitCellBtn = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QMenu *VisiblePopup = nullptr;
    QAction *ImageVisible = nullptr;
    QAction *ManuellGrid = nullptr;
    QAction *AutoGrid = nullptr;
    QMenu *UnitCellPopup = nullptr;
    QAction *ShowNewUnitCell1 = nullptr;
    QAction *CalculusAverageUnitCell1 = nullptr;
    QAction *CopytoClipboard1 = nullptr;
    QAction *Copy1 = nullptr;
    // The graph's controls.
    QWidget *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr; // axis (match mode: area)
    QRadioButton *RadioButton3 = nullptr, *RadioButton4 = nullptr, *RadioButton5 = nullptr;
    QRadioButton *RadioButton6 = nullptr, *RadioButton7 = nullptr, *RadioButton8 = nullptr;
    QRadioButton *RadioButton9 = nullptr;
    QRadioButton *RadioButton15 = nullptr, *RadioButton16 = nullptr; // counts, height
    QLabel *StaticText1 = nullptr;
    QPushButton *CopyToDistBtn = nullptr;
    QMenu *PopupMenuGraph = nullptr;
    QAction *LinearFitItem = nullptr, *LinFitNormItem = nullptr, *QuadFitItem = nullptr;
    QAction *DelPointItem = nullptr, *CopyDataItem = nullptr, *CopyPictItem = nullptr;
    QAction *SaveDataAsItem = nullptr, *SavePictAsItem = nullptr;
    QMenu *PopupMenuMemo2 = nullptr;
    QAction *CopyMemo2Item = nullptr;

    // State shared by the handlers.
    std::unique_ptr<TSXMPicture> SourcePicture; // a private copy: the channel may close meanwhile
    std::unique_ptr<TSXMPicture> CellPicture;
    std::unique_ptr<TSXMPicture> CorrelationPicture;
    std::unique_ptr<TSXMPicture> ThresholdPicture;
    QImage SourceBitmap;
    QImage CorrelationBitmap;
    CellCorners Corners {};
    CellCorners DragStartCorners {};
    int32_t SelectedCorner = 0;
    CellMask Mask;
    UnitCellBuild Cell;
    std::vector<TCell> Matches;
    int32_t CornerMarkerSize = 4;
    QPoint GridDragOffset;
    QPoint GridAnchor;
    bool GridDragging = false;
    QPoint GridOrigin;
    int32_t StartMatch = -1;
    bool CorrelationShown = false;
    // The graph.
    int32_t AnalysisMode = 0; // 1 lattice (Find Grid), 2 matches (Find Match), 0 neither yet
    std::vector<TData> GraphData;
    GraphFit FitCoefficients;
    double FitAverage = 0;
    bool FitIsParabola = false; // the fit drawn last
    GraphFrame Frame;
    QImage GraphBitmap;

    void ComboBox1Change();
    void ResetClick();
    void VisibleClick(QAction *item);
    void Image1MouseDown(QPoint position, Qt::MouseButton button, Qt::MouseButtons held);
    void Image1MouseMove(QPoint position, Qt::MouseButtons held);
    void Image1MouseUp(QPoint position, Qt::MouseButton button, Qt::MouseButtons held);
    void Edit1KeyPress();
    void Edit2KeyPress();
    void Edit3KeyPress();
    void CrossCorrButtonClick();
    void ScrollBar1Change();
    void FindMatchButtonClick();
    void FindGridButtonClick();
    void ShowNewUnitCell1Click();
    void CalculusAverageUnitCell1Click();
    // The graph (UnitCellGraphForm.cpp).
    void CreateData();
    void DrawUnitCellGraph();
    void DeleteExcludedPoints();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton6Click();
    void RadioButton7Click();
    void RadioButton8Click();
    void RadioButton9Click();
    void Image4MouseDown(QPoint position, Qt::MouseButton button, Qt::MouseButtons held);
    void Image4MouseMove(QPoint position, Qt::MouseButtons held);
    void LinearFitItemClick();
    void LinFitNormItemClick();
    void QuadFitItemClick();
    void DelPointItemClick();
    void CopyDataButtonClick();
    void CopyPictItemClick();
    void SaveDataAsItemClick();
    void SavePictAsItemClick();
    void CopyMemo2ItemClick();
    void CopytoClipboard1Click();
    void Copy1Click();
    void CopyToDistBtnClick();
    void FormKeyDown(QKeyEvent *event);

    void RedrawCellImage();
    void BuildCell();
    bool FindMatchesNow();

    void imageWindowClosing() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    void createGraphControls();
    void showGraphPanels(bool matchMode);
    void chooseFit(QAction *item, int tag);
    void writeFitTexts();
    void RedrawMatchDots();
    void drawMatchDot(QImage &bitmap, const TCell &cell, const QColor &colour) const;
    QString askSaveName(const QString &filter, const QString &suffix, int &filterIndex);
    bool saveGraphPicture(const QString &fileName);
    void loadCorners();
    void storeSettings() const;
    void DrawManualCell(QPainter &painter, bool showCorners);
    void DrawFoundGrid(QPainter &painter);
    void drawMarker(QPainter &painter, QPoint centre);
    void showCellNumbers();
    void applyTyped(NumericEdit *edit, const std::function<bool(double sx, double sy)> &change);
    void typedLength(NumericEdit *edit, int first);
    QPointF toOverlay(QPoint control) const;
    CellPoint anchorShift() const;
};

// Adds the command Analyse > Unit cell.
void registerUnitCellTool(ToolRegistry &registry);
