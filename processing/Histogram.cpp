// The filter tool's histogram.
#include "processing/Histogram.h"

#include "data/Picture.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"

#include <QPainter>
#include <algorithm>
#include <vector>
#include <cmath>

namespace {

// Round half to even of |x| < 2^51 under the default rounding mode, without a library call:
// adding and taking away 1.5 × 2^52 leaves the nearest integer.
double roundHalfEvenSmall(double x)
{
    // Examples under the default rounding mode: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

} // namespace

int histogramBin(const Histogram &histogram, double v)
{
    // The position counts bin widths from HistMin, and rounding to the nearest makes bin b hold
    // the values around HistMin + b*BinWidth. For example, with HistMin 0 and width 0.5, the value
    // 1.3 gives 2.6, which is bin 3.
    const double position = (v - histogram.HistMin) / histogram.BinWidth;
    // A NaN value gets -1, and every caller skips that.
    if (std::isnan(position))
        return -1;
    // Limit before rounding so that huge values and infinities cannot overflow the conversion.
    const double limited = std::clamp(position, -1.0, double(HistogramBins));
    // Positions more than half a bin below the range land in bin 0, and those beyond it land in
    // the last bin.
    return std::clamp(int(std::nearbyint(limited)), 0, HistogramBins - 1);
}

std::pair<double, double> histogramRange(const TSXMPicture &picture)
{
    double lo = picture.ZMin, hi = picture.ZMax;
    // A flat picture is widened by 1e-9 on each side, so the bin width is not zero.
    if (lo == hi) {
        lo -= 1e-9;
        hi += 1e-9;
    }
    return {lo, hi};
}

double histogramBinWidth(double histMin, double histMax)
{
    const double width = (histMax - histMin) / HistogramBins;
    // A zero or non-finite width falls back to 1, so positions stay finite.
    return std::isfinite(width) && width != 0 ? width : 1;
}

void BuildHistogram(Histogram &histogram, const TSXMPicture &picture, double histMin,
                    double histMax)
{
    histogram.HistMin = histMin;
    histogram.HistMax = histMax;
    histogram.BinWidth = histogramBinWidth(histMin, histMax);
    histogram.BinCounts.fill(0);
    // PixelCount includes NaN pixels, which land in no bin, so the bin counts can add up to less
    // than it.
    histogram.PixelCount = picture.pixelCount();
    // Bins as a multiply, so the inner loop has no division; a position within 1e-9 of a half
    // is decided by the division itself, since the reciprocal can round the other way there.
    const double perBin = 1.0 / histogram.BinWidth;
    const auto binOf = [&](double v) {
        const double position = (v - histMin) * perBin;
        if (position != position)
            return -1; // no number: counted nowhere
        const double limited = std::clamp(position, -1.0, double(HistogramBins));
        const double rounded = roundHalfEvenSmall(limited);
        // Near a half, the bin is taken from histogramBin's division. This keeps the bin the same
        // as MaskFromHistogram gives for the same value.
        if (std::fabs(std::fabs(limited - rounded) - 0.5) < 1e-9)
            return histogramBin(histogram, v);
        return std::clamp(int(rounded), 0, HistogramBins - 1);
    };
    // Neighbouring pixels mostly fall into the same bin: four count tables, one per column
    // modulo 4, keep the increments from waiting on each other.
    using Lanes = std::array<std::array<int64_t, HistogramBins>, 4>;
    const auto countRows = [&](int firstRow, int endRow, Lanes &lanes) {
        for (int y = firstRow; y < endRow; ++y) {
            const double *row = picture.Rows[size_t(y)];
            for (int x = 0; x < picture.XPixel; ++x) {
                const int bin = binOf(row[x]);
                if (bin >= 0)
                    lanes[size_t(x & 3)][size_t(bin)] += 1;
            }
        }
    };
    // Large pictures are counted in bands of rows on several threads; counts add up the same.
    const int bands = rowBandCount(picture.YPixel, picture.pixelCount());
    std::vector<Lanes> tables(size_t(bands), Lanes{});
    forRowBands(picture.YPixel, bands, [&](int band, int firstRow, int endRow) {
        countRows(firstRow, endRow, tables[size_t(band)]);
    });
    histogram.BinCounts.fill(0);
    // The sum adds every band and every lane into the single count per bin.
    for (const Lanes &lanes : tables)
        for (const auto &lane : lanes)
            for (int b = 0; b < HistogramBins; ++b)
                histogram.BinCounts[size_t(b)] += lane[size_t(b)];
    // MaxBinCount scales the bars in histogramImage.
    histogram.MaxBinCount = *std::max_element(histogram.BinCounts.begin(),
                                              histogram.BinCounts.end());
}

HistogramCursors cutPercentCursors(const Histogram &histogram, double left, double right)
{
    const double n = double(histogram.PixelCount);
    const double wantLeft = n * left / 100, wantRight = n * right / 100;
    HistogramCursors cursors;
    double sum = 0;
    // The right cursor is the first bin, walking down from the top, at which the counts reached so
    // far hit the wanted share. For example, with 1000 pixels and right = 1, it stops once 10
    // pixels are summed. With a share of 0, it stops at the top bin.
    for (int b = HistogramBins - 1; b >= 0; --b) {
        sum += double(histogram.BinCounts[size_t(b)]);
        if (sum >= wantRight) {
            cursors.RightCursor = b;
            break;
        }
    }
    sum = 0;
    for (int b = 0; b < HistogramBins; ++b) {
        sum += double(histogram.BinCounts[size_t(b)]);
        if (sum >= wantLeft) {
            cursors.LeftCursor = b;
            break;
        }
    }
    return cursors;
}

CutPercents cutPercents(const Histogram &histogram, int leftCursor, int rightCursor)
{
    // Cursors may lie beyond the bins, for example from a typed limit. A left cursor below 0 or a
    // right cursor past the last bin gives an empty sum, and the clamps keep the indices in range.
    const int right = std::max(rightCursor, 0);
    const int left = std::min(leftCursor, HistogramBins - 1);
    double below = 0, above = 0;
    // Each sum includes the cursor's own bin.
    for (int b = 0; b <= left; ++b)
        below += double(histogram.BinCounts[size_t(b)]);
    for (int b = right; b < HistogramBins; ++b)
        above += double(histogram.BinCounts[size_t(b)]);
    CutPercents percents;
    const double n = double(histogram.PixelCount);
    if (n > 0) {
        percents.left = 100 * below / n;
        percents.right = 100 * above / n;
    }
    // Overlapping shares are capped at 100, and crossed cursors count as cutting everything.
    percents.total = std::min(percents.left + percents.right, 100.0);
    if (leftCursor > rightCursor)
        percents.total = 100;
    return percents;
}

double cursorValue(const Histogram &histogram, int bin)
{
    // Because binning rounds to the nearest, this is the value at the centre of the bin, not its
    // lower edge.
    return histogram.HistMin + bin * histogram.BinWidth;
}

namespace {

QString limitText(double v, int decimals)
{
    // A negative value gets one decimal fewer.
    if (v < 0)
        decimals = std::max(decimals - 1, 0);
    // At most 7 significant digits: fewer decimals for a value with many integer digits.
    const int integerDigits = std::fabs(v) >= 1 ? int(std::floor(std::log10(std::fabs(v)))) + 1 : 1;
    decimals = std::clamp(std::min(decimals, 7 - integerDigits), 0, 15);
    return formatFixed(v, decimals);
}

} // namespace

std::pair<QString, QString> scaleRangeTexts(double lo, double hi)
{
    const double d = std::fabs(hi - lo);
    // A span that is tiny, zero, NaN or infinite falls back to the general format with 2 digits.
    // The negated comparison also catches NaN.
    if (!(d > 1e-7) || !std::isfinite(d))
        return {formatGeneral(lo, 2), formatGeneral(hi, 2)};
    // The decimals follow the rounded magnitude of the span. A span of 50 gives e = 2 and 3
    // decimals, 0.05 gives e = -1 and 4 decimals, and 5000 gives e = 4 and no decimals.
    const int e = int(std::nearbyint(std::log10(d)));
    const int decimals = e >= 3 ? 0 : e >= 0 ? 3 : 3 - e;
    return {limitText(lo, decimals), limitText(hi, decimals)};
}

TypedLimit widenForTypedLimit(bool isMinimum, double typed, double histMin, double histMax,
                              double sourceZMin, double sourceZMax)
{
    // A typed minimum lowers the histogram's start only down to the source minimum or below. The
    // other end stays as it was, and the same holds for a typed maximum.
    if (isMinimum)
        return {std::min(typed, sourceZMin), histMax};
    return {histMin, std::max(typed, sourceZMax)};
}

HistogramCursors cursorsOfRange(double histMin, double histMax, double zLow, double zHigh)
{
    const double width = histogramBinWidth(histMin, histMax);
    // This is the inverse of cursorValue, rounded to the nearest bin. The result can fall outside
    // the bins when a limit lies beyond the histogram, and histogramImage allows for that.
    return {Round((zLow - histMin) / width), Round((zHigh - histMin) / width)};
}

void MaskFromHistogram(TSXMPicture &picture, const Histogram &histogram,
                       const std::array<uint8_t, HistogramBins> &selectedBins)
{
    // When the mask is missing or has another size, the picture is left unchanged.
    if (picture.Mask.size() != picture.pixelCount())
        return;
    for (int y = 0; y < picture.YPixel; ++y) {
        const double *row = picture.Rows[size_t(y)];
        uint8_t *mask = picture.Mask[y];
        for (int x = 0; x < picture.XPixel; ++x) {
            const int bin = histogramBin(histogram, row[x]);
            // NaN pixels are always left out of the mask.
            mask[x] = bin >= 0 && selectedBins[size_t(bin)] ? 1 : 0;
        }
    }
}

QString histogramClipboardText(const Histogram &histogram)
{
    QStringList lines;
    for (int b = 0; b < HistogramBins; ++b)
        lines << QStringLiteral("%1\t%2\t%3")
                     .arg(b)
                     .arg(formatGeneral(cursorValue(histogram, b)))
                     .arg(histogram.BinCounts[size_t(b)]);
    // Each line is bin, value and count separated by tabs, and every line ends with CR LF, the
    // last one included.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Half the base of a cursor's triangle, in bins.
constexpr int TriangleHalfWidth = 3;

QImage histogramImage(const Histogram &histogram, int height,
                      const std::array<uint8_t, HistogramBins> &redBins,
                      const HistogramCursors *cursors)
{
    // The bottom five rows are kept for the cursor triangles: bars stand on height - 5, and the
    // triangles span height - 6 to height - 1.
    height = std::max(height, 10);
    QImage image(HistogramBins, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int barBase = height - 5;
    const auto barTop = [&](int bin, int base) {
        const double share = histogram.MaxBinCount > 0
                                 ? double(histogram.BinCounts[size_t(bin)]) / histogram.MaxBinCount
                                 : 0.0;
        // The bar height is in proportion to the fullest bin. For example, with base 95 and share
        // 0.5, nearbyint(47.5) is 48, so the top is at 47.
        return base - int(std::nearbyint(share * base));
    };
    for (int b = 0; b < HistogramBins; ++b) {
        // Empty bins draw nothing.
        if (histogram.BinCounts[size_t(b)] <= 0)
            continue;
        painter.setPen(redBins[size_t(b)] ? QColor(255, 0, 0) : QColor(0, 0, 255));
        painter.drawLine(b, barBase - 1, b, barTop(b, barBase));
    }
    if (cursors) {
        const int y = height - 6;
        for (int bin : {cursors->LeftCursor, cursors->RightCursor}) {
            painter.setPen(QColor(128, 128, 128));
            // A grey line runs from the top of the cursor's bar to the top of the image, and only
            // for a cursor inside the bins.
            if (bin >= 0 && bin < HistogramBins)
                painter.drawLine(bin, barTop(bin, y), bin, 0);
            // A cursor beyond the bins (a limit typed outside the histogram) is not seen.
            if (bin < -TriangleHalfWidth || bin >= HistogramBins + TriangleHalfWidth)
                continue;
            painter.setPen(QColor(255, 0, 0));
            painter.setBrush(QColor(255, 0, 0));
            // The triangle's tip is at row y and its base five rows below. It still shows in part
            // for a cursor up to three bins beyond either edge.
            const QPoint triangle[3]
                = {{bin, y}, {bin - TriangleHalfWidth, y + 5}, {bin + TriangleHalfWidth, y + 5}};
            painter.drawPolygon(triangle, 3);
        }
    }
    return image;
}
