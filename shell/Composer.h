// Composition of a picture's view without a window: headline, image, z-bar and scale label or axes
// drawn into a metafile from the picture, its rendered bitmap, the view options and the fonts. The
// image window composes through it; printing, benchmarks and the movie maker can do the same.
#pragma once

#include "shell/mymetafile.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class TSXMPicture;

// A font as the settings keep it: name, size in points and colour.
struct TChildFont
{
    QString Name;
    int Size = 9;
    QColor Color = Qt::black;

    QFont font() const;
};

// What goes beside the image: nothing, a scale label below it, or axes around it.
enum class XYScaling { None, Label, Axes };

// The view options an image window's menus choose.
struct CompositionOptions
{
    QString headline {}; // empty: no headline band
    bool zBar = true;
    bool zBarFromZero = false; // z-bar texts 0 .. max instead of min .. max
    XYScaling xyScaling = XYScaling::None;
    // The spectroscopy chart is shown instead of the image: the image part keeps aspect 1.
    bool chartShown = false;
};

// The fonts of a composition: the base font set first, then one per element.
struct CompositionFonts
{
    QFont base;
    TChildFont headline;
    TChildFont zBar;
    TChildFont label;
};

// The rendered bitmap scaled to the image part without smoothing, kept while neither the bitmap
// nor the size changes (recomposing on a resize or a font change costs no new scaling).
class ScaledImageCache
{
public:
    const QImage &scaled(const QImage &source, int width, int height);
    // Forget the copy: the source was rendered again in place, so its key proves nothing.
    void clear() { scaled_ = QImage(); }

private:
    QImage scaled_;
    qint64 sourceKey_ = 0;
};

// A finished composition and what the window shows of it besides.
struct Composition
{
    TMetafile metafile;
    int headlineHeight = 0;
    // The z-bar texts, when a z-bar was drawn.
    std::optional<QString> zBarLowText;
    std::optional<QString> zBarHighText;
};

// Composes the view of `picture` (null: no picture, only the headline), whose rendered bitmap is
// `rendered`, into a metafile of `size`. Nullopt for an empty size or one the metafile cannot
// hold (EOutOfResources).
std::optional<Composition> composeImage(const TSXMPicture *picture, const QImage &rendered,
                                        QSize size, const CompositionOptions &options,
                                        const CompositionFonts &fonts, ScaledImageCache &cache);

// The composition drawn on white into an image of its size at 96 dpi, as the window shows it.
QImage composedImage(const TMetafile &metafile);
