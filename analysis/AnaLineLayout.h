// Geometry of the line-profile window for a client size: where the picture(s) and the profile
// chart go. Plain numbers so that tests reach them without a window; the window only applies them.
#pragma once

#include <QRect>

struct AnaLineLayoutInput
{
    int clientWidth = 0;
    int clientHeight = 0;
    bool dual = false;
    double aspect = 1; // shown height / width of the first picture
    double aspect2 = 1; // of the second picture (1 while none was dropped)
    int statusBarHeight = 0;
    // The width of the column of controls on the left: its design width, or more when the
    // measurement grid had to grow to show its values.
    int leftColumn = 145;
};

struct AnaLineLayout
{
    int side = 0; // S: the side of the square the pictures are fitted into
    QRect picture; // Image1
    QRect secondPicture; // Image3 (dual mode)
    QRect chart; // Image2
};

// The window's layout: S from the client size (halves to even), the pictures fitted into S x S
// with their aspect and centred, the chart below them over the width of the pictures. Sizes never
// drop below 1, and an aspect that is not a positive number counts as 1.
AnaLineLayout anaLineLayout(const AnaLineLayoutInput &input);

// Width and height of a picture of `aspect` (height / width) fitted into side x side.
QSize fittedPictureSize(int side, double aspect);
