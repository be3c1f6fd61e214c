// Movie frames: capture of composed views, frame geometry, composition and the movie writer loop.
#include "views/MovieFrames.h"

#include "platform/Rounding.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int DotsPerMeter96 = 3780; // frames are drawn at 96 dpi, as the windows show them

QImage frameImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.setDotsPerMeterX(DotsPerMeter96);
    image.setDotsPerMeterY(DotsPerMeter96);
    return image;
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
      frame_(frameImage(std::max(layout.width(), 1), std::max(layout.height(), 1),
                        QImage::Format_RGB32))
{
    frame_.fill(Qt::white);
}

// Text as the canvas writes it: on an opaque white box, top-left at `topLeft`.
void MovieFrameComposer::writeText(QPainter &painter, QPoint topLeft, const QString &text,
                                   const QColor &color)
{
    painter.setPen(color);
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + painter.fontMetrics().ascent()), text);
}

const QImage &MovieFrameComposer::compose(int index,
                                          const std::array<const QImage *, MaxMovieColumns> &cells)
{
    QPainter painter(&frame_);
    painter.setFont(movieFont());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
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
    for (int i = 0; i < frames; ++i) {
        if (progress.cancelled()) {
            writer.finish();
            QFile::remove(fileName);
            return EngineResult::stopped();
        }
        std::array<const QImage *, MaxMovieColumns> cells {};
        for (int c = 0; c < columns; ++c)
            cells[size_t(c)] = &request.columns[size_t(c)][size_t(i)];
        if (!writer.addFrame(composer.compose(i, cells))) {
            // The frames before stay a valid movie.
            writer.finish();
            return EngineResult::failure(writer.error());
        }
        progress.step(i + 1, frames);
    }
    if (!writer.finish())
        return EngineResult::failure(writer.error());
    return EngineResult::success();
}
