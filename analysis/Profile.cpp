// Line-profile engines: band averaging, sampling of rows, columns, free lines and radial rays.
#include "analysis/Profile.h"

#include "data/Picture.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

namespace {

int32_t clampIndex(int64_t index, int32_t count)
{
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, count - 1));
}

// Nearest integer (halves to even) limited to 0..count - 1, for positions computed in doubles.
int32_t nearestIndex(double position, int32_t count)
{
    const double limited = std::clamp(roundHalfEven(position), 0.0, double(count - 1));
    return static_cast<int32_t>(limited);
}

// Data row read for display row `displayRow` of a band: below the bottom the band reflects
// without the edge row, above the top with it.
int32_t bandDataRow(int64_t displayRow, int32_t rows)
{
    int64_t r = rows - 1 - displayRow;
    if (r < 0)
        r = -r;
    if (r >= rows)
        r = 2 * int64_t(rows) - 1 - r;
    return clampIndex(r, rows);
}

// Column read for band column j: left of the picture it reflects without the edge column, right of
// it the last column repeats.
int32_t bandColumn(int64_t j, int32_t columns)
{
    if (j < 0)
        j = -j;
    return clampIndex(j, columns);
}

// A running band sum of finite values with a count of the non-finite ones in the band: a band with
// a NaN or an infinity is summed directly, so such values spoil only the bands that hold them. The
// extended precision keeps the running sum within rounding of a direct sum over long passes.
struct RunningSum
{
    long double sum = 0;
    int32_t nonFinite = 0;

    void add(double v)
    {
        if (std::isfinite(v))
            sum += v;
        else
            ++nonFinite;
    }
    void remove(double v)
    {
        if (std::isfinite(v))
            sum -= v;
        else
            --nonFinite;
    }
};

// Means of column bands along one row at a time. The band sums are built by doubling: level k
// holds the sums of 2^k neighbours of the row extended by its edge rule, and a band adds the
// levels of its width's binary digits. Every step is a pass over a run of the row, so it
// vectorizes, and no sum is carried along the row: each band is a sum of its own values, rounded
// like a direct sum of `width` values, and a NaN or an infinity reaches only the bands that hold
// it. The row is worked in chunks whose levels stay in the first-level cache; a chunk is at least
// twice the width, so the levels recomputed where chunks overlap cost at most half again.
class ColumnBandMeans
{
public:
    ColumnBandMeans(int32_t columns, int32_t width)
        : columns_(columns),
          width_(width),
          levelCount_(std::bit_width(uint32_t(width))),
          chunk_(int32_t(std::min<int64_t>(columns, std::max<int64_t>(512, 2 * int64_t(width))))),
          levelLength_(size_t(chunk_) + size_t(width) - 1),
          line_(size_t(columns) + size_t(width) - 1),
          levels_(size_t(levelCount_ - 1) * levelLength_)
    { }

    // target[x] = the mean of the band around column x of `values` (one row of `columns`).
    void meansOfRow(const double *values, double *target)
    {
        extendRow(values, line_.data());
        const double scale = 1.0 / width_;
        for (int32_t first = 0; first < columns_; first += chunk_)
            meansOfChunk(line_.data() + first, std::min(chunk_, columns_ - first), scale,
                         target + first);
    }

private:
    // line[i] = band column i - width / 2 of the row, for i < columns + width - 1.
    void extendRow(const double *values, double *line) const
    {
        const int32_t half = width_ / 2;
        for (int32_t i = 0; i < half; ++i)
            line[i] = values[bandColumn(int64_t(i) - half, columns_)];
        std::copy(values, values + columns_, line + half);
        std::fill(line + half + columns_, line + line_.size(), values[columns_ - 1]);
    }

    // The means of `count` bands whose first values are line[0], line[1], ...
    void meansOfChunk(const double *line, int32_t count, double scale, double *target)
    {
        const size_t length = size_t(count) + size_t(width_) - 1;
        const double *levels[32] = {line};
        for (int k = 1; k < levelCount_; ++k) {
            double *next = levels_.data() + size_t(k - 1) * levelLength_;
            addShifted(levels[k - 1], size_t(1) << (k - 1), length - (size_t(1) << k) + 1, next);
            levels[k] = next;
        }
        // The wider parts of the band come first: each part starts after the wider ones.
        const double *parts[32];
        int partCount = 0;
        for (int k = levelCount_ - 1; k >= 0; --k) {
            if (width_ & (1 << k))
                parts[partCount++] = levels[k] + (width_ & ~((2 << k) - 1));
        }
        addParts(parts, partCount, count, scale, target);
    }

    // to[i] = from[i] + from[i + shift] for i < count: one doubling step.
    static void addShifted(const double *__restrict from, size_t shift, size_t count,
                           double *__restrict to)
    {
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i] + from[i + shift];
    }

    // target[x] = (parts[0][x] + ... + parts[n - 1][x]) * scale for x < count. Eight columns
    // at a time stay in registers while the parts are added.
    static void addParts(const double *const *parts, int n, int32_t count, double scale,
                         double *target)
    {
        constexpr int32_t block = 8;
        int32_t x = 0;
        for (; x + block <= count; x += block) {
            double sum[block];
            for (int32_t i = 0; i < block; ++i)
                sum[i] = parts[0][x + i];
            for (int p = 1; p < n; ++p)
                for (int32_t i = 0; i < block; ++i)
                    sum[i] += parts[p][x + i];
            for (int32_t i = 0; i < block; ++i)
                target[x + i] = sum[i] * scale;
        }
        for (; x < count; ++x) {
            double sum = parts[0][x];
            for (int p = 1; p < n; ++p)
                sum += parts[p][x];
            target[x] = sum * scale;
        }
    }

    int32_t columns_;
    int32_t width_;
    int levelCount_;
    int32_t chunk_;
    size_t levelLength_;
    std::vector<double> line_;
    std::vector<double> levels_;
};

bool sizesMatch(const TSXMPicture &source, const TSXMPicture &out)
{
    return source.hasData() && out.XPixel == source.XPixel && out.YPixel == source.YPixel;
}

} // namespace

void ProfileData::reserve(int32_t capacity)
{
    const size_t n = size_t(std::max(capacity, 0));
    Profile.assign(n, 0.0);
    Profile2.assign(n, 0.0f);
    ProfileX.assign(n, 0);
    ProfileY.assign(n, 0);
    ProfileCount = 0;
}

int32_t profileCapacity(const TSXMPicture &picture)
{
    return 2 * std::max(picture.XPixel, picture.YPixel);
}

EngineResult SmoothRows(const TSXMPicture &source, TSXMPicture &out, int32_t width,
                        Progress &progress)
{
    if (!sizesMatch(source, out))
        return EngineResult::failure(QStringLiteral("Picture sizes differ."));
    const int32_t columns = source.XPixel;
    const int32_t rows = source.YPixel;
    const int32_t w = std::max(width, 1);
    const int32_t half = w / 2;
    std::vector<RunningSum> sums(static_cast<size_t>(columns));
    auto addRow = [&](int64_t displayRow, bool adding) {
        const double *values = source.Rows[bandDataRow(displayRow, rows)];
        for (int32_t x = 0; x < columns; ++x)
            adding ? sums[x].add(values[x]) : sums[x].remove(values[x]);
    };
    for (int32_t k = 0; k < w; ++k)
        addRow(int64_t(k) - half, true);

    for (int32_t y = 0; y < rows; ++y) {
        if (progress.cancelled())
            return EngineResult::stopped();
        double *target = out.Rows[y];
        for (int32_t x = 0; x < columns; ++x) {
            if (sums[x].nonFinite == 0) {
                target[x] = double(sums[x].sum / w);
                continue;
            }
            double direct = 0;
            for (int32_t k = 0; k < w; ++k)
                direct += source.Rows[bandDataRow(int64_t(y) + k - half, rows)][x];
            target[x] = direct / w;
        }
        addRow(int64_t(y) - half, false);
        addRow(int64_t(y) - half + w, true);
        progress.step(y + 1, rows);
    }
    return EngineResult::success();
}

EngineResult SmoothColumns(const TSXMPicture &source, TSXMPicture &out, int32_t width,
                           Progress &progress)
{
    if (!sizesMatch(source, out))
        return EngineResult::failure(QStringLiteral("Picture sizes differ."));
    const int32_t columns = source.XPixel;
    const int32_t rows = source.YPixel;
    const int32_t w = std::max(width, 1);
    std::optional<ColumnBandMeans> bands;
    try {
        // A few rows of buffers: only a band far wider than any picture fails here.
        bands.emplace(columns, w);
    } catch (const std::bad_alloc &) {
        return EngineResult::failure(QStringLiteral("Can't get memory!"));
    }
    for (int32_t y = 0; y < rows; ++y) {
        if (progress.cancelled())
            return EngineResult::stopped();
        bands->meansOfRow(source.Rows[rows - 1 - y], out.Rows[y]);
        progress.step(y + 1, rows);
    }
    return EngineResult::success();
}

int32_t limitBandWidth(int32_t width, int32_t position, int32_t count)
{
    int64_t w = std::max(width, 1);
    const double half = double(w) / 2;
    if (count < position + half)
        w = 2 * (int64_t(count) - 1 - position);
    if (position - half < 0)
        w = 2 * int64_t(position);
    return static_cast<int32_t>(std::clamp<int64_t>(w, 1, INT32_MAX));
}

int32_t secondLinePosition(int32_t position, int32_t count, int32_t count2)
{
    if (count <= 0 || count2 <= 0)
        return 0;
    return nearestIndex(double(position) / count * count2, count2);
}

void ExtractRowSamples(const TSXMPicture &smoothed, const TSXMPicture *smoothed2, int32_t rowPos,
                       ProfileData &profile)
{
    const int32_t columns = std::min(smoothed.XPixel, profile.capacity());
    if (!smoothed.hasData() || columns <= 0)
        return;
    const int32_t r = clampIndex(rowPos, smoothed.YPixel);
    const double *row = smoothed.Rows[r];
    for (int32_t i = 0; i < columns; ++i) {
        profile.ProfileX[i] = i;
        profile.ProfileY[i] = r;
        profile.Profile[i] = row[i];
    }
    if (smoothed2 && smoothed2->hasData()) {
        const int32_t r2 = secondLinePosition(rowPos, smoothed.YPixel, smoothed2->YPixel);
        const double *row2 = smoothed2->Rows[r2];
        for (int32_t i = 0; i < columns; ++i)
            profile.Profile2[i] = float(row2[std::min(i, smoothed2->XPixel - 1)]);
    }
    profile.ProfileCount = columns;
}

void ExtractColumnSamples(const TSXMPicture &smoothed, const TSXMPicture *smoothed2,
                          int32_t columnPos, ProfileData &profile)
{
    const int32_t rows = std::min(smoothed.YPixel, profile.capacity());
    if (!smoothed.hasData() || rows <= 0)
        return;
    const int32_t c = clampIndex(columnPos, smoothed.XPixel);
    for (int32_t i = 0; i < rows; ++i) {
        profile.ProfileX[i] = c;
        profile.ProfileY[i] = i;
        profile.Profile[i] = smoothed.Rows[i][c];
    }
    if (smoothed2 && smoothed2->hasData()) {
        const int32_t c2 = secondLinePosition(columnPos, smoothed.XPixel, smoothed2->XPixel);
        for (int32_t i = 0; i < rows; ++i)
            profile.Profile2[i] = float(smoothed2->Rows[std::min(i, smoothed2->YPixel - 1)][c2]);
    }
    profile.ProfileCount = rows;
}

FreeLine clampFreeLine(FreeLine line, int32_t columns, int32_t rows)
{
    const int32_t maxX = std::max(columns - 1, 0);
    const int32_t maxY = std::max(rows - 1, 0);
    line.x1 = std::clamp(line.x1, 0, maxX);
    line.x2 = std::clamp(line.x2, 0, maxX);
    line.y1 = std::clamp(line.y1, 0, maxY);
    line.y2 = std::clamp(line.y2, 0, maxY);
    return line;
}

double ProfileValueAt(const TSXMPicture &picture, int32_t x, int32_t y)
{
    return picture.Rows[clampIndex(y, picture.YPixel)][clampIndex(x, picture.XPixel)];
}

double SecondProfileValueAt(const TSXMPicture *picture, double x, double y)
{
    if (!picture || !picture->hasData())
        return 0;
    return picture->Rows[nearestIndex(y, picture->YPixel)][nearestIndex(x, picture->XPixel)];
}

namespace {

// Mean over the band across the line at (fx, fy): offsets t = -w/2, -w/2 + 1, ... below w/2 along
// the normal (uy, -ux), each offset point taken at its nearest pixel.
template<typename ValueAt>
double bandMean(double fx, double fy, double ux, double uy, int32_t width, ValueAt valueAt)
{
    const double half = double(width) / 2;
    double sum = 0;
    int32_t n = 0;
    for (double t = -half; t < half; t += 1) {
        sum += valueAt(fx + t * uy, fy - t * ux);
        ++n;
    }
    return sum / n;
}

} // namespace

void SampleFreeLine(const TSXMPicture &source, const TSXMPicture *second, const FreeLine &line,
                    int32_t bandWidth, ProfileData &profile)
{
    const int32_t columns = source.XPixel;
    const int32_t rows = source.YPixel;
    if (!source.hasData())
        return;
    const double dx = double(line.x2) - line.x1;
    const double dy = double(line.y1) - line.y2; // upwards, as data rows run
    const int32_t wanted = std::max(Round(std::sqrt(dx * dx + dy * dy) + 1), 2);
    const int32_t n = std::min(wanted, profile.capacity());
    if (n < 2)
        return;
    const double qx = dx / (wanted - 1);
    const double qy = dy / (wanted - 1);
    const double step = std::sqrt(std::max(qx * qx + qy * qy, 0.1));
    const double ux = qx / step;
    const double uy = qy / step;
    const bool hasSecond = second && second->hasData();
    auto firstAt = [&](double x, double y) {
        return ProfileValueAt(source, nearestIndex(x, columns), nearestIndex(y, rows));
    };
    auto secondAt = [&](double x, double y) { return SecondProfileValueAt(second, x, y); };

    double fx = line.x1;
    double fy = double(rows) - 1 - line.y1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t px = nearestIndex(fx, columns);
        const int32_t py = nearestIndex(fy, rows);
        profile.ProfileX[i] = px;
        profile.ProfileY[i] = rows - 1 - py;
        if (bandWidth > 1) {
            profile.Profile[i] = bandMean(fx, fy, ux, uy, bandWidth, firstAt);
            if (hasSecond)
                profile.Profile2[i] = float(bandMean(fx, fy, ux, uy, bandWidth, secondAt));
        } else {
            profile.Profile[i] = ProfileValueAt(source, px, py);
            if (hasSecond)
                profile.Profile2[i] = float(secondAt(fx, fy));
        }
        fx += qx;
        fy += qy;
    }
    profile.ProfileCount = n;
}

void RadialAverager::reset(const TSXMPicture *picture, int32_t widthDegrees)
{
    picture_ = picture && picture->hasData() ? picture : nullptr;
    width_ = std::clamp(widthDegrees, 1, 360);
    // Keep the buffers of a picture of the same size: only the marks are cleared.
    const size_t pixels = picture_ ? size_t(picture_->pixelCount()) : 0;
    if (known_.size() == pixels)
        std::fill(known_.begin(), known_.end(), uint8_t(0));
    else
        known_.clear();
}

double RadialAverager::valueAt(int32_t x, int32_t y)
{
    const TSXMPicture &p = *picture_;
    x = clampIndex(x, p.XPixel);
    y = clampIndex(y, p.YPixel);
    // The cache covers the picture lazily: a ray touches few pixels, a drag around the centre
    // eventually most of the inscribed circle.
    if (known_.empty()) {
        cache_.assign(size_t(p.pixelCount()), 0.0);
        known_.assign(size_t(p.pixelCount()), 0);
    }
    const size_t index = size_t(y) * size_t(p.XPixel) + size_t(x);
    if (!known_[index]) {
        cache_[index] = arcMean(x, y);
        known_[index] = 1;
    }
    return cache_[index];
}

double RadialAverager::arcMean(int32_t x, int32_t y) const
{
    const TSXMPicture &p = *picture_;
    const int32_t cx = p.XPixel / 2;
    const int32_t cy = p.YPixel / 2;
    const int32_t radiusLimit = (std::min(p.XPixel, p.YPixel) - 1) / 2;
    const double dx = x - cx;
    const double dy = y - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r < radiusLimit))
        return p.Rows[y][x];
    // One sample per pixel of arc length at radius r + 1, at least one.
    double theta = -(double(width_) / 2) / 180 * std::numbers::pi;
    const double thetaEnd = -theta;
    const double step = 1 / (r + 1);
    double sum = 0;
    int64_t n = 0;
    do {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const int32_t column = nearestIndex(c * dx + s * dy + cx, p.XPixel);
        const int32_t row = nearestIndex(c * dy - s * dx + cy, p.YPixel);
        sum += p.Rows[row][column];
        ++n;
        theta += step;
    } while (!(theta > thetaEnd));
    return sum / double(n);
}

int32_t radialSampleCount(const TSXMPicture &picture)
{
    return std::max((std::min(picture.XPixel, picture.YPixel) - 1) / 2, 0);
}

double normalizeRadialAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    if (degrees > 360)
        degrees -= 360 * std::trunc(degrees / 360);
    if (degrees < 0)
        degrees += 360 * (std::trunc(-degrees / 360) + 1);
    return degrees;
}

double radialAngleOf(double dx, double dy)
{
    double a = 90;
    if (std::abs(dx) * 10000 > std::abs(dy))
        a = std::atan(std::abs(dy / dx)) * 180 / std::numbers::pi;
    if (dx < 0 && dy >= 0)
        a = 180 - a;
    else if (dx < 0 && dy < 0)
        a = 180 + a;
    else if (dx >= 0 && dy < 0)
        a = 360 - a;
    return a;
}

void SampleRadial(RadialAverager &first, RadialAverager *second, double angleDegrees,
                  ProfileData &profile)
{
    if (!first.valid())
        return;
    const TSXMPicture &p = *first.picture();
    const int32_t n = std::min(radialSampleCount(p), profile.capacity());
    const double theta = angleDegrees / 180 * std::numbers::pi;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const bool hasSecond = second && second->valid();
    const TSXMPicture *p2 = hasSecond ? second->picture() : nullptr;
    const double q
        = hasSecond ? double(std::min(p2->XPixel, p2->YPixel)) / std::min(p.XPixel, p.YPixel) : 1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = nearestIndex(c * i + p.XPixel / 2, p.XPixel);
        const int32_t y = nearestIndex(s * i + p.YPixel / 2, p.YPixel);
        profile.ProfileX[i] = x;
        profile.ProfileY[i] = p.YPixel - 1 - y;
        profile.Profile[i] = first.valueAt(x, y);
        if (hasSecond) {
            const int32_t x2 = nearestIndex(c * i * q + p2->XPixel / 2, p2->XPixel);
            const int32_t y2 = nearestIndex(s * i * q + p2->YPixel / 2, p2->YPixel);
            profile.Profile2[i] = float(second->valueAt(x2, y2));
        }
    }
    profile.ProfileCount = n;
}

double ProfileDistance(const ProfileData &profile, int32_t i, double pixelSizeX, double pixelSizeY)
{
    if (i < 0 || i >= int32_t(profile.ProfileX.size()))
        return i;
    const double dx = double(profile.ProfileX[i] - profile.ProfileX[0]) * pixelSizeX;
    const double dy = double(profile.ProfileY[i] - profile.ProfileY[0]) * pixelSizeY;
    return std::sqrt(dx * dx + dy * dy);
}
