// The point-spectroscopy window: the points of a spectroscopy picture over a background picture,
// the spectrum of a picked point or the mean of an area, a red cursor window on the spectrum's
// x axis and, for points on a grid, a map of one value per point taken over as channel "Spec".
#pragma once

#include "analysis/PointCurveMap.h"
#include "shell/ToolContext.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QChart;
class QChartView;
class QGraphicsLineItem;
class QLineSeries;
class QMenu;
class QPushButton;
class QRubberBand;
class QStatusBar;
class QToolButton;
class QValueAxis;
class TMDIChild;
class ToolRegistry;

// The background picture with the point positions: the stored bitmap stretched to the control,
// the crosses of all points when asked, the selected point's red cross and the blue rectangle of
// an area drag, all drawn afresh on every paint.
class TSpectroscopyImage : public QWidget
{
    Q_OBJECT

public:
    explicit TSpectroscopyImage(QWidget *parent = nullptr);

    void setBitmap(const QImage &bitmap);
    void setPoints(const std::vector<TRealPoint> *points) { points_ = points; }
    void setShowAll(bool on);
    void setSelected(int32_t point);
    // The area rectangle in control coordinates; none when empty.
    void setDragRect(const std::optional<QRect> &rect);

    const QImage &bitmap() const { return bitmap_; }
    // Control position of a normalised point.
    QPointF pointPosition(const TRealPoint &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage bitmap_;
    const std::vector<TRealPoint> *points_ = nullptr;
    bool showAll_ = false;
    int32_t selected_ = -1;
    std::optional<QRect> dragRect_;
};

class TSpectroscopyForm : public QWidget
{
    Q_OBJECT

public:
    // A top-level window owned by (and closed with) the context's image window.
    explicit TSpectroscopyForm(const ToolContext &context);
    ~TSpectroscopyForm() override;

    // Prepares the window for the image window's current spectroscopy picture and shows it.
    // False (after a message) when that picture holds no spectra; the caller then closes it.
    bool SetupSpectroscopy(TMDIChild *Child);

    // Controls, each with its name as objectName.
    QWidget *Panel1 = nullptr;
    QToolButton *CursorButton = nullptr;
    QToolButton *ZoomButton = nullptr;
    QToolButton *PointButton = nullptr;
    QToolButton *AreaButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *AverageItem = nullptr;
    QAction *MinItem = nullptr;
    QAction *MaxItem = nullptr;
    QChartView *Chart1 = nullptr;
    QLineSeries *Series1 = nullptr;
    QMenu *Chart1PopupMenu = nullptr;
    QAction *MenuItem2 = nullptr;
    QAction *MenuItem3 = nullptr;
    QAction *MenuItem4 = nullptr;
    TSpectroscopyImage *Image1 = nullptr;
    QMenu *Image1PopupMenu = nullptr;
    QAction *ShowAllItem = nullptr;
    QAction *MenuItem1 = nullptr;
    QStatusBar *StatusBar = nullptr;
    QPushButton *Button1 = nullptr;

    // State under the names the handlers use.
    ToolContext Context;
    QPointer<TMDIChild> SourceChild;
    // A private copy of the spectroscopy picture taken at set-up: the image window may close the
    // channel while this window is open.
    std::unique_ptr<TSXMPicture> SourcePicture;
    std::unique_ptr<TSXMPicture> MapPicture; // null when the points form no grid
    bool ImageDragging = false;
    QImage CleanBitmap;
    int DragStartX = 0;
    int DragStartY = 0;
    int32_t SelectedPoint = -1;
    std::vector<TRealPoint> Points;
    int BackgroundChannel = 0;
    int AbscissaIndex = 0;
    bool CursorDragging = false;
    Qt::KeyboardModifiers CursorDragShift;
    double CursorCenter = 0;
    double CursorHalfWidth = 0;
    int KindOfMath = 0;

    void FormResize();
    void Chart1MouseDown(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Chart1MouseMove(const QPoint &pos);
    void Chart1MouseUp(const QPoint &pos);
    void Image1MouseDown(int X, int Y, Qt::MouseButton button);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp();
    void CursorButtonClick(QToolButton *Sender);
    void Popup1ItemClick(QAction *Sender);
    void PopupMenu1Popup();
    void xAxisMenuItemClick(QAction *Sender);
    void Image1PopupMenuPopup();
    void MenuItem1Click(QAction *Sender);
    void ShowAllItemClick(QAction *Sender);
    void Button1Click();

    void SelectNearestPoint(int X, int Y);
    void ShowAreaSpectrum(int X, int Y);
    void ShowPointSpectrum();
    void RefreshSpectroscopyImage();
    void MarkSelectedPoint();
    void ComputeSpectroscopyMap();

    // The cursor lines' x values, for tests and the status of the chart; none before cursor mode.
    std::optional<std::pair<double, double>> cursorLinePositions() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildControls();
    void buildChart();
    void buildMenus();
    QToolButton *makeSpeedButton(const char *name, int x, const QIcon &icon);
    // Set-up steps: the private copy of the spectra, the background channel, the x-axis menu and
    // the map picture for a grid of points.
    bool takeSpectra(TMDIChild *Child);
    static int firstPictureChannel(const TMDIChild &Child);
    void setUpAbscissaMenu();
    void prepareMap();
    void renderBackground(int channel);
    void showSpectrum(const std::vector<double> &values);
    void fitAxesToSeries();
    void placeCursorLines();
    void createCursorLines();
    void zoomDragged(const QPoint &from, const QPoint &to);
    void showPointStatus();
    const TRealArray &abscissa() const;

    QValueAxis *axisX_ = nullptr;
    QValueAxis *axisY_ = nullptr;
    QGraphicsLineItem *cursorLines_[2] = {nullptr, nullptr};
    QRubberBand *zoomBand_ = nullptr;
    std::optional<QPoint> zoomStart_;
    bool zoomed_ = false;
};

// Adds the Point Spectroscopy command.
void registerSpectroscopyTool(ToolRegistry &registry);
