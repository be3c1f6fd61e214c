// The frames of the movie maker: capturing an image window's composed view as a frame picture,
// the geometry of a movie frame (columns of cells under an optional title band), composing the
// frames, and writing a whole movie from the column lists.
#pragma once

#include "platform/Progress.h"
#include "shell/mymetafile.h"
#include "views/AviWriter.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

inline constexpr int MaxMovieColumns = 4;
inline constexpr int TitleBandHeight = 15;

// A frame picture of a composed view: an image of `size`, white, with `metafile` played stretched
// over all of it; kept with 24 bits a pixel. Null for an empty size.
QImage captureComposedView(const TMetafile &metafile, QSize size);

// The data file of frame `frame` among `frames` frames of a window whose file list is
// `dataFileNames` (line 0 the header, lines 1..frames the data files, the last frame first);
// empty when the list is shorter.
QString frameFileName(const QStringList &dataFileNames, int frames, int frame);

// Geometry of one movie frame: `columns` cells of cellWidth x cellHeight side by side, below a
// title band of `band` pixels; title c starts at titleX[c].
struct MovieLayout
{
    int columns = 1;
    int cellWidth = 0;
    int cellHeight = 0;
    int band = 0;
    std::array<int, MaxMovieColumns> titleX {};

    int width() const { return columns * cellWidth; }
    int height() const { return band + cellHeight; }
    QRect cell(int column) const { return {column * cellWidth, band, cellWidth, cellHeight}; }
    // Where the frame number is written: 15 pixels above the bottom edge.
    QPoint numberAt() const { return {5, height() - 15}; }
};

// The font of titles and frame numbers, and its text widths on the 96-dpi frames.
QFont movieFont();
int movieTextWidth(const QString &text);

// True when one of the titles of the used columns is not empty.
bool needsTitleBand(const QStringList &titles, int columns);

// The movie's frames: cells of the first shown frame's size, the band above them.
MovieLayout movieLayout(QSize cell, int columns, const QStringList &titles);
// The animation in a panel of `panel` size: square cells of panel / columns with the band inside
// the cell's height.
MovieLayout animationLayout(QSize panel, int columns, const QStringList &titles);

// Composes the frames of one layout into one reused picture.
class MovieFrameComposer
{
public:
    MovieFrameComposer(const MovieLayout &layout, QStringList titles, bool showTime);

    using Cells = std::array<const QImage *, MaxMovieColumns>;

    // Frame `index` from the pictures of the columns (one per used column, scaled into its cell).
    const QImage &compose(int index, const Cells &cells);
    // The same frame straight into the rows of a movie frame (`dib`: bottom-up 24-bit rows of
    // dibRowBytes(width, 24) bytes), the bytes copyDibBits makes of compose(). `dib` must hold
    // the frame this composer put there last, as the writer's frame buffer does: a frame that
    // leaves pixels of the one before (no band, a missing or translucent cell) starts from it.
    // Not to be mixed with compose() on one composer.
    void composeDib(int index, const Cells &cells, uint8_t *dib);
    const MovieLayout &layout() const { return layout_; }

private:
    void makeFrame();
    void setUpPainter(QPainter &painter) const;
    void writeText(QPainter &painter, QPoint topLeft, const QString &text, const QColor &color);
    void prepareBand();
    bool copiesDirectly(const Cells &cells) const;
    const QImage &cellPixels(const QImage &cell);
    void copyCell(int column, const QImage &pixels, uint8_t *dib) const;
    void writeNumber(int index, uint8_t *dib);
    void loadFrame(const uint8_t *dib);

    MovieLayout layout_;
    QStringList titles_;
    bool showTime_;
    QImage frame_;                  // made by the first frame the painter composes
    int64_t rowBytes_ = 0;          // of a DIB row of the frame
    std::vector<uint8_t> bandDib_;  // the band with its titles as DIB rows, bottom row first
    bool titlesInBand_ = true;      // no title reaches below the band
    QImage scaledCell_;             // a cell of another size or format, drawn to the cell's size
    bool frameBehind_ = false;      // frame_ lags the last composeDib
};

// What Create AVI writes: the frames of the used columns (frame i from entry i of each), the cell
// size, rate, titles and the frame-number option.
struct MovieRequest
{
    std::vector<std::vector<QImage>> columns;
    QSize cell;
    int rate = 10;
    QStringList titles;
    bool showTime = false;
};

// Frames of the movie: the smallest column length.
int movieFrameCount(const MovieRequest &request);

// Writes the movie to `fileName`, one composed frame at a time; it replaces what the name held only
// once it is whole. A frame that cannot be written stops with "Could not add frame"; that, any
// other failure and a cancel leave the earlier file as it was and no unfinished movie. Steps
// report the frames written; once they are all written, more steps of all frames done report the
// finish (the index, and the bytes on their way to the disk), and the last look at Cancel comes
// before the movie replaces the earlier file.
// `limitBytes` lowers the file size limit (tests).
EngineResult writeMovie(const QString &fileName, const MovieRequest &request, Progress &progress,
                        uint64_t limitBytes = AviWriter::RiffLimitBytes);
