// The 3-D view's model: a private copy of a picture turned into a lit, colour-mapped surface
// (normalised heights, z gain, vertex normals and colours from the picture's palette), the camera
// state that mouse, wheel, touch and the spin thread move, and the geometry of the scale bars.
// Nothing here draws: the GL widget replays what this file computes.
#pragma once

#include "data/Palette.h"
#include "data/ScanPara.h"
#include "platform/LargeBlock.h"
#include "platform/Progress.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class TSXMPicture;

struct TVertex3f
{
    float x = 0;
    float y = 0;
    float z = 0;
};

struct TColor3f
{
    float r = 0;
    float g = 0;
    float b = 0;
};

struct Rgb101
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

// One vertex of the surface as the panel draws it: position, unit normal and colour, all in the
// single precision the scene is drawn with.
struct SurfaceVertex
{
    TVertex3f position;
    TVertex3f normal;
    TColor3f color;
};
static_assert(sizeof(SurfaceVertex) == 36, "the panel's vertex buffers use this layout");

// Gain of a freshly opened or reset view, in percent.
inline constexpr int DefaultZGain = 50;

// The surface of one picture. The model keeps only the normalised copy of the picture; heights,
// normals and colours of the current gain are computed from it when the panel's vertex buffers
// are filled, so a gain change costs one pass over the surface and no memory of its own. Points
// are stored column after column, so the triangle strip of a column reads contiguous memory.
class Surface3D
{
public:
    // Bytes the model and the panel's vertex buffers take for each point of a picture.
    static constexpr std::size_t BytesPerPoint = sizeof(double) + sizeof(SurfaceVertex);

    // Bytes of the model or of the panel's vertex buffers written between two progress steps.
    // Fresh memory is written at a few hundred megabytes a second on a busy machine, and far
    // slower where it is not backed by huge pages (the driver's buffers): a step stays well
    // below a fifth of a second even then.
    static std::size_t stepBytes();
    // Tests feed small pictures in many steps; 0 brings the default back.
    static void setStepBytes(std::size_t bytes);
    // Points of the model, or vertices of the panel, handled in one step (at least 1).
    static int64_t pointsPerStep(std::size_t bytesPerPoint);

    // Takes the private copy of `source` and builds the surface at `zGain`, reporting to
    // `progress` at least every stepBytes() of the copy. False with `message` set when the
    // picture holds no data or the model does not fit in memory, and with an empty message when
    // `progress` was cancelled; the surface is then empty and its memory given back.
    bool SetPicture(const TSXMPicture &source, int zGain, QString &message, Progress &progress);
    bool SetPicture(const TSXMPicture &source, int zGain, QString &message);
    // Gives the model's memory back; the surface is empty.
    void clear();

    // A new gain (1..100): heights, normals and colours follow it.
    void setGain(int zGain);

    // The palette's step of the pipeline, run once per picture.
    void SamplePalette();

    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    bool empty() const { return cols_ == 0 || rows_ == 0; }
    int ZGain() const { return zGain_; }
    double ZFactor() const { return zGain_ / 100.0; }

    // The model at grid point (i, j) for the current gain: ApplyZGain, ComputeNormals (border
    // points (0, 0, 0)) and ComputeColors of a single point.
    double height(int32_t i, int32_t j) const { return ZFactor() * model()[index(i, j)]; }
    double normalized(int32_t i, int32_t j) const { return model()[index(i, j)]; }
    TVertex3f normal(int32_t i, int32_t j) const;
    TColor3f color(int32_t i, int32_t j) const;
    const std::array<Rgb101, 101> &palette101() const { return palette101_; }
    // The palette bar: 32 x 302, grey with levels 0..99 as stripes, level 0 at the bottom.
    const QImage &paletteBar() const { return paletteBar_; }

    // The vertices of columns firstColumn..endColumn - 1, every row of each, column after column,
    // as the panel draws them at the current gain. `out` holds (endColumn - firstColumn) * rows()
    // vertices. Long runs are shared out among threads.
    void fillVertices(int32_t firstColumn, int32_t endColumn, SurfaceVertex *out) const;

    const TScanPara &scanPara() const { return scanPara_; }
    // The scan aspect as drawn: a non-finite or non-positive value (damaged file) counts as 1.
    double aspect() const;
    double sourceZMin() const { return zMin_; }
    double sourceZMax() const { return zMax_; }
    double xStep() const;
    double yStep() const;

private:
    std::size_t index(int32_t i, int32_t j) const
    {
        return std::size_t(i) * std::size_t(rows_) + std::size_t(j);
    }
    const double *model() const { return static_cast<const double *>(normalized_.get()); }
    double *model() { return static_cast<double *>(normalized_.get()); }
    bool NormalizeHeights(const TSXMPicture &source, Progress &progress, int64_t done,
                          int64_t total);
    void paintPaletteBar();
    // Rows of one column on their way into the vertices; one per thread, reused column after
    // column.
    struct ColumnScratch
    {
        explicit ColumnScratch(int32_t rows)
            : nx(std::size_t(rows)), ny(std::size_t(rows)), nz(std::size_t(rows)),
              z(std::size_t(rows)), level(std::size_t(rows))
        {
        }
        std::vector<float> nx, ny, nz, z;
        std::vector<int32_t> level;
    };
    void fillColumn(int32_t i, float xStep, float yStep, ColumnScratch &scratch,
                    SurfaceVertex *out) const;

    int32_t cols_ = 0;
    int32_t rows_ = 0;
    int zGain_ = DefaultZGain;
    TScanPara scanPara_;
    double zMin_ = 0;
    double zMax_ = 0;
    TLogPalette sourcePalette_;
    LargeBlock normalized_; // the copy's values, normalised to -100..0
    std::array<Rgb101, 101> palette101_ {};
    std::array<TColor3f, 101> levelColors_ {}; // palette101_ as the scene's colours
    QImage paletteBar_;
};

// Palette entry of level s (0..100) of the 101-level sampling: Round(s / 100 * 255).
int paletteEntryOfLevel(int s);

// Camera state of the open view. The spin thread, the GUI thread and touch input share it;
// every field the thread reads or writes is atomic, so a concurrent change is at worst a frame
// late, never torn.
struct View3DState
{
    std::atomic<int> MouseMode {0}; // 0 none, 1 rotate, 2 pan, 3 zoom
    std::atomic<double> RotX {0};
    std::atomic<double> RotY {0};
    std::atomic<double> RotZ {0};
    std::atomic<double> SpinZ {0}; // tenths of a degree per frame while no drag runs
    std::atomic<double> SpinX {0};
    int PanX = 0;
    int PanY = 0;
    int ZoomZ = -500;
    int PanXMin = -500;
    int PanXMax = 500;
    int PanYMin = -500;
    int PanYMax = 500;
    int ZoomMin = -1000;
    int ZoomMax = 24;
    double Shininess = 7;

    // The numbers of ResetView (the GL part lives in the widget).
    void reset();
    void RotateZ(double delta);
    void RotateX(double delta);
    void PanViewX(double delta);
    void PanViewY(double delta);
    void ZoomView(double delta);
    void stopSpin();
    bool spinning() const;
};

// One point of the scene, in surface units.
struct Point3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

// One scale bar: the segment, an arrow head at each end (apex, then five base vertices closing
// the fan), and the anchor and text of its label.
struct ScaleBar
{
    Point3 from;
    Point3 to;
    std::array<Point3, 2> apex;
    std::array<std::array<Point3, 5>, 2> base;
    Point3 label;
    QString text;
};

// The x, y and z bars for rotation `rotZ`, gain `zGain`, scan aspect `aspect` and the picture's
// ranges and units.
std::array<ScaleBar, 3> scaleBars(double rotZ, int zGain, double aspect, const TScanPara &scan,
                                  double zMin, double zMax);

// The translation that centres the surface before it is drawn.
Point3 centringTranslation(double aspect);

// Label text: the value with 4 significant digits, a blank and the unit (the image window's scale
// label writes the shortest form instead: ImageLayout::scaleLabelText).
QString scaleBarText(double value, const QString &unit);

// The clipboard form of a frame: 14-byte file header, 40-byte info header, then 32-bit BGRA
// pixels with rows bottom-up.
QByteArray bottomUpBitmap32(const QImage &frame);

// The mouse on the drawing panel: presses choose the mode, moves turn, pan or zoom the camera,
// a fast last move before release leaves the surface spinning.
class View3DMouse
{
public:
    explicit View3DMouse(View3DState &state) : state_(state) {}

    // `tick` is a millisecond clock.
    void Panel1MouseDown(Qt::MouseButton button, bool shift, bool ctrl, int x, int y,
                         uint32_t tick);
    void Panel1MouseMove(int x, int y, int panelWidth, uint32_t tick);
    void Panel1MouseUp();

private:
    View3DState &state_;
    int LastMouseX = 0;
    int LastMouseY = 0;
    uint32_t LastTick = 0;
};
