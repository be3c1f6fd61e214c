// Movie frames: capture of composed views, frame geometry, composition and the movie writer loop.
#include "views/MovieFrames.h"

#include "platform/Rounding.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

constexpr int DotsPerMeter96 = 3780; // frames are drawn at 96 dpi, as the windows show them

QImage frameImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.setDotsPerMeterX(DotsPerMeter96);
    image.setDotsPerMeterY(DotsPerMeter96);
    return image;
}

// One DIB row of `width` blue-green-red pixels as a row of a 32-bit picture: the way back of
// bgrRowOfRgb32, for rows the painter works on after the row copies.
void rgb32RowOfBgr(const uint8_t *in, int width, QRgb *out)
{
    for (int x = 0; x < width; ++x)
        out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
}

// Title c centred over a column of `cellWidth`: half of (right + left) minus half the text width,
// halves to even.
void placeTitles(MovieLayout &layout, const QStringList &titles)
{
    for (int c = 0; c < layout.columns; ++c) {
        const QString title = titles.value(c);
        const double centre = ((c + 1) * layout.cellWidth + c * layout.cellWidth) / 2.0;
        layout.titleX[size_t(c)]
            = int(roundHalfEven(centre - movieTextWidth(title) / 2.0));
    }
}

int clampColumns(int columns) { return std::clamp(columns, 1, MaxMovieColumns); }

} // namespace

QImage captureComposedView(const TMetafile &metafile, QSize size)
{
    if (size.isEmpty())
        return {};
    QImage frame = frameImage(size.width(), size.height(), QImage::Format_RGB32);
    if (frame.isNull())
        return {};
    frame.fill(Qt::white);
    {
        QPainter painter(&frame);
        metafile.Draw(painter, QRect(QPoint(0, 0), size));
    }
    return frame.convertToFormat(QImage::Format_RGB888);
}

QString frameFileName(const QStringList &dataFileNames, int frames, int frame)
{
    return dataFileNames.value(frames - frame);
}

QFont movieFont()
{
    QFont font;
    font.setPointSize(8);
    // Plain pixels of the text colour, as a bitmap canvas writes them: no blended edges.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

int movieTextWidth(const QString &text)
{
    static const QImage device = frameImage(1, 1, QImage::Format_RGB32);
    return QFontMetrics(movieFont(), &device).horizontalAdvance(text);
}

bool needsTitleBand(const QStringList &titles, int columns)
{
    for (int c = 0; c < clampColumns(columns); ++c)
        if (!titles.value(c).isEmpty())
            return true;
    return false;
}

MovieLayout movieLayout(QSize cell, int columns, const QStringList &titles)
{
    MovieLayout layout;
    layout.columns = clampColumns(columns);
    layout.cellWidth = std::max(cell.width(), 0);
    layout.cellHeight = std::max(cell.height(), 0);
    layout.band = needsTitleBand(titles, layout.columns) ? TitleBandHeight : 0;
    if (layout.band > 0)
        placeTitles(layout, titles);
    return layout;
}

MovieLayout animationLayout(QSize panel, int columns, const QStringList &titles)
{
    MovieLayout layout;
    layout.columns = clampColumns(columns);
    layout.cellWidth = std::max(panel.width() / layout.columns, 0);
    const int cellSide = std::max(panel.height() / layout.columns, 0);
    layout.band = needsTitleBand(titles, layout.columns) ? TitleBandHeight : 0;
    layout.cellHeight = std::max(cellSide - layout.band, 0);
    if (layout.band > 0)
        placeTitles(layout, titles);
    return layout;
}

MovieFrameComposer::MovieFrameComposer(const MovieLayout &layout, QStringList titles,
                                       bool showTime)
    : layout_(layout), titles_(std::move(titles)), showTime_(showTime),
      rowBytes_(dibRowBytes(std::max(layout.width(), 1), 24))
{
    prepareBand();
}

void MovieFrameComposer::setUpPainter(QPainter &painter) const
{
    painter.setFont(movieFont());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
}

// Text as the canvas writes it: on an opaque white box, top-left at `topLeft`.
void MovieFrameComposer::writeText(QPainter &painter, QPoint topLeft, const QString &text,
                                   const QColor &color)
{
    painter.setPen(color);
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + painter.fontMetrics().ascent()), text);
}

// The painter's frame, white before the first one.
void MovieFrameComposer::makeFrame()
{
    if (!frame_.isNull())
        return;
    frame_ = frameImage(std::max(layout_.width(), 1), std::max(layout_.height(), 1),
                        QImage::Format_RGB32);
    frame_.fill(Qt::white);
}

const QImage &MovieFrameComposer::compose(int index, const Cells &cells)
{
    makeFrame();
    QPainter painter(&frame_);
    setUpPainter(painter);
    // Without a band the cells cover the whole frame; with one the band is cleared first.
    if (layout_.band > 0)
        painter.fillRect(frame_.rect(), Qt::white);
    for (int c = 0; c < layout_.columns; ++c) {
        if (layout_.band > 0)
            writeText(painter, {layout_.titleX[size_t(c)], 2}, titles_.value(c), Qt::black);
        const QImage *cell = cells[size_t(c)];
        if (cell && !cell->isNull() && layout_.cellWidth > 0 && layout_.cellHeight > 0)
            painter.drawImage(layout_.cell(c), *cell);
    }
    if (showTime_)
        writeText(painter, layout_.numberAt(), QString::number(index), QColor(255, 0, 0));
    return frame_;
}

// The band is the same in every frame: its titles are drawn once. They are drawn over rows of
// a colour no title writes as well, to see whether one reaches below the band, where the cells
// drawn before it would show it; such titles leave every frame to the painter.
void MovieFrameComposer::prepareBand()
{
    const int band = layout_.band;
    if (band <= 0 || layout_.width() <= 0)
        return;
    constexpr int BelowRows = 32; // more than any title's box reaches below the band
    constexpr QRgb Untouched = 0xFF010203u;
    const int rows = std::min(layout_.height(), band + BelowRows);
    QImage layer = frameImage(layout_.width(), rows, QImage::Format_RGB32);
    layer.fill(Untouched);
    {
        QPainter painter(&layer);
        setUpPainter(painter);
        painter.fillRect(QRect(0, 0, layout_.width(), band), Qt::white);
        for (int c = 0; c < layout_.columns; ++c)
            writeText(painter, {layout_.titleX[size_t(c)], 2}, titles_.value(c), Qt::black);
    }
    for (int y = band; y < rows && titlesInBand_; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        titlesInBand_ = std::all_of(line, line + layout_.width(),
                                    [](QRgb p) { return p == Untouched; });
    }
    bandDib_.assign(size_t(band * rowBytes_), 0);
    for (int y = 0; y < band; ++y)
        bgrRowOfRgb32(reinterpret_cast<const uint32_t *>(layer.constScanLine(y)), layout_.width(),
                      bandDib_.data() + (band - 1 - y) * rowBytes_);
}

// Cells copy row by row when each one covers its cell opaquely (a translucent one would show the
// frame below it) and no title reaches into them.
bool MovieFrameComposer::copiesDirectly(const Cells &cells) const
{
    if (!titlesInBand_ || layout_.cellWidth <= 0 || layout_.cellHeight <= 0)
        return false;
    for (int c = 0; c < layout_.columns; ++c) {
        const QImage *cell = cells[size_t(c)];
        if (!cell || cell->isNull() || cell->hasAlphaChannel())
            return false;
    }
    return true;
}

// The cell's pixels at the cell's size, as 24- or 32-bit rows: the picture itself when it has
// that size in one of those formats, else drawn into the cell as the painter draws it.
const QImage &MovieFrameComposer::cellPixels(const QImage &cell)
{
    const QSize size(layout_.cellWidth, layout_.cellHeight);
    if (cell.size() == size
        && (cell.format() == QImage::Format_RGB888 || cell.format() == QImage::Format_RGB32))
        return cell;
    if (scaledCell_.size() != size)
        scaledCell_ = frameImage(size.width(), size.height(), QImage::Format_RGB32);
    QPainter painter(&scaledCell_);
    painter.drawImage(scaledCell_.rect(), cell);
    return scaledCell_;
}

void MovieFrameComposer::copyCell(int column, const QImage &pixels, uint8_t *dib) const
{
    const int width = layout_.cellWidth;
    const int top = layout_.band;
    const int height = layout_.height();
    const bool rgb888 = pixels.format() == QImage::Format_RGB888;
    for (int y = 0; y < layout_.cellHeight; ++y) {
        uint8_t *out = dib + (height - 1 - (top + y)) * rowBytes_ + 3 * int64_t(column) * width;
        if (rgb888)
            bgrRowOfRgb888(pixels.constScanLine(y), width, out);
        else
            bgrRowOfRgb32(reinterpret_cast<const uint32_t *>(pixels.constScanLine(y)), width, out);
    }
}

// The frame number is drawn by the painter on a copy of the frame's bottom rows, from a little
// above its box down to the bottom edge, written back afterwards.
void MovieFrameComposer::writeNumber(int index, uint8_t *dib)
{
    constexpr int Margin = 16; // more than the text reaches outside its box
    const QString text = QString::number(index);
    const QPoint at = layout_.numberAt();
    const int height = layout_.height();
    const int top = std::clamp(at.y() - Margin, 0, height);
    const int width = std::min(layout_.width(), at.x() + movieTextWidth(text) + Margin);
    if (top >= height || width <= 0)
        return;
    QImage strip = frameImage(width, height - top, QImage::Format_RGB32);
    for (int y = top; y < height; ++y)
        rgb32RowOfBgr(dib + (height - 1 - y) * rowBytes_, width,
                      reinterpret_cast<QRgb *>(strip.scanLine(y - top)));
    {
        QPainter painter(&strip);
        setUpPainter(painter);
        writeText(painter, {at.x(), at.y() - top}, text, QColor(255, 0, 0));
    }
    for (int y = top; y < height; ++y)
        bgrRowOfRgb32(reinterpret_cast<const uint32_t *>(strip.constScanLine(y - top)), width,
                      dib + (height - 1 - y) * rowBytes_);
}

// frame_ from the DIB, when the painter takes over from row copies.
void MovieFrameComposer::loadFrame(const uint8_t *dib)
{
    makeFrame();
    const int height = layout_.height();
    for (int y = 0; y < height; ++y)
        rgb32RowOfBgr(dib + (height - 1 - y) * rowBytes_, layout_.width(),
                      reinterpret_cast<QRgb *>(frame_.scanLine(y)));
}

void MovieFrameComposer::composeDib(int index, const Cells &cells, uint8_t *dib)
{
    if (!copiesDirectly(cells)) {
        if (frameBehind_ && layout_.band == 0)
            loadFrame(dib);
        copyDibBits(compose(index, cells), dib);
        frameBehind_ = false;
        return;
    }
    const int height = layout_.height();
    const int64_t pixelBytes = 3 * int64_t(layout_.width());
    if (!bandDib_.empty())
        std::memcpy(dib + (height - layout_.band) * rowBytes_, bandDib_.data(), bandDib_.size());
    for (int c = 0; c < layout_.columns; ++c)
        copyCell(c, cellPixels(*cells[size_t(c)]), dib);
    for (int64_t row = 0; row < height - layout_.band; ++row) // the cells' rows, bottom-up
        std::fill(dib + row * rowBytes_ + pixelBytes, dib + (row + 1) * rowBytes_, uint8_t(0));
    if (showTime_)
        writeNumber(index, dib);
    frameBehind_ = true;
}

int movieFrameCount(const MovieRequest &request)
{
    if (request.columns.empty())
        return 0;
    size_t count = request.columns.front().size();
    for (const auto &column : request.columns)
        count = std::min(count, column.size());
    return int(count);
}

EngineResult writeMovie(const QString &fileName, const MovieRequest &request, Progress &progress,
                        uint64_t limitBytes)
{
    if (request.rate < 1)
        return EngineResult::failure(QStringLiteral("The rate must be at least 1 Hz."));
    if (request.columns.empty() || request.cell.isEmpty())
        return EngineResult::failure(
            QStringLiteral("The list holds no frame to make a movie of."));
    const int columns = clampColumns(int(request.columns.size()));
    const MovieLayout layout = movieLayout(request.cell, columns, request.titles);
    AviWriter writer(limitBytes);
    if (!writer.open(fileName, layout.width(), layout.height(), request.rate))
        return EngineResult::failure(writer.error());
    MovieFrameComposer composer(layout, request.titles, request.showTime);
    const int frames = movieFrameCount(request);
    for (int i = 0; i < frames && !progress.cancelled(); ++i) {
        MovieFrameComposer::Cells cells {};
        for (int c = 0; c < columns; ++c)
            cells[size_t(c)] = &request.columns[size_t(c)][size_t(i)];
        composer.composeDib(i, cells, writer.frameBits());
        if (!writer.addFrameBits()) {
            writer.cancel();
            return EngineResult::failure(writer.error());
        }
        progress.step(i + 1, frames);
    }
    if (progress.cancelled()) {
        writer.cancel();
        return EngineResult::stopped();
    }
    // The finish may take long (the sync of a large movie): it is reported as more steps of all
    // frames done, at which the window takes in input.
    if (!writer.complete([&progress, frames] { progress.step(frames, frames); }))
        return EngineResult::failure(writer.error());
    // The movie is on the disk, but the earlier file is still there until the rename: a Cancel
    // made after the last frame or while the movie went to the disk still keeps it.
    progress.step(frames, frames);
    if (progress.cancelledAtLastLook()) {
        writer.cancel();
        return EngineResult::stopped();
    }
    if (!writer.finish())
        return EngineResult::failure(writer.error());
    return EngineResult::success();
}
