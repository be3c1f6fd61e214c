// The sphere filter.
#include "processing/SphereFilter.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Reflection about the first and last sample, repeated as often as the reach needs: a sphere
// wider than a short picture still reads inside it.
int reflect(int i, int n)
{
    if (n <= 1)
        return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

// Every row of the source widened by R mirrored columns on each side, so that the inner loops
// read contiguous values without edge tests.
struct PaddedRows
{
    int width = 0;
    std::vector<double> values;
    const double *row(int r) const { return values.data() + size_t(r) * size_t(width); }
};

void padRows(const TSXMPicture &source, int R, PaddedRows &padded)
{
    const int X = source.XPixel;
    padded.width = X + 2 * R;
    padded.values.resize(size_t(padded.width) * size_t(source.YPixel));
    for (int r = 0; r < source.YPixel; ++r) {
        const double *in = source.Rows[size_t(r)];
        double *out = padded.values.data() + size_t(r) * size_t(padded.width);
        for (int i = 0; i < padded.width; ++i)
            out[i] = in[reflect(i - R, X)];
    }
}

// One output row: the maximum of (neighbour - depth) over the offsets, starting from the value
// itself; then the highpass when asked.
void envelopeRow(const TSXMPicture &source, const PaddedRows &padded, int R,
                 const std::vector<SphereOffset> &offsets, bool lowpass, int y, double *out)
{
    const int X = source.XPixel, Y = source.YPixel;
    const double *own = source.Rows[size_t(y)];
    std::copy_n(own, X, out);
    for (const SphereOffset &o : offsets) {
        const double *in = padded.row(reflect(y + o.dy, Y)) + R + o.dx;
        const double depth = o.depth;
        for (int x = 0; x < X; ++x) {
            const double d = in[x] - depth;
            out[x] = d > out[x] ? d : out[x];
        }
    }
    if (!lowpass)
        for (int x = 0; x < X; ++x)
            out[x] = own[x] - out[x];
}

constexpr int RowsPerReport = 16;

} // namespace

int sphereKernelRadius(double radius, double xScanRange, int xPixel)
{
    return Round(radius / xScanRange * xPixel + 1);
}

double sphereHeightScale(double radius, int kernelRadius, const QString &xUnit,
                         const QString &valueUnit)
{
    const double h = radius / kernelRadius;
    if (xUnit == valueUnit)
        return h;
    return h * UnitPrefixFactor(xUnit) / UnitPrefixFactor(valueUnit);
}

std::vector<SphereOffset> sphereOffsets(int R, double h)
{
    std::vector<SphereOffset> offsets;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const double u = double(R) * R - double(dy) * dy - double(dx) * dx;
            if (u < 0)
                continue;
            const double depth = (R - std::sqrt(u)) * h;
            if (depth != 0)
                offsets.push_back({dy, dx, depth});
        }
    return offsets;
}

EngineResult SphereFilter(const TSXMPicture &source, TSXMPicture &work, double radius,
                          bool lowpass, Progress &progress)
{
    const int X = source.XPixel, Y = source.YPixel;
    const double range = source.ScanPara.XScanRange;
    if (!std::isfinite(radius) || radius < 0)
        return EngineResult::failure(QStringLiteral("The radius must be a number of 0 or more."));
    if (!std::isfinite(range) || range <= 0)
        return EngineResult::failure(
            QStringLiteral("The picture has no x scan range; the sphere cannot be sized."));
    const double pixels = radius / range * X + 1;
    if (pixels > std::max(X, Y))
        return EngineResult::failure(QStringLiteral("The sphere is wider than the picture."));
    const int R = sphereKernelRadius(radius, range, X);
    std::vector<double> result;
    PaddedRows padded;
    std::vector<SphereOffset> offsets;
    try {
        offsets = sphereOffsets(
            R, sphereHeightScale(radius, R, source.ScanPara.XPhysUnit, source.ScanPara.PhysUnit));
        result.resize(size_t(X) * size_t(Y));
        padRows(source, R, padded);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(QStringLiteral("Error in Sphere-Init."));
    }
    const int64_t pixelsPerBand = int64_t(1) << 20; // kernel steps per band
    for (int first = 0; first < Y; first += RowsPerReport) {
        const int end = std::min(first + RowsPerReport, Y);
        const int64_t cost = int64_t(end - first) * X * int64_t(offsets.size() + 1);
        forRowBands(end - first, rowBandCount(end - first, cost, pixelsPerBand),
                    [&](int32_t, int32_t from, int32_t to) {
                        for (int y = first + from; y < first + to; ++y)
                            envelopeRow(source, padded, R, offsets, lowpass, y,
                                        result.data() + size_t(y) * size_t(X));
                    });
        progress.step(end, Y);
        if (progress.cancelled())
            return EngineResult::stopped();
    }
    if (work.XPixel != X || work.YPixel != Y) {
        if (!work.CopyPicture(source))
            return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    for (int y = 0; y < Y; ++y)
        std::copy_n(result.data() + size_t(y) * size_t(X), X, work.Rows[size_t(y)]);
    return EngineResult::success();
}
