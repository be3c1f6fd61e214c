// Geometry of the line-profile window for a client size.
#include "analysis/AnaLineLayout.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// Gap between the two pictures of dual mode.
constexpr int DualGap = 50;

// A NaN, an infinite or a non-positive aspect would make the fitted sizes meaningless, so it falls
// back to a square picture.
double usableAspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1;
}

// Clamping to ±1e9 before rounding keeps a huge or infinite product within int range.
int roundedSize(double value)
{
    return Round(std::clamp(value, -1e9, 1e9));
}

} // namespace

QSize fittedPictureSize(int side, double aspect)
{
    aspect = usableAspect(aspect);
    int width = side;
    int height = side;
    // Aspect is height over width, so only the longer side keeps the full side. For side 200 and
    // aspect 2, width is 100 and height is 200.
    if (aspect > 1)
        width = roundedSize(side / aspect);
    else if (aspect < 1)
        height = roundedSize(side * aspect);
    // A very flat or very tall picture can round its short side to 0; at least one pixel is kept.
    return {std::max(width, 1), std::max(height, 1)};
}

AnaLineLayout anaLineLayout(const AnaLineLayoutInput &in)
{
    AnaLineLayout out;
    const int cw = in.clientWidth;
    const int ch = in.clientHeight;
    // The pictures and the chart share what the column of controls leaves.
    const int leftColumn = std::max(in.leftColumn, 0);
    // For a client of 800 x 600 with a 145 px column of controls, byHeight is 300 and byWidth is
    // Round(655 * 0.6) = 393, so S = 300.
    const int byHeight = roundedSize(ch * 0.5);
    const int byWidth = in.dual ? roundedSize((cw - leftColumn - DualGap) * 0.45)
                                : roundedSize((cw - leftColumn) * 0.6);
    const int s = std::max(std::min(byHeight, byWidth), 1);
    out.side = s;

    const QSize first = fittedPictureSize(s, in.aspect);
    // The picture square (two squares and the gap in dual mode) is centred in the width right of
    // the controls. With the numbers above, (655 - 300) * 0.5 rounds to 178, so chartLeft is 323.
    const int chartLeft = in.dual
        ? roundedSize((cw - leftColumn - 2 * s - DualGap) * 0.5) + leftColumn
        : roundedSize((cw - leftColumn - s) * 0.5) + leftColumn;
    out.picture = QRect((s - first.width()) / 2 + chartLeft, (s - first.height()) / 2 + s / 10,
                        first.width(), first.height());
    if (in.dual) {
        const QSize second = fittedPictureSize(s, in.aspect2);
        out.secondPicture
            = QRect((s - second.width()) / 2 + chartLeft + s + DualGap,
                    (s - second.height()) / 2 + s / 10, second.width(), second.height());
    }
    const int chartWidth = in.dual ? 2 * s + DualGap : s;
    // The chart starts at s + s/5 and takes what is left above the status bar. For S = 300, a
    // client height of 600 and a 20 px status bar, the height is 600 - 90 - 300 - 5 - 20 = 185.
    const int chartHeight = ch - 3 * (s / 10) - s - 5 - in.statusBarHeight;
    out.chart = QRect(chartLeft, s + s / 5, chartWidth, std::max(chartHeight, 1));
    return out;
}
