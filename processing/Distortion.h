// Polynomial distortion correction: along each axis the normalised position 0..1 is mapped by
// f(u) = (1 - c - d) u + c u^2 + d u^3, and the output pixel at x takes the source value at the
// u with f(u) = x.
#pragma once

#include "platform/Progress.h"

#include <vector>

class TSXMPicture;

struct DistortionCoefficients
{
    double cx = 0, dx = 0, cy = 0, dy = 0;
};

// SolveDistortionCubic's answer when no real root lies within [-1.2, 1.2].
inline constexpr double NoDistortionRoot = 1e15;

// v^(1/3) with the sign of v.
double SignedCubeRoot(double v);

// The real root of (1 - c - d) u + c u^2 + d u^3 = x nearest to 0 (the earlier candidate on ties),
// or NoDistortionRoot when it lies outside [-1.2, 1.2] or is no number.
double SolveDistortionCubic(double x, double c, double d);

// Source positions (in pixels) of the `n` output positions of one axis. Positions are normalised
// by n - 1; a position without a usable root keeps its own place, and every position is limited
// to 0 .. n - 1, so each one names a sample of the picture. n >= 2.
std::vector<double> distortionMap(int n, double c, double d);

// The source value at a fractional position, bilinear between the four samples around it; a
// whole-numbered position gives its sample. Positions within 0 .. XPixel - 1 and 0 .. YPixel - 1;
// at least 2 x 2 samples.
double InterpolateSource(const TSXMPicture &source, double xp, double yp);

// work := source resampled through the two axis maps; work gets the source's size. A picture
// with a single row or column is refused with a message and left as it was.
EngineResult CorrectDistortion(const TSXMPicture &source, TSXMPicture &work,
                               const DistortionCoefficients &k);
