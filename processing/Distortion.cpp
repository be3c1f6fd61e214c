// Polynomial distortion correction.
#include "processing/Distortion.h"

#include "data/Picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double RootLimit = 1.2;

// Candidate roots of the cubic; unused ones stay NoDistortionRoot.
using Candidates = std::array<double, 3>;

Candidates quadraticRoots(double x, double c)
{
    Candidates u{NoDistortionRoot, NoDistortionRoot, NoDistortionRoot};
    const double p = (1 - c) / c, q = -x / c;
    const double disc = p * p * 0.25 - q;
    if (disc >= 0) {
        u[0] = -p / 2 + std::sqrt(disc);
        u[1] = -p / 2 - std::sqrt(disc);
    }
    return u;
}

// Cardano for one real root, the trigonometric form for three.
Candidates cubicRoots(double x, double c, double d)
{
    Candidates u{NoDistortionRoot, NoDistortionRoot, NoDistortionRoot};
    const double a2 = c / d, a1 = (1 - c - d) / d, a0 = -x / d;
    const double P = a1 - a2 * a2 / 3;
    const double Q = 2 * a2 * a2 * a2 / 27 - a2 * a1 / 3 + a0;
    const double D = (Q / 2) * (Q / 2) + (P / 3) * (P / 3) * (P / 3);
    if (D > 0) {
        const double s = std::sqrt(D);
        u[0] = SignedCubeRoot(-Q / 2 + s) + SignedCubeRoot(-Q / 2 - s) - a2 / 3;
        return u;
    }
    // Rounding may push the arccos argument just past -1..1; it is limited so the three roots
    // stay numbers.
    const double phi = std::acos(std::clamp(-Q / 2 * std::sqrt(-27 / (P * P * P)), -1.0, 1.0));
    const double r = std::sqrt(-P / 3);
    const double third = std::numbers::pi / 3;
    u[0] = 2 * r * std::cos(phi / 3) - a2 / 3;
    u[1] = -2 * r * std::cos(phi / 3 + third) - a2 / 3;
    u[2] = -2 * r * std::cos(phi / 3 - third) - a2 / 3;
    return u;
}

} // namespace

double SignedCubeRoot(double v)
{
    return v >= 0 ? std::pow(v, 1.0 / 3) : -std::pow(-v, 1.0 / 3);
}

double SolveDistortionCubic(double x, double c, double d)
{
    Candidates u{NoDistortionRoot, NoDistortionRoot, NoDistortionRoot};
    if (d == 0 && c == 0)
        u[0] = x;
    else if (d == 0)
        u = quadraticRoots(x, c);
    else
        u = cubicRoots(x, c, d);
    double result = u[0];
    for (size_t i = 1; i < u.size(); ++i)
        if (std::abs(result) > std::abs(u[i]))
            result = u[i];
    if (!std::isfinite(result) || result < -RootLimit || result > RootLimit)
        return NoDistortionRoot;
    return result;
}

std::vector<double> distortionMap(int n, double c, double d)
{
    std::vector<double> map(size_t(std::max(n, 0)));
    const double last = n - 1;
    for (int i = 0; i < n; ++i) {
        const double u = SolveDistortionCubic(i / last, c, d);
        const double position = u == NoDistortionRoot ? i : u * last;
        map[size_t(i)] = std::clamp(position, 0.0, last);
    }
    return map;
}

// Bilinear: without the cross term the last sample of the last row would come out as the sum of
// its left and lower neighbours minus their corner, not itself.
double InterpolateSource(const TSXMPicture &source, double xp, double yp)
{
    const int c0 = std::min(int(xp), source.XPixel - 2);
    const int r0 = std::min(int(yp), source.YPixel - 2);
    const double fx = xp - c0, fy = yp - r0;
    const double *lower = source.Rows[size_t(r0)];
    const double *upper = source.Rows[size_t(r0 + 1)];
    const double bottom = lower[c0] + fx * (lower[c0 + 1] - lower[c0]);
    const double top = upper[c0] + fx * (upper[c0 + 1] - upper[c0]);
    return bottom + fy * (top - bottom);
}

EngineResult CorrectDistortion(const TSXMPicture &source, TSXMPicture &work,
                               const DistortionCoefficients &k)
{
    const int w = source.XPixel, h = source.YPixel;
    if (w < 2 || h < 2)
        return EngineResult::failure(
            QStringLiteral("The distortion correction needs a picture of at least 2 x 2 pixels."));
    if (work.XPixel != w || work.YPixel != h) {
        if (!work.CopyPicture(source))
            return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    // The cubic is solved once per column and once per row; each pixel only interpolates.
    const std::vector<double> mapX = distortionMap(w, k.cx, k.dx);
    const std::vector<double> mapY = distortionMap(h, k.cy, k.dy);
    for (int j = 0; j < h; ++j) {
        double *out = work.Rows[size_t(j)];
        for (int i = 0; i < w; ++i)
            out[i] = InterpolateSource(source, mapX[size_t(i)], mapY[size_t(j)]);
    }
    return EngineResult::success();
}
