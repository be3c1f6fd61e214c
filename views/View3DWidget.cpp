// The drawing panel of the 3-D view.
#include "views/View3DWidget.h"

#include "platform/Progress.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_1_5>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <GL/glu.h>

#include <algorithm>
#include <new>
#include <optional>

namespace {

const void *byteOffset(std::size_t offset)
{
    return reinterpret_cast<const void *>(offset);
}

QSurfaceFormat sceneFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    return format;
}

} // namespace

View3DWidget::View3DWidget(View3DState &state, QWidget *parent)
    : QOpenGLWidget(parent), state_(state)
{
    setFormat(sceneFormat());
    // The frame buffer keeps the last frame while the vertex buffers are filled again.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setObjectName(QStringLiteral("Panel1"));
}

bool View3DWidget::openGLAvailable()
{
    static std::optional<bool> available;
    if (!available) {
        QOpenGLContext context;
        context.setFormat(sceneFormat());
        QOffscreenSurface surface;
        surface.setFormat(sceneFormat());
        surface.create();
        available = context.create() && surface.isValid() && context.makeCurrent(&surface)
            && QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_5>(&context);
        if (context.isValid())
            context.doneCurrent();
    }
    return *available;
}

View3DWidget::~View3DWidget()
{
    releaseGL();
    // The base class destroys the context; by then this is no View3DWidget to release anything.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

void View3DWidget::setSurface(const Surface3D *surface)
{
    surface_ = surface;
    surfaceChanged();
}

void View3DWidget::surfaceChanged()
{
    listDirty_ = true;
    surfaceDrawn_ = false;
    update();
}

bool View3DWidget::needsBuild() const
{
    return listDirty_ && surface_ && !surface_->empty();
}

bool View3DWidget::buildsAtOnce() const
{
    return !surface_
        || int64_t(surface_->cols()) * surface_->rows()
        <= Surface3D::pointsPerStep(sizeof(SurfaceVertex));
}

void View3DWidget::setBackground(const QColor &color)
{
    background_ = color;
    update();
}

void View3DWidget::setScaleBarsShown(bool shown)
{
    scaleBarsShown_ = shown;
    update();
}

QImage View3DWidget::grabFrame(const QColor &background)
{
    frameBackground_ = &background;
    QImage frame = grabFramebuffer();
    frameBackground_ = nullptr;
    // The panel shows what was drawn last: the view's own background comes back at once.
    update();
    return frame;
}

void View3DWidget::initializeGL()
{
    gl_ = context() && context()->isValid()
        ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_5>(context())
        : nullptr;
    if (!gl_ || !gl_->initializeOpenGLFunctions()) {
        gl_ = nullptr;
        if (glMissing)
            glMissing();
        return;
    }
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &View3DWidget::releaseGL,
            Qt::DirectConnection);
    InitGL();
    if (needsBuild() && buffersLost)
        buffersLost();
}

void View3DWidget::InitGL()
{
    ResetViewGL();
    glReady_ = true;
    ++contextGeneration_;
    listDirty_ = true;
    framePainted_ = false;
}

// True when the context the work began with is gone (events processed meanwhile may have
// released it or made a new one).
bool View3DWidget::contextChanged(int generation) const
{
    return !glReady_ || generation != contextGeneration_;
}

// The fixed state of the scene. Issued again at every frame, since QPainter shares the context
// and leaves its own state behind.
void View3DWidget::ResetViewGL()
{
    gl_->glEnable(GL_DEPTH_TEST);
    gl_->glDepthFunc(GL_LESS);
    gl_->glDepthMask(GL_TRUE);
    gl_->glDisable(GL_BLEND);
    gl_->glDisable(GL_SCISSOR_TEST);
    gl_->glDisable(GL_STENCIL_TEST);
    gl_->glDisable(GL_TEXTURE_2D);
    gl_->glDisable(GL_CULL_FACE);
    gl_->glEnable(GL_LIGHTING);
    gl_->glEnable(GL_LIGHT0);
    gl_->glEnable(GL_COLOR_MATERIAL);
    gl_->glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    gl_->glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
}

// A frame begins: the fixed state, and colour and depth cleared to `background`.
void View3DWidget::clearScene(const QColor &background)
{
    ResetViewGL();
    gl_->glClearColor(GLfloat(background.redF()), GLfloat(background.greenF()),
                      GLfloat(background.blueF()), 1);
    gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void View3DWidget::releaseGL()
{
    if (!glReady_)
        return;
    makeCurrent();
    releaseBuffers();
    gl_->glDisable(GL_LIGHTING);
    doneCurrent();
    glReady_ = false;
}

void View3DWidget::resizeGL(int, int)
{
    // After a resize the light is placed under the identity, as the matrices are reset.
    lastTranslation_ = {};
    framePainted_ = false;
}

void View3DWidget::releaseBuffers()
{
    for (Band &band : bands_)
        band.vertices.destroy();
    bands_.clear();
    stripIndices_.destroy();
    bufferCols_ = bufferRows_ = 0;
    staging_ = {};
}

// The layout of the vertex buffers for the surface's size, and the indices of one strip,
// (i + 1, j) then (i, j) for the inner rows j, counted from column i. Each band of columns gets a
// buffer of about a step's bytes (two columns at least), made when it is first filled: a driver
// may clear a new buffer, which costs as much as filling it. Buffers of the right size are kept,
// so a gain change only fills them again. False when the driver has no buffer to give.
bool View3DWidget::layOutBuffers()
{
    const int32_t cols = surface_->cols();
    const int32_t rows = surface_->rows();
    if (cols == bufferCols_ && rows == bufferRows_)
        return true;
    makeCurrent();
    releaseBuffers();
    bufferCols_ = cols;
    bufferRows_ = rows;
    if (cols < 3 || rows < 3)
        return true;
    std::vector<uint32_t> indices;
    indices.reserve(std::size_t(rows - 2) * 2);
    for (int32_t j = 1; j < rows - 1; ++j) {
        indices.push_back(uint32_t(rows + j));
        indices.push_back(uint32_t(j));
    }
    if (!stripIndices_.create())
        return false;
    stripIndices_.bind();
    stripIndices_.allocate(indices.data(), int(indices.size() * sizeof(uint32_t)));
    stripIndices_.release();
    const int64_t bandColumns
        = std::max<int64_t>(Surface3D::pointsPerStep(sizeof(SurfaceVertex)) / rows, 2);
    const int32_t step = int32_t(std::min<int64_t>(bandColumns, cols)) - 1;
    for (int32_t first = 0; first < cols - 1; first += step) {
        Band &band = bands_.emplace_back();
        band.first = first;
        band.end = std::min(cols, first + step + 1);
    }
    return true;
}

// The buffer of band `band`, made and sized. With the context current.
bool View3DWidget::allocateBand(std::size_t band)
{
    Band &target = bands_[band];
    if (!target.vertices.create())
        return false;
    target.vertices.bind();
    target.vertices.allocate(int(std::size_t(target.end - target.first) * std::size_t(bufferRows_)
                                 * sizeof(SurfaceVertex)));
    target.vertices.release();
    return gl_->glGetError() != GL_OUT_OF_MEMORY;
}

// Columns first..end - 1 of band `band`, written in place where the driver lends the buffer's
// memory, else handed over. With the context current.
bool View3DWidget::fillChunk(std::size_t band, int32_t first, int32_t end)
{
    Band &target = bands_[band];
    const std::size_t columnBytes = std::size_t(bufferRows_) * sizeof(SurfaceVertex);
    const int offset = int(std::size_t(first - target.first) * columnBytes);
    const int bytes = int(std::size_t(end - first) * columnBytes);
    target.vertices.bind();
    if (void *mapped = target.vertices.mapRange(
            offset, bytes, QOpenGLBuffer::RangeWrite | QOpenGLBuffer::RangeInvalidate)) {
        surface_->fillVertices(first, end, static_cast<SurfaceVertex *>(mapped));
        target.vertices.unmap();
    } else {
        staging_.resize(std::size_t(end - first) * std::size_t(bufferRows_));
        surface_->fillVertices(first, end, staging_.data());
        target.vertices.write(offset, staging_.data(), bytes);
    }
    target.vertices.release();
    return gl_->glGetError() != GL_OUT_OF_MEMORY;
}

// Every band's buffer, made where it is new, then filled a step's worth of columns at a time.
// Events are processed between the steps, where a frame may be drawn with this context or
// another made current, so each step makes it current again. False when cancelled, when the
// context is gone, or when the driver ran out of memory.
bool View3DWidget::fillBuffers(Progress &progress)
{
    const int32_t rows = bufferRows_;
    const int32_t chunk = int32_t(std::clamp<int64_t>(
        Surface3D::pointsPerStep(sizeof(SurfaceVertex)) / rows, 1, bufferCols_));
    // Making a buffer counts as much as filling it; neighbouring bands share a column.
    int64_t total = 0;
    for (const Band &band : bands_)
        total += int64_t(band.end - band.first) * rows * (band.vertices.isCreated() ? 1 : 2);
    const int generation = contextGeneration_;
    int64_t done = 0;
    const auto stepped = [&](int32_t columns) {
        done += int64_t(columns) * rows;
        progress.step(done, total);
        return !progress.cancelled() && !contextChanged(generation);
    };
    for (std::size_t band = 0; band < bands_.size(); ++band) {
        const int32_t bandFirst = bands_[band].first;
        const int32_t bandEnd = bands_[band].end;
        if (!bands_[band].vertices.isCreated()) {
            makeCurrent();
            if (!allocateBand(band) || !stepped(bandEnd - bandFirst))
                return false;
        }
        for (int32_t first = bandFirst; first < bandEnd; first += chunk) {
            const int32_t end = std::min(bandEnd, first + chunk);
            makeCurrent();
            if (!fillChunk(band, first, end) || !stepped(end - first))
                return false;
        }
    }
    staging_ = {};
    const int32_t last = bufferCols_ - 2;
    const int32_t lastRow = rows - 2;
    lastVertex_ = {{}, surface_->normal(last, lastRow), surface_->color(last, lastRow)};
    return true;
}

bool View3DWidget::BuildDisplayList(Progress &progress)
{
    if (!glReady_)
        return false;
    if (!surface_ || surface_->empty()) {
        releaseSurface();
        return true;
    }
    listDirty_ = true;
    surfaceDrawn_ = false;
    const int generation = contextGeneration_;
    const bool built = layOutBuffers() && (bands_.empty() || fillBuffers(progress));
    const bool contextKept = !contextChanged(generation);
    if (!built) {
        // Stopped or short of memory: what the build took goes back at once. A context made
        // anew meanwhile has no buffers of its own yet and asked for a build of its own.
        if (contextKept)
            releaseSurface();
        return !progress.cancelled() && contextKept;
    }
    doneCurrent();
    listDirty_ = false;
    update();
    return true;
}

void View3DWidget::releaseSurface()
{
    if (glReady_) {
        makeCurrent();
        releaseBuffers();
        doneCurrent();
    }
    listDirty_ = false;
    surfaceDrawn_ = false;
    update();
}

// The surface: one triangle strip per column i = 1 .. cols - 2 over rows 1 .. rows - 2, each
// vertex with its colour and normal, drawn from the band that holds columns i and i + 1.
void View3DWidget::drawSurface()
{
    if (bands_.empty())
        return;
    const int32_t cols = bufferCols_;
    const std::size_t columnBytes = std::size_t(bufferRows_) * sizeof(SurfaceVertex);
    const GLsizei count = GLsizei(bufferRows_ - 2) * 2;
    gl_->glEnableClientState(GL_VERTEX_ARRAY);
    gl_->glEnableClientState(GL_NORMAL_ARRAY);
    gl_->glEnableClientState(GL_COLOR_ARRAY);
    stripIndices_.bind();
    for (Band &band : bands_) {
        band.vertices.bind();
        const int32_t firstStrip = std::max(band.first, 1);
        const int32_t endStrip = std::min(band.end - 1, cols - 1);
        for (int32_t i = firstStrip; i < endStrip; ++i) {
            const std::size_t at = std::size_t(i - band.first) * columnBytes;
            gl_->glVertexPointer(3, GL_FLOAT, sizeof(SurfaceVertex),
                                 byteOffset(at + offsetof(SurfaceVertex, position)));
            gl_->glNormalPointer(GL_FLOAT, sizeof(SurfaceVertex),
                                 byteOffset(at + offsetof(SurfaceVertex, normal)));
            gl_->glColorPointer(3, GL_FLOAT, sizeof(SurfaceVertex),
                                byteOffset(at + offsetof(SurfaceVertex, color)));
            gl_->glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, nullptr);
        }
        band.vertices.release();
    }
    stripIndices_.release();
    gl_->glDisableClientState(GL_VERTEX_ARRAY);
    gl_->glDisableClientState(GL_NORMAL_ARRAY);
    gl_->glDisableClientState(GL_COLOR_ARRAY);
    // As after the strips were sent vertex by vertex: the last vertex's colour and normal are
    // current, and the scale bars are lit with that normal.
    const SurfaceVertex &last = lastVertex_;
    gl_->glColor3f(last.color.r, last.color.g, last.color.b);
    gl_->glNormal3f(last.normal.x, last.normal.y, last.normal.z);
}

// A frame of the scene without the surface, for the frames before the first surface: the
// background, and the camera translation under which the next frame places its light, as a
// frame with the surface leaves it.
void View3DWidget::drawEmptyScene(const QColor &background)
{
    clearScene(background);
    lastTranslation_ = {float(state_.PanX), float(state_.PanY), float(state_.ZoomZ)};
}

void View3DWidget::paintGL()
{
    if (!gl_)
        return;
    const QColor &background = frameBackground_ ? *frameBackground_ : background_;
    // Buffers are filled under a long operation, never here. Until they hold the surface, the
    // panel keeps its last frame (the frame buffer is preserved), or shows an empty scene when it
    // has drawn none yet.
    if (needsBuild()) {
        if (!framePainted_)
            drawEmptyScene(background);
        framePainted_ = true;
        return;
    }
    QPainter painter(this);
    painter.beginNativePainting();
    DrawScene(background);
    painter.endNativePainting();
    if (scaleBarsShown_ && surface_) {
        const QFontMetricsF metrics(font());
        for (std::size_t k = 0; k < 3; ++k) {
            // A label left of its bar's middle ends at its anchor, so it does not run across
            // the bar.
            const QPointF anchor = labelPoints_[k];
            const qreal width = metrics.horizontalAdvance(bars_[k].text);
            const qreal x = anchor.x() < barMiddles_[k].x() - 1 ? anchor.x() - width : anchor.x();
            labelRects_[k] = QRectF(x, anchor.y() - metrics.ascent(), width, metrics.height());
            painter.drawImage(labelRects_[k].topLeft(), labelImage(bars_[k].text, labelRects_[k]));
        }
    }
    framePainted_ = true;
    surfaceDrawn_ = true;
}

// The label written on a transparent image by the raster engine. Text written straight onto the
// OpenGL panel would leave glyph textures in the font engines shared by the whole program, which
// outlive the context and crash on their release at exit.
QImage View3DWidget::labelImage(const QString &text, const QRectF &rect) const
{
    const qreal ratio = devicePixelRatioF();
    QImage image((rect.size() * ratio).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(QPointF(0, QFontMetricsF(font()).ascent()), text);
    return image;
}

void View3DWidget::setMaterialAndLight()
{
    const GLfloat lightPosition[] = {0, -500, -1000, 1};
    const GLfloat white[] = {1, 1, 1, 1};
    const GLfloat ambient[] = {0.4f, 0.4f, 0.4f, 1};
    const GLfloat black[] = {0, 0, 0, 1};
    const GLfloat specular[] = {0.5f, 0.5f, 0.5f, 1};
    const GLfloat shininess = GLfloat(state_.Shininess);
    // The light lies under the previous frame's camera translation, so it follows pan and zoom.
    gl_->glMatrixMode(GL_MODELVIEW);
    gl_->glLoadIdentity();
    gl_->glTranslatef(lastTranslation_.x, lastTranslation_.y, lastTranslation_.z);
    gl_->glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    gl_->glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    gl_->glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
    gl_->glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    gl_->glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
    gl_->glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    gl_->glEnable(GL_COLOR_MATERIAL);
    gl_->glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    gl_->glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    gl_->glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    gl_->glEnable(GL_LIGHT0);
    gl_->glEnable(GL_LIGHTING);
}

void View3DWidget::DrawScene(const QColor &background)
{
    const qreal ratio = devicePixelRatioF();
    gl_->glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    clearScene(background);
    gl_->glShadeModel(GL_SMOOTH);
    setMaterialAndLight();

    gl_->glMatrixMode(GL_PROJECTION);
    gl_->glLoadIdentity();
    gluPerspective(45, 1, 1, 2000);
    gl_->glMatrixMode(GL_MODELVIEW);
    gl_->glLoadIdentity();
    lastTranslation_ = {float(state_.PanX), float(state_.PanY), float(state_.ZoomZ)};
    gl_->glTranslatef(lastTranslation_.x, lastTranslation_.y, lastTranslation_.z);
    gl_->glPushMatrix();
    gl_->glRotatef(GLfloat(state_.RotX.load()), 1, 0, 0);
    gl_->glRotatef(GLfloat(state_.RotY.load()), 0, 1, 0);
    gl_->glRotatef(GLfloat(state_.RotZ.load()), 0, 0, 1);
    const double aspect = surface_ ? surface_->aspect() : 1;
    const Point3 centre = centringTranslation(aspect);
    gl_->glTranslatef(centre.x, centre.y, centre.z);
    drawSurface();
    if (scaleBarsShown_ && surface_) {
        DrawScaleBars();
        projectLabels();
    }
    gl_->glPopMatrix();
    // The labels are painted over the finished scene: no depth test or lighting for them.
    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glDisable(GL_LIGHTING);
    gl_->glDisable(GL_COLOR_MATERIAL);
}

void View3DWidget::DrawScaleBars()
{
    bars_ = scaleBars(state_.RotZ, surface_->ZGain(), surface_->aspect(), surface_->scanPara(),
                      surface_->sourceZMin(), surface_->sourceZMax());
    gl_->glColor3f(0, 0, 0);
    for (const ScaleBar &bar : bars_) {
        gl_->glBegin(GL_LINES);
        gl_->glVertex3f(bar.from.x, bar.from.y, bar.from.z);
        gl_->glVertex3f(bar.to.x, bar.to.y, bar.to.z);
        gl_->glEnd();
        for (std::size_t end = 0; end < 2; ++end) {
            gl_->glBegin(GL_TRIANGLE_FAN);
            const Point3 &apex = bar.apex[end];
            gl_->glVertex3f(apex.x, apex.y, apex.z);
            for (const Point3 &p : bar.base[end])
                gl_->glVertex3f(p.x, p.y, p.z);
            gl_->glEnd();
        }
    }
}

// The label anchors and bar middles on screen, under the matrices of the frame just drawn.
void View3DWidget::projectLabels()
{
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4];
    gl_->glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    gl_->glGetDoublev(GL_PROJECTION_MATRIX, projection);
    gl_->glGetIntegerv(GL_VIEWPORT, viewport);
    const qreal ratio = devicePixelRatioF();
    const auto project = [&](float x, float y, float z) {
        GLdouble wx = 0, wy = 0, wz = 0;
        gluProject(x, y, z, modelView, projection, viewport, &wx, &wy, &wz);
        return QPointF(wx / ratio, (viewport[3] - wy) / ratio);
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const ScaleBar &bar = bars_[k];
        labelPoints_[k] = project(bar.label.x, bar.label.y, bar.label.z);
        barMiddles_[k] = project((bar.from.x + bar.to.x) / 2, (bar.from.y + bar.to.y) / 2,
                                 (bar.from.z + bar.to.z) / 2);
    }
}

void View3DWidget::mousePressEvent(QMouseEvent *event)
{
    if (mousePressed)
        mousePressed(event);
}

void View3DWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (mouseMoved)
        mouseMoved(event);
}

void View3DWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (mouseReleased)
        mouseReleased(event);
}

void View3DWidget::wheelEvent(QWheelEvent *event)
{
    if (wheelTurned)
        wheelTurned(event);
}

void View3DWidget::changeEvent(QEvent *event)
{
    // The scene looks the same enabled or not (a long operation disables the panel while it
    // runs): no new frame for it, which a large surface takes long to draw in a software renderer.
    if (event->type() == QEvent::EnabledChange)
        return;
    QOpenGLWidget::changeEvent(event);
}
