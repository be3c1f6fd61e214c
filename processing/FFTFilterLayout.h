// Geometry of the FFT filter window: the 185-pixel left column (thumbnail, control panel, buttons)
// and the spectrum view with the preview beside it, fitted to the picture's aspect.
#pragma once

#include <QRect>

struct FFTFilterLayoutInput
{
    int clientWidth = 0;
    int clientHeight = 0;
    int statusBarHeight = 0;
    int buttonPanelHeight = 0;
    // The source's scan aspect (shown height / width) and size; 1, 0, 0 without a source.
    double sourceAspect = 1;
    int sourceCols = 0;
    int sourceRows = 0;
    bool previewVisible = false;
    // The view shows a picture in space (the one-line result), not a spectrum.
    bool spaceView = false;
};

struct FFTFilterLayout
{
    QRect Panel1; // the buttons, bottom of the left column
    QRect OldImage; // thumbnail of the source, top of the left column
    QRect ControlPanel; // Panel2 and Panel3 between the two
    QRect Image2; // the spectrum (or result) view
    QRect PreviewImage; // the filtered result beside it (empty without preview)
};

// Width of the left column.
inline constexpr int LeftColumnWidth = 185;

// Places the parts for a client area. The spectrum view takes 90 % of the free height or width
// (of half the width with the preview) at the spectrum's own height/width ratio, rows /
// (cols x aspect), or at the source's aspect when it shows a picture in space; the thumbnail and
// the preview keep the source's aspect. An aspect that is not finite or not positive counts as 1.
FFTFilterLayout LayoutFFTFilterForm(const FFTFilterLayoutInput &input);
