// The vector graphic of composed views: a recording of drawing commands that replays into any
// QPainter and exports as an enhanced metafile (EMF), SVG or PNG.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

class QPainter;

// The two failures of the graphic, kinds as the rest of the program expects them.
class EInvalidGraphic : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class EOutOfResources : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Multiplies into 64 bits and divides with rounding half away from zero; -1 when the divisor is 0
// or the result does not fit, as the Windows function of that name.
int MulDiv(int number, int numerator, int denominator);

// Size of the device a recording is made for: pixels and millimetres.
struct ReferenceDevice
{
    int horzRes = 0; // pixels
    int vertRes = 0;
    int horzSize = 0; // millimetres
    int vertSize = 0;

    // The primary screen; a screen that reports no physical size counts as 96 dpi.
    static ReferenceDevice screen();
    // A device of `dpi` dots per inch with the pixel size of a 1920 x 1080 screen.
    static ReferenceDevice withDpi(double dpi);
};

// One recorded drawing command. Coordinates are pixels of the recording.
namespace MetafileOps {
struct Pen
{
    QColor color;
    int width = 1;
};
struct Brush
{
    QColor color;
};
struct Font
{
    QFont font;
    QColor color;
    int pixelHeight = 0;
};
struct BkMode
{
    bool transparent = true;
};
struct MoveTo
{
    QPoint p;
};
struct LineTo
{
    QPoint p;
};
struct FillRect
{
    QRect r;
};
struct Text
{
    QPoint topLeft;
    QString text;
};
struct StretchImage
{
    QRect r;
    QImage image;
};
} // namespace MetafileOps

using MetafileOp
    = std::variant<MetafileOps::Pen, MetafileOps::Brush, MetafileOps::Font, MetafileOps::BkMode,
                   MetafileOps::MoveTo, MetafileOps::LineTo, MetafileOps::FillRect,
                   MetafileOps::Text, MetafileOps::StretchImage>;

// A finished recording: what a metafile handle stands for. Immutable once made, so graphics
// share it freely and deleting one never invalidates another's copy.
struct MetafileFrame
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct MetafileRecording
{
    MetafileFrame frame; // in 0.01 mm, (0, 0, MMWidth, MMHeight)
    QSize devicePixels; // szlDevice of the reference device
    QSize deviceMillimeters; // szlMillimeters of the reference device
    QString description; // CreatedBy NUL Description NUL NUL, or empty
    QSize pixelSize; // size the commands were recorded at
    std::vector<MetafileOp> ops;
};
using MetafileHandle = std::shared_ptr<const MetafileRecording>;

class TMetafile
{
public:
    TMetafile() = default;
    // Copies are graphics of their own holding the same image.
    TMetafile(const TMetafile &other) { Assign(&other); }
    TMetafile &operator=(const TMetafile &other);
    ~TMetafile() { DeleteImage(); }

    void Assign(const TMetafile *Source);
    void DeleteImage();

    bool GetEmpty() const { return !Handle; }
    const MetafileHandle &GetHandle() const { return Handle; }
    // Installs a recording; throws EInvalidGraphic "Invalid Metafile" (nothing changes) when its
    // header is unusable.
    void SetHandle(MetafileHandle H);

    int GetMMWidth() const { return MMWidth; }
    int GetMMHeight() const { return MMHeight; }
    void SetMMWidth(int V);
    void SetMMHeight(int V);

    // Pixel size: through the header while an image exists, else the stored size.
    int GetWidth() const;
    int GetHeight() const;
    void SetWidth(int V);
    void SetHeight(int V);

    QString GetCreatedBy() const;
    QString GetDescription() const;

    // Plays the image into `rect` of `painter`; nothing when empty.
    void Draw(QPainter &painter, const QRect &rect) const;

    // Exports. Each is empty / false for an empty graphic.
    QByteArray toEmf() const;
    QByteArray toSvg() const;
    QImage toImage() const; // white background, pixel size of the graphic
    bool saveEmf(const QString &fileName) const;
    bool saveSvg(const QString &fileName) const;
    bool savePng(const QString &fileName) const;
    // Puts EMF bytes (image/x-emf), SVG and the bitmap on the clipboard; false when empty.
    bool copyToClipboard() const;

private:
    MetafileHandle Handle;
    int MMWidth = 0;
    int MMHeight = 0;
    int Width = 0;
    int Height = 0;
};

// The canvas whose drawing is recorded into a TMetafile. Destroying it ends the recording and
// hands the image to the metafile. Text positions are the top left of the text cell.
class TMetafileCanvas
{
public:
    // `device` null means the screen. Throws EOutOfResources "Out of Resources" when the size
    // cannot be recorded.
    TMetafileCanvas(TMetafile &AMetafile, const ReferenceDevice *device = nullptr);
    TMetafileCanvas(TMetafile &AMetafile, const ReferenceDevice *device, const QString &CreatedBy,
                    const QString &Description);
    ~TMetafileCanvas();
    TMetafileCanvas(const TMetafileCanvas &) = delete;
    TMetafileCanvas &operator=(const TMetafileCanvas &) = delete;

    // Font with its colour; the height in pixels is that of a 96-dpi device, as Font.Height.
    void setFont(const QFont &font, const QColor &color);
    const QFont &font() const { return font_; }
    QColor fontColor() const { return fontColor_; }
    // |Font.Height|: pixel height of the font's em.
    int fontPixelHeight() const;
    void setPen(const QColor &color, int width);
    void setBrush(const QColor &color);
    void setTransparentText(bool transparent);

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void line(int x1, int y1, int x2, int y2)
    {
        moveTo(x1, y1);
        lineTo(x2, y2);
    }
    void fillRect(const QRect &r);
    void textOut(int x, int y, const QString &text);
    QSize textExtent(const QString &text) const;
    int textWidth(const QString &text) const { return textExtent(text).width(); }
    int textHeight(const QString &text) const { return textExtent(text).height(); }
    // Stretches `image` into `r` without smoothing; a null image draws nothing.
    void stretchDraw(const QRect &r, const QImage &image);
    void draw(int x, int y, const QImage &image)
    {
        stretchDraw(QRect(QPoint(x, y), image.size()), image);
    }

    QSize size() const { return recording_->pixelSize; }

private:
    void begin(const ReferenceDevice *device, const QString &createdBy, const QString &description);

    TMetafile &metafile_;
    std::shared_ptr<MetafileRecording> recording_;
    QFont font_;
    QColor fontColor_ = Qt::black;
};

// |Font.Height| of `font` on a 96-dpi device.
int fontPixelHeight(const QFont &font);
