// The recorded vector graphic: recording canvas, size rules, replay, and EMF/SVG/PNG export.
#include "shell/mymetafile.h"

#include "platform/SaveFile.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSvgGenerator>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Recordings larger than this many pixels per side are refused: the canvas could not hold them.
constexpr int MaxRecordingSide = 1 << 15;

// A 96-dpi device for text metrics, so a recording measures text as it will be played.
const QImage &metricsDevice()
{
    // Built once on first use; 3780 dots per metre is about 96 dpi (3780 × 0.0254 ≈ 96), so font
    // metrics measured against it match a 96-dpi replay whatever the screen reports.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

// Returns a copy of the font set to the recorded pixel height; a height of zero or less keeps the
// font's own size.
QFont pixelFont(const QFont &font, int pixelHeight)
{
    QFont f = font;
    if (pixelHeight > 0)
        f.setPixelSize(pixelHeight);
    return f;
}

// SetHandle accepts a recording only when both device sizes are positive, because they are
// divisors in the pixel and millimetre conversions, and the frame is not inverted.
bool headerUsable(const MetafileRecording &r)
{
    return r.devicePixels.width() > 0 && r.devicePixels.height() > 0
        && r.deviceMillimeters.width() > 0 && r.deviceMillimeters.height() > 0
        && r.frame.left <= r.frame.right && r.frame.top <= r.frame.bottom;
}

// Frame extents are in hundredths of a millimetre, the same unit as MMWidth and MMHeight.
int frameWidth(const MetafileRecording &r)
{
    return r.frame.right - r.frame.left;
}
int frameHeight(const MetafileRecording &r)
{
    return r.frame.bottom - r.frame.top;
}

} // namespace

// Computes number × numerator / denominator through a 64-bit product, so the product cannot wrap,
// and returns -1 for a zero denominator or a result outside int. MulDiv(5, 1, 2) gives quotient 2
// and remainder 1, and 2 ≥ 2 rounds it to 3; MulDiv(-5, 1, 2) truncates to -2 with remainder -1
// and rounds to -3.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const int64_t product = int64_t(number) * numerator;
    int64_t quotient = product / denominator;
    const int64_t remainder = product % denominator;
    // Round half away from zero.
    if (2 * std::llabs(remainder) >= std::llabs(int64_t(denominator)))
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    // The range check comes after rounding, so a value that rounds past the int limits is refused
    // too.
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min())
        return -1;
    return int(quotient);
}

// A fixed 1920 × 1080 pixel device whose millimetre size gives the requested density: at 96 dpi,
// 1920 × 25.4 / 96 = 508 mm and 1080 × 25.4 / 96 = 285.75, rounded to 286.
ReferenceDevice ReferenceDevice::withDpi(double dpi)
{
    ReferenceDevice d;
    d.horzRes = 1920;
    d.vertRes = 1080;
    d.horzSize = int(std::lround(1920 * 25.4 / dpi));
    d.vertSize = int(std::lround(1080 * 25.4 / dpi));
    return d;
}

ReferenceDevice ReferenceDevice::screen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a non-positive pixel size below, the 96-dpi device is used
    // instead.
    if (!screen)
        return withDpi(96);
    ReferenceDevice d;
    const QSize pixels = screen->size();
    const QSizeF mm = screen->physicalSize();
    d.horzRes = pixels.width();
    d.vertRes = pixels.height();
    if (d.horzRes <= 0 || d.vertRes <= 0)
        return withDpi(96);
    // The negated comparison also catches a NaN physical size; a size under 1 mm is replaced by
    // the pixels converted at 96 dpi.
    if (!(mm.width() >= 1) || !(mm.height() >= 1)) {
        d.horzSize = int(std::lround(d.horzRes * 25.4 / 96));
        d.vertSize = int(std::lround(d.vertRes * 25.4 / 96));
    } else {
        d.horzSize = int(std::lround(mm.width()));
        d.vertSize = int(std::lround(mm.height()));
    }
    return d;
}

// An explicit pixel size wins; otherwise points are rounded and converted at 96 per 72, so 12 pt
// gives 16 pixels and 9 pt gives 12. The result is at least 1, also when MulDiv reports failure
// with -1.
int fontPixelHeight(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return std::max(1, MulDiv(std::max(1, int(std::lround(font.pointSizeF()))), 96, 72));
}

// ---- TMetafile --------------------------------------------------------------------------------

TMetafile &TMetafile::operator=(const TMetafile &other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

// Drops the current recording first; a null source leaves a metafile with all four sizes zero.
// Otherwise the handle and millimetre sizes are taken over, and the pixel sizes are stored as the
// source reports them, which for a source with a recording are derived from its device.
void TMetafile::Assign(const TMetafile *Source)
{
    if (Source == this)
        return;
    DeleteImage();
    if (!Source) {
        MMWidth = MMHeight = Width = Height = 0;
        return;
    }
    Handle = Source->Handle;
    MMWidth = Source->MMWidth;
    MMHeight = Source->MMHeight;
    Width = Source->GetWidth();
    Height = Source->GetHeight();
}

void TMetafile::DeleteImage()
{
    Handle.reset();
}

// Validation comes before DeleteImage, so a throwing call leaves the previous recording in place.
// The stored pixel sizes are zeroed because, with a handle, GetWidth and GetHeight derive them
// from the millimetre sizes; a null handle clears everything.
void TMetafile::SetHandle(MetafileHandle H)
{
    if (H && !headerUsable(*H))
        throw EInvalidGraphic("Invalid Metafile");
    DeleteImage();
    Handle = std::move(H);
    Width = Height = 0;
    MMWidth = Handle ? frameWidth(*Handle) : 0;
    MMHeight = Handle ? frameHeight(*Handle) : 0;
}

void TMetafile::SetMMWidth(int V)
{
    // Setting the millimetre width zeroes the stored pixel width, which only GetWidth without a
    // recording reads.
    MMWidth = V;
    Width = 0;
}

void TMetafile::SetMMHeight(int V)
{
    MMHeight = V;
    Height = 0;
}

int TMetafile::GetWidth() const
{
    if (!Handle)
        return Width;
    // Hundredths of a millimetre become device pixels: on the 96-dpi device (1920 px over 508 mm)
    // an MMWidth of 5080 gives 5080 × 1920 / 50800 = 192.
    return MulDiv(MMWidth, Handle->devicePixels.width(), Handle->deviceMillimeters.width() * 100);
}

int TMetafile::GetHeight() const
{
    if (!Handle)
        return Height;
    return MulDiv(MMHeight, Handle->devicePixels.height(),
                  Handle->deviceMillimeters.height() * 100);
}

void TMetafile::SetWidth(int V)
{
    // The inverse conversion: 192 pixels on the 96-dpi device becomes 192 × 50800 / 1920 = 5080
    // hundredths of a millimetre.
    if (Handle)
        SetMMWidth(
            MulDiv(V, Handle->deviceMillimeters.width() * 100, Handle->devicePixels.width()));
    else
        Width = V;
}

void TMetafile::SetHeight(int V)
{
    if (Handle)
        SetMMHeight(
            MulDiv(V, Handle->deviceMillimeters.height() * 100, Handle->devicePixels.height()));
    else
        Height = V;
}

QString TMetafile::GetCreatedBy() const
{
    if (!Handle)
        return {};
    // The description holds the creator, a zero character, the description and two more zeros, as
    // TMetafileCanvas::begin builds it; section 0 is the creator, section 1 the description,
    // either empty when absent.
    return Handle->description.section(QChar(0), 0, 0);
}

QString TMetafile::GetDescription() const
{
    if (!Handle)
        return {};
    return Handle->description.section(QChar(0), 1, 1);
}

namespace {

// Replays the commands; the painter is already transformed to recording pixels.
class Player
{
public:
    // Keeps the painter by reference; the brush starts with no style, so fills and opaque text
    // backgrounds are skipped until a Brush command arrives.
    explicit Player(QPainter &painter) : p_(painter) { }

    void operator()(const MetafileOps::Pen &op)
    {
        // Zero or negative widths are drawn one pixel wide, as the EMF export writes them.
        p_.setPen(
            QPen(op.color, std::max(1, op.width), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    }
    void operator()(const MetafileOps::Brush &op) { brush_ = QBrush(op.color); }
    void operator()(const MetafileOps::Font &op)
    {
        // Only stored: the painter gets font and colour while drawing text, so the pen keeps the
        // line colour.
        font_ = pixelFont(op.font, op.pixelHeight);
        textColor_ = op.color;
    }
    void operator()(const MetafileOps::BkMode &op) { transparent_ = op.transparent; }
    void operator()(const MetafileOps::MoveTo &op) { pos_ = op.p; }
    void operator()(const MetafileOps::LineTo &op)
    {
        // Draws from the current position and moves it to the end point, so consecutive LineTo
        // commands form a polyline.
        p_.drawLine(pos_, op.p);
        pos_ = op.p;
    }
    void operator()(const MetafileOps::FillRect &op)
    {
        if (brush_.style() != Qt::NoBrush)
            p_.fillRect(op.r, brush_);
    }
    void operator()(const MetafileOps::Text &op)
    {
        // Measured on the 96-dpi device, as TMetafileCanvas::textExtent measures while recording,
        // so the background box matches the extent the recorder saw.
        const QFontMetrics fm(font_, &metricsDevice());
        // In opaque mode the text cell is filled with the current brush first, sized by the text
        // advance and font height.
        if (!transparent_ && brush_.style() != Qt::NoBrush)
            p_.fillRect(QRect(op.topLeft, QSize(fm.horizontalAdvance(op.text), fm.height())),
                        brush_);
        // Saved because text takes its colour from the pen, and later lines must keep the recorded
        // pen.
        const QPen pen = p_.pen();
        p_.setFont(font_);
        p_.setPen(textColor_);
        // Recorded positions are the top left of the text cell; drawText expects the baseline, so
        // the ascent is added.
        p_.drawText(QPoint(op.topLeft.x(), op.topLeft.y() + fm.ascent()), op.text);
        p_.setPen(pen);
    }
    void operator()(const MetafileOps::StretchImage &op) { p_.drawImage(op.r, op.image); }

private:
    QPainter &p_;
    QBrush brush_;
    QFont font_;
    QColor textColor_ = Qt::black;
    bool transparent_ = false;
    QPoint pos_;
};

} // namespace

void TMetafile::Draw(QPainter &painter, const QRect &rect) const
{
    // Nothing is drawn without a recording, into an empty target or for a zero-pixel recording,
    // which also keeps the scale divisors non-zero.
    if (!Handle || rect.isEmpty() || Handle->pixelSize.isEmpty())
        return;
    painter.save();
    // Commands are in recording pixels; a 200 × 100 recording drawn into 400 × 100 gets a scale of
    // 2 by 1.
    painter.translate(rect.topLeft());
    if (rect.size() != Handle->pixelSize)
        painter.scale(double(rect.width()) / Handle->pixelSize.width(),
                      double(rect.height()) / Handle->pixelSize.height());
    // Clips to the recording area in recording pixels, narrowing any clip the caller already set.
    painter.setClipRect(QRect(QPoint(0, 0), Handle->pixelSize),
                        painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // Stretched images are drawn without smoothing, matching the COLORONCOLOR mode the EMF export
    // sets.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Pen for lines drawn before any Pen command; save and restore hand the caller back its
    // painter state.
    painter.setPen(QPen(Qt::black, 1));
    Player player(painter);
    for (const MetafileOp &op : Handle->ops)
        std::visit(player, op);
    painter.restore();
}

QImage TMetafile::toImage() const
{
    // The recording's pixel size on its own device, drawn on white at 96 dpi; sizes that are zero,
    // negative (including MulDiv's -1) or above MaxRecordingSide give a null image.
    const int w = GetWidth();
    const int h = GetHeight();
    if (!Handle || w <= 0 || h <= 0 || w > MaxRecordingSide || h > MaxRecordingSide)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    QPainter painter(&image);
    Draw(painter, QRect(0, 0, w, h));
    return image;
}

QByteArray TMetafile::toSvg() const
{
    const int w = GetWidth();
    const int h = GetHeight();
    if (!Handle || w <= 0 || h <= 0)
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // Uses the same pixel size as toImage for both canvas and view box, with the creator and
    // description as title and description.
    generator.setSize(QSize(w, h));
    generator.setViewBox(QRect(0, 0, w, h));
    generator.setResolution(96);
    generator.setTitle(GetCreatedBy());
    generator.setDescription(GetDescription());
    {
        // Scoped so the painter ends, and the generator finishes writing, before the buffer is
        // returned.
        QPainter painter(&generator);
        Draw(painter, QRect(0, 0, w, h));
    }
    return bytes;
}

namespace {

// An empty graphic is no file.
bool writeWhole(const QString &fileName, const QByteArray &bytes)
{
    // Empty data is refused before saveWhole is reached, so a failed export never creates or
    // replaces the file.
    return !bytes.isEmpty() && saveWhole(fileName, bytes);
}

} // namespace

bool TMetafile::saveEmf(const QString &fileName) const
{
    return writeWhole(fileName, toEmf());
}
bool TMetafile::saveSvg(const QString &fileName) const
{
    return writeWhole(fileName, toSvg());
}

bool TMetafile::savePng(const QString &fileName) const
{
    const QImage image = toImage();
    if (image.isNull())
        return false;
    // Encoded in memory and saved whole: QImage::save(fileName) writes over the earlier file in
    // place and leaves it cut when the disk fills up.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") && writeWhole(fileName, bytes);
}

bool TMetafile::copyToClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QImage image = toImage();
    // Fails without touching the clipboard when there is none or the graphic renders to a null
    // image.
    if (!clipboard || image.isNull())
        return false;
    // EMF, SVG and a bitmap are offered together; setMimeData gives the clipboard ownership of
    // this object.
    auto *data = new QMimeData;
    data->setData("image/x-emf", toEmf());
    data->setData("image/svg+xml", toSvg());
    data->setImageData(image);
    clipboard->setMimeData(data);
    return true;
}

// ---- TMetafileCanvas --------------------------------------------------------------------------

TMetafileCanvas::TMetafileCanvas(TMetafile &AMetafile, const ReferenceDevice *device)
    : TMetafileCanvas(AMetafile, device, AMetafile.GetCreatedBy(), AMetafile.GetDescription())
{ }

// Records into a new recording that replaces AMetafile's content when the canvas is destroyed; the
// shorter constructor keeps the metafile's current creator and description.
TMetafileCanvas::TMetafileCanvas(TMetafile &AMetafile, const ReferenceDevice *device,
                                 const QString &CreatedBy, const QString &Description)
    : metafile_(AMetafile)
{
    begin(device, CreatedBy, Description);
}

void TMetafileCanvas::begin(const ReferenceDevice *device, const QString &createdBy,
                            const QString &description)
{
    // Without a device the primary screen is the reference; a device with any non-positive size
    // throws before the metafile is changed.
    const ReferenceDevice ref = device ? *device : ReferenceDevice::screen();
    if (ref.horzRes <= 0 || ref.vertRes <= 0 || ref.horzSize <= 0 || ref.vertSize <= 0)
        throw EOutOfResources("Out of Resources");
    // A missing millimetre size is derived from the pixel size, or covers the whole reference
    // device when that is zero too. On the 96-dpi device a width of 192 gives MulDiv(192, 50800,
    // 1920) = 5080, that is 50.8 mm.
    if (metafile_.GetMMWidth() == 0) {
        const int w = metafile_.GetWidth();
        metafile_.SetMMWidth(w != 0 ? MulDiv(w, ref.horzSize * 100, ref.horzRes)
                                    : ref.horzSize * 100);
    }
    if (metafile_.GetMMHeight() == 0) {
        const int h = metafile_.GetHeight();
        metafile_.SetMMHeight(h != 0 ? MulDiv(h, ref.vertSize * 100, ref.vertRes)
                                     : ref.vertSize * 100);
    }
    const int mmW = metafile_.GetMMWidth();
    const int mmH = metafile_.GetMMHeight();
    // The pixel size comes back from the millimetres through the same device, so 5080 gives 192
    // again.
    const int pixelW = MulDiv(mmW, ref.horzRes, ref.horzSize * 100);
    const int pixelH = MulDiv(mmH, ref.vertRes, ref.vertSize * 100);
    // Negative values, which include MulDiv's -1, and sides beyond MaxRecordingSide throw; these
    // checks also make the header pass headerUsable when the destructor hands it over.
    if (mmW < 0 || mmH < 0 || pixelW < 0 || pixelH < 0 || pixelW > MaxRecordingSide
        || pixelH > MaxRecordingSide)
        throw EOutOfResources("Out of Resources");

    // Each canvas starts an empty recording; the metafile's earlier commands are not carried over.
    recording_ = std::make_shared<MetafileRecording>();
    recording_->frame = MetafileFrame {0, 0, mmW, mmH};
    recording_->devicePixels = QSize(ref.horzRes, ref.vertRes);
    recording_->deviceMillimeters = QSize(ref.horzSize, ref.vertSize);
    recording_->pixelSize = QSize(pixelW, pixelH);
    // The layout GetCreatedBy and GetDescription read back; with both empty the description stays
    // empty and the EMF header carries none.
    if (!createdBy.isEmpty() || !description.isEmpty())
        recording_->description = createdBy + QChar(0) + description + QChar(0) + QChar(0);
    // Only the measuring font is set; no Font command is recorded, so text before setFont replays
    // in the player's default font.
    font_ = QGuiApplication::font();
}

TMetafileCanvas::~TMetafileCanvas()
{
    // Drawing reaches the metafile only here, when the canvas is destroyed; recording_ is moved
    // out and not used afterwards.
    metafile_.SetHandle(std::move(recording_));
}

void TMetafileCanvas::setFont(const QFont &font, const QColor &color)
{
    font_ = font;
    fontColor_ = color;
    // The pixel height is fixed at record time from the point size, so replay does not depend on
    // the screen's dpi.
    recording_->ops.push_back(MetafileOps::Font {font, color, fontPixelHeight()});
}

int TMetafileCanvas::fontPixelHeight() const
{
    return ::fontPixelHeight(font_);
}

void TMetafileCanvas::setPen(const QColor &color, int width)
{
    recording_->ops.push_back(MetafileOps::Pen {color, width});
}

void TMetafileCanvas::setBrush(const QColor &color)
{
    recording_->ops.push_back(MetafileOps::Brush {color});
}

void TMetafileCanvas::setTransparentText(bool transparent)
{
    recording_->ops.push_back(MetafileOps::BkMode {transparent});
}

void TMetafileCanvas::moveTo(int x, int y)
{
    recording_->ops.push_back(MetafileOps::MoveTo {QPoint(x, y)});
}

void TMetafileCanvas::lineTo(int x, int y)
{
    recording_->ops.push_back(MetafileOps::LineTo {QPoint(x, y)});
}

void TMetafileCanvas::fillRect(const QRect &r)
{
    // Rectangles with zero or negative width or height are not recorded.
    if (r.isValid())
        recording_->ops.push_back(MetafileOps::FillRect {r});
}

void TMetafileCanvas::textOut(int x, int y, const QString &text)
{
    // Empty strings are not recorded; x and y are the top left of the text cell, not the baseline.
    if (!text.isEmpty())
        recording_->ops.push_back(MetafileOps::Text {QPoint(x, y), text});
}

QSize TMetafileCanvas::textExtent(const QString &text) const
{
    // Uses the recorded pixel height on the 96-dpi device, the metrics Player and the EMF text
    // records use, so layouts computed from it hold on replay.
    const QFontMetrics fm(pixelFont(font_, fontPixelHeight()), &metricsDevice());
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void TMetafileCanvas::stretchDraw(const QRect &r, const QImage &image)
{
    // Null images and invalid rectangles are dropped; the image is stretched to r on replay.
    if (!image.isNull() && r.isValid())
        recording_->ops.push_back(MetafileOps::StretchImage {r, image});
}

// ---- EMF export -------------------------------------------------------------------------------

namespace {

enum EmfRecord : uint32_t {
    EMR_HEADER = 1,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_MOVETOEX = 27,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
};

constexpr uint32_t NullBrush = 0x80000005;
constexpr uint32_t NullPen = 0x80000008;
constexpr uint32_t HeaderSize = 108; // header with both extensions

// Little-endian record builder: each record is started, filled and closed with its size.
class EmfWriter
{
public:
    void begin(uint32_t type)
    {
        // Notes where the record starts and writes its type and a zero size for end to patch.
        start_ = bytes_.size();
        u32(type);
        u32(0);
    }
    void end()
    {
        // Pads with zero bytes to a multiple of four, so an 18-byte record becomes 20, then writes
        // that size into the second field; each closed record is counted for the header.
        while ((bytes_.size() - start_) % 4)
            bytes_.append('\0');
        qToLittleEndian<uint32_t>(uint32_t(bytes_.size() - start_), bytes_.data() + start_ + 4);
        ++records_;
    }
    void u32(uint32_t v) { append<uint32_t>(v); }
    void i32(int32_t v) { append<int32_t>(v); }
    void u16(uint16_t v) { append<uint16_t>(v); }
    void u8(uint8_t v) { bytes_.append(char(v)); }
    void f32(float v)
    {
        // The float's bit pattern is written as a little-endian 32-bit value.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void rect(int l, int t, int r, int b)
    {
        i32(l);
        i32(t);
        i32(r);
        i32(b);
    }
    void raw(const QByteArray &b) { bytes_.append(b); }
    // Used by the text record to pad its string up to the offset of the spacing array.
    qsizetype offsetInRecord() const { return bytes_.size() - start_; }
    QByteArray &bytes() { return bytes_; }
    uint32_t records() const { return records_; }

private:
    template<typename T> void append(T v)
    {
        char buf[sizeof(T)];
        qToLittleEndian<T>(v, buf);
        bytes_.append(buf, sizeof(T));
    }
    QByteArray bytes_;
    qsizetype start_ = 0;
    uint32_t records_ = 0;
};

uint32_t colorRef(const QColor &c)
{
    // GDI colour layout with red in the low byte: QColor(255, 128, 0) gives 0x0080FF; alpha is
    // dropped.
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

QByteArray utf16Le(const QString &s)
{
    QByteArray b;
    // UTF-16 code units without a terminator, so a character outside the basic plane takes two
    // units.
    for (QChar c : s) {
        char buf[2];
        qToLittleEndian<uint16_t>(c.unicode(), buf);
        b.append(buf, 2);
    }
    return b;
}

// The bottom-up 24-bit rows of a device-independent bitmap, each padded to 4 bytes.
QByteArray dibBits(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int w = image.width();
    const int h = image.height();
    // Rows are rounded up to a multiple of four bytes: 5 pixels need 15 bytes and get a stride of
    // 16.
    const qsizetype stride = (qsizetype(w) * 3 + 3) & ~qsizetype(3);
    QByteArray bits(stride * h, '\0');
    for (int y = 0; y < h; ++y) {
        // Output row 0 is the image's last row, and red and blue are swapped into the
        // blue-green-red order of a DIB.
        const uchar *src = image.constScanLine(h - 1 - y);
        char *dst = bits.data() + stride * y;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = char(src[3 * x + 2]);
            dst[3 * x + 1] = char(src[3 * x + 1]);
            dst[3 * x + 2] = char(src[3 * x]);
        }
    }
    return bits;
}

// Writes the commands as GDI records. Objects of each kind alternate between two slots so that
// the new one is selected before the old one is deleted.
class EmfExporter
{
public:
    // Tracks the live pen, brush and font slots, 0 meaning none; pens use slots 1 and 2, brushes 3
    // and 4, fonts 5 and 6, hence the 7 handles in the header.
    EmfExporter(const MetafileRecording &rec, EmfWriter &w) : rec_(rec), w_(w) { }

    void operator()(const MetafileOps::Pen &op)
    {
        const uint32_t slot = nextSlot(pen_, 1);
        w_.begin(EMR_CREATEPEN);
        w_.u32(slot);
        w_.u32(0); // PS_SOLID
        // The pen width is a point whose second coordinate is unused; widths below 1 become 1, as
        // in the replay.
        w_.i32(std::max(1, op.width));
        w_.i32(0);
        w_.u32(colorRef(op.color));
        w_.end();
        replace(pen_, slot);
    }
    void operator()(const MetafileOps::Brush &op)
    {
        const uint32_t slot = nextSlot(brush_, 3);
        w_.begin(EMR_CREATEBRUSHINDIRECT);
        w_.u32(slot);
        w_.u32(0); // BS_SOLID
        w_.u32(colorRef(op.color));
        w_.u32(0);
        w_.end();
        replace(brush_, slot);
    }
    void operator()(const MetafileOps::Font &op)
    {
        // Kept so text records measure with the same pixel font the replay uses.
        font_ = pixelFont(op.font, op.pixelHeight);
        const uint32_t slot = nextSlot(fontSlot_, 5);
        w_.begin(EMR_EXTCREATEFONTINDIRECTW);
        w_.u32(slot);
        // A negative height asks GDI for a character height of that many pixels rather than a cell
        // height.
        w_.i32(-std::max(1, op.pixelHeight));
        w_.i32(0);
        w_.i32(0);
        w_.i32(0);
        // Weight 700 for bold, 400 otherwise; the next three bytes are the italic, underline and
        // strike-out flags.
        w_.i32(op.font.bold() ? 700 : 400);
        w_.u8(op.font.italic());
        w_.u8(op.font.underline());
        w_.u8(op.font.strikeOut());
        w_.u8(1); // DEFAULT_CHARSET
        w_.u8(0);
        w_.u8(0);
        w_.u8(0);
        w_.u8(0);
        // The face name field holds 32 UTF-16 units, 64 bytes; at most 31 characters are taken so
        // the padding leaves a terminating zero.
        QByteArray face = utf16Le(op.font.family().left(31));
        face.resize(64, '\0');
        w_.raw(face);
        w_.end();
        replace(fontSlot_, slot);
        // The Font command also carries the text colour, so it is set with each font, as Player
        // does.
        w_.begin(EMR_SETTEXTCOLOR);
        w_.u32(colorRef(op.color));
        w_.end();
    }
    void operator()(const MetafileOps::BkMode &op)
    {
        w_.begin(EMR_SETBKMODE);
        // 1 selects transparent and 2 opaque text backgrounds.
        w_.u32(op.transparent ? 1 : 2);
        w_.end();
    }
    void operator()(const MetafileOps::MoveTo &op)
    {
        w_.begin(EMR_MOVETOEX);
        w_.i32(op.p.x());
        w_.i32(op.p.y());
        w_.end();
    }
    void operator()(const MetafileOps::LineTo &op)
    {
        w_.begin(EMR_LINETO);
        w_.i32(op.p.x());
        w_.i32(op.p.y());
        w_.end();
    }
    void operator()(const MetafileOps::FillRect &op)
    {
        // Without a pen GDI leaves out the right and bottom edge, so the box is one larger.
        select(NullPen);
        w_.begin(EMR_RECTANGLE);
        w_.rect(op.r.left(), op.r.top(), op.r.left() + op.r.width() + 1,
                op.r.top() + op.r.height() + 1);
        w_.end();
        // The recorded pen is reselected afterwards; without one the null pen stays selected.
        if (pen_)
            select(pen_);
    }
    void operator()(const MetafileOps::Text &op)
    {
        const QFontMetrics fm(font_, &metricsDevice());
        const QByteArray text = utf16Le(op.text);
        const int n = int(op.text.size());
        const int width = fm.horizontalAdvance(op.text);
        w_.begin(EMR_EXTTEXTOUTW);
        // The bounds rectangle is inclusive, hence the -1 on right and bottom.
        w_.rect(op.topLeft.x(), op.topLeft.y(), op.topLeft.x() + width - 1,
                op.topLeft.y() + fm.height() - 1);
        w_.u32(1); // GM_COMPATIBLE
        // Scale fields: hundredths of a millimetre per device pixel, about 50800 / 1920 ≈ 26.46 on
        // the 96-dpi device.
        w_.f32(float(rec_.deviceMillimeters.width() * 100.0 / rec_.devicePixels.width()));
        w_.f32(float(rec_.deviceMillimeters.height() * 100.0 / rec_.devicePixels.height()));
        w_.i32(op.topLeft.x());
        w_.i32(op.topLeft.y());
        w_.u32(uint32_t(n));
        // The string follows 8 bytes of type and size and 68 bytes of bounds, mode, scales,
        // reference point, count, offset, options, clip rectangle and spacing offset. The spacing
        // array follows the string padded to four bytes: "abc" is 6 bytes, padded to 8, giving 84.
        const uint32_t offString = 76;
        const uint32_t offDx = offString + ((uint32_t(text.size()) + 3) & ~3u);
        w_.u32(offString);
        w_.u32(0);
        // An empty rectangle; with options 0 the record adds no clipping or opaque box of its own.
        w_.rect(0, 0, -1, -1);
        w_.u32(offDx);
        w_.raw(text);
        while (w_.offsetInRecord() < offDx)
            w_.u8(0);
        // One advance per UTF-16 unit, so the array length equals the character count written
        // above.
        for (QChar c : op.text)
            w_.i32(fm.horizontalAdvance(c));
        w_.end();
    }
    void operator()(const MetafileOps::StretchImage &op)
    {
        const QImage &image = op.image;
        const QByteArray bits = dibBits(image);
        // 80 bytes of fixed fields precede the 40-byte bitmap info header, so the bits start at
        // 120.
        constexpr uint32_t fixed = 80;
        constexpr uint32_t infoSize = 40;
        w_.begin(EMR_STRETCHDIBITS);
        // Inclusive bounds, hence the -1.
        w_.rect(op.r.left(), op.r.top(), op.r.left() + op.r.width() - 1,
                op.r.top() + op.r.height() - 1);
        w_.i32(op.r.left());
        w_.i32(op.r.top());
        // The source is the whole image from 0,0; with the destination size written later, GDI
        // stretches it to r.
        w_.i32(0);
        w_.i32(0);
        w_.i32(image.width());
        w_.i32(image.height());
        w_.u32(fixed);
        w_.u32(infoSize);
        w_.u32(fixed + infoSize);
        w_.u32(uint32_t(bits.size()));
        w_.u32(0); // DIB_RGB_COLORS
        w_.u32(0x00CC0020); // SRCCOPY
        w_.i32(op.r.width());
        w_.i32(op.r.height());
        w_.u32(infoSize);
        w_.i32(image.width());
        // A positive height marks the rows bottom-up, the order dibBits produces; one plane, 24
        // bits per pixel, uncompressed.
        w_.i32(image.height());
        w_.u16(1);
        w_.u16(24);
        w_.u32(0); // BI_RGB
        w_.u32(uint32_t(bits.size()));
        // 3780 pixels per metre, the 96 dpi used throughout.
        w_.i32(3780);
        w_.i32(3780);
        w_.u32(0);
        w_.u32(0);
        w_.raw(bits);
        w_.end();
    }

    void finish()
    {
        // The stock null pen and brush are selected first so the objects deleted next are no
        // longer in use.
        select(NullPen);
        select(NullBrush);
        dropObject(pen_);
        dropObject(brush_);
        dropObject(fontSlot_);
    }

private:
    static uint32_t nextSlot(uint32_t current, uint32_t first)
    {
        // From 0 or the second slot it returns the first, from the first the second, so a new
        // object never takes the selected one's handle.
        return current == first ? first + 1 : first;
    }
    void select(uint32_t object)
    {
        w_.begin(EMR_SELECTOBJECT);
        w_.u32(object);
        w_.end();
    }
    void dropObject(uint32_t &slot)
    {
        // Slot 0 means nothing was created; clearing the slot makes a second call write nothing.
        if (!slot)
            return;
        w_.begin(EMR_DELETEOBJECT);
        w_.u32(slot);
        w_.end();
        slot = 0;
    }
    void replace(uint32_t &current, uint32_t slot)
    {
        select(slot);
        dropObject(current);
        current = slot;
    }

    const MetafileRecording &rec_;
    EmfWriter &w_;
    uint32_t pen_ = 0;
    uint32_t brush_ = 0;
    uint32_t fontSlot_ = 0;
    QFont font_ = QGuiApplication::font();
};

void writeEmfHeader(EmfWriter &w, const MetafileRecording &rec)
{
    const QByteArray description = utf16Le(rec.description);
    w.begin(EMR_HEADER);
    // The bounds are the inclusive pixel rectangle, clamped to 0 for an empty recording; the frame
    // follows in hundredths of a millimetre.
    w.rect(0, 0, std::max(0, rec.pixelSize.width() - 1), std::max(0, rec.pixelSize.height() - 1));
    w.rect(rec.frame.left, rec.frame.top, rec.frame.right, rec.frame.bottom);
    w.u32(0x464D4520); // " EMF"
    w.u32(0x10000);
    w.u32(0); // nBytes, patched at the end
    w.u32(0); // nRecords, patched at the end
    w.u16(7); // handles: slot 0 is the metafile itself, then 2 pens, brushes, fonts
    w.u16(0);
    // The length counts UTF-16 units; offset 108 is the byte where the fixed header fields end and
    // the text begins.
    w.u32(uint32_t(rec.description.size()));
    w.u32(description.isEmpty() ? 0 : HeaderSize);
    w.u32(0);
    w.i32(rec.devicePixels.width());
    w.i32(rec.devicePixels.height());
    w.i32(rec.deviceMillimeters.width());
    w.i32(rec.deviceMillimeters.height());
    w.u32(0); // no pixel format
    w.u32(0);
    w.u32(0); // not OpenGL
    // The device size again in micrometres: 508 mm becomes 508000.
    w.i32(rec.deviceMillimeters.width() * 1000);
    w.i32(rec.deviceMillimeters.height() * 1000);
    w.raw(description);
    w.end();
}

} // namespace

QByteArray TMetafile::toEmf() const
{
    // Without a recording there are no bytes, so saveEmf fails.
    if (!Handle)
        return {};
    const MetafileRecording &rec = *Handle;
    EmfWriter w;
    writeEmfHeader(w, rec);
    w.begin(EMR_SETSTRETCHBLTMODE);
    w.u32(3); // COLORONCOLOR: stretching drops pixels as the replay does
    w.end();
    w.begin(EMR_SETTEXTALIGN);
    w.u32(0); // TA_TOP | TA_LEFT: text positions are the top left of the cell
    w.end();
    // Commands are written in recording order; finish then releases the last pen, brush and font
    // before the end record.
    EmfExporter exporter(rec, w);
    for (const MetafileOp &op : rec.ops)
        std::visit(exporter, op);
    exporter.finish();
    w.begin(EMR_EOF);
    // No palette entries; offset 16 lies right after the two palette fields, and the last field
    // repeats the record size, 8 + 12 = 20 bytes.
    w.u32(0);
    w.u32(16);
    w.u32(20);
    w.end();
    QByteArray &bytes = w.bytes();
    // The byte count and record count sit at bytes 48 and 52 of the header, after type, size, two
    // 16-byte rectangles, signature and version; both are patched once every record, header and
    // end included, is written.
    qToLittleEndian<uint32_t>(uint32_t(bytes.size()), bytes.data() + 48);
    qToLittleEndian<uint32_t>(w.records(), bytes.data() + 52);
    return bytes;
}
