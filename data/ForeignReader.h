// What the single-file foreign readers (TopoMetrix, Burleigh, Windows bitmap) share: their read
// error, opening the file, checking stated sizes against it and the frame they fill.
#pragma once

#include "data/LoadResult.h"

#include <QString>
#include <cstdint>

class ImageDocument;
class TSXMPicture;

// The message of the foreign readers when a file ends before its data do.
inline constexpr char ForeignReadErrorText[] = "Read error encountered, process canceled";

// The failure of a file that ends before its data do, or cannot be read at all.
LoadResult foreignReadError();

// Whether the picture accepts a size of cols x rows. Sizes it refuses reach it unchecked, so the
// reader fails with its own message ("Picture too small!", "Picture too big! ..."); only the others
// are checked against the file before anything is allocated.
bool sidesWithinPictureLimits(int64_t cols, int64_t rows);

// Whether `count` stored rows of `rowBytes` bytes each, from byte `offset` on, lie inside a file
// of `fileSize` bytes. A negative figure never fits; the product cannot overflow.
bool rowsFitInFile(int64_t offset, int64_t rowBytes, int64_t count, int64_t fileSize);

// Creates channel doc.ChannelIndex (0 when it was negative) with one frame of cols x rows, then
// doc.Pictures[doc.ChannelIndex][0]; fails with the picture's message when it refused the size.
// The channel list grows as needed, so a reader works whether or not its caller prepared it.
LoadResult createForeignFrame(ImageDocument &doc, int32_t cols, int32_t rows);
