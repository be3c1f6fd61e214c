// Composition of a picture's view into a metafile: headline, image, z-bar, scale label or axes.
#include "shell/Composer.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/Rounding.h"
#include "shell/ImageLayout.h"

#include <QPainter>
#include <QRect>
#include <algorithm>

// Only Name and Size go into the QFont, with the size clamped to 1..500 points (Size 0 gives 1,
// Size 900 gives 500); Color stays outside the font and every caller passes it to setFont beside
// it.
QFont TChildFont::font() const
{
    QFont f(Name);
    f.setPointSize(std::clamp(Size, 1, 500));
    return f;
}

// The stored copy is returned as long as both the requested size and the source's cacheKey match
// the previous call. For example, 200x150 and then 300x150 of the same bitmap scales twice, while
// a second 300x150 returns the copy. An in-place re-render can keep the key, which is why clear()
// exists.
const QImage &ScaledImageCache::scaled(const QImage &source, int width, int height)
{
    // Before a channel's first render there is no image yet: the view stays blank.
    if (source.isNull())
        scaled_ = QImage();
    else if (scaled_.width() != width || scaled_.height() != height
             || sourceKey_ != source.cacheKey())
        scaled_ = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The key is recorded in every branch, including a null source, so the next call always
    // compares against the last source it saw.
    sourceKey_ = source.cacheKey();
    return scaled_;
}

namespace {

// One composition: the inputs, the canvas it draws on and the result it fills in.
class Composer
{
public:
    // Every member is a reference, so the canvas, picture, options, fonts, cache and result must
    // all outlive the composer; composeImage uses it only as a temporary inside one call.
    Composer(TMetafileCanvas &canvas, const TSXMPicture *picture, const QImage &rendered,
             const CompositionOptions &options, const CompositionFonts &fonts,
             ScaledImageCache &cache, Composition &result)
        : Canvas(canvas),
          pic(picture),
          rendered_(rendered),
          options_(options),
          fonts_(fonts),
          cache_(cache),
          result_(result)
    { }

    void compose(int W, int H);

private:
    void DrawHeadline(int Width);
    void DrawZBar(int Width, int Height);
    void DrawAxes(int ImageWidth, int ImageHeight);
    void DrawScaleLabel(int ImageWidth, int ImageHeight);
    const QImage &scaledImage(int width, int height)
    {
        return cache_.scaled(rendered_, width, height);
    }

    TMetafileCanvas &Canvas;
    const TSXMPicture *pic;
    const QImage &rendered_;
    const CompositionOptions &options_;
    const CompositionFonts &fonts_;
    ScaledImageCache &cache_;
    Composition &result_;
};

// The headline band comes first because the z-bar, the image top, the scale label and the axes all
// read result_.headlineHeight. The picture parts follow, and the label is drawn last so it lies
// over the image.
void Composer::compose(int W, int H)
{
    Canvas.setFont(fonts_.base, Qt::black);
    // The aspect is the picture's, unless there is no picture or the chart takes the image's
    // place; in those cases the image part is laid out as square-pixel (1.0).
    const double a = pic && !options_.chartShown ? pic->ScanPara.Aspect : 1.0;
    const QString &headline = options_.headline;
    if (!headline.isEmpty()) {
        Canvas.setFont(fonts_.headline.font(), fonts_.headline.Color);
        result_.headlineHeight = ImageLayout::headlineBandHeight(true, Canvas.textHeight(headline));
        DrawHeadline(W);
    } else {
        result_.headlineHeight = 0;
    }
    // Without a picture, or with a picture lacking data, only the headline is drawn, and
    // zBarLowText/zBarHighText stay nullopt.
    if (!pic || !pic->hasData())
        return;
    if (options_.zBar)
        DrawZBar(W, H);
    const int imageW = ImageLayout::imageWidth(W, options_.zBar);
    // The height follows from the width left beside the z-bar and from the aspect, and it is
    // limited by what remains under the headline. That remainder is clamped at 0 so a headline
    // taller than H cannot make it negative.
    const int imageH = ImageLayout::imageHeight(imageW, a, std::max(H - result_.headlineHeight, 0));
    // With axes the image is drawn inside the plot area by DrawAxes; otherwise it fills the image
    // part directly, skipped when either side is 0.
    if (options_.xyScaling == XYScaling::Axes)
        DrawAxes(imageW, imageH);
    else if (imageW > 0 && imageH > 0)
        Canvas.stretchDraw(QRect(0, result_.headlineHeight, imageW, imageH),
                           scaledImage(imageW, imageH));
    if (options_.xyScaling == XYScaling::Label)
        DrawScaleLabel(imageW, imageH);
}

void Composer::DrawHeadline(int Width)
{
    const QString &headline = options_.headline;
    Canvas.setFont(fonts_.headline.font(), fonts_.headline.Color);
    const QSize extent = Canvas.textExtent(headline);
    Canvas.setTransparentText(true);
    const QPoint at = ImageLayout::headlinePosition(Width, result_.headlineHeight, extent.width(),
                                                    extent.height());
    Canvas.textOut(at.x(), at.y(), headline);
}

// Precondition: pic->LogPalette is read at all 256 indices.
void Composer::DrawZBar(int Width, int Height)
{
    // The bar is a 1x256 column with palette index i at row 255 - i, so the highest index sits at
    // the top once the column is stretched into the box.
    QImage bar(1, 256, QImage::Format_RGB888);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = pic->LogPalette[i];
        bar.setPixelColor(0, 255 - i, QColor(e.red, e.green, e.blue));
    }
    const ImageLayout::Box r = ImageLayout::zBarBox(Width, Height, result_.headlineHeight);
    Canvas.stretchDraw(QRect(r.left, r.top, r.width, r.height), bar);
    Canvas.setPen(Qt::black, 1);
    // The frame is traced clockwise from the top-left corner around the box just filled.
    Canvas.moveTo(r.left, r.top);
    Canvas.lineTo(r.left, r.bottom());
    Canvas.lineTo(r.right(), r.bottom());
    Canvas.lineTo(r.right(), r.top);
    Canvas.lineTo(r.left, r.top);
    const TChildFont &font = fonts_.zBar;
    Canvas.setFont(font.font(), font.Color);

    // The texts are also stored in the result so the window can show them besides; both labels are
    // padded with spaces and centred on xc, the bar's middle.
    const ImageLayout::ZBarTexts texts
        = ImageLayout::zBarTexts(pic->ZLow, pic->ZHigh, options_.zBarFromZero);
    result_.zBarLowText = texts.low;
    result_.zBarHighText = texts.high;
    const int xc = (r.left + r.right()) / 2;
    Canvas.setTransparentText(true);
    const QString unit = pic->ScanPara.PhysUnit;
    const QString upper = " " + texts.high + " " + unit + " ";
    const QSize upperExtent = Canvas.textExtent(upper);
    Canvas.textOut(xc - upperExtent.width() / 2,
                   ImageLayout::zBarUpperTextY(r, Canvas.fontPixelHeight(), font.Name), upper);
    const QString lower = " " + texts.low + " " + unit + " ";
    Canvas.textOut(xc - Canvas.textWidth(lower) / 2, ImageLayout::zBarLowerTextY(r), lower);
}

// Nothing is drawn when scaleBar yields no bar. Otherwise the bar is a bracket: 7-pixel ends at
// centre ± half, a 2-pixel line at cy + 3 joining them, and a thinner centre tick.
void Composer::DrawScaleLabel(int ImageWidth, int ImageHeight)
{
    const std::optional<ImageLayout::ScaleBar> bar = ImageLayout::scaleBar(
        ImageWidth, ImageHeight, result_.headlineHeight, pic->ScanPara.XScanRange);
    if (!bar)
        return;
    const int cx = bar->centre.x();
    const int cy = bar->centre.y();
    const int half = bar->half;
    const TChildFont &font = fonts_.label;
    Canvas.setPen(font.Color, 2);
    Canvas.line(cx - half, cy, cx - half, cy + 7);
    Canvas.line(cx - half, cy + 3, cx + half, cy + 3);
    Canvas.line(cx + half, cy, cx + half, cy + 7);
    Canvas.setPen(font.Color, 1);
    Canvas.line(cx, cy + 3, cx, cy + 7);
    Canvas.setBrush(Qt::white);
    Canvas.setFont(font.font(), font.Color);
    const QString text = ImageLayout::scaleLabelText(bar->length, pic->ScanPara.XPhysUnit);
    const QSize extent = Canvas.textExtent(text);
    Canvas.setTransparentText(true);
    // The text sits just above the bracket, centred with half its width rounded half-even; a width
    // of 45 gives 22.5, which rounds to 22.
    Canvas.textOut(cx - checkedInt(roundHalfEven(extent.width() / 2.0)), cy - extent.height(),
                   text);
}

void Composer::DrawAxes(int ImageWidth, int ImageHeight)
{
    Canvas.setFont(fonts_.label.font(), fonts_.label.Color);
    const TScanPara &sp = pic->ScanPara;
    const QString zero = " 0 ";
    const QString yUnit = " " + sp.YPhysUnit + " ";
    const QString yRange = " " + FormatValue(5, sp.YScanRange) + " ";
    const QString xUnit = " " + sp.XPhysUnit + " ";
    const QString xRange = " " + FormatValue(5, sp.XScanRange) + " ";
    // lw is the widest of the three left-hand labels, and th is one text height plus 2; from these
    // axesPlot leaves room for the labels around the plot.
    const int lw
        = std::max({Canvas.textWidth(zero), Canvas.textWidth(yUnit), Canvas.textWidth(yRange)});
    const int th = Canvas.textHeight(sp.XPhysUnit) + 2;
    const ImageLayout::AxesPlot plot
        = ImageLayout::axesPlot(ImageWidth, ImageHeight, sp.Aspect, lw, th, result_.headlineHeight);
    const int left = plot.left, top = plot.top, pw = plot.width, ph = plot.height;

    Canvas.setPen(Qt::black, 1);
    if (pw > 0 && ph > 0)
        Canvas.stretchDraw(QRect(left, top, pw, ph), scaledImage(pw, ph));
    Canvas.moveTo(left, top);
    Canvas.lineTo(left, top + ph);
    Canvas.lineTo(left + pw, top + ph);
    Canvas.lineTo(left + pw, top);
    Canvas.lineTo(left, top);
    const int tick = ImageLayout::AxisTickLength;
    // Five ticks per side, at tickOffset(0..4), are drawn outward from each of the four frame
    // edges.
    for (int i = 0; i <= 4; ++i) {
        const int y = top + ImageLayout::tickOffset(i, ph);
        const int x = left + ImageLayout::tickOffset(i, pw);
        Canvas.line(left - tick, y, left, y);
        Canvas.line(x, top + ph, x, top + ph + tick);
        Canvas.line(left + pw + tick, y, left + pw, y);
        Canvas.line(x, top, x, top - tick);
    }
    Canvas.setBrush(Qt::white);
    Canvas.setTransparentText(true);
    // The x labels go 2 pixels under the plot: 0 at the left, the unit centred, the range
    // right-aligned. The y labels are right-aligned to the plot's left edge: 0 at the bottom, the
    // unit in the middle, the range at the top.
    const int below = top + ph + 2;
    Canvas.textOut(left, below, zero);
    Canvas.textOut(left + (pw - Canvas.textWidth(xUnit)) / 2, below, xUnit);
    Canvas.textOut(left + pw - Canvas.textWidth(xRange), below, xRange);
    const int h = Canvas.textHeight(zero);
    Canvas.textOut(left - Canvas.textWidth(zero), top + ph - h, zero);
    Canvas.textOut(left - Canvas.textWidth(yUnit), top + (ph - h) / 2, yUnit);
    Canvas.textOut(left - Canvas.textWidth(yRange), top, yRange);
}

} // namespace

std::optional<Composition> composeImage(const TSXMPicture *picture, const QImage &rendered,
                                        QSize size, const CompositionOptions &options,
                                        const CompositionFonts &fonts, ScaledImageCache &cache)
{
    const int W = size.width();
    const int H = size.height();
    // A size of zero or less in either direction gives nullopt before any metafile is sized.
    if (W <= 0 || H <= 0)
        return std::nullopt;
    Composition result;
    result.metafile.SetHeight(H);
    result.metafile.SetWidth(W);
    try {
        // The canvas lives only inside the try block, so it is destroyed before the result is
        // returned. An EOutOfResources thrown while drawing discards the whole composition.
        TMetafileCanvas canvas(result.metafile);
        Composer(canvas, picture, rendered, options, fonts, cache, result).compose(W, H);
    } catch (const EOutOfResources &) {
        return std::nullopt;
    }
    return result;
}

QImage composedImage(const TMetafile &metafile)
{
    QImage shown(metafile.GetWidth(), metafile.GetHeight(), QImage::Format_RGB32);
    // 96 dpi, the resolution the view is composed for.
    shown.setDotsPerMeterX(3780);
    shown.setDotsPerMeterY(3780);
    shown.fill(Qt::white);
    {
        // The painter is scoped so that painting has ended before the image is returned.
        QPainter painter(&shown);
        metafile.Draw(painter, QRect(0, 0, metafile.GetWidth(), metafile.GetHeight()));
    }
    return shown;
}
