// The bitmap of a picture as a tool window shows it.
#pragma once

#include <QImage>

class TSXMPicture;

// The picture's rendered bitmap (a copy), as its image window last rendered it. A spectroscopy
// picture, which its window shows as a chart and never renders, and a picture whose bitmap does
// not match its size, are rendered from a copy with their own range, so the picture itself is
// left as it was. A null image for a picture without data.
QImage shownBitmap(const TSXMPicture &picture);
