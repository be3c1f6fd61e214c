// The bitmap of a picture as a tool window shows it.
#include "analysis/ShownBitmap.h"

#include "data/Picture.h"

QImage shownBitmap(const TSXMPicture &picture)
{
    if (!picture.hasData())
        return {};
    const bool rendered = picture.IsSpectroscopy == 0
        && picture.Bitmap.size() == QSize(picture.XPixel, picture.YPixel);
    if (rendered)
        return picture.Bitmap.copy();
    TSXMPicture copy;
    if (!copy.CopyPicture(picture))
        return {};
    copy.KeepPalette = 0;
    copy.FixedRange = false;
    QImage bitmap;
    copy.RenderToBitmap(bitmap);
    return bitmap;
}
