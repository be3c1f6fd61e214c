// The drawing panel of the 3-D view: an OpenGL 1.1 scene (compatibility profile) that replays the
// surface from a display list, lights it, draws the scale bars, and writes their labels with
// QPainter at the projected anchor points.
#pragma once

#include "views/Surface3D.h"

#include <QColor>
#include <QOpenGLBuffer>
#include <QOpenGLWidget>
#include <QPointF>
#include <QRectF>
#include <array>
#include <functional>
#include <vector>

class Progress;
class QOpenGLFunctions_1_5;

class View3DWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    View3DWidget(View3DState &state, QWidget *parent);
    ~View3DWidget() override;

    // True when a context of the scene's kind can be made and made current. A window that holds
    // this panel needs one from its first expose on, so callers ask before they create it.
    static bool openGLAvailable();

    // The surface to show (not owned; null for none). Call surfaceChanged after it is rebuilt or
    // its gain changed, then BuildDisplayList: the panel never fills its buffers itself, and
    // until they are filled again it keeps showing its last frame.
    void setSurface(const Surface3D *surface);
    void surfaceChanged();
    // True once the scene's context is made (from the panel's first show on).
    bool glReady() const { return glReady_; }
    // True while the vertex buffers do not hold the surface as it is now.
    bool needsBuild() const;
    // True when the buffers are filled without a progress step in between.
    bool buildsAtOnce() const;
    // Fills the vertex buffers, reporting to `progress` at least every Surface3D::stepBytes()
    // and processing events between the steps only through it. False when cancelled or when the
    // context is gone; the buffers are then given back. A surface the driver has no memory for is
    // not drawn.
    bool BuildDisplayList(Progress &progress);
    // Gives the vertex buffers back; nothing is drawn until they are built again.
    void releaseSurface();
    // True once a frame has been drawn since the buffers were last built or given back.
    bool surfaceDrawn() const { return surfaceDrawn_; }
    // True once the panel has shown a frame of the scene since its last resize.
    bool framePainted() const { return framePainted_; }
    void setBackground(const QColor &color);
    void setScaleBarsShown(bool shown);

    // One frame drawn with `background` instead of the view's own, read back from the frame
    // buffer (the size of the viewport).
    QImage grabFrame(const QColor &background);

    // Where the scale-bar labels were written in the last frame, in widget coordinates.
    const std::array<QRectF, 3> &labelRects() const { return labelRects_; }

    // Called from initializeGL when no OpenGL 1.1 can be had.
    std::function<void()> glMissing;
    // Called when a new context (the panel moved to another window or screen) has lost the
    // buffers of a surface: they must be built again.
    std::function<void()> buffersLost;
    // Mouse input over the panel, in panel coordinates.
    std::function<void(QMouseEvent *)> mousePressed;
    std::function<void(QMouseEvent *)> mouseMoved;
    std::function<void(QMouseEvent *)> mouseReleased;
    std::function<void(QWheelEvent *)> wheelTurned;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void InitGL();
    void ResetViewGL();
    void releaseBuffers();
    bool layOutBuffers();
    bool allocateBand(std::size_t band);
    bool fillBuffers(Progress &progress);
    bool fillChunk(std::size_t band, int32_t first, int32_t end);
    void clearScene(const QColor &background);
    void drawEmptyScene(const QColor &background);
    bool contextChanged(int generation) const;
    void drawSurface();
    void DrawScene(const QColor &background);
    void setMaterialAndLight();
    void DrawScaleBars();
    void projectLabels();
    QImage labelImage(const QString &text, const QRectF &rect) const;
    void releaseGL();

    View3DState &state_;
    const Surface3D *surface_ = nullptr;
    // Columns [first, end) of the surface in one vertex buffer. Neighbouring bands share a
    // column, so each strip lies in one buffer.
    struct Band
    {
        int32_t first = 0;
        int32_t end = 0;
        QOpenGLBuffer vertices {QOpenGLBuffer::VertexBuffer};
    };

    QOpenGLFunctions_1_5 *gl_ = nullptr;
    bool glReady_ = false;
    int contextGeneration_ = 0; // counts the contexts made, so work can tell one was replaced
    // The surface as vertex buffers (standing in for display list 1): one strip's indices, the
    // same for every strip, and the bands of columns.
    QOpenGLBuffer stripIndices_ {QOpenGLBuffer::IndexBuffer};
    std::vector<Band> bands_;
    int32_t bufferCols_ = 0;
    int32_t bufferRows_ = 0;
    std::vector<SurfaceVertex> staging_;
    // The normal and colour of the surface's last vertex: the current ones after it is drawn.
    SurfaceVertex lastVertex_ {};
    bool listDirty_ = true;
    bool surfaceDrawn_ = false;
    // The frame buffer holds a frame of the scene (it is made anew at every resize).
    bool framePainted_ = false;
    QColor background_ = Qt::white;
    const QColor *frameBackground_ = nullptr; // set while grabFrame draws
    bool scaleBarsShown_ = false;
    // The camera translation of the previous frame: the light is placed under it.
    Point3 lastTranslation_ {};
    std::array<ScaleBar, 3> bars_ {};
    // Projected label anchors and bar middles, in widget coordinates.
    std::array<QPointF, 3> labelPoints_ {};
    std::array<QPointF, 3> barMiddles_ {};
    std::array<QRectF, 3> labelRects_ {};
};
