// Point spectroscopy without widgets: picking, area spectra, the grid test and the map.
#include "analysis/PointCurveMap.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Counts the points whose coordinate, scaled and rounded, equals that of point 0. The rounding
// works on doubles so that absurd or NaN positions simply fail to match.
int64_t pointsSharingFirst(const std::vector<TRealPoint> &points, double scale, bool useX)
{
    // If point 0's key is NaN, no point equals it and the count is 0, which DetectPointGrid
    // rejects.
    const auto key = [&](const TRealPoint &p) { return roundHalfEven(scale * (useX ? p.x : p.y)); };
    const double first = key(points.front());
    return std::count_if(points.begin(), points.end(),
                         [&](const TRealPoint &p) { return key(p) == first; });
}

// The samples whose abscissa lies strictly inside (lo, hi); the same for every point, so it is
// found once per map.
std::vector<int32_t> samplesInWindow(const TRealArray &abscissa, int32_t sampleCount, double lo,
                                     double hi)
{
    std::vector<int32_t> used;
    // Bounding by both the sample count and the abscissa length keeps a short abscissa from being
    // read past its end.
    const int32_t count = std::min<int64_t>(sampleCount, int64_t(abscissa.size()));
    for (int32_t s = 0; s < count; ++s)
        if (lo < abscissa[std::size_t(s)] && abscissa[std::size_t(s)] < hi)
            used.push_back(s);
    return used;
}

double combineSamples(const double *spectrum, const std::vector<int32_t> &used,
                      SpectroscopyMath kind)
{
    // With no sample in the window, every map pixel gets 0.
    if (used.empty())
        return 0;
    switch (kind) {
    case SpectroscopyMath::Average: {
        double sum = 0;
        for (int32_t s : used)
            sum += spectrum[s];
        return sum / double(used.size());
    }
    case SpectroscopyMath::Minimum: {
        // Starting from the first used sample rather than from 0 gives the right extreme for
        // spectra that are all negative or all positive.
        double least = spectrum[used.front()];
        for (int32_t s : used)
            if (spectrum[s] < least)
                least = spectrum[s];
        return least;
    }
    case SpectroscopyMath::Maximum: {
        double most = spectrum[used.front()];
        for (int32_t s : used)
            if (spectrum[s] > most)
                most = spectrum[s];
        return most;
    }
    }
    // An operation value outside the three enumerators also yields 0.
    return 0;
}

} // namespace

std::optional<PointGrid> DetectPointGrid(const std::vector<TRealPoint> &points, int32_t width,
                                         int32_t height)
{
    if (points.size() < 9)
        return std::nullopt;
    // Points sharing point 0's x give the count in its column, and points sharing its y give the
    // count in its row. A 3 x 3 grid gives 3 and 3, matching 9 points. A 5 x 5 grid with 22 points
    // still passes, since 25 - 22 = 3.
    const int64_t rows = pointsSharingFirst(points, 10.0 * width, true);
    const int64_t cols = pointsSharingFirst(points, 10.0 * height, false);
    if (rows == 0 || cols == 0 || std::llabs(rows * cols - int64_t(points.size())) > 4)
        return std::nullopt;
    return PointGrid {int32_t(rows), int32_t(cols)};
}

SpectroscopyMath spectroscopyMathAt(int kind)
{
    // For example, 3 or -1 gives Average.
    if (kind < 0 || kind > 2)
        return SpectroscopyMath::Average;
    return SpectroscopyMath(kind);
}

int32_t nearestSpectroscopyPoint(const std::vector<TRealPoint> &points, double x, double y)
{
    if (points.size() < 2)
        return 0;
    int32_t nearest = 0;
    double best = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        const double dx = points[p].x - x;
        const double dy = points[p].y - y;
        const double distance = dx * dx + dy * dy;
        // The first point seeds the best distance. The strict comparison keeps the earlier index
        // when distances are equal.
        if (p == 0 || distance < best) {
            best = distance;
            nearest = int32_t(p);
        }
    }
    return nearest;
}

std::vector<double> areaSpectrum(const TSXMPicture &spectra, const NormalisedArea &area)
{
    const int32_t samples = spectra.XPixel;
    // Only points that have a row are read. A negative XPixel leaves the sum empty.
    const std::size_t points = std::min(spectra.SpecPoints.size(), std::size_t(spectra.YPixel));
    std::vector<double> sum(std::size_t(std::max(samples, 0)), 0.0);
    int64_t inside = 0;
    for (std::size_t p = 0; p < points; ++p) {
        const TRealPoint &point = spectra.SpecPoints[p];
        // A point lying exactly on an edge of the area still counts.
        if (point.x < area.left || point.x > area.right || point.y < area.bottom
            || point.y > area.top)
            continue;
        const double *spectrum = spectra.Rows[p];
        for (int32_t s = 0; s < samples; ++s)
            sum[std::size_t(s)] += spectrum[s];
        ++inside;
    }
    if (inside == 0)
        return {};
    // For example, two points with values 2 and 4 at one sample give 3.
    for (double &value : sum)
        value /= double(inside);
    return sum;
}

void ComputeSpectroscopyMap(const TSXMPicture &spectra, const TRealArray &abscissa, double lo,
                            double hi, SpectroscopyMath kind, TSXMPicture &map)
{
    if (!map.hasData())
        return;
    const std::vector<int32_t> used = samplesInWindow(abscissa, spectra.XPixel, lo, hi);
    // A spectra picture without data counts as having no points, so every pixel becomes 0.
    const int64_t points = spectra.hasData() ? spectra.YPixel : 0;
    const int32_t rows = map.YPixel;
    const int32_t cols = map.XPixel;
    for (int32_t i = 0; i < rows; ++i) {
        // Rows are filled bottom to top in storage: with 3 rows, i = 0 writes Rows[2].
        double *out = map.Rows[std::size_t(rows - 1 - i)];
        for (int32_t j = 0; j < cols; ++j) {
            // With 4 columns, pixel i = 1, j = 2 takes point 6.
            const int64_t p = int64_t(i) * cols + j;
            out[j] = p < points ? combineSamples(spectra.Rows[std::size_t(p)], used, kind) : 0.0;
        }
    }
}

EngineResult copySpectroscopyPicture(const TSXMPicture &source, TSXMPicture &copy)
{
    // On failure the copy's own result is returned unchanged, and the spectroscopy fields are left
    // untouched.
    if (EngineResult copied = copy.CopyPicture(source); !copied)
        return copied;
    copy.IsSpectroscopy = source.IsSpectroscopy;
    copy.SpecPoints = source.SpecPoints;
    copy.SpecAbscissae = source.SpecAbscissae;
    copy.SpecAbscissaNames = source.SpecAbscissaNames;
    return EngineResult::success();
}

std::unique_ptr<TSXMPicture>
spectroscopyMapChannel(const TSXMPicture &map, const TScanPara &sourceScanPara, QString &refusal)
{
    auto channel = std::make_unique<TSXMPicture>();
    if (EngineResult copied = channel->CopyPicture(map); !copied) {
        refusal = copied.message;
        return nullptr;
    }
    // The flag is cleared whatever the map held.
    channel->IsFourierImage = false;
    channel->ScanPara = sourceScanPara;
    // The spectroscopy picture's pixel counts describe samples and points, so they are replaced by
    // the map's size.
    channel->ScanPara.xPixel = map.XPixel;
    channel->ScanPara.yPixel = map.YPixel;
    return channel;
}
