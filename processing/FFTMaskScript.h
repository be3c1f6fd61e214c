// The mask script of the FFT filter: one text line per committed mask, written when a mask is
// committed and read back when the filter is replayed on the frames of a series.
#pragma once

#include "processing/FFTMask.h"

#include <QString>

// The script line of a committed mask: keyword, hp (1 high pass), filter, order and the geometry,
// separated by single blanks:
//   CCircle hp filter order cx cy r          NCCircle hp filter order cx cy r -cx -cy
//   CRect hp filter order x1 y1 x2 y2        NCRect hp filter order x1 y1 x2 y2 -x1 -y1 -x2 -y2
// The negated fields describe the mirror mask; they are written, never read.
QString RecordMaskLine(const FFTMask &mask);

// Reads one script line into `mask`: the kind from keyword and hp, filter and order as given
// (the mask code clamps them), and the geometry of the kind. An unknown keyword keeps the kind
// and geometry `mask` had. Returns the empty text, or the message of the first field that is
// missing ("An error occured while reading file - N") or no integer ("An error occured while
// casting sFilter to int.", ...); `mask` may then be partly changed.
QString ReadMaskLine(const QString &line, FFTMask &mask);
