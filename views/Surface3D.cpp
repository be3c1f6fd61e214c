// The 3-D view's model: surface arrays, camera state, scale-bar geometry and the clipboard bitmap.
#include "views/Surface3D.h"

#include "data/Picture.h"
#include "platform/LargeBlock.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <new>
#include <tuple>

namespace {

constexpr std::size_t DefaultStepBytes = std::size_t(4) << 20;
std::size_t stepBytesNow = DefaultStepBytes;

// Aspects beyond these bounds come only from damaged files; they are drawn at the bound.
constexpr double MinAspect = 1e-6;
constexpr double MaxAspect = 1e6;

// Widens [low, high] to the finite values among `count` values.
void widenToFinite(const double *values, std::size_t count, double &low, double &high)
{
    for (std::size_t k = 0; k < count; ++k) {
        if (std::isfinite(values[k])) {
            low = std::min(low, values[k]);
            high = std::max(high, values[k]);
        }
    }
}

// A picture value as the model keeps it: 0 at the top of the range, -100 at its bottom, and the
// bottom for values that are not numbers.
inline double normalizedHeight(double z, double zMax, double span)
{
    return std::isfinite(z) ? -100 * (zMax - z) / span : -100;
}

// Adds the unit upward normal of the plane through a grid point and two neighbours, rounded to
// single precision as the scene takes it: the neighbours' offsets (U, V) in index space are
// constants, their heights above the point uz and vz. Around a grid point the cross product's
// z is 1 or -1, so the division by it is exact as a multiplication; (-a, -b, 1) is the normal
// of the plane z = a x + b y + c before it is made of unit length.
template<int Ux, int Uy, int Vx, int Vy>
inline void addPlaneNormal(double uz, double vz, double &sx, double &sy, double &sz)
{
    constexpr int nz = Ux * Vy - Uy * Vx;
    const double nx = Uy * vz - uz * Vy;
    const double ny = uz * Vx - Ux * vz;
    const double a = nx * nz, b = ny * nz;
    const double length = std::sqrt(a * a + b * b + 1);
    sx += float(a / length);
    sy += float(b / length);
    sz += float(1 / length);
}

// Unit normals of the inner rows 1 .. rows - 2 of a column from the normalised heights of it
// and its two neighbours scaled by `factor`: the six unit plane normals of the triangles around
// each point, each rounded as the scene takes it, averaged and normalised. Rows 0 and rows - 1
// get (0, 0, 0). This loop and the next are built for processors with wider vectors as well;
// operations and their order stay the same (no fused multiply-add), and so do the results.
__attribute__((target_clones("avx2", "default"))) void
innerNormals(const double *left, const double *centre, const double *right, int32_t rows,
             double factor, float *__restrict nx, float *__restrict ny, float *__restrict nz)
{
    nx[0] = ny[0] = nz[0] = 0;
    nx[rows - 1] = ny[rows - 1] = nz[rows - 1] = 0;
    for (int32_t j = 1; j < rows - 1; ++j) {
        const double z0 = factor * centre[j];
        const double ll = factor * left[j - 1] - z0;  // (-1, -1)
        const double l = factor * left[j] - z0;       // (-1, 0)
        const double d = factor * centre[j - 1] - z0; // (0, -1)
        const double u = factor * centre[j + 1] - z0; // (0, 1)
        const double r = factor * right[j] - z0;      // (1, 0)
        const double rr = factor * right[j + 1] - z0; // (1, 1)
        double sx = 0, sy = 0, sz = 0;
        addPlaneNormal<-1, -1, -1, 0>(ll, l, sx, sy, sz);
        addPlaneNormal<-1, -1, 0, -1>(ll, d, sx, sy, sz);
        addPlaneNormal<0, -1, 1, 0>(d, r, sx, sy, sz);
        addPlaneNormal<1, 0, 1, 1>(r, rr, sx, sy, sz);
        addPlaneNormal<0, 1, 1, 1>(u, rr, sx, sy, sz);
        addPlaneNormal<-1, 0, 0, 1>(l, u, sx, sy, sz);
        sx /= 6;
        sy /= 6;
        sz /= 6;
        const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
        nx[j] = float(sx / length);
        ny[j] = float(sy / length);
        nz[j] = float(sz / length);
    }
}

// Heights and palette levels of a column, as Surface3D::height and color give them. The level
// rounds halves to even by adding and taking away 1.5 * 2^52, which leaves the integral double
// nearest to a value of at most 2^51 (levels are about 0 .. 100).
__attribute__((target_clones("avx2", "default"))) void
heightsAndLevels(const double *centre, int32_t rows, double factor, double gain,
                 float *__restrict z, int32_t *__restrict level)
{
    constexpr double Integral = 0x1.8p52;
    for (int32_t j = 0; j < rows; ++j) {
        const double h = factor * centre[j];
        const double scaled = std::abs(h / gain) * 100;
        const double rounded = (scaled + Integral) - Integral;
        z[j] = float(h);
        // Written so that a height that is not a number (damaged data) gives level 100.
        level[j] = int32_t(std::max(0.0, std::min(100.0, 100 - rounded)));
    }
}

// Deltas beyond every bound of the view only clamp; keeping them there keeps Round in range.
double boundedDelta(double delta)
{
    return std::clamp(delta, -1e6, 1e6);
}

template<typename Fn> void atomicUpdate(std::atomic<double> &value, Fn &&change)
{
    double old = value.load();
    while (!value.compare_exchange_weak(old, change(old))) {
    }
}

// One wrap of an angle into [0, 360]: exactly 360 stays.
double wrapOnce(double angle)
{
    if (angle > 360)
        angle -= 360;
    if (angle < 0)
        angle += 360;
    return angle;
}

Point3 point(double x, double y, double z)
{
    return {float(x), float(y), float(z)};
}

// The five base vertices of an arrow head: four corners of its square, the first repeated to
// close the fan.
std::array<Point3, 5> arrowBase(const std::array<Point3, 4> &corners)
{
    return {corners[0], corners[1], corners[2], corners[3], corners[0]};
}

ScaleBar xBar(double rotZ, int lx, int ly, int zb, const TScanPara &scan)
{
    const bool front = rotZ <= 90 || rotZ >= 270;
    const int y0 = front ? -10 : ly + 10;
    ScaleBar bar;
    bar.from = point(0, y0, zb);
    bar.to = point(lx, y0, zb);
    bar.apex = {bar.from, bar.to};
    const int bases[2] = {10, lx - 10};
    for (int end = 0; end < 2; ++end) {
        const int xb = bases[end];
        bar.base[std::size_t(end)] = arrowBase({point(xb, y0, zb + 2), point(xb, y0 - 2, zb),
                                                 point(xb, y0, zb - 2), point(xb, y0 + 2, zb)});
    }
    bar.label = point(lx / 2 + 7, front ? -20 : ly + 20, zb - 10);
    bar.text = scaleBarText(scan.XScanRange, scan.XPhysUnit);
    return bar;
}

ScaleBar yBar(double rotZ, int lx, int ly, int zb, const TScanPara &scan)
{
    const bool left = rotZ <= 180;
    const int x0 = left ? -10 : lx + 10;
    ScaleBar bar;
    bar.from = point(x0, 0, zb);
    bar.to = point(x0, ly, zb);
    bar.apex = {bar.from, bar.to};
    const int bases[2] = {10, ly - 10};
    for (int end = 0; end < 2; ++end) {
        const int yb = bases[end];
        bar.base[std::size_t(end)] = arrowBase({point(x0, yb, zb + 2), point(x0 + 2, yb, zb),
                                                 point(x0, yb, zb - 2), point(x0 - 2, yb, zb)});
    }
    bar.label = left ? point(-20, ly / 2 + 8, zb - 10) : point(lx + 20, ly / 2 - 7, zb - 10);
    bar.text = scaleBarText(scan.YScanRange, scan.YPhysUnit);
    return bar;
}

ScaleBar zBar(double rotZ, int lx, int ly, int zb, const TScanPara &scan, double zRange)
{
    struct Corner { int xc, yc, dx, dy; };
    const Corner c = rotZ < 90    ? Corner {lx + 10, -10, 5, -5}
                     : rotZ < 180 ? Corner {-10, -10, -5, -5}
                     : rotZ < 270 ? Corner {-10, ly + 10, -5, 5}
                                  : Corner {lx + 10, ly + 10, 5, 5};
    ScaleBar bar;
    bar.from = point(c.xc, c.yc, 0);
    bar.to = point(c.xc, c.yc, zb);
    bar.apex = {bar.from, bar.to};
    const int bases[2] = {-10, zb + 10};
    for (int end = 0; end < 2; ++end) {
        const int z = bases[end];
        bar.base[std::size_t(end)] = arrowBase({point(c.xc, c.yc + 2, z), point(c.xc + 2, c.yc, z),
                                                 point(c.xc, c.yc - 2, z), point(c.xc - 2, c.yc, z)});
    }
    bar.label = point(c.xc + c.dx, c.yc + c.dy, Round(zb / 2.0));
    bar.text = scaleBarText(zRange, scan.PhysUnit);
    return bar;
}

void putLe16(QByteArray &bytes, int offset, uint16_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void putLe32(QByteArray &bytes, int offset, uint32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// The finite value range of the source, row band by row band; (0, 0) when no value is finite.
std::pair<double, double> finiteRangeInSteps(const TSXMPicture &source, Progress &progress,
                                             int64_t total)
{
    const int32_t cols = source.XPixel;
    const int32_t rows = source.YPixel;
    const int32_t rowsPerStep
        = int32_t(std::clamp<int64_t>(Surface3D::pointsPerStep(sizeof(double)) / cols, 1, rows));
    double low = INFINITY;
    double high = -INFINITY;
    for (int32_t first = 0; first < rows; first += rowsPerStep) {
        const int32_t end = std::min(rows, first + rowsPerStep);
        widenToFinite(source.Rows[std::size_t(first)], std::size_t(end - first) * std::size_t(cols),
                      low, high);
        progress.step(int64_t(end) * cols, total);
        if (progress.cancelled())
            break;
    }
    return low <= high ? std::pair {low, high} : std::pair {0.0, 0.0};
}

} // namespace

int paletteEntryOfLevel(int s)
{
    return Round(s / 100.0 * 255);
}

// ---- Surface3D ----

std::size_t Surface3D::stepBytes()
{
    return stepBytesNow;
}

void Surface3D::setStepBytes(std::size_t bytes)
{
    stepBytesNow = bytes > 0 ? bytes : DefaultStepBytes;
}

int64_t Surface3D::pointsPerStep(std::size_t bytesPerPoint)
{
    return std::max<int64_t>(int64_t(stepBytesNow / std::max<std::size_t>(bytesPerPoint, 1)), 1);
}

void Surface3D::clear()
{
    cols_ = rows_ = 0;
    normalized_.reset();
}

bool Surface3D::SetPicture(const TSXMPicture &source, int zGain, QString &message)
{
    NoProgress progress;
    return SetPicture(source, zGain, message, progress);
}

bool Surface3D::SetPicture(const TSXMPicture &source, int zGain, QString &message,
                           Progress &progress)
{
    // The old model goes first: its memory is back before the new one is asked for, and every
    // refusal below leaves the surface empty.
    clear();
    if (!source.hasData()) {
        message = QStringLiteral("Not possible to show 3D!\rPlease restart Vovizid and try again");
        return false;
    }
    const std::size_t points = std::size_t(source.pixelCount());
    if (!fitsInMemory(points * BytesPerPoint)) {
        message = QStringLiteral("Can't get memory!");
        return false;
    }
    try {
        // Not cleared: every value is written by the copy below, which pays for each fresh page
        // once, band by band, with progress in between.
        normalized_ = allocateLargeBlock(points * sizeof(double));
    } catch (const std::bad_alloc &) {
        // Nothing was taken: the surface is as empty as clear() left it.
        message = QStringLiteral("Can't get memory!");
        return false;
    }
    // A range that a damaged file left without numbers costs a pass of its own.
    const bool rangeKnown = std::isfinite(source.ZMin) && std::isfinite(source.ZMax);
    const int64_t total = int64_t(points) * (rangeKnown ? 1 : 2);
    std::tie(zMin_, zMax_) = rangeKnown ? std::pair {source.ZMin, source.ZMax}
                                        : finiteRangeInSteps(source, progress, total);
    cols_ = source.XPixel;
    rows_ = source.YPixel;
    if (progress.cancelled()
        || !NormalizeHeights(source, progress, rangeKnown ? 0 : int64_t(points), total)) {
        clear();
        message.clear();
        return false;
    }
    scanPara_ = source.ScanPara;
    sourcePalette_ = source.LogPalette;
    zGain_ = std::clamp(zGain, 1, 100);
    SamplePalette();
    return true;
}

// The copy, normalised: every value z becomes -100 (ZMax - z) / |ZMax - ZMin| (ZMax taken as
// ZMin + 1 for a flat picture). The source arrives row after row, the model keeps it column after
// column: a band of columns is one contiguous block of the model, written once. False when
// cancelled.
bool Surface3D::NormalizeHeights(const TSXMPicture &source, Progress &progress, int64_t done,
                                 int64_t total)
{
    const double zMax = zMax_ == zMin_ ? zMin_ + 1 : zMax_;
    const double span = std::abs(zMax - zMin_);
    const int32_t columnsPerStep
        = int32_t(std::clamp<int64_t>(pointsPerStep(sizeof(double)) / rows_, 1, cols_));
    double *out = model();
    for (int32_t first = 0; first < cols_; first += columnsPerStep) {
        const int32_t end = std::min(cols_, first + columnsPerStep);
        for (int32_t j = 0; j < rows_; ++j) {
            const double *row = source.Rows[std::size_t(j)];
            for (int32_t i = first; i < end; ++i)
                out[index(i, j)] = normalizedHeight(row[i], zMax, span);
        }
        progress.step(done + int64_t(end) * rows_, total);
        if (progress.cancelled())
            return false;
    }
    return true;
}

void Surface3D::setGain(int zGain)
{
    zGain_ = std::clamp(zGain, 1, 100);
}

// The column loop over a window of three rows: a point alone gets the very bits it gets among
// its column.
TVertex3f Surface3D::normal(int32_t i, int32_t j) const
{
    if (i < 1 || j < 1 || i >= cols_ - 1 || j >= rows_ - 1)
        return {};
    const double *centre = model() + index(i, j - 1);
    float nx[3], ny[3], nz[3];
    innerNormals(centre - rows_, centre, centre + rows_, 3, ZFactor(), nx, ny, nz);
    return {nx[1], ny[1], nz[1]};
}

void Surface3D::SamplePalette()
{
    for (int s = 0; s <= 100; ++s) {
        const PaletteEntry &entry = sourcePalette_[paletteEntryOfLevel(s)];
        palette101_[std::size_t(s)] = {entry.red, entry.green, entry.blue};
        levelColors_[std::size_t(s)]
            = {float(entry.red / 255.0), float(entry.green / 255.0), float(entry.blue / 255.0)};
    }
    paintPaletteBar();
}

void Surface3D::paintPaletteBar()
{
    paletteBar_ = QImage(32, 302, QImage::Format_RGB32);
    paletteBar_.fill(qRgb(128, 128, 128));
    for (int s = 0; s < 100; ++s) {
        const Rgb101 &c = palette101_[std::size_t(s)];
        for (int y = 298 - 3 * s; y <= 300 - 3 * s; ++y) {
            auto *line = reinterpret_cast<QRgb *>(paletteBar_.scanLine(y));
            std::fill(line + 1, line + 31, qRgb(c.red, c.green, c.blue));
        }
    }
}

TColor3f Surface3D::color(int32_t i, int32_t j) const
{
    const double gain = zGain_;
    const int s = std::clamp(100 - Round(std::abs(height(i, j) / gain) * 100), 0, 100);
    return levelColors_[std::size_t(s)];
}

// A column's rows in the scratch arrays, then stored vertex by vertex.
void Surface3D::fillColumn(int32_t i, float xStep, float yStep, ColumnScratch &scratch,
                           SurfaceVertex *out) const
{
    const double factor = ZFactor();
    const double *centre = model() + index(i, 0);
    if (i >= 1 && i < cols_ - 1 && rows_ >= 3) {
        innerNormals(centre - rows_, centre, centre + rows_, rows_, factor, scratch.nx.data(),
                     scratch.ny.data(), scratch.nz.data());
    } else {
        std::fill(scratch.nx.begin(), scratch.nx.end(), 0.0f);
        std::fill(scratch.ny.begin(), scratch.ny.end(), 0.0f);
        std::fill(scratch.nz.begin(), scratch.nz.end(), 0.0f);
    }
    heightsAndLevels(centre, rows_, factor, zGain_, scratch.z.data(), scratch.level.data());
    const float x = float(i) * xStep;
    for (int32_t j = 0; j < rows_; ++j) {
        const std::size_t k = std::size_t(j);
        out[j] = {{x, float(j) * yStep, scratch.z[k]},
                  {scratch.nx[k], scratch.ny[k], scratch.nz[k]},
                  levelColors_[std::size_t(scratch.level[k])]};
    }
}

void Surface3D::fillVertices(int32_t firstColumn, int32_t endColumn, SurfaceVertex *out) const
{
    firstColumn = std::max(firstColumn, 0);
    endColumn = std::min(endColumn, cols_);
    if (firstColumn >= endColumn)
        return;
    const float xs = float(xStep());
    const float ys = float(yStep());
    const int32_t columns = endColumn - firstColumn;
    // Normals cost about thirty divisions and roots a point: bands of a quarter million points.
    const int32_t bands = rowBandCount(columns, int64_t(columns) * rows_, int64_t(1) << 18);
    forRowBands(columns, bands, [&](int32_t, int32_t first, int32_t end) {
        ColumnScratch scratch(rows_);
        for (int32_t c = first; c < end; ++c) {
            SurfaceVertex *column = out + std::size_t(c) * std::size_t(rows_);
            fillColumn(firstColumn + c, xs, ys, scratch, column);
        }
    });
}

double Surface3D::aspect() const
{
    const double a = scanPara_.Aspect;
    if (!std::isfinite(a) || a <= 0)
        return 1;
    return std::clamp(a, MinAspect, MaxAspect);
}

double Surface3D::xStep() const
{
    const double step = cols_ > 0 ? 256.0 / cols_ : 0;
    return aspect() > 1 ? step / aspect() : step;
}

double Surface3D::yStep() const
{
    const double step = rows_ > 0 ? 256.0 / rows_ : 0;
    return aspect() > 1 ? step : step * aspect();
}

// ---- View3DState ----

void View3DState::reset()
{
    PanX = 0;
    PanY = 0;
    ZoomZ = -500;
    RotX = 0;
    RotY = 0;
    RotZ = 0;
    PanXMax = 500;
    PanXMin = -500;
    PanYMax = 500;
    PanYMin = -500;
    ZoomMax = Round(DefaultZGain / 2.0) - 1;
    ZoomMin = -1000;
    Shininess = 7;
}

void View3DState::RotateZ(double delta)
{
    atomicUpdate(RotZ, [delta](double angle) { return wrapOnce(angle + delta / 10); });
}

void View3DState::RotateX(double delta)
{
    atomicUpdate(RotX, [delta](double angle) { return wrapOnce(angle + delta / 10); });
}

void View3DState::PanViewX(double delta)
{
    PanX = std::clamp(PanX + Round(boundedDelta(delta) / 1.5), PanXMin, PanXMax);
}

void View3DState::PanViewY(double delta)
{
    PanY = std::clamp(PanY - Round(boundedDelta(delta) / 1.5), PanYMin, PanYMax);
}

void View3DState::ZoomView(double delta)
{
    ZoomZ = std::clamp(ZoomZ - Round(boundedDelta(delta)), ZoomMin, ZoomMax);
}

void View3DState::stopSpin()
{
    SpinZ = 0;
    SpinX = 0;
}

bool View3DState::spinning() const
{
    return std::abs(SpinZ.load()) > 0 || std::abs(SpinX.load()) > 0;
}

// ---- Scale bars ----

std::array<ScaleBar, 3> scaleBars(double rotZ, int zGain, double aspect, const TScanPara &scan,
                                  double zMin, double zMax)
{
    const int zb = -zGain;
    const int lx = aspect > 1 ? Round(255 / aspect) : 255;
    const int ly = aspect < 1 ? Round(255 * aspect) : 255;
    return {xBar(rotZ, lx, ly, zb, scan), yBar(rotZ, lx, ly, zb, scan),
            zBar(rotZ, lx, ly, zb, scan, zMax - zMin)};
}

Point3 centringTranslation(double aspect)
{
    if (aspect >= 1)
        return point(Round((aspect - 1) * 64) - 128, -128, 0);
    return point(-128, -128 - Round((aspect - 1) * 128), 0);
}

QString scaleBarText(double value, const QString &unit)
{
    return formatGeneral(value, 4) + QLatin1Char(' ') + unit;
}

// ---- Clipboard bitmap ----

QByteArray bottomUpBitmap32(const QImage &frame)
{
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const uint32_t pixelBytes = uint32_t(w) * uint32_t(h) * 4;
    QByteArray bytes(54 + qsizetype(pixelBytes), '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 2, 54 + pixelBytes);
    putLe32(bytes, 10, 54);
    putLe32(bytes, 14, 40);
    putLe32(bytes, 18, uint32_t(w));
    putLe32(bytes, 22, uint32_t(h));
    putLe16(bytes, 26, 1);
    putLe16(bytes, 28, 32);
    putLe32(bytes, 34, pixelBytes);
    // ARGB32 is B, G, R, A in memory on little-endian machines: the bitmap's byte order.
    char *out = bytes.data() + 54;
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            *out++ = char(qBlue(c));
            *out++ = char(qGreen(c));
            *out++ = char(qRed(c));
            *out++ = char(qAlpha(c));
        }
    }
    return bytes;
}

// ---- Mouse ----

void View3DMouse::Panel1MouseDown(Qt::MouseButton button, bool shift, bool ctrl, int x, int y,
                                  uint32_t tick)
{
    state_.stopSpin();
    if (button == Qt::RightButton)
        return;
    LastMouseX = x;
    LastMouseY = y;
    if (button != Qt::LeftButton)
        return;
    state_.MouseMode = 1;
    LastTick = tick;
    if (shift)
        state_.MouseMode = 3;
    if (ctrl)
        state_.MouseMode = 2;
}

void View3DMouse::Panel1MouseMove(int x, int y, int panelWidth, uint32_t tick)
{
    const int mode = state_.MouseMode;
    if (mode <= 0)
        return;
    const uint32_t half = uint32_t(std::max(panelWidth, 0) / 2);
    int dx = x - LastMouseX;
    const int dy = y - LastMouseY;
    LastMouseX = x;
    LastMouseY = y;
    if (mode == 1) {
        if (state_.RotX < 180)
            dx = -dx;
        if (dx != 0)
            state_.RotateZ(dx);
        if (dy != 0)
            state_.RotateX(dy);
        const bool flick = tick - LastTick < half;
        state_.SpinZ = flick ? dx : 0;
        state_.SpinX = flick ? dy : 0;
    } else if (mode == 2) {
        state_.PanViewX(dx);
        state_.PanViewY(dy);
    } else if (mode == 3) {
        state_.ZoomView(dy);
    }
    LastTick = tick;
}

void View3DMouse::Panel1MouseUp()
{
    state_.MouseMode = 0;
}
