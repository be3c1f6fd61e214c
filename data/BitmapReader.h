// The Windows bitmap reader: one channel whose samples are palette indices or R + G + B sums.
#pragma once

#include "data/LoadResult.h"

#include <QString>
#include <cstdint>

class ImageDocument;

// The fields of the file and information headers the reader uses.
struct BitmapHeader
{
    uint32_t pixelOffset = 0; // where the pixel rows start
    int32_t width = 0;
    int32_t height = 0; // negative: rows stored top row first
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields

    bool topDown() const { return height < 0; }
    // |height|, clamped to the int32 range.
    int32_t rowCount() const;
};

// Reads the Windows bitmap `path` into channel doc.ChannelIndex (one frame). Data row 0 is the
// bottom row of the image. 8-bit bitmaps (plane count 1) give their palette indices, stored or
// RLE8-compressed; all others (RLE4 among them) give red + green + blue (0..765) of each decoded
// pixel. Pixels no run of an RLE8 or RLE4 bitmap describes hold index 0. Bitmaps stored top row
// first are read the right way up. Fails with "Not a Bitmap image! Convert canceled" for a wrong
// signature, with "Error during loading!" (an information message) for an unreadable file, a
// header, colour table or pixel data the file does not hold, runs that leave most of a bitmap
// beyond a megapixel to the fill and a depth, encoding or header that neither the reader nor the
// platform's decoder takes (all checked before the picture is allocated where the size is known),
// and with the picture's own message for sizes it refuses. Large bitmaps are decoded beyond the
// image reader's default allocation limit when memory allows.
LoadResult ConvertBitmapFile(ImageDocument &doc, const QString &path);
