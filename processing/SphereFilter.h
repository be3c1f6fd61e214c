// The sphere filter: the upper envelope a sphere of a given radius traces when lowered onto the
// surface from above (a grey-scale dilation with a spherical cap), and the picture minus it.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <vector>

class TSXMPicture;

// The kernel radius in pixels for a sphere of `radius` (x unit) on a picture `xScanRange` wide in
// `xPixel` columns: Round(radius / xScanRange * xPixel + 1).
int sphereKernelRadius(double radius, double xScanRange, int xPixel);

// Value units per kernel pixel: radius / R when the x and value units are the same text; else the
// same scaled by the two units' SI prefixes (nm across, pm up: a factor 1000).
double sphereHeightScale(double radius, int kernelRadius, const QString &xUnit,
                         const QString &valueUnit);

// One offset of the cap: the rows and columns it reaches and how far the cap lies below its top
// there (value units).
struct SphereOffset
{
    int dy, dx;
    double depth;
};

// The offsets of the disc of radius R whose depth is not 0 (the centre, and every offset when
// h = 0, take no part).
std::vector<SphereOffset> sphereOffsets(int kernelRadius, double heightScale);

// work := the envelope (lowpass) or source - envelope (highpass) of `source` for a sphere of
// `radius` in the picture's x unit; neighbours beyond an edge are mirrored about the edge sample,
// as often as needed. Rows are shared among threads; progress goes by rows. Computed aside and
// written only when complete, after a last look at Cancel: a cancelled or refused run leaves
// `work` as it was. A radius that is negative or no number, a picture without x range, or a
// sphere wider than the picture is refused with a message.
EngineResult SphereFilter(const TSXMPicture &source, TSXMPicture &work, double radius,
                          bool lowpass, Progress &progress);
