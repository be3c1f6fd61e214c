// Pixel-by-pixel arithmetic between two pictures of equal size.
#include "processing/Arithmetic.h"

#include "data/Picture.h"
#include "platform/Rounding.h"
#include "platform/RowBands.h"
#include "processing/PhaseKernels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Rows each thread takes between two progress reports: a few milliseconds of work on the widest
// pictures.
constexpr int32_t RowsPerStep = 64;

// Applies `combineRow` (left row, right row, result row, columns) to every row, a block of rows
// at a time so that a long run can report and stop between blocks (on the calling thread:
// Progress may pump events). False when cancelled.
template<typename CombineRow>
bool combineRowsOfPictures(const TSXMPicture &left, const TSXMPicture &right, TSXMPicture &result,
                           Progress &progress, CombineRow combineRow)
{
    // Dimensions come from the left picture; CalculateArithmetic has already checked the right one
    // and sized the result to match.
    const int32_t cols = left.XPixel;
    const int32_t rows = left.YPixel;
    const auto combineRows = [&](int32_t begin, int32_t end) {
        for (int32_t r = begin; r < end; ++r)
            combineRow(left.Rows[std::size_t(r)], right.Rows[std::size_t(r)],
                       result.Rows[std::size_t(r)], cols);
    };
    // Each block gives every thread RowsPerStep rows. With 4 threads and 1000 rows the blocks are
    // 0..256, 256..512, 512..768 and 768..1000, and progress reports 256, 512, 768 and 1000 of
    // 1000.
    const int32_t threads = rowBandCount(rows, left.pixelCount());
    const int32_t rowsPerStep = RowsPerStep * threads;
    for (int32_t first = 0; first < rows; first += rowsPerStep) {
        const int32_t last = std::min(rows, first + rowsPerStep);
        // No more bands than rows are asked for in a short last block. Band bounds are relative to
        // the block, so `first` is added to them.
        forRowBands(last - first, std::min(threads, last - first),
                    [&](int32_t, int32_t begin, int32_t end) {
                        combineRows(first + begin, first + end);
                    });
        progress.step(last, rows);
        // Cancellation is checked only between blocks; rows already written stay in the result.
        if (progress.cancelled())
            return false;
    }
    return true;
}

// Applies `combine` (left value, right value) to every pixel.
template<typename Combine>
bool combinePictures(const TSXMPicture &left, const TSXMPicture &right, TSXMPicture &result,
                     Progress &progress, Combine combine)
{
    // Wraps a per-pixel function in the row loop, pairing the left and right values of the same
    // column.
    return combineRowsOfPictures(
        left, right, result, progress,
        [combine](const double *l, const double *q, double *out, int32_t cols) {
            for (int32_t c = 0; c < cols; ++c)
                out[c] = combine(l[c], q[c]);
        });
}

bool runOperation(const TSXMPicture &left, const TSXMPicture &right, const ArithParams &params,
                  TSXMPicture &result, Progress &progress)
{
    switch (params.operation) {
    case ArithOperation::Add: {
        const double factor = params.Multiplier;
        // A factor of 1 gives the plain sum and -1 the difference; the factor scales only the
        // right picture.
        return combinePictures(left, right, result, progress,
                               [factor](double l, double q) { return l + factor * q; });
    }
    case ArithOperation::Subtract:
        return combinePictures(left, right, result, progress,
                               [](double l, double q) { return l - q; });
    case ArithOperation::Multiply:
        return combinePictures(left, right, result, progress,
                               [](double l, double q) { return l * q; });
    case ArithOperation::Divide:
        return combinePictures(left, right, result, progress,
                               [](double l, double q) { return q == 0 ? 0.0 : l / q; });
    case ArithOperation::Magnitude:
        return combinePictures(left, right, result, progress,
                               [](double l, double q) { return std::sqrt(l * l + q * q); });
    case ArithOperation::Phase: {
        const double offset = params.PhiOffset;
        const PhaseKernelSet &kernels = activePhaseKernels();
        // Phase hands whole rows, together with the offset, to the active phase kernel set instead
        // of working one pixel at a time.
        return combineRowsOfPictures(
            left, right, result, progress,
            [offset, &kernels](const double *l, const double *q, double *out, int32_t cols) {
                kernels.phaseRow(l, q, out, cols, offset);
            });
    }
    }
    // An operation value outside the six cases computes nothing; CalculateArithmetic then reports
    // it as stopped.
    return false;
}

} // namespace

const QStringList &arithOperationTexts()
{
    // The position in this list is the ArithOperation value and the operation index stored in the
    // settings; reordering it changes what stored indices mean.
    static const QStringList texts = {"+", "-", "*", "/", "R", "Phi"};
    return texts;
}

std::optional<ArithOperation> arithOperationFromText(const QString &text)
{
    // Only an exact text match counts: "Phi" gives index 5, and "phi" gives nothing.
    const qsizetype index = arithOperationTexts().indexOf(text);
    if (index < 0)
        return std::nullopt;
    return ArithOperation(index);
}

ArithOperation arithOperationAt(int index)
{
    // Any index outside the list, such as -1 or 6, gives Add.
    if (index < 0 || index >= arithOperationTexts().size())
        return ArithOperation::Add;
    return ArithOperation(index);
}

QString arithmeticUnit(ArithOperation operation, const QString &left, const QString &right)
{
    switch (operation) {
    case ArithOperation::Add:
    case ArithOperation::Subtract:
        return left;
    case ArithOperation::Multiply:
        return left + " " + right;
    case ArithOperation::Divide:
        // Equal units cancel: nm/nm gives an empty unit, while nm and V give "nm/V".
        return left == right ? QString() : left + "/" + right;
    case ArithOperation::Magnitude:
        // Mixed units under the square root have no common unit, so the unit is left empty.
        return left == right ? left : QString();
    case ArithOperation::Phase:
        return QStringLiteral("\u00B0");
    }
    return {};
}

QString pictureSizeMismatchMessage(const TSXMPicture &left, const TSXMPicture &right)
{
    if (left.XPixel == right.XPixel && left.YPixel == right.YPixel)
        return {};
    // The lines of the message are separated by \r.
    return QStringLiteral("Pictures have different pixel number!\rLeft picture:  %1x%2\r"
                          "Right picture: %3x%4")
        .arg(left.XPixel)
        .arg(left.YPixel)
        .arg(right.XPixel)
        .arg(right.YPixel);
}

EngineResult CalculateArithmetic(const TSXMPicture &left, const TSXMPicture &right,
                                 const ArithParams &params, TSXMPicture &result, Progress &progress)
{
    if (!left.hasData() || !right.hasData())
        return EngineResult::failure(QStringLiteral("Both pictures need data."));
    const QString mismatch = pictureSizeMismatchMessage(left, right);
    if (!mismatch.isEmpty())
        return EngineResult::failure(mismatch);
    // A result that already has the right size and holds data is reused without resizing it, as
    // happens on each new factor for the same operands.
    const bool sized
        = result.XPixel == left.XPixel && result.YPixel == left.YPixel && result.hasData();
    if (!sized) {
        if (EngineResult made = result.SetPictureSize(left.XPixel, left.YPixel); !made)
            return made;
    }
    if (!runOperation(left, right, params, result, progress))
        return EngineResult::stopped();
    result.FindMinMax();
    // Scan parameters come from the left picture; only the unit is then replaced.
    result.ScanPara = left.ScanPara;
    result.ScanPara.PhysUnit
        = arithmeticUnit(params.operation, left.ScanPara.PhysUnit, right.ScanPara.PhysUnit);
    return EngineResult::success();
}

MultiplierScrollRange centeredMultiplierRange(double multiplier, int reach)
{
    // reach is clamped to 0..INT_MAX/2 and the centre to ±(INT_MAX - reach), so position ± reach
    // never overflows an int. A factor of 1e12 with reach 1000 gives INT_MAX-2000..INT_MAX; NaN
    // centres on 0, and infinities clamp like large values.
    reach = std::clamp(reach, 0, INT_MAX / 2);
    const double limit = double(INT_MAX - reach);
    const double centre = std::isnan(multiplier) ? 0.0 : std::clamp(multiplier, -limit, limit);
    const int position = Round(centre);
    return {position - reach, position + reach, position};
}
