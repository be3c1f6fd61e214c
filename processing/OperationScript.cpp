// Script steps of the filter tool.
#include "processing/OperationScript.h"

#include "platform/PascalText.h"

#include <algorithm>

// The field at `i` as an int; an index outside the fields, text that parseInteger rejects or a
// value beyond the 32-bit range all give `fallback`.
int FilterStep::intField(int i, int fallback) const
{
    if (i < 0 || i >= fields.size())
        return fallback;
    const auto v = parseInteger(fields[i]);
    // For example "3000000000" parses but exceeds INT32_MAX, so `fallback` is returned rather than
    // a wrapped value.
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? int(*v) : fallback;
}

// Same rules as intField for a double, without a range check.
double FilterStep::numberField(int i, double fallback) const
{
    if (i < 0 || i >= fields.size())
        return fallback;
    const auto v = parseDouble(fields[i]);
    return v ? *v : fallback;
}

QString scriptNumber(double value)
{
    return formatGeneral(value, 15);
}

FilterStep kernelStep(int kernel)
{
    return {kernel, {QString::number(kernel)}, {}};
}

FilterStep noiseStep(const QString &percentText)
{
    return {NoiseMode, {percentText}, {}};
}

FilterStep histogramStep(double zLow, double zHigh)
{
    return {HistogramMode, {scriptNumber(zLow), scriptNumber(zHigh)}, {}};
}

FilterStep zoomStep(ZoomRect rect)
{
    // The rectangle is passed through orderedZoomRect before its corners are written, so the
    // stored fields x1, x2, y1, y2 hold that ordered form.
    rect = orderedZoomRect(rect);
    return {ZoomMode,
            {QString::number(rect.x1), QString::number(rect.x2), QString::number(rect.y1),
             QString::number(rect.y2)},
            {}};
}

FilterStep distortionStep(double cx, double dx, double cy, double dy)
{
    return {DistortionMode,
            {scriptNumber(cx), scriptNumber(dx), scriptNumber(cy), scriptNumber(dy)},
            {}};
}

FilterStep sphereStep(double radius, bool lowpass)
{
    return {SphereMode, {scriptNumber(radius), lowpass ? QStringLiteral("1") : QStringLiteral("0")},
            {}};
}

FilterStep plainStep(int mode)
{
    return {mode, {}, {}};
}

// Reads the fields back in zoomStep's order; a missing or unreadable corner becomes 0.
ZoomRect zoomRectOfStep(const FilterStep &step)
{
    return {step.intField(0, 0), step.intField(1, 0), step.intField(2, 0), step.intField(3, 0)};
}

FilterStep levelStep(int method, int order, double histMin, double histMax,
                     const std::vector<uint8_t> &selectedBins,
                     const std::vector<std::pair<int, int>> &points)
{
    // The bin table is kept only when at least one bin is set, and field 0 records which case
    // holds.
    const bool anySelected =
        std::any_of(selectedBins.begin(), selectedBins.end(), [](uint8_t b) { return b != 0; });
    // Fields 0 to 4 are the flag, method, order and histogram range; points follow from field 5 as
    // column, row pairs.
    FilterStep step{LevelMode,
                    {anySelected ? "1" : "0", QString::number(method), QString::number(order),
                     scriptNumber(histMin), scriptNumber(histMax)},
                    anySelected ? selectedBins : std::vector<uint8_t>{}};
    for (const auto &[col, row] : points)
        step.fields << QString::number(col) << QString::number(row);
    return step;
}

std::vector<std::pair<int, int>> levelPointsOfStep(const FilterStep &step)
{
    std::vector<std::pair<int, int>> points;
    // `i + 1 < size` stops at the last complete pair: with 8 fields only (5, 6) is read and field
    // 7 is ignored; unreadable values become -1.
    for (int i = 5; i + 1 < step.fields.size(); i += 2)
        points.emplace_back(step.intField(i, -1), step.intField(i + 1, -1));
    return points;
}
